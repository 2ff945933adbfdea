// Panel frames: the binary messages that carry PNG tiles.
// Layout, little-endian: "PNL2", tick (uint32), tile count (uint32), then per
// tile its window (uint32, the hello's "windows" from 0), x, y, w, h (int32
// each), the PNG's length (uint32) and the PNG bytes.

const MAGIC = [0x50, 0x4e, 0x4c, 0x32]; // "PNL2"
const HEADER = 12;
const TILE_HEADER = 24;

export class FrameError extends Error {}

// Parses one frame. Returns {tick, tiles: [{window, x, y, w, h, png}]}, where png is a
// Uint8Array view into the buffer. Throws FrameError on anything malformed, so
// a bad frame is reported and dropped instead of being half drawn.
export function parseFrame(buffer) {
  const bytes = new Uint8Array(buffer);
  if (bytes.length < HEADER) throw new FrameError(`panel frame too short (${bytes.length} bytes)`);
  for (let i = 0; i < 4; i++) {
    if (bytes[i] !== MAGIC[i]) throw new FrameError('panel frame does not start with PNL2');
  }
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tick = view.getUint32(4, true);
  const count = view.getUint32(8, true);
  // Every tile needs at least its header: a count the data cannot hold is
  // rejected before looping over it.
  if (count > (bytes.length - HEADER) / TILE_HEADER) {
    throw new FrameError(`panel frame claims ${count} tiles but holds ${bytes.length} bytes`);
  }
  const tiles = [];
  let at = HEADER;
  for (let i = 0; i < count; i++) {
    if (at + TILE_HEADER > bytes.length) throw new FrameError(`panel frame ends inside tile ${i}`);
    const window = view.getUint32(at, true);
    const x = view.getInt32(at + 4, true);
    const y = view.getInt32(at + 8, true);
    const w = view.getInt32(at + 12, true);
    const h = view.getInt32(at + 16, true);
    const length = view.getUint32(at + 20, true);
    at += TILE_HEADER;
    if (w <= 0 || h <= 0) throw new FrameError(`tile ${i} has an empty rectangle (${w} x ${h})`);
    if (length > bytes.length - at) throw new FrameError(`tile ${i}'s picture runs past the end of the frame`);
    tiles.push({window, x, y, w, h, png: bytes.subarray(at, at + length)});
    at += length;
  }
  if (at !== bytes.length) throw new FrameError(`panel frame has ${bytes.length - at} bytes after its last tile`);
  return {tick, tiles};
}

// Builds a frame; the tests use it.
export function buildFrame(tick, tiles) {
  const size = HEADER + tiles.reduce((n, t) => n + TILE_HEADER + t.png.length, 0);
  const bytes = new Uint8Array(size);
  const view = new DataView(bytes.buffer);
  bytes.set(MAGIC, 0);
  view.setUint32(4, tick, true);
  view.setUint32(8, tiles.length, true);
  let at = HEADER;
  for (const t of tiles) {
    view.setUint32(at, t.window ?? 0, true);
    view.setInt32(at + 4, t.x, true);
    view.setInt32(at + 8, t.y, true);
    view.setInt32(at + 12, t.w, true);
    view.setInt32(at + 16, t.h, true);
    view.setUint32(at + 20, t.png.length, true);
    bytes.set(t.png, at + TILE_HEADER);
    at += TILE_HEADER + t.png.length;
  }
  return bytes;
}
