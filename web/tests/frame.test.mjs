// Panel frames: what a good one holds, and every way a bad one is refused.
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {FrameError, buildFrame, parseFrame} from '../frame.js';

const png = (n, fill) => new Uint8Array(n).fill(fill);

test('a frame gives its tick and each tile with its window, rectangle and picture', () => {
  const bytes = buildFrame(4000000001, [
    {x: 0, y: 0, w: 1060, h: 610, png: png(7, 1)},
    {window: 3, x: -3, y: 486, w: 48, h: 48, png: png(3, 2)},
    {x: 250, y: 364, w: 100, h: 100, png: png(0, 0)},
  ]);
  // A view into a larger buffer, as a socket may hand over.
  const padded = new Uint8Array(bytes.length + 10);
  padded.set(bytes, 5);
  const frame = parseFrame(padded.subarray(5, 5 + bytes.length));
  assert.equal(frame.tick, 4000000001);
  assert.deepEqual(frame.tiles.map(({window, x, y, w, h}) => [window, x, y, w, h]),
    [[0, 0, 0, 1060, 610], [3, -3, 486, 48, 48], [0, 250, 364, 100, 100]]);
  assert.deepEqual([...frame.tiles[0].png], [1, 1, 1, 1, 1, 1, 1]);
  assert.deepEqual([...frame.tiles[1].png], [2, 2, 2]);
  assert.equal(frame.tiles[2].png.length, 0);
  assert.deepEqual(parseFrame(buildFrame(7, []).buffer), {tick: 7, tiles: []});
});

test('malformed frames are refused with a reason', () => {
  const good = buildFrame(1, [{x: 1, y: 2, w: 3, h: 4, png: png(5, 9)}]);
  const edit = (f) => { const b = good.slice(); f(new DataView(b.buffer), b); return b; };
  const cases = [
    ['empty', new Uint8Array(0), /too short/],
    ['header cut short', good.subarray(0, 11), /too short/],
    ['wrong magic', edit((v, b) => { b[3] = 0x31; }), /PNL2/],
    ['more tiles than bytes', edit((v) => v.setUint32(8, 0xffffffff, true)), /claims 4294967295 tiles/],
    ['second tile missing', edit((v) => v.setUint32(8, 2, true)), /claims 2 tiles|ends inside tile 1/],
    ['picture longer than the frame', edit((v) => v.setUint32(32, 6, true)), /runs past the end/],
    ['picture length wraps', edit((v) => v.setUint32(32, 0xfffffffc, true)), /runs past the end/],
    ['empty rectangle', edit((v) => v.setInt32(24, 0, true)), /empty rectangle/],
    ['negative height', edit((v) => v.setInt32(28, -4, true)), /empty rectangle/],
    ['bytes after the last tile', new Uint8Array([...good, 0]), /1 bytes after/],
  ];
  for (const [what, bytes, reason] of cases) {
    assert.throws(() => parseFrame(bytes), (err) => err instanceof FrameError && reason.test(err.message), what);
  }
});
