#include "picture/gif.h"

#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <stdexcept>

#include "picture/com.h"
#include "picture/gif_lzw.h"
#include "picture/png.h"
#include "picture/win_error.h"

namespace host {

namespace {

void check(HRESULT hr, const std::string& what) { check_hr(hr, "GIF: " + what); }

Com<IWICImagingFactory> make_factory() { return make_imaging_factory("GIF: image codecs unavailable"); }

// The blocks of a GIF stream, as offsets into it.
struct Block {
  enum Kind { kExtension, kImage } kind;
  size_t begin, end;
  uint8_t label = 0;  // an extension's
};
struct Parsed {
  size_t head_end = 0;  // header, screen descriptor and global colour table
  int width = 0, height = 0;
  std::vector<Block> blocks;
};

Parsed parse(const std::vector<uint8_t>& b) {
  auto need = [&](size_t pos, size_t n) {
    if (pos + n > b.size()) throw std::runtime_error("GIF: the stream ends inside a block");
  };
  need(0, 13);
  if (std::memcmp(b.data(), "GIF87a", 6) != 0 && std::memcmp(b.data(), "GIF89a", 6) != 0)
    throw std::runtime_error("GIF: no GIF header");
  Parsed p;
  p.width = b[6] | b[7] << 8;
  p.height = b[8] | b[9] << 8;
  size_t pos = 13;
  if (b[10] & 0x80) pos += size_t{3} << ((b[10] & 7) + 1);
  need(pos, 0);
  p.head_end = pos;
  // Data sub-blocks from `pos` up to and including the empty one.
  auto sub_blocks = [&](size_t pos) {
    for (;;) {
      need(pos, 1);
      const size_t len = b[pos];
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
      need(pos, 2);
      const size_t end = sub_blocks(pos + 2);
      p.blocks.push_back({Block::kExtension, pos, end, b[pos + 1]});
      pos = end;
    } else if (introducer == 0x2C) {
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

// The global colour table's size as the screen descriptor gives it: 2^(n+1)
// entries for the smallest n from 0 to 7 that holds `colours`.
int table_size_field(size_t colours) {
  int n = 0;
  while ((size_t{2} << n) < colours) ++n;
  return n;
}

}  // namespace

// Frames are coded on helper threads while the caller draws the next ones,
// and joined into one stream at the end.
struct GifWriter::Impl {
  struct Job {
    size_t index;
    std::vector<uint8_t> indices;
  };

  ComScope com;
  int width = 0, height = 0;
  std::vector<WICColor> colours;
  int table_field = 0;      // the global colour table: 2^(table_field + 1) entries
  int min_code_size = 8;    // the LZW minimum code size for that table
  // Nearest palette entry by colour, 6 bits a channel, filled as colours
  // first appear; 0xFFFF not yet known.
  std::vector<uint16_t> nearest;
  std::vector<uint8_t> indices, previous;
  Image last_frame;
  std::vector<int> delays;
  std::vector<Rect> rects;

  std::mutex mutex;
  std::condition_variable wake, progress;
  std::deque<Job> jobs;
  std::map<size_t, std::vector<uint8_t>> done;  // each frame's image data
  size_t busy = 0;
  bool quit = false;
  Stats stats;
  std::exception_ptr failure;
  std::vector<std::thread> threads;

  ~Impl() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      quit = true;
    }
    wake.notify_all();
    for (std::thread& t : threads) t.join();
  }

  void start(int count) {
    for (int i = 0; i < count; ++i) threads.emplace_back([this] { loop(); });
  }

  void loop() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [&] { return quit || !jobs.empty(); });
        if (quit) return;
        job = std::move(jobs.front());
        jobs.pop_front();
        ++busy;
      }
      std::vector<uint8_t> data;
      std::exception_ptr error;
      const auto t0 = std::chrono::steady_clock::now();
      try {
        data = gif_lzw_encode(job.indices.data(), job.indices.size(), min_code_size);
      } catch (...) {
        error = std::current_exception();
      }
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (error && !failure) failure = error;
        stats.frames += 1;
        stats.pixels += job.indices.size();
        stats.coding_s += took;
        done[job.index] = std::move(data);
        --busy;
      }
      progress.notify_all();
    }
  }

  uint8_t index_of(const uint8_t* c) {
    const uint32_t key = (uint32_t{c[0]} >> 2) << 12 | (uint32_t{c[1]} >> 2) << 6 | (uint32_t{c[2]} >> 2);
    uint16_t& slot = nearest[key];
    if (slot == 0xFFFF) {
      // The cell's centre decides, so the answer does not depend on which colour came first.
      const int r = (c[0] & ~3) | 2, g = (c[1] & ~3) | 2, b = (c[2] & ~3) | 2;
      int best = 0, best_d = 1 << 30;
      for (size_t i = 0; i < colours.size(); ++i) {
        const int dr = r - int((colours[i] >> 16) & 255), dg = g - int((colours[i] >> 8) & 255),
                  db = b - int(colours[i] & 255);
        const int d = dr * dr * 3 + dg * dg * 4 + db * db * 2;  // green counts most to the eye
        if (d < best_d) best_d = d, best = static_cast<int>(i);
      }
      slot = static_cast<uint16_t>(best);
    }
    return static_cast<uint8_t>(slot);
  }
};

GifWriter::GifWriter(int width, int height, const std::vector<const Image*>& palette_sources)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.width = width, m.height = height;
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) throw std::runtime_error("GIF: unusable size");
  if (palette_sources.empty()) throw std::runtime_error("GIF: no picture to make the palette from");
  Com<IWICImagingFactory> factory = make_factory();

  // The palette: the codecs' median cut over every other pixel of the sources, stacked.
  const int sw = (width + 1) / 2, sh = (height + 1) / 2;
  const int rows = sh * static_cast<int>(palette_sources.size());
  const UINT stride = (static_cast<UINT>(sw) * 3 + 3) & ~3u;
  std::vector<BYTE> mosaic(static_cast<size_t>(stride) * rows);
  for (size_t k = 0; k < palette_sources.size(); ++k) {
    const Image& src = *palette_sources[k];
    if (src.width != width || src.height != height) throw std::runtime_error("GIF: palette source of another size");
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x) {
        const uint8_t* p = src.at(2 * x, 2 * y);
        BYTE* q = &mosaic[(k * sh + y) * stride + 3 * x];
        q[0] = p[2], q[1] = p[1], q[2] = p[0];
      }
  }
  Com<IWICBitmap> sheet;
  check(factory->CreateBitmapFromMemory(sw, rows, GUID_WICPixelFormat24bppBGR, stride,
                                        static_cast<UINT>(mosaic.size()), mosaic.data(), sheet.out()),
        "palette source");
  Com<IWICPalette> palette;
  check(factory->CreatePalette(palette.out()), "palette");
  check(palette->InitializeFromBitmap(sheet.get(), 256, FALSE), "palette from the frames");
  UINT count = 0;
  check(palette->GetColorCount(&count), "palette");
  m.colours.resize(count);
  check(palette->GetColors(count, m.colours.data(), &count), "palette");
  m.colours.resize(count);
  if (m.colours.empty()) throw std::runtime_error("GIF: empty palette");
  m.table_field = table_size_field(m.colours.size());
  m.min_code_size = gif_min_code_size(size_t{2} << m.table_field);
  m.nearest.assign(size_t{1} << 18, 0xFFFF);
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  m.start(std::clamp(cores - 1, 1, 2));
}

GifWriter::~GifWriter() = default;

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
  if (delay_cs < 0 || delay_cs > 65535) throw std::runtime_error("GIF: a delay out of range");
  // The box where the frame differs from the one before, first in colours
  // (only that box is mapped to the palette again), then in palette indices:
  // only that box is encoded, drawn over what is shown.
  auto changed_box = [&](const uint8_t* a, const uint8_t* b, size_t row_bytes, int rows, int unit, Rect* box) {
    int x0 = m.width, y0 = rows, x1 = -1, y1 = -1;
    for (int y = 0; y < rows; ++y) {
      const uint8_t* p = a + y * row_bytes;
      const uint8_t* q = b + y * row_bytes;
      if (std::memcmp(p, q, row_bytes) == 0) continue;
      y0 = std::min(y0, y), y1 = y;
      size_t l = 0, h = row_bytes - 1;
      while (p[l] == q[l]) ++l;
      while (p[h] == q[h]) --h;
      x0 = std::min(x0, static_cast<int>(l) / unit), x1 = std::max(x1, static_cast<int>(h) / unit);
    }
    if (x1 < 0) return false;
    *box = Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    return true;
  };
  Rect r{0, 0, m.width, m.height};
  Rect colours{0, 0, m.width, m.height};
  const bool first = m.previous.empty();
  bool any = true;
  if (!first)
    any = changed_box(frame.rgb.data(), m.last_frame.rgb.data(), static_cast<size_t>(m.width) * 3, m.height, 3,
                      &colours);
  if (first)
    m.indices.resize(static_cast<size_t>(m.width) * m.height);
  else
    m.indices = m.previous;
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
    r = any && changed_box(m.indices.data(), m.previous.data(), m.width, m.height, 1, &box) ? box : Rect{0, 0, 1, 1};
  }
  Impl::Job job{m.delays.size(), std::vector<uint8_t>(static_cast<size_t>(r.w) * r.h)};
  for (int y = 0; y < r.h; ++y)
    std::memcpy(&job.indices[static_cast<size_t>(y) * r.w], &m.indices[static_cast<size_t>(r.y + y) * m.width + r.x],
                r.w);
  m.delays.push_back(delay_cs);
  m.rects.push_back(r);
  m.previous.swap(m.indices);
  {
    // A few frames ahead of the coders at the most, to bound the memory held.
    std::unique_lock<std::mutex> lock(m.mutex);
    m.progress.wait(lock, [&] { return m.jobs.size() < 2 * m.threads.size() || m.failure; });
    if (m.failure) std::rethrow_exception(m.failure);
    m.jobs.push_back(std::move(job));
  }
  m.wake.notify_one();
}

GifWriter::Stats GifWriter::stats() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->stats;
}

std::vector<uint8_t> GifWriter::finish() {
  Impl& m = *impl_;
  if (m.delays.empty()) throw std::runtime_error("GIF: no frames");
  {
    std::unique_lock<std::mutex> lock(m.mutex);
    m.progress.wait(lock, [&] { return (m.jobs.empty() && m.busy == 0) || m.failure; });
    if (m.failure) std::rethrow_exception(m.failure);
  }
  // The file: the screen the full size with the palette as its global colour
  // table (8 bits a channel, unsorted, background entry 0), the looping
  // extension, then for each frame a control extension with its delay,
  // leaving the frame in place for the next to draw over, and its image at
  // its place, without a table of its own and not interlaced.
  auto u16 = [](std::vector<uint8_t>& out, int v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  };
  size_t size = 13 + (size_t{3} << (m.table_field + 1)) + 19 + 1;
  for (const auto& [k, data] : m.done) size += 8 + 10 + data.size();
  std::vector<uint8_t> out;
  out.reserve(size);
  for (const char c : {'G', 'I', 'F', '8', '9', 'a'}) out.push_back(static_cast<uint8_t>(c));
  u16(out, m.width);
  u16(out, m.height);
  out.push_back(static_cast<uint8_t>(0x80 | 0x70 | m.table_field));
  out.push_back(0);  // background colour
  out.push_back(0);  // pixel aspect ratio: none given
  const size_t entries = size_t{2} << m.table_field;
  for (size_t i = 0; i < entries; ++i) {
    const WICColor c = i < m.colours.size() ? m.colours[i] : 0;
    out.push_back(static_cast<uint8_t>(c >> 16));
    out.push_back(static_cast<uint8_t>(c >> 8));
    out.push_back(static_cast<uint8_t>(c));
  }
  const uint8_t loop[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                          0x03, 0x01, 0x00, 0x00, 0x00};
  out.insert(out.end(), std::begin(loop), std::end(loop));
  for (size_t k = 0; k < m.delays.size(); ++k) {
    append_control(out, m.delays[k]);
    const Rect& r = m.rects[k];
    out.push_back(0x2C);
    u16(out, r.x);
    u16(out, r.y);
    u16(out, r.w);
    u16(out, r.h);
    out.push_back(0x00);  // no local colour table, not interlaced
    const std::vector<uint8_t>& data = m.done.at(k);
    out.insert(out.end(), data.begin(), data.end());
  }
  out.push_back(0x3B);
  return out;
}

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
      pending = -1;
    }
  }
  return info;
}

std::vector<Image> read_gif_frames(const std::string& path, const std::vector<size_t>& only) {
  const GifInfo info = read_gif_info(read_file_bytes(path));
  ComScope com;
  const std::string what = "cannot read " + path;
  Com<IWICImagingFactory> factory = make_factory();
  Com<IWICBitmapDecoder> decoder;
  check(factory->CreateDecoderFromFilename(wide(path).c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                           decoder.out()),
        what);
  UINT count = 0;
  check(decoder->GetFrameCount(&count), what);
  if (count != info.frames.size()) throw std::runtime_error(what + ": the codecs see another number of frames");
  std::vector<Image> frames;
  Image screen = make_image(info.width, info.height, {});
  for (UINT i = 0; i < count; ++i) {
    Com<IWICBitmapFrameDecode> frame;
    const std::string which = what + ": frame " + std::to_string(i + 1);
    check(decoder->GetFrame(i, frame.out()), which);
    // The frame's palette indices and its colours (the frame's own table, else
    // the file's), turned into RGB here.
    WICPixelFormatGUID format{};
    check(frame->GetPixelFormat(&format), which);
    if (!IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed)) throw std::runtime_error(which + ": not 8-bit indexed");
    Com<IWICPalette> palette;
    check(factory->CreatePalette(palette.out()), which);
    if (FAILED(frame->CopyPalette(palette.get()))) check(decoder->CopyPalette(palette.get()), which + ": palette");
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
        if (sx >= screen.width || sy >= screen.height) continue;
        const WICColor c = colours[rows[static_cast<size_t>(y) * stride + x]];
        uint8_t* p = screen.at(sx, sy);
        p[0] = static_cast<uint8_t>(c >> 16), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c);
      }
    if (only.empty() || std::find(only.begin(), only.end(), i) != only.end()) frames.push_back(screen);
  }
  return frames;
}

}  // namespace host
