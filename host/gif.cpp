/*
 * Writes and reads animated GIFs through the Windows Imaging Component, and does by hand, on the
 * bytes, what it does not leave to the codec. The writer fixes one palette at construction, then
 * encodes per frame just the box whose palette indices changed, keeping that box's place and delay
 * aside. On finishing, the encoded bytes are split into blocks and rebuilt with screen size,
 * places, delays and looping filled in. Reading uses the same block parser for places and delays,
 * takes the pixels from the codec, and paints them onto one running screen. Failures surface as
 * std::runtime_error.
 */
#include "gif.h"

#include <objbase.h>
#include <propidl.h>
#include <wincodec.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "win_error.h"

namespace host {

namespace {

// Owns one COM reference. Creation calls write straight into p through its address, so p must
// still be null at that moment, or the reference it held would be lost. Copying is deleted because
// two owners would release the same reference twice.
template <typename T>
struct Com {
  T* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() { reset(); }
  void reset() {
    if (p) p->Release();
    p = nullptr;
  }
  T* operator->() const { return p; }
};

// Success codes other than S_OK, such as S_FALSE, pass as well; a failure becomes an exception, so
// callers go on without testing results.
void check(HRESULT hr, const std::string& what) {
  if (FAILED(hr)) throw std::runtime_error("GIF: " + what + ": " + hresult_message(hr));
}

// Converts with the ANSI code page, the one CreateFileA takes by default, so a path names the same
// file for the decoder as for read_file_bytes. The length counts the terminator: "ab" gives n = 3
// and a string of 2, and a failed conversion (n = 0) gives an empty string.
std::wstring wide(const std::string& s) {
  const int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, w.data(), n);
  return w;
}

// The blocks of a GIF stream, as offsets into it.
struct Block {
  enum Kind { kExtension, kImage } kind;
  // Half open: begin is the introducer byte, end is one past the empty sub-block that closes the
  // block.
  size_t begin, end;
  uint8_t label = 0;  // an extension's
};
struct Parsed {
  size_t head_end = 0;  // header, screen descriptor and global colour table
  int width = 0, height = 0;
  std::vector<Block> blocks;
};

// Walks the stream from the header to the trailer byte 0x3B without decoding pixels. Lengths are
// checked before the bytes are read, so a stream cut short, or one without a trailer, throws;
// bytes after the trailer are ignored.
Parsed parse(const std::vector<uint8_t>& b) {
  auto need = [&](size_t pos, size_t n) {
    if (pos + n > b.size()) throw std::runtime_error("GIF: the stream ends inside a block");
  };
  // The signature (6 bytes) and the screen descriptor (7) are read below without further checks.
  need(0, 13);
  if (std::memcmp(b.data(), "GIF87a", 6) != 0 && std::memcmp(b.data(), "GIF89a", 6) != 0)
    throw std::runtime_error("GIF: no GIF header");
  Parsed p;
  // Sizes are stored low byte first: the bytes 0x40 0x01 give 64 + 256 = 320.
  p.width = b[6] | b[7] << 8;
  p.height = b[8] | b[9] << 8;
  size_t pos = 13;
  // The low three bits hold the table size as a power of two less one, at three bytes an entry: 7
  // gives 3 << 8 = 768 bytes for 256 colours.
  if (b[10] & 0x80) pos += size_t{3} << ((b[10] & 7) + 1);
  need(pos, 0);
  p.head_end = pos;
  // Data sub-blocks from `pos` up to and including the empty one.
  auto sub_blocks = [&](size_t pos) {
    for (;;) {
      need(pos, 1);
      const size_t len = b[pos];
      // The length byte itself counts too: a length of 5 moves on by 6, and a length of 0 moves
      // past the terminator before returning.
      need(pos, len + 1);
      pos += len + 1;
      if (len == 0) return pos;
    }
  };
  for (;;) {
    need(pos, 1);
    const uint8_t introducer = b[pos];
    if (introducer == 0x3B) break;
    if (introducer == 0x21) {
      // Introducer and label; the sub-blocks start right after them.
      need(pos, 2);
      const size_t end = sub_blocks(pos + 2);
      p.blocks.push_back({Block::kExtension, pos, end, b[pos + 1]});
      pos = end;
    } else if (introducer == 0x2C) {
      // The introducer, 8 bytes of place and size and the flags make 10; the eleventh is the LZW
      // code size when no local colour table comes between.
      need(pos, 11);
      size_t at = pos + 10;
      if (b[pos + 9] & 0x80) at += size_t{3} << ((b[pos + 9] & 7) + 1);
      need(at, 1);
      const size_t end = sub_blocks(at + 1);  // after the LZW code size
      p.blocks.push_back({Block::kImage, pos, end});
      pos = end;
    } else {
      throw std::runtime_error("GIF: unknown block 0x" + std::to_string(introducer));
    }
  }
  return p;
}

// Needs 14 bytes before comparing: introducer, label and length byte, then the 11 characters of
// the identifier.
bool is_loop_extension(const std::vector<uint8_t>& b, const Block& block) {
  return block.kind == Block::kExtension && block.label == 0xFF && block.end - block.begin >= 14 &&
         std::memcmp(&b[block.begin + 3], "NETSCAPE2.0", 11) == 0;
}

// A Graphic Control Extension: no disposal of the frame before the next
// (disposal 1), no transparency, the delay in hundredths of a second.
void append_control(std::vector<uint8_t>& out, int delay_cs) {
  const uint8_t gce[] = {0x21, 0xF9, 0x04, 0x04, static_cast<uint8_t>(delay_cs & 0xFF),
                         static_cast<uint8_t>((delay_cs >> 8) & 0xFF), 0x00, 0x00};
  out.insert(out.end(), std::begin(gce), std::end(gce));
}

// Where a frame's image lies on the screen.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// The stream as it is to be shown: the screen the full size, each image at
// its place, every image's control extension (the encoder's own or ours)
// carrying its delay and leaving the image in place for the next to draw
// over, and the looping extension where missing.
std::vector<uint8_t> finished_stream(const std::vector<uint8_t>& b, int width, int height,
                                     const std::vector<int>& delays, const std::vector<Rect>& rects) {
  // Parsing comes first because the edits below copy whole blocks and patch them at fixed offsets
  // within the copy.
  const Parsed p = parse(b);
  std::vector<uint8_t> out(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(p.head_end));
  // The control and looping extensions belong to the 89a version, so an 87a signature must not
  // stay.
  std::memcpy(out.data(), "GIF89a", 6);
  // The constructor limits both sizes to 65535, so two bytes hold them.
  out[6] = static_cast<uint8_t>(width & 0xFF), out[7] = static_cast<uint8_t>(width >> 8);
  out[8] = static_cast<uint8_t>(height & 0xFF), out[9] = static_cast<uint8_t>(height >> 8);
  bool loops = false;
  for (const Block& block : p.blocks) loops |= is_loop_extension(b, block);
  if (!loops) {
    // The sub-block of 3 bytes holds the id 1 and a repeat count of 0, which means endless
    // looping. It goes ahead of the first copied block.
    const uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                            0x03, 0x01, 0x00, 0x00, 0x00};
    out.insert(out.end(), std::begin(loop), std::end(loop));
  }
  size_t image = 0;
  bool controlled = false;  // the coming image has its control extension
  for (const Block& block : p.blocks) {
    // A control extension precedes its image, so image still counts the finished ones and both
    // blocks pick the same delay.
    const int delay = image < delays.size() ? delays[image] : 0;
    const size_t at = out.size();
    if (block.kind == Block::kExtension && block.label == 0xF9 && block.end - block.begin >= 8) {
      out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(block.begin),
                 b.begin() + static_cast<std::ptrdiff_t>(block.end));
      // The packed byte carries disposal in bits 2 to 4, so 0x04 is disposal 1, and bit 0
      // (transparency) is clear. A box holding only changed pixels depends on the earlier picture
      // staying.
      out[at + 3] = 0x04;  // disposal: left in place; no transparency
      out[at + 4] = static_cast<uint8_t>(delay & 0xFF);
      out[at + 5] = static_cast<uint8_t>((delay >> 8) & 0xFF);
      controlled = true;
      continue;
    }
    if (block.kind == Block::kImage) {
      // Goes directly before the image, as a control extension applies to the next image. With the
      // encoder's own already copied, a second one would be redundant.
      if (!controlled) append_control(out, delay);
      controlled = false;
    }
    // Taken after a control extension may have been added, so the offsets below count from the
    // image's introducer.
    const size_t image_at = out.size();
    out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(block.begin),
               b.begin() + static_cast<std::ptrdiff_t>(block.end));
    if (block.kind == Block::kImage) {
      if (image < rects.size()) {
        const Rect& r = rects[image];
        // Only the place is patched; width and height stay as encoded, since add() gave the
        // encoder the size of the box but not its position.
        out[image_at + 1] = static_cast<uint8_t>(r.x & 0xFF), out[image_at + 2] = static_cast<uint8_t>(r.x >> 8);
        out[image_at + 3] = static_cast<uint8_t>(r.y & 0xFF), out[image_at + 4] = static_cast<uint8_t>(r.y >> 8);
      }
      ++image;
    }
  }
  out.push_back(0x3B);
  return out;
}

// COM for the calling thread while the writer lives.
struct ComScope {
  // S_FALSE (already initialised) succeeds and must be balanced by CoUninitialize; a thread
  // already in another apartment mode fails here and must not be. Both calls act on the calling
  // thread, so construct and destroy on the same one.
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ~ComScope() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
};

}  // namespace

// Members are destroyed in reverse order, so com, declared first, goes last: the interface
// pointers are released while COM is still initialised. Keep it first.
struct GifWriter::Impl {
  ComScope com;
  int width, height;
  Com<IWICImagingFactory> factory;
  Com<IStream> memory;
  Com<IWICBitmapEncoder> encoder;
  Com<IWICPalette> palette;
  std::vector<WICColor> colours;
  // Nearest palette entry by colour, 6 bits a channel, filled as colours
  // first appear; 0xFFFF not yet known.
  std::vector<uint16_t> nearest;
  // indices is the full picture being built, previous that of the frame before (empty until the
  // first frame is added), part the changed box packed without gaps.
  std::vector<uint8_t> indices, previous, part;
  Image last_frame;
  // delays and rects grow together, one entry per committed frame, and finished_stream matches
  // them to the images by position.
  std::vector<int> delays;
  std::vector<Rect> rects;
  bool metadata_delays = true;

  // Drops the two low bits of each channel and looks the cell up, searching the palette only on
  // the first visit. The colour (255, 0, 7) gives the key 63 << 12 | 0 << 6 | 1 = 258049 and is
  // judged as (254, 2, 6).
  uint8_t index_of(const uint8_t* c) {
    const uint32_t key = (uint32_t{c[0]} >> 2) << 12 | (uint32_t{c[1]} >> 2) << 6 | (uint32_t{c[2]} >> 2);
    uint16_t& slot = nearest[key];
    if (slot == 0xFFFF) {
      // The cell's centre decides, so the answer does not depend on which colour came first.
      const int r = (c[0] & ~3) | 2, g = (c[1] & ~3) | 2, b = (c[2] & ~3) | 2;
      // The largest possible distance is 255 * 255 * 9 = 585225, far below the start value, so the
      // first entry is always taken; on a tie the lower index stays.
      int best = 0, best_d = 1 << 30;
      for (size_t i = 0; i < colours.size(); ++i) {
        const int dr = r - int((colours[i] >> 16) & 255), dg = g - int((colours[i] >> 8) & 255),
                  db = b - int(colours[i] & 255);
        const int d = dr * dr * 3 + dg * dg * 4 + db * db * 2;  // green counts most to the eye
        if (d < best_d) best_d = d, best = static_cast<int>(i);
      }
      // The palette has at most 256 entries, so a stored index can never equal the marker 0xFFFF.
      slot = static_cast<uint16_t>(best);
    }
    return static_cast<uint8_t>(slot);
  }
};

// Prepares encoder and palette, both needed before the first add(). A throw from here on releases
// what was already created, as impl_ is built first.
GifWriter::GifWriter(int width, int height, const std::vector<const Image*>& palette_sources)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.width = width, m.height = height;
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) throw std::runtime_error("GIF: unusable size");
  if (palette_sources.empty()) throw std::runtime_error("GIF: no picture to make the palette from");
  check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                         reinterpret_cast<void**>(&m.factory.p)),
        "image codecs unavailable");
  // TRUE makes the stream own its memory block and free it on the last release; finish() therefore
  // only borrows the handle.
  check(CreateStreamOnHGlobal(nullptr, TRUE, &m.memory.p), "memory stream");
  check(m.factory->CreateEncoder(GUID_ContainerFormatGif, nullptr, &m.encoder.p), "GIF encoder");
  check(m.encoder->Initialize(m.memory.p, WICBitmapEncoderNoCache), "GIF encoder");

  // The palette: the codecs' median cut over every other pixel of the sources, stacked.
  const int sw = (width + 1) / 2, sh = (height + 1) / 2;
  const int rows = sh * static_cast<int>(palette_sources.size());
  // Rows are padded to four bytes: 3 samples take 9 bytes and a stride of 12.
  const UINT stride = (static_cast<UINT>(sw) * 3 + 3) & ~3u;
  std::vector<BYTE> mosaic(static_cast<size_t>(stride) * rows);
  for (size_t k = 0; k < palette_sources.size(); ++k) {
    const Image& src = *palette_sources[k];
    if (src.width != width || src.height != height) throw std::runtime_error("GIF: palette source of another size");
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x) {
        const uint8_t* p = src.at(2 * x, 2 * y);
        BYTE* q = &mosaic[(k * sh + y) * stride + 3 * x];
        // Images hold red first, the bitmap format blue first.
        q[0] = p[2], q[1] = p[1], q[2] = p[0];
      }
  }
  Com<IWICBitmap> sheet;
  check(m.factory->CreateBitmapFromMemory(sw, rows, GUID_WICPixelFormat24bppBGR, stride,
                                          static_cast<UINT>(mosaic.size()), mosaic.data(), &sheet.p),
        "palette source");
  check(m.factory->CreatePalette(&m.palette.p), "palette");
  check(m.palette->InitializeFromBitmap(sheet.p, 256, FALSE), "palette from the frames");
  UINT count = 0;
  check(m.palette->GetColorCount(&count), "palette");
  m.colours.resize(count);
  check(m.palette->GetColors(count, m.colours.data(), &count), "palette");
  m.colours.resize(count);
  if (m.colours.empty()) throw std::runtime_error("GIF: empty palette");
  // One slot for each 18-bit key of index_of.
  m.nearest.assign(size_t{1} << 18, 0xFFFF);
  // The result is not checked, because add() sets the same palette on each frame anyway.
  m.encoder->SetPalette(m.palette.p);  // one global table where the encoder takes it
}

GifWriter::~GifWriter() = default;

// Shows a frame in the palette's colours, through the same lookup as add(). Though const, it fills
// the shared nearest cache.
Image GifWriter::quantised(const Image& frame) const {
  Image out = frame;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      uint8_t* p = out.at(x, y);
      const WICColor c = impl_->colours[impl_->index_of(p)];
      p[0] = static_cast<uint8_t>(c >> 16), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c);
    }
  return out;
}

void GifWriter::add(const Image& frame, int delay_cs) {
  Impl& m = *impl_;
  if (frame.width != m.width || frame.height != m.height) throw std::runtime_error("GIF: a frame of another size");
  const std::string what = "frame " + std::to_string(m.delays.size() + 1);
  // The box where the frame differs from the one before, first in colours
  // (only that box is mapped to the palette again), then in palette indices:
  // only that box is encoded, drawn over what is shown.
  Rect r{0, 0, m.width, m.height};
  // Bounds the differing pixels of two equally sized pictures; unit is the bytes per pixel, 3 for
  // colours and 1 for indices. Returns false and leaves box alone if nothing differs.
  auto changed_box = [&](const uint8_t* a, const uint8_t* b, size_t row_bytes, size_t stride, int rows, int unit,
                         Rect* box) {
    // Starts as an inverted, empty box, so the first differing row sets all sides and x1 stays -1
    // if there is none.
    int x0 = m.width, y0 = rows, x1 = -1, y1 = -1;
    for (int y = 0; y < rows; ++y) {
      const uint8_t* p = a + y * stride;
      const uint8_t* q = b + y * stride;
      if (std::memcmp(p, q, row_bytes) == 0) continue;
      y0 = std::min(y0, y), y1 = y;
      // memcmp found a difference, so both scans stop within the row. With unit 3, differing bytes
      // from 7 to 20 span pixels 2 to 6, a width of 5.
      size_t l = 0, h = row_bytes - 1;
      while (p[l] == q[l]) ++l;
      while (p[h] == q[h]) --h;
      x0 = std::min(x0, static_cast<int>(l) / unit), x1 = std::max(x1, static_cast<int>(h) / unit);
    }
    if (x1 < 0) return false;
    *box = Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    return true;
  };
  Rect colours{0, 0, m.width, m.height};
  const bool first = m.previous.empty();
  bool any = true;
  if (!first)
    any = changed_box(frame.rgb.data(), m.last_frame.rgb.data(), static_cast<size_t>(m.width) * 3,
                      static_cast<size_t>(m.width) * 3, m.height, 3, &colours);
  // The first frame is mapped whole; later ones start from the previous indices, so pixels outside
  // the colour box are already right.
  if (first) m.indices.resize(static_cast<size_t>(m.width) * m.height);
  else m.indices = m.previous;
  if (any) {
    for (int y = colours.y; y < colours.y + colours.h; ++y) {
      const uint8_t* p = frame.at(colours.x, y);
      uint8_t* q = &m.indices[static_cast<size_t>(y) * m.width + colours.x];
      for (int x = 0; x < colours.w; ++x, p += 3) q[x] = m.index_of(p);
    }
    m.last_frame = frame;
  }
  if (!first) {
    Rect box;
    // Nothing changed: one pixel, unchanged, keeps the frame and its delay.
    r = any && changed_box(m.indices.data(), m.previous.data(), m.width, m.width, m.height, 1, &box) ? box
                                                                                                   : Rect{0, 0, 1, 1};
  }
  // Rows are packed to r.w bytes, the stride handed to WritePixels below.
  m.part.resize(static_cast<size_t>(r.w) * r.h);
  for (int y = 0; y < r.h; ++y)
    std::memcpy(&m.part[static_cast<size_t>(y) * r.w], &m.indices[static_cast<size_t>(r.y + y) * m.width + r.x], r.w);

  Com<IWICBitmapFrameEncode> f;
  Com<IPropertyBag2> options;
  check(m.encoder->CreateNewFrame(&f.p, &options.p), what);
  check(f->Initialize(options.p), what);
  check(f->SetSize(r.w, r.h), what);
  WICPixelFormatGUID format = GUID_WICPixelFormat8bppIndexed;
  check(f->SetPixelFormat(&format), what);
  // SetPixelFormat may put another format in its argument; the index bytes would be misread under
  // it.
  if (!IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed)) throw std::runtime_error("GIF: indexed pixels refused");
  check(f->SetPalette(m.palette.p), what + ": palette");
  if (m.metadata_delays) {
    Com<IWICMetadataQueryWriter> meta;
    HRESULT hr = f->GetMetadataQueryWriter(&meta.p);
    if (SUCCEEDED(hr)) {
      PROPVARIANT v;
      PropVariantInit(&v);
      v.vt = VT_UI2;
      v.uiVal = static_cast<USHORT>(delay_cs);
      hr = meta->SetMetadataByName(L"/grctlext/Delay", &v);
    }
    // Refused (E_NOTIMPL under Wine): the delays go into the stream afterwards.
    if (FAILED(hr)) m.metadata_delays = false;
  }
  check(f->WritePixels(r.h, r.w, static_cast<UINT>(m.part.size()), m.part.data()), what);
  check(f->Commit(), what);
  m.delays.push_back(delay_cs);
  m.rects.push_back(r);
  // This frame's indices become the reference for the next. Swapping also makes previous
  // non-empty, which ends the first-frame case.
  m.previous.swap(m.indices);
}

// Starts out true, so it tells something only once a frame has been added.
bool GifWriter::delays_through_metadata() const { return impl_->metadata_delays; }

// Commits the encoder, copies its output out of the memory stream and rebuilds it. Add the frames
// before this call, since the commit closes the file.
std::vector<uint8_t> GifWriter::finish() {
  Impl& m = *impl_;
  if (m.delays.empty()) throw std::runtime_error("GIF: no frames");
  check(m.encoder->Commit(), "finishing the file");
  HGLOBAL global = nullptr;
  check(GetHGlobalFromStream(m.memory.p, &global), "memory stream");
  STATSTG stat{};
  check(m.memory->Stat(&stat, STATFLAG_NONAME), "memory stream");
  // The size comes from the stream, as the memory block behind it may be larger than what was
  // written.
  std::vector<uint8_t> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
  const void* data = GlobalLock(global);
  if (data == nullptr) throw std::runtime_error("GIF: memory stream unreadable");
  std::memcpy(bytes.data(), data, bytes.size());
  GlobalUnlock(global);
  return finished_stream(bytes, m.width, m.height, m.delays, m.rects);
}

// Carries the delay of a control extension over to the next image. The bytes 0x2C 0x01 give 44 +
// 256 = 300 hundredths; an image without such an extension gets 0.
GifInfo read_gif_info(const std::vector<uint8_t>& bytes) {
  const Parsed p = parse(bytes);
  GifInfo info;
  info.width = p.width, info.height = p.height;
  int pending = -1;
  for (const Block& b : p.blocks) {
    if (is_loop_extension(bytes, b)) info.loops = true;
    if (b.kind == Block::kExtension && b.label == 0xF9 && b.end - b.begin >= 8)
      pending = bytes[b.begin + 4] | bytes[b.begin + 5] << 8;
    if (b.kind == Block::kImage) {
      info.delays_cs.push_back(pending < 0 ? 0 : pending);
      const uint8_t* d = &bytes[b.begin + 1];
      info.frames.push_back({d[0] | d[1] << 8, d[2] | d[3] << 8, d[4] | d[5] << 8, d[6] | d[7] << 8});
      // A delay covers one image only, so it must not leak into the next.
      pending = -1;
    }
  }
  return info;
}

// Returns full-size pictures, one per image in the file. All pixels of an image are painted;
// disposal and transparency are not consulted, which fits the streams finished_stream makes.
std::vector<Image> read_gif_frames(const std::string& path) {
  const GifInfo info = read_gif_info(read_file_bytes(path));
  // Declared before the COM pointers so that it is destroyed after them.
  ComScope com;
  Com<IWICImagingFactory> factory;
  const std::string what = "cannot read " + path;
  check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                         reinterpret_cast<void**>(&factory.p)),
        what);
  Com<IWICBitmapDecoder> decoder;
  check(factory->CreateDecoderFromFilename(wide(path).c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                           &decoder.p),
        what);
  UINT count = 0;
  check(decoder->GetFrameCount(&count), what);
  // Places are looked up by the codec's frame number, so the two counts must agree.
  if (count != info.frames.size()) throw std::runtime_error(what + ": the codecs see another number of frames");
  std::vector<Image> frames;
  Image screen = make_image(info.width, info.height, {});
  for (UINT i = 0; i < count; ++i) {
    Com<IWICBitmapFrameDecode> frame;
    const std::string which = what + ": frame " + std::to_string(i + 1);
    check(decoder->GetFrame(i, &frame.p), which);
    // The frame's palette indices and its colours (the frame's own table, else
    // the file's), turned into RGB here.
    WICPixelFormatGUID format{};
    check(frame->GetPixelFormat(&format), which);
    if (!IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed)) throw std::runtime_error(which + ": not 8-bit indexed");
    Com<IWICPalette> palette;
    check(factory->CreatePalette(&palette.p), which);
    if (FAILED(frame->CopyPalette(palette.p))) check(decoder->CopyPalette(palette.p), which + ": palette");
    // Zeroed, so an index beyond the palette's count comes out black.
    WICColor colours[256] = {};
    UINT count_colours = 0;
    check(palette->GetColors(256, colours, &count_colours), which + ": palette");
    UINT w = 0, h = 0;
    check(frame->GetSize(&w, &h), which);
    const UINT stride = (w + 3) & ~3u;
    std::vector<BYTE> rows(static_cast<size_t>(stride) * h);
    check(frame->CopyPixels(nullptr, stride, static_cast<UINT>(rows.size()), rows.data()), which + ": pixels");
    // Each image is drawn over the screen at its place, as a viewer shows it.
    const GifInfo::Frame& at = info.frames[i];
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x) {
        const int sx = at.x + static_cast<int>(x), sy = at.y + static_cast<int>(y);
        // Parts of an image reaching past the screen are clipped.
        if (sx >= screen.width || sy >= screen.height) continue;
        const WICColor c = colours[rows[static_cast<size_t>(y) * stride + x]];
        uint8_t* p = screen.at(sx, sy);
        p[0] = static_cast<uint8_t>(c >> 16), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c);
      }
    // Stores a copy; screen itself carries on as the ground for the next image.
    frames.push_back(screen);
  }
  return frames;
}

// Other programs may read the file meanwhile but not write it. An empty file gives an empty vector
// without a read, and a short read counts as a failure.
std::vector<uint8_t> read_file_bytes(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot read " + path + ": " + system_message(GetLastError()));
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
  DWORD got = 0;
  const BOOL ok = bytes.empty() || ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  // Fetched before CloseHandle, which may overwrite the thread's last error.
  const DWORD code = GetLastError();
  CloseHandle(file);
  if (!ok || got != bytes.size()) throw std::runtime_error("cannot read " + path + ": " + system_message(code));
  return bytes;
}

// Replaces an existing file. If the write fails or stops short, the partial file is deleted before
// throwing, so no truncated output remains under that name.
void write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot write " + path + ": " + system_message(GetLastError()));
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  const DWORD code = GetLastError();
  CloseHandle(file);
  if (!ok || written != bytes.size()) {
    DeleteFileA(path.c_str());
    throw std::runtime_error("cannot write " + path + ": " + system_message(code));
  }
}

}  // namespace host
