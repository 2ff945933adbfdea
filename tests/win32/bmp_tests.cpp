// The host's BMP reader: every format the simulator reads, written by the
// test from a known picture and checked pixel for pixel; rows in both
// orders; RLE with its escapes; the headers' words; damaged files, which
// give errors and never crash; and picture files of other kinds.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bmp_fixtures.h"
#include "host_test_support.h"
#include "picture/bmp.h"
#include "picture/com.h"
#include "picture/png.h"

namespace {

using bmp_fixtures::bmp_file;
using bmp_fixtures::Bytes;
using bmp_fixtures::colour_at;
using bmp_fixtures::Header;
using bmp_fixtures::pack_rows;
using host::Image;
using host::Rgb;

constexpr uint32_t kBitFields = 3, kAlphaBitFields = 6;

// A format the tests write: its headers and pixels for a w x h picture, and
// the picture the reader should give back.
struct Format {
  std::string format;  // what read_bmp_info() says
  int header = 40;
  int bits = 24;
  uint32_t compression = 0;
  std::array<uint32_t, 4> masks{};
  int palette = 0;     // entries; 0 for none
  bool grey = false;   // the palette's entries grey
  bool top_down_ok = true;
};

int popcount(uint32_t m) {
  int n = 0;
  for (; m; m >>= 1) n += m & 1;
  return n;
}
int lowest(uint32_t m) {
  int n = 0;
  for (; m && !(m & 1); m >>= 1) ++n;
  return n;
}

// A colour channel of 8 bits in a mask of `width` bits: the top bits, or
// repeated to fill a wider one.
uint32_t narrowed(uint8_t c, int width) {
  if (width <= 8) return c >> (8 - width);
  return (static_cast<uint32_t>(c) << (width - 8)) | (c >> (16 - width));
}
// And back to 8 bits as the reader widens: a narrow channel's bits repeated
// (5 bits abcde: abcdeabc), a wide one's top 8 bits.
uint8_t widened(uint32_t v, int width) {
  if (width >= 8) return static_cast<uint8_t>(v >> (width - 8));
  std::string bits;
  for (int k = width - 1; k >= 0; --k) bits += (v >> k & 1) ? '1' : '0';
  while (bits.size() < 8) bits += bits;
  return static_cast<uint8_t>(std::stoi(bits.substr(0, 8), nullptr, 2));
}

uint32_t packed(const Rgb& c, const std::array<uint32_t, 4>& masks) {
  const uint8_t ch[3] = {c.r, c.g, c.b};
  uint32_t v = 0;
  for (int k = 0; k < 3; ++k) v |= narrowed(ch[k], popcount(masks[k])) << lowest(masks[k]);
  return v | masks[3];  // opaque
}
Rgb unpacked(const Rgb& c, const std::array<uint32_t, 4>& masks) {
  const uint8_t ch[3] = {c.r, c.g, c.b};
  uint8_t out[3];
  for (int k = 0; k < 3; ++k) out[k] = widened(narrowed(ch[k], popcount(masks[k])), popcount(masks[k]));
  return {out[0], out[1], out[2]};
}

std::vector<Rgb> palette_of(const Format& f) {
  if (!f.grey) return bmp_fixtures::colour_palette(f.palette);
  std::vector<Rgb> p;
  for (int i = 0; i < f.palette; ++i) {
    const auto v = static_cast<uint8_t>(i * 255 / (f.palette - 1));
    p.push_back({v, v, v});
  }
  return p;
}

// The file and the picture it holds.
Bytes write(const Format& f, int w, int h, bool top_down, Image* expected) {
  Header header;
  header.size = f.header, header.width = w, header.height = top_down ? -h : h;
  header.bits = f.bits, header.compression = f.compression, header.masks = f.masks;
  header.palette = palette_of(f);
  header.mask_count = f.compression == kAlphaBitFields ? 4 : 3;
  *expected = host::make_image(w, h, {});
  std::function<uint32_t(int, int)> value;
  const std::array<uint32_t, 4> default_masks =
      f.bits == 16 ? std::array<uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}
                   : std::array<uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0};
  const std::array<uint32_t, 4> masks = f.compression == 0 ? default_masks : f.masks;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Rgb c;
      if (f.palette > 0)
        c = header.palette[(x + y * w) % f.palette];
      else if (f.bits == 24)
        c = colour_at(x, y);
      else
        c = unpacked(colour_at(x, y), masks);
      uint8_t* p = expected->at(x, y);
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
  if (f.palette > 0)
    value = [&](int x, int y) { return static_cast<uint32_t>((x + y * w) % f.palette); };
  else if (f.bits == 24)
    value = [](int x, int y) {
      const Rgb c = colour_at(x, y);
      return static_cast<uint32_t>(c.b | c.g << 8 | c.r << 16);
    };
  else if (f.compression == 0 && f.bits == 32)
    value = [](int x, int y) {
      const Rgb c = colour_at(x, y);
      return static_cast<uint32_t>(c.b | c.g << 8 | c.r << 16 | 0x5A << 24);  // the fourth byte means nothing
    };
  else
    value = [&](int x, int y) { return packed(colour_at(x, y), masks); };
  return bmp_file(header, pack_rows(w, h, f.bits, top_down, value));
}

const std::vector<Format>& formats() {
  static const std::vector<Format> all = {
      {"1-bit palette", 40, 1, 0, {}, 2},
      {"1-bit grey", 40, 1, 0, {}, 2, true},
      {"2-bit palette", 40, 2, 0, {}, 4},
      {"4-bit palette", 40, 4, 0, {}, 16},
      {"4-bit grey", 40, 4, 0, {}, 16, true},
      {"8-bit palette", 40, 8, 0, {}, 256},
      {"8-bit palette", 40, 8, 0, {}, 40},  // a short palette, as biClrUsed says
      {"8-bit grey", 40, 8, 0, {}, 256, true},
      {"8-bit palette", 12, 8, 0, {}, 256, false, false},  // BITMAPCOREHEADER: 3-byte entries
      {"1-bit palette", 12, 1, 0, {}, 2, false, false},
      {"8-bit palette", 124, 8, 0, {}, 256},
      {"8-bit palette", 64, 8, 0, {}, 256},  // OS/2 2.x
      {"16-bit 5-5-5", 40, 16, 0},
      {"16-bit 5-6-5", 40, 16, kBitFields, {0xF800, 0x07E0, 0x001F, 0}},
      {"16-bit 5-5-5", 40, 16, kBitFields, {0x7C00, 0x03E0, 0x001F, 0}},
      {"16-bit 5-6-5", 108, 16, kBitFields, {0xF800, 0x07E0, 0x001F, 0}},
      {"16-bit 4-4-4-4", 124, 16, kBitFields, {0x0F00, 0x00F0, 0x000F, 0xF000}},
      {"16-bit 5-5-5-1", 40, 16, kAlphaBitFields, {0x7C00, 0x03E0, 0x001F, 0x8000}},
      {"24-bit", 40, 24},
      {"24-bit", 12, 24, 0, {}, 0, false, false},
      {"24-bit", 16, 24},  // OS/2 2.x, the short form
      {"24-bit", 108, 24},
      {"24-bit", 124, 24},
      {"32-bit", 40, 32},
      {"32-bit", 124, 32},
      {"32-bit", 40, 32, kBitFields, {0xFF0000, 0xFF00, 0xFF, 0}},
      {"32-bit 8-8-8", 40, 32, kBitFields, {0xFF, 0xFF00, 0xFF0000, 0}},  // red and blue swapped
      {"32-bit 8-8-8-8", 124, 32, kBitFields, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
      {"32-bit 10-10-10", 56, 32, kBitFields, {0x3FF00000, 0xFFC00, 0x3FF, 0}},
  };
  return all;
}

std::string describe(const Format& f) {
  return f.format + ", header " + std::to_string(f.header) + ", compression " + std::to_string(f.compression);
}

// The first pixel that differs, or "".
std::string difference(const Image& got, const Image& want) {
  if (got.width != want.width || got.height != want.height)
    return std::to_string(got.width) + "x" + std::to_string(got.height) + " instead of " +
           std::to_string(want.width) + "x" + std::to_string(want.height);
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x)
      if (host::pixel(got, x, y) != host::pixel(want, x, y)) {
        std::ostringstream s;
        s << "(" << x << ", " << y << ") is " << host::pixel(got, x, y) << ", not " << host::pixel(want, x, y);
        return s.str();
      }
  return "";
}

TEST(Bmp, EveryFormatPixelForPixel) {
  const std::pair<int, int> sizes[] = {{7, 5}, {1, 1}, {13, 4}, {33, 2}};
  for (const Format& f : formats())
    for (const auto& [w, h] : sizes)
      for (const bool top_down : {false, true}) {
        if (top_down && !f.top_down_ok) continue;
        SCOPED_TRACE(describe(f) + ", " + std::to_string(w) + "x" + std::to_string(h) +
                     (top_down ? " top-down" : " bottom-up"));
        Image want;
        const Bytes file = write(f, w, h, top_down, &want);
        const host::BmpInfo info = host::read_bmp_info(file);
        EXPECT_EQ(info.format, f.format);
        EXPECT_TRUE(info.supported);
        EXPECT_EQ(info.width, w);
        EXPECT_EQ(info.height, h);
        EXPECT_EQ(info.top_down, top_down);
        EXPECT_EQ(info.bits, f.bits);
        EXPECT_EQ(info.header_size, f.header);
        EXPECT_EQ(info.colours, f.palette);
        Image got;
        ASSERT_NO_THROW(got = host::decode_bmp(file));
        EXPECT_EQ(difference(got, want), "");
      }
}

// The widening of narrow channels, worked out by hand: their bits repeated,
// as the platform's converters have them. 5 bits: 31 is 255, 24 (11000) is
// 198 (11000110), 3 (00011) is 24 (00011000); 6 bits: 1 is 4, 50 (110010)
// is 203 (11001011).
TEST(Bmp, SixteenBitsWidenedByRepeatingTheirBits) {
  Header h;
  h.width = 3, h.height = 1, h.bits = 16, h.compression = kBitFields;
  h.masks = {0xF800, 0x07E0, 0x001F, 0};
  Bytes rows;
  for (const uint16_t v : {uint16_t(31 << 11 | 1 << 5 | 3), uint16_t(24 << 11 | 50 << 5 | 0), uint16_t(0xFFFF)})
    rows.push_back(static_cast<uint8_t>(v)), rows.push_back(static_cast<uint8_t>(v >> 8));
  rows.resize(8);
  const Image image = host::decode_bmp(bmp_file(h, rows));
  EXPECT_EQ(host::pixel(image, 0, 0), (Rgb{255, 4, 24}));
  EXPECT_EQ(host::pixel(image, 1, 0), (Rgb{198, 203, 0}));
  EXPECT_EQ(host::pixel(image, 2, 0), (Rgb{255, 255, 255}));

  h.compression = 0;  // 5-5-5, the top bit unused
  rows = {0x1F, 0x80, 0x00, 0x7C, 0xE0, 0x03, 0, 0};
  const Image plain = host::decode_bmp(bmp_file(h, rows));
  EXPECT_EQ(host::pixel(plain, 0, 0), (Rgb{0, 0, 255}));
  EXPECT_EQ(host::pixel(plain, 1, 0), (Rgb{255, 0, 0}));
  EXPECT_EQ(host::pixel(plain, 2, 0), (Rgb{0, 255, 0}));
}

// A 7x5 picture of palette indices, row 0 at the top, and its colours.
Image from_indices(const std::vector<std::vector<int>>& rows, const std::vector<Rgb>& palette) {
  Image image = host::make_image(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), {});
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) {
      const Rgb c = palette[rows[y][x]];
      uint8_t* p = image.at(static_cast<int>(x), static_cast<int>(y));
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
  return image;
}

// RLE8, the bottom row first: runs, literal runs (odd ones padded), a run
// past the row's end, a delta across rows, end of line and end of bitmap.
// Pixels never reached are palette entry 0.
const Bytes kRle8 = {
    0x03, 0x01, 0x00, 0x04, 0x02, 0x03, 0x04, 0x05,  // row 4: 1 1 1 2 3 4 5
    0x00, 0x00,                                      // end of line
    0x00, 0x03, 0x06, 0x07, 0x08, 0x00,              // row 3: 6 7 8, padded
    0x00, 0x02, 0x02, 0x01,                          // delta: 2 right, 1 up
    0x02, 0x09,                                      // row 2 from x 5: 9 9
    0x00, 0x00,                                      // end of line
    0x0A, 0x0A,                                      // row 1: ten 10s, cut at 7
    0x00, 0x00,                                      // end of line
    0x01, 0x0B,                                      // row 0: 11
    0x00, 0x01,                                      // end of bitmap
    0x05, 0x0C,                                      // after the end: never read
};
const std::vector<std::vector<int>> kRle8Picture = {
    {11, 0, 0, 0, 0, 0, 0},
    {10, 10, 10, 10, 10, 10, 10},
    {0, 0, 0, 0, 0, 9, 9},
    {6, 7, 8, 0, 0, 0, 0},
    {1, 1, 1, 2, 3, 4, 5},
};

// RLE4: runs of two alternating indices, literal runs of odd lengths, a
// delta within the row and one of rows only.
const Bytes kRle4 = {
    0x05, 0x12,              // row 4: 1 2 1 2 1
    0x00, 0x03, 0x34, 0x50,  // literal 3 4 5, the 5 past the row's end
    0x00, 0x00,              // end of line
    0x00, 0x05, 0x56, 0x78, 0x90, 0x00,  // row 3: 5 6 7 8 9, padded
    0x00, 0x02, 0x01, 0x00,  // delta: 1 right
    0x01, 0xA0,              // row 3 x 6: 10
    0x00, 0x02, 0x00, 0x02,  // delta: 2 up, x stays 7
    0x00, 0x00,              // end of line: row 0 from x 0
    0x03, 0xBC,              // row 0: 11 12 11
    0x00, 0x01,              // end of bitmap
};
const std::vector<std::vector<int>> kRle4Picture = {
    {11, 12, 11, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0},
    {5, 6, 7, 8, 9, 0, 10},
    {1, 2, 1, 2, 1, 3, 4},
};

Bytes rle_file(int bits, const Bytes& data, const std::vector<Rgb>& palette, int64_t size_image = -1) {
  Header h;
  h.width = 7, h.height = 5, h.bits = bits, h.compression = bits == 8 ? 1 : 2, h.palette = palette;
  h.size_image = size_image;
  return bmp_file(h, data);
}

TEST(Bmp, Rle8WithDeltasAndEscapes) {
  const std::vector<Rgb> palette = bmp_fixtures::colour_palette(256);
  const Bytes file = rle_file(8, kRle8, palette);
  const host::BmpInfo info = host::read_bmp_info(file);
  EXPECT_EQ(info.format, "8-bit palette, RLE8");
  EXPECT_EQ(difference(host::decode_bmp(file), from_indices(kRle8Picture, palette)), "");
  // No end-of-bitmap escape: the bitmap ends with the data.
  const Bytes open(kRle8.begin(), kRle8.end() - 4);
  EXPECT_EQ(difference(host::decode_bmp(rle_file(8, open, palette)), from_indices(kRle8Picture, palette)), "");
}

TEST(Bmp, Rle4WithDeltasAndEscapes) {
  const std::vector<Rgb> palette = bmp_fixtures::colour_palette(16);
  const Bytes file = rle_file(4, kRle4, palette);
  EXPECT_EQ(host::read_bmp_info(file).format, "4-bit palette, RLE4");
  EXPECT_EQ(difference(host::decode_bmp(file), from_indices(kRle4Picture, palette)), "");
}

// Moves past the bitmap's edges and rows past its top are dropped, not
// written anywhere.
TEST(Bmp, RleMovesOffThePicture) {
  const std::vector<Rgb> palette = bmp_fixtures::colour_palette(256);
  const Bytes data = {0x00, 0x02, 0xFF, 0x00, 0x03, 0x05,  // far right, then a run
                      0x00, 0x02, 0x00, 0xFF, 0x03, 0x05,  // far up, then a run
                      0x00, 0x00, 0x03, 0x05, 0x00, 0x01};
  Image want = host::make_image(7, 5, palette[0]);
  EXPECT_EQ(difference(host::decode_bmp(rle_file(8, data, palette)), want), "");
}

// An index past the palette's end is black; the palette's first entry is
// the background of RLE pictures.
TEST(Bmp, IndicesPastThePalette) {
  Header h;
  h.width = 3, h.height = 1, h.bits = 8, h.palette = {{10, 20, 30}, {40, 50, 60}};
  const Image image = host::decode_bmp(bmp_file(h, {0, 1, 7, 0}));
  EXPECT_EQ(host::pixel(image, 0, 0), (Rgb{10, 20, 30}));
  EXPECT_EQ(host::pixel(image, 1, 0), (Rgb{40, 50, 60}));
  EXPECT_EQ(host::pixel(image, 2, 0), (Rgb{0, 0, 0}));
}

// A file without bfOffBits has its pixels right after the palette; the
// last row's padding may be left out.
TEST(Bmp, OffsetsLeftOutAndShortLastRow) {
  Format f{"24-bit"};
  Image want;
  Bytes file = write(f, 7, 5, false, &want);
  bmp_fixtures::put32(file, 10, 0);
  EXPECT_EQ(difference(host::decode_bmp(file), want), "");
  file.resize(file.size() - 3);  // a 7-pixel row is 21 bytes, padded to 24
  EXPECT_EQ(difference(host::decode_bmp(file), want), "");
}

std::string error_of(const Bytes& file) {
  try {
    host::decode_bmp(file);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(Bmp, TruncatedFilesGiveErrors) {
  std::vector<std::pair<std::string, Bytes>> files;
  for (const Format& f : {formats()[5], formats()[13], formats()[18], formats()[23]}) {
    Image want;
    files.emplace_back(describe(f), write(f, 7, 5, false, &want));
  }
  files.emplace_back("RLE8", rle_file(8, kRle8, bmp_fixtures::colour_palette(256)));
  files.emplace_back("RLE4", rle_file(4, kRle4, bmp_fixtures::colour_palette(16)));
  for (const auto& [name, file] : files) {
    const bool rle = name.starts_with("RLE");
    // Everything short of the last row's padding (RLE: of the end-of-bitmap escape, and what follows it).
    const size_t needed = rle ? file.size() - (name == "RLE8" ? 2 : 0) : file.size() - 3;
    for (size_t n = 0; n < needed; ++n) {
      SCOPED_TRACE(name + " cut to " + std::to_string(n) + " bytes");
      const Bytes cut(file.begin(), file.begin() + n);
      EXPECT_THROW(host::decode_bmp(cut), std::runtime_error);
    }
  }
  EXPECT_EQ(error_of(Bytes(files[2].second.begin(), files[2].second.end() - 30)),
            "its pixels need 117 bytes from byte 54 but the file ends at byte 144");  // 24-bit: 4 rows of 24, one of 21
  EXPECT_EQ(error_of(Bytes(files[2].second.begin(), files[2].second.begin() + 30)),
            "the file ends inside its header (30 bytes)");
  EXPECT_EQ(error_of(Bytes{'B', 'M', 0, 0}), "the file ends inside its header (4 bytes)");
  const Bytes& rle = files[4].second;
  EXPECT_EQ(error_of(Bytes(rle.begin(), rle.end() - 10)),
            "its RLE data ends before its end-of-bitmap escape: the header gives 34 bytes from byte 1078 but the file "
            "ends at byte 1102");
  EXPECT_HAS(error_of(Bytes(rle.begin(), rle.begin() + 1078 + 13)), "its RLE data ends inside a run of literal pixels");
}

TEST(Bmp, LyingHeadersGiveErrors) {
  Image want;
  const Bytes good = write(formats()[5], 7, 5, false, &want);  // 8-bit palette
  auto with32 = [&](size_t at, uint32_t v) {
    Bytes b = good;
    bmp_fixtures::put32(b, at, v);
    return b;
  };
  EXPECT_EQ(error_of(Bytes{'P', 'K', 3, 4}), "not a BMP file (it does not start with \"BM\")");
  EXPECT_EQ(error_of(with32(10, 0x7FFFFFF0)),
            "its pixels are said to start at byte 2147483632, past the end of the file (1118 bytes)");
  EXPECT_EQ(error_of(with32(10, 0xFFFFFFFF)),
            "its pixels are said to start at byte 4294967295, past the end of the file (1118 bytes)");
  EXPECT_EQ(error_of(with32(10, 20)), "its pixels are said to start at byte 20, inside its headers (54 bytes)");
  EXPECT_EQ(error_of(with32(10, 54)), "no room for its palette before its pixels at byte 54");
  EXPECT_EQ(error_of(with32(14, 41)), "a header of 41 bytes, which no BMP has");
  EXPECT_EQ(error_of(with32(14, 0xFFFFFFF0)), "a header of 4294967280 bytes, which no BMP has");
  EXPECT_EQ(error_of(with32(18, 0)), "a width of 0");
  EXPECT_EQ(error_of(with32(18, 0xFFFFFFF9)), "a width of -7");
  EXPECT_EQ(error_of(with32(22, 0)), "a height of 0");
  EXPECT_EQ(error_of(with32(22, 0x80000000)), "a height of -2147483648");
  EXPECT_EQ(error_of(with32(18, 100000)), "100000x5 is larger than 8192 pixels a side");
  EXPECT_EQ(error_of(with32(22, 0x7FFFFFFF)), "7x2147483647 is larger than 8192 pixels a side");
  EXPECT_EQ(error_of(with32(18, 8192)), "its pixels need 40960 bytes from byte 1078 but the file ends at byte 1118");
  // The largest of sides whose pixels are not there: refused before any memory is taken.
  {
    Bytes b = with32(18, 8192);
    bmp_fixtures::put32(b, 22, 8192);
    EXPECT_EQ(error_of(b), "its pixels need 67108864 bytes from byte 1078 but the file ends at byte 1118");
  }
  // biClrUsed past what the bits allow is held to them; a wild biSizeImage
  // is no size for plain pixels.
  EXPECT_EQ(difference(host::decode_bmp(with32(46, 0xFFFFFFFF)), want), "");
  EXPECT_EQ(difference(host::decode_bmp(with32(34, 0xFFFFFFFF)), want), "");
  // RLE whose header claims more than the file holds: what there is counts
  // when it ends with its end-of-bitmap escape, else the file is short.
  const std::vector<Rgb> palette = bmp_fixtures::colour_palette(256);
  EXPECT_EQ(difference(host::decode_bmp(rle_file(8, kRle8, palette, 0xFFFFFFF0)), from_indices(kRle8Picture, palette)),
            "");
  const Bytes open(kRle8.begin(), kRle8.end() - 4);
  EXPECT_EQ(error_of(rle_file(8, open, palette, 0xFFFFFFF0)),
            "its RLE data ends before its end-of-bitmap escape: the header gives 4294967280 bytes from byte 1078 but "
            "the file ends at byte 1108");
  // Bit masks that cannot be.
  Header h;
  h.width = 2, h.height = 1, h.bits = 16, h.compression = kBitFields;
  h.masks = {0xF00F, 0x07E0, 0x001F, 0};
  EXPECT_EQ(error_of(bmp_file(h, {0, 0, 0, 0})), "its red bit mask has gaps");
  h.masks = {0xF8000, 0x07E0, 0x001F, 0};
  EXPECT_EQ(error_of(bmp_file(h, {0, 0, 0, 0})), "its red bit mask reaches past the pixel's 16 bits");
  h.masks = {0, 0, 0, 0};
  EXPECT_EQ(error_of(bmp_file(h, {0, 0, 0, 0})), "its bit masks hold no colour");
  Bytes no_masks = bmp_file(h, {});
  no_masks.resize(60);
  EXPECT_EQ(error_of(no_masks), "the file ends inside its bit masks");
}

// Formats the reader does not know still give their size and their words.
TEST(Bmp, TheHeaderOfFormatsNotRead) {
  struct Case {
    int header, bits;
    uint32_t compression;
    std::string format;
  };
  const Case cases[] = {
      {40, 0, 4, "JPEG"},          {40, 0, 5, "PNG"},           {40, 64, 0, "64-bit"},
      {40, 32, 11, "32-bit, CMYK"}, {64, 1, 3, "1-bit, Huffman 1D"}, {64, 24, 4, "24-bit, RLE24"},
      {40, 24, 3, "24-bit, bit fields"}, {40, 4, 1, "4-bit, RLE8"},  {40, 8, 9, "8-bit, compression 9"},
      {40, 3, 0, "3-bit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    Header h;
    h.size = c.header, h.width = 300, h.height = 200, h.bits = c.bits, h.compression = c.compression;
    h.masks = {0xFF0000, 0xFF00, 0xFF, 0};
    const Bytes file = bmp_file(h, Bytes(64, 0));
    const host::BmpInfo info = host::read_bmp_info(file);
    EXPECT_EQ(info.format, c.format);
    EXPECT_FALSE(info.supported);
    EXPECT_EQ(info.width, 300);
    EXPECT_EQ(info.height, 200);
    EXPECT_EQ(error_of(file), "the format " + c.format + " is not one the host reads");
  }
}

// Random damage to files of every kind: an error or a picture of the
// header's size, never a crash.
TEST(Bmp, DamagedFilesNeverCrash) {
  std::vector<Bytes> files;
  for (const Format& f : formats()) {
    Image want;
    files.push_back(write(f, 7, 5, false, &want));
  }
  files.push_back(rle_file(8, kRle8, bmp_fixtures::colour_palette(256)));
  files.push_back(rle_file(4, kRle4, bmp_fixtures::colour_palette(16)));
  std::mt19937 rng(20240611);
  int read = 0, refused = 0;
  for (int round = 0; round < 4000; ++round) {
    Bytes b = files[rng() % files.size()];
    const int changes = 1 + rng() % 4;
    for (int k = 0; k < changes; ++k) {
      // Mostly the headers, where the sizes and offsets are.
      const size_t at = rng() % 2 ? rng() % std::min<size_t>(b.size(), 70) : rng() % b.size();
      b[at] = static_cast<uint8_t>(rng() % 3 == 0 ? 0xFF : rng());
    }
    if (rng() % 4 == 0) b.resize(rng() % b.size());
    try {
      const Image image = host::decode_bmp(b, 512);
      const host::BmpInfo info = host::read_bmp_info(b);
      ASSERT_EQ(image.width, info.width);
      ASSERT_EQ(image.height, info.height);
      ASSERT_EQ(image.rgb.size(), static_cast<size_t>(image.width) * image.height * 3);
      ++read;
    } catch (const std::runtime_error&) {
      ++refused;
    }
  }
  EXPECT_GT(read, 100);
  EXPECT_GT(refused, 100);
}

// read_picture(): BMP files by the reader, other pictures by the platform.
TEST(Bmp, PictureFilesOfEveryKind) {
  host_testing::TempDir dir;
  Image want;
  const Bytes bmp = write(formats()[5], 7, 5, false, &want);  // 8-bit palette
  bmp_fixtures::write_file(dir.file("a.bmp"), bmp);
  EXPECT_EQ(difference(host::read_picture(dir.file("a.bmp")), want), "");
  host::write_png(want, dir.file("a.png"));
  EXPECT_EQ(difference(host::read_picture(dir.file("a.png")), want), "");
  bmp_fixtures::write_file(dir.file("short.bmp"), Bytes(bmp.begin(), bmp.begin() + 100));
  try {
    host::read_picture(dir.file("short.bmp"));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot read " + dir.file("short.bmp") +
                                         ": its pixels are said to start at byte 1078, past the end of the file (100 bytes)");
  }
  EXPECT_THROW(host::read_picture(dir.file("absent.bmp")), std::runtime_error);
}

// The platform's decoder on its own: the frame's pixel format, and its
// pixels converted to 32-bit BGRA rather than the 24-bit BGR the host asks
// for, beside ours.
std::string platform_alone(const std::string& path, const Image& ours) {
  const host::ComScope com;
  const std::string what = "fails";
  try {
    host::Com<IWICImagingFactory> wic = host::make_imaging_factory(what);
    host::Com<IWICBitmapDecoder> decoder;
    host::check_hr(wic->CreateDecoderFromFilename(host::wide(path).c_str(), nullptr, GENERIC_READ,
                                                  WICDecodeMetadataCacheOnDemand, decoder.out()),
                   what);
    host::Com<IWICBitmapFrameDecode> frame;
    host::check_hr(decoder->GetFrame(0, frame.out()), what);
    WICPixelFormatGUID format;
    host::check_hr(frame->GetPixelFormat(&format), what);
    const std::pair<const GUID*, const char*> names[] = {
        {&GUID_WICPixelFormat1bppIndexed, "1bppIndexed"}, {&GUID_WICPixelFormat2bppIndexed, "2bppIndexed"},
        {&GUID_WICPixelFormat4bppIndexed, "4bppIndexed"}, {&GUID_WICPixelFormat8bppIndexed, "8bppIndexed"},
        {&GUID_WICPixelFormat8bppGray, "8bppGray"},       {&GUID_WICPixelFormat16bppBGR555, "16bppBGR555"},
        {&GUID_WICPixelFormat16bppBGR565, "16bppBGR565"}, {&GUID_WICPixelFormat16bppBGRA5551, "16bppBGRA5551"},
        {&GUID_WICPixelFormat24bppBGR, "24bppBGR"},       {&GUID_WICPixelFormat32bppBGR, "32bppBGR"},
        {&GUID_WICPixelFormat32bppBGRA, "32bppBGRA"},     {&GUID_WICPixelFormat32bppRGBA, "32bppRGBA"},
    };
    std::string name = "another";
    for (const auto& [guid, n] : names)
      if (IsEqualGUID(format, *guid)) name = n;
    host::Com<IWICBitmapSource> bgra;
    host::check_hr(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.get(), bgra.out()), name + ", " + what);
    UINT w = 0, h = 0;
    host::check_hr(bgra->GetSize(&w, &h), what);
    std::vector<BYTE> px(static_cast<size_t>(w) * h * 4);
    host::check_hr(bgra->CopyPixels(nullptr, w * 4, static_cast<UINT>(px.size()), px.data()), name + ", " + what);
    Image theirs = host::make_image(static_cast<int>(w), static_cast<int>(h), {});
    for (UINT k = 0; k < w * h; ++k)
      theirs.rgb[3 * k] = px[4 * k + 2], theirs.rgb[3 * k + 1] = px[4 * k + 1], theirs.rgb[3 * k + 2] = px[4 * k];
    const std::string d = difference(theirs, ours);
    return name + ", through 32bppBGRA " + (d.empty() ? "as ours" : "differs: " + d);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// What the platform's own decoder (WIC) makes of each format, beside ours:
// run with --gtest_also_run_disabled_tests to see it for this system.
TEST(Bmp, DISABLED_WhatThePlatformMakesOfEachFormat) {
  host_testing::TempDir dir;
  std::vector<std::pair<std::string, Bytes>> files;
  for (const Format& f : formats())
    for (const bool top_down : {false, true}) {
      if (top_down && !f.top_down_ok) continue;
      Image want;
      files.emplace_back(describe(f) + (top_down ? ", top-down" : ""), write(f, 7, 5, top_down, &want));
    }
  files.emplace_back("RLE8 with deltas", rle_file(8, kRle8, bmp_fixtures::colour_palette(256)));
  files.emplace_back("RLE4 with deltas", rle_file(4, kRle4, bmp_fixtures::colour_palette(16)));
  for (const auto& [name, file] : files) {
    bmp_fixtures::write_file(dir.file("x.bmp"), file);
    const Image ours = host::decode_bmp(file);
    std::string verdict;
    try {
      const Image theirs = host::read_png(dir.file("x.bmp"));
      const std::string d = difference(theirs, ours);
      int differ = 0, most = 0;
      if (theirs.width == ours.width && theirs.height == ours.height)
        for (size_t k = 0; k < ours.rgb.size(); ++k)
          if (theirs.rgb[k] != ours.rgb[k]) ++differ, most = std::max(most, std::abs(theirs.rgb[k] - ours.rgb[k]));
      verdict = d.empty() ? "as ours" : "differs: " + d + " (" + std::to_string(differ) + " channel values, by up to " +
                                            std::to_string(most) + ")";
    } catch (const std::exception& e) {
      verdict = std::string("fails: ") + e.what();
    }
    std::printf("%-56s %s\n%-56s (alone: %s)\n", name.c_str(), verdict.c_str(), "",
                platform_alone(dir.file("x.bmp"), ours).c_str());
  }
}

}  // namespace
