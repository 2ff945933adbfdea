/*
 * Turns drawings into BMP bytes on disk and back again. A Canvas collects cairo drawing, image()
 * copies it into a plain Image, and set_black_exactly can then fix the number of pure-black
 * pixels; later edits could upset that count. encode_bmp and write_file carry the result to a
 * file, while read_file and decode_bmp bring it back. The decoder insists on the pixel format that
 * the encoder writes.
 */
#include "image.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace artwork {

Image::Image(int width, int height, Rgb fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill) {}

size_t Image::count(Rgb c) const { return static_cast<size_t>(std::count(pixels_.begin(), pixels_.end(), c)); }

Canvas::Canvas(int width, int height)
    : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)), cr_(cairo_create(surface_)) {
  cairo_set_source_rgb(cr_, 0, 0, 0);
  cairo_paint(cr_);
}

Canvas::~Canvas() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

Image Canvas::image() {
  // Pending cairo drawing has to reach memory before the pixels are read directly.
  cairo_surface_flush(surface_);
  const int w = cairo_image_surface_get_width(surface_);
  const int h = cairo_image_surface_get_height(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  Image img(w, h);
  for (int y = 0; y < h; ++y) {
    // Rows are found by the stride, which may exceed w * 4. Each pixel is a native 32-bit word
    // with red in bits 16-23, green in 8-15 and blue in 0-7; the casts drop the unused top byte.
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      const uint32_t p = row[x];
      img.set(x, y, Rgb{static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)});
    }
  }
  return img;
}

void set_source(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

void set_black_exactly(Image& img, size_t n, const std::function<double(int, int)>& outside, Rgb lift) {
  const size_t total = static_cast<size_t>(img.width()) * img.height();
  std::vector<size_t> order(total);
  std::iota(order.begin(), order.end(), size_t{0});
  std::vector<double> score(total);
  // Every score is taken before a pixel changes, so a callback that reads img sees the untouched
  // picture.
  for (size_t i = 0; i < total; ++i) score[i] = outside(static_cast<int>(i % img.width()), static_cast<int>(i / img.width()));
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return score[a] > score[b]; });
  // With n = 2 and scores 5, 9, 9 the order is 1, 2, 0: pixels 1 and 2 turn black and pixel 0 is
  // lifted if it was black. The count is exact as long as lift is not itself black and n is at
  // most the pixel count.
  for (size_t k = 0; k < total; ++k) {
    const int x = static_cast<int>(order[k] % img.width());
    const int y = static_cast<int>(order[k] / img.width());
    if (k < n)
      img.set(x, y, kPureBlack);
    else if (img.at(x, y) == kPureBlack)
      img.set(x, y, lift);
  }
}

namespace {
void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}
uint32_t get32(const std::vector<uint8_t>& v, size_t at) {
  return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | (static_cast<uint32_t>(v[at + 3]) << 24);
}
uint16_t get16(const std::vector<uint8_t>& v, size_t at) { return static_cast<uint16_t>(v[at] | (v[at + 1] << 8)); }
}  // namespace

std::vector<uint8_t> encode_bmp(const Image& img) {
  // Three bytes per pixel, rounded up to a multiple of 4: a width of 50 gives 150 bytes, padded to
  // 152, while 60 gives 180 and needs no padding.
  const uint32_t row = (static_cast<uint32_t>(img.width()) * 3 + 3) & ~3u;
  const uint32_t data = row * img.height();
  std::vector<uint8_t> out;
  out.reserve(54 + data);
  out.push_back('B');
  out.push_back('M');
  put32(out, 54 + data);  // file size
  put32(out, 0);          // reserved
  put32(out, 54);         // offset of the pixels
  put32(out, 40);         // info header size
  put32(out, static_cast<uint32_t>(img.width()));
  put32(out, static_cast<uint32_t>(img.height()));  // positive: bottom-up
  put16(out, 1);                                    // planes
  put16(out, 24);                                   // bits per pixel
  put32(out, 0);                                    // no compression
  put32(out, data);
  put32(out, 2835);  // 72 dpi
  put32(out, 2835);
  put32(out, 0);  // no colour table
  put32(out, 0);
  for (int y = img.height() - 1; y >= 0; --y) {
    const size_t start = out.size();
    for (int x = 0; x < img.width(); ++x) {
      const Rgb c = img.at(x, y);
      out.push_back(c.b);
      out.push_back(c.g);
      out.push_back(c.r);
    }
    while (out.size() - start < row) out.push_back(0);
  }
  return out;
}

bool decode_bmp(const std::vector<uint8_t>& v, Image& out, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (v.size() < 54 || v[0] != 'B' || v[1] != 'M') return fail("not a BMP file");
  if (get32(v, 14) != 40) return fail("info header is not 40 bytes");
  // Read as signed so that a negative height, which marks a top-down BMP, is caught by the next
  // check.
  const auto w = static_cast<int32_t>(get32(v, 18));
  const auto h = static_cast<int32_t>(get32(v, 22));
  if (w <= 0 || h <= 0) return fail("width and height must be positive (bottom-up)");
  if (get16(v, 26) != 1 || get16(v, 28) != 24) return fail("not 1 plane of 24 bits per pixel");
  if (get32(v, 30) != 0) return fail("compressed");
  if (get32(v, 46) != 0) return fail("has a colour table");
  const uint32_t offset = get32(v, 10);
  const size_t row = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
  // Checked before the Image is built, so a short file with large dimensions in its header fails
  // without allocating pixels, and out keeps its old content.
  if (offset < 54 || v.size() < offset + row * h) return fail("pixel data truncated");
  out = Image(w, h);
  for (int y = 0; y < h; ++y) {
    const size_t base = offset + row * (h - 1 - y);
    for (int x = 0; x < w; ++x) out.set(x, y, Rgb{v[base + 3 * x + 2], v[base + 3 * x + 1], v[base + 3 * x]});
  }
  return true;
}

std::vector<uint8_t> read_file(const std::string& path, bool* ok) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  // An empty file and one that cannot be opened both give an empty vector; ok tells them apart.
  if (ok) *ok = f != nullptr;
  if (!f) return bytes;
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return bytes;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a short write; buffered bytes may
  // also fail only when flushed there.
  return std::fclose(f) == 0 && ok;
}

std::vector<Picture> all_pictures() {
  std::vector<Picture> out;
  add_dial_pictures(out);
  add_switch_pictures(out);
  return out;
}

}  // namespace artwork
