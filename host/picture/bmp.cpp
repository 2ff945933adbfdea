// BMP files read by the host itself (see bmp.h for why and what).
#include "picture/bmp.h"

#include <algorithm>
#include <stdexcept>

#include "picture/png.h"

namespace host {

namespace {

// The codes of the header's compression field.
enum : uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitFields = 3,
  kJpeg = 4,
  kPng = 5,
  kAlphaBitFields = 6,
  kCmyk = 11,
  kCmykRle8 = 12,
  kCmykRle4 = 13,
};

constexpr size_t kFileHeader = 14;  // BITMAPFILEHEADER

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
int32_t s32(const uint8_t* p) { return static_cast<int32_t>(u32(p)); }

std::string num(uint64_t n) { return std::to_string(n); }

// One colour channel held in a bit mask: where it starts and how wide it is.
struct Channel {
  int shift = 0, width = 0;
  uint32_t max() const { return width == 0 ? 0 : static_cast<uint32_t>((uint64_t{1} << width) - 1); }
  // The channel's value of a pixel in 8 bits: a narrower one's bits repeated
  // to fill them (5 bits abcde: abcdeabc), as the platform's converters
  // widen them; a wider one's top 8 bits.
  uint8_t of(uint32_t v) const {
    if (width == 0) return 0;
    const uint32_t x = (v >> shift) & max();
    if (width >= 8) return static_cast<uint8_t>(x >> (width - 8));
    uint32_t filled = 0;
    int bits = 0;
    for (; bits < 8; bits += width) filled = filled << width | x;
    return static_cast<uint8_t>(filled >> (bits - 8));
  }
};

// The mask as a channel; throws when its bits are not side by side or reach
// past the pixel's bits.
Channel channel(uint32_t mask, int bits, const char* name) {
  Channel c;
  if (mask == 0) return c;
  if (bits < 32 && (mask >> bits) != 0)
    fail(std::string("its ") + name + " bit mask reaches past the pixel's " + num(bits) + " bits");
  while (!(mask & 1)) mask >>= 1, ++c.shift;
  while (mask & 1) mask >>= 1, ++c.width;
  if (mask != 0) fail(std::string("its ") + name + " bit mask has gaps");
  return c;
}

// Everything the decoder needs from the headers, each offset checked.
struct Layout {
  BmpInfo info;
  bool os2 = false;                  // an OS/2 2.x header: compressions 3 and 4 mean other things
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  size_t palette_at = 0;             // where the palette starts
  int palette_entry = 4;             // bytes per entry: 3 after a core header
  int palette_wanted = 0;            // entries the header asks for
  size_t pixels_at = 0;
  uint32_t size_image = 0;           // the header's biSizeImage; 0 when not given
  std::vector<Rgb> palette;          // the entries the file holds
};

std::string compression_name(uint32_t c, bool os2) {
  if (os2 && c == 3) return "Huffman 1D";
  if (os2 && c == 4) return "RLE24";
  switch (c) {
    case kJpeg: return "JPEG";
    case kPng: return "PNG";
    case kCmyk: return "CMYK";
    case kCmykRle8: return "CMYK RLE8";
    case kCmykRle4: return "CMYK RLE4";
    default: return "compression " + num(c);
  }
}

// "5-6-5", "8-8-8-8": the widths of the red, green and blue (and alpha) masks.
std::string mask_words(const uint32_t masks[4], int bits) {
  auto width = [&](uint32_t m) {
    int n = 0;
    for (int i = 0; i < bits && i < 32; ++i) n += (m >> i) & 1;
    return n;
  };
  std::string s = num(width(masks[0]));
  for (int k = 1; k < (masks[3] != 0 ? 4 : 3); ++k) s += '-', s += num(width(masks[k]));
  return s;
}

// The words for the format, and whether the decoder knows it.
void describe(Layout& l) {
  BmpInfo& i = l.info;
  const uint32_t c = i.compression;
  const bool fields = !l.os2 && (c == kBitFields || c == kAlphaBitFields);
  const bool grey = !l.palette.empty() && std::all_of(l.palette.begin(), l.palette.end(), [](const Rgb& p) {
    return p.r == p.g && p.g == p.b;
  });
  const std::string bits = num(i.bits) + "-bit";
  const std::string palette = bits + (grey ? " grey" : " palette");
  i.supported = true;
  if (c == kRgb && (i.bits == 1 || i.bits == 2 || i.bits == 4 || i.bits == 8)) {
    i.format = palette;
  } else if (c == kRle8 && i.bits == 8) {
    i.format = palette + ", RLE8";
  } else if (c == kRle4 && i.bits == 4) {
    i.format = palette + ", RLE4";
  } else if (c == kRgb && i.bits == 16) {
    i.format = "16-bit 5-5-5";
  } else if (c == kRgb && (i.bits == 24 || i.bits == 32)) {
    i.format = bits;
  } else if (fields && (i.bits == 16 || i.bits == 32)) {
    const bool plain = i.bits == 32 && l.masks[0] == 0xFF0000 && l.masks[1] == 0xFF00 && l.masks[2] == 0xFF;
    i.format = bits;
    if (!plain || l.masks[3] != 0) i.format += ' ' + mask_words(l.masks, i.bits);
  } else {
    i.supported = false;
    i.format = bits;
    if (c == kRle8 || c == kRle4 || fields)
      i.format += c == kRle8 ? ", RLE8" : c == kRle4 ? ", RLE4" : ", bit fields";
    else if (c != kRgb)
      i.format = i.bits > 0 ? bits + ", " + compression_name(c, l.os2) : compression_name(c, l.os2);
  }
}

Layout read_layout(const std::vector<uint8_t>& bytes) {
  const uint8_t* d = bytes.data();
  const size_t n = bytes.size();
  if (!is_bmp(bytes)) fail("not a BMP file (it does not start with \"BM\")");
  if (n < kFileHeader + 4) fail("the file ends inside its header (" + num(n) + " bytes)");
  Layout l;
  BmpInfo& i = l.info;
  const uint32_t off_bits = u32(d + 10);
  const uint32_t header = u32(d + kFileHeader);
  switch (header) {
    case 12: case 16: case 40: case 52: case 56: case 64: case 108: case 124: break;
    default: fail("a header of " + num(header) + " bytes, which no BMP has");
  }
  if (kFileHeader + header > n) fail("the file ends inside its header (" + num(n) + " bytes)");
  i.header_size = static_cast<int>(header);
  l.os2 = header == 16 || header == 64;
  const uint8_t* h = d + kFileHeader;
  int64_t width = 0, height = 0;
  uint32_t used = 0;
  if (header == 12) {  // BITMAPCOREHEADER: unsigned 16-bit sides, 3-byte palette entries
    width = u16(h + 4), height = u16(h + 6);
    i.bits = u16(h + 10);
    l.palette_entry = 3;
  } else {
    width = s32(h + 4), height = s32(h + 8);
    i.bits = u16(h + 14);
    if (header >= 20) i.compression = u32(h + 16);
    if (header >= 24) l.size_image = u32(h + 20);
    if (header >= 36) used = u32(h + 32);
  }
  if (width <= 0) fail("a width of " + std::to_string(width));
  if (height == 0) fail("a height of 0");
  i.top_down = height < 0;
  if (height < 0) height = -height;
  if (height > INT32_MAX) fail("a height of " + std::to_string(-height));
  i.width = static_cast<int>(width), i.height = static_cast<int>(height);

  // Bit masks: in the header from V2 on, else after a 40-byte header.
  size_t after_header = kFileHeader + header;
  const bool fields = !l.os2 && (i.compression == kBitFields || i.compression == kAlphaBitFields);
  if (fields) {
    const int count = i.compression == kAlphaBitFields ? 4 : 3;
    const uint8_t* m = nullptr;
    if (header >= 52) {
      m = h + 40;
    } else {
      if (after_header + 4u * count > n) fail("the file ends inside its bit masks");
      m = d + after_header;
      after_header += 4u * count;
    }
    for (int k = 0; k < 3; ++k) l.masks[k] = u32(m + 4 * k);
    if (header >= 56)
      l.masks[3] = u32(h + 52);
    else if (header < 52 && count == 4)
      l.masks[3] = u32(m + 12);
  } else if (i.bits == 16) {
    l.masks[0] = 0x7C00, l.masks[1] = 0x03E0, l.masks[2] = 0x001F;
  } else if (i.bits == 32) {
    l.masks[0] = 0xFF0000, l.masks[1] = 0xFF00, l.masks[2] = 0xFF;
  }

  // The palette: the entries the header asks for, as many as the file holds
  // before the pixels.
  l.palette_at = after_header;
  if (i.bits >= 1 && i.bits <= 8) {
    const uint32_t most = 1u << i.bits;
    l.palette_wanted = static_cast<int>(used == 0 || used > most ? most : used);
  } else {
    l.palette_wanted = 0;  // a palette beside true colours is only a hint for old screens
  }
  l.pixels_at = off_bits != 0 ? off_bits : l.palette_at + static_cast<size_t>(l.palette_wanted) * l.palette_entry;
  if (off_bits != 0 && off_bits < after_header)
    fail("its pixels are said to start at byte " + num(off_bits) + ", inside its headers (" + num(after_header) +
         " bytes)");
  if (l.pixels_at > n)
    fail("its pixels are said to start at byte " + num(l.pixels_at) + ", past the end of the file (" + num(n) +
         " bytes)");
  const size_t room = (l.pixels_at - l.palette_at) / l.palette_entry;
  const size_t held = std::min<size_t>(static_cast<size_t>(l.palette_wanted), room);
  for (size_t k = 0; k < held; ++k) {
    const uint8_t* p = d + l.palette_at + k * l.palette_entry;
    l.palette.push_back({p[2], p[1], p[0]});
  }
  i.colours = static_cast<int>(l.palette.size());
  describe(l);
  if (fields && i.supported) {
    const char* names[] = {"red", "green", "blue", "alpha"};
    for (int k = 0; k < 4; ++k) channel(l.masks[k], i.bits, names[k]);
    if ((l.masks[0] | l.masks[1] | l.masks[2]) == 0) fail("its bit masks hold no colour");
  }
  return l;
}

// Rows in the file's order to rows of the picture.
struct Rows {
  int height;
  bool top_down;
  int operator()(int file_row) const { return top_down ? file_row : height - 1 - file_row; }
};

void put(Image& image, int x, int y, const Rgb& c) {
  uint8_t* p = image.at(x, y);
  p[0] = c.r, p[1] = c.g, p[2] = c.b;
}

Image decode_plain(const Layout& l, const std::vector<uint8_t>& bytes) {
  const BmpInfo& i = l.info;
  const uint64_t row_bits = static_cast<uint64_t>(i.width) * i.bits;
  const uint64_t stride = (row_bits + 31) / 32 * 4;
  // The last row's padding may be left out; everything before it may not.
  const uint64_t need = stride * (i.height - 1) + (row_bits + 7) / 8;
  if (l.pixels_at + need > bytes.size())
    fail("its pixels need " + num(need) + " bytes from byte " + num(l.pixels_at) + " but the file ends at byte " +
         num(bytes.size()));
  Image image = make_image(i.width, i.height, {});
  const Rows rows{i.height, i.top_down};
  const Rgb black{};
  const size_t colours = l.palette.size();
  const Channel r = channel(l.masks[0], i.bits, "red"), g = channel(l.masks[1], i.bits, "green"),
                b = channel(l.masks[2], i.bits, "blue");
  for (int fr = 0; fr < i.height; ++fr) {
    const uint8_t* row = bytes.data() + l.pixels_at + stride * fr;
    const int y = rows(fr);
    for (int x = 0; x < i.width; ++x) {
      switch (i.bits) {
        case 1: case 2: case 4: case 8: {
          const uint64_t bit = static_cast<uint64_t>(x) * i.bits;
          const unsigned index = (row[bit / 8] >> (8 - i.bits - bit % 8)) & ((1u << i.bits) - 1);
          put(image, x, y, index < colours ? l.palette[index] : black);
          break;
        }
        case 16: {
          const uint32_t v = u16(row + 2 * static_cast<size_t>(x));
          put(image, x, y, {r.of(v), g.of(v), b.of(v)});
          break;
        }
        case 24: {
          const uint8_t* p = row + 3 * static_cast<size_t>(x);
          put(image, x, y, {p[2], p[1], p[0]});
          break;
        }
        case 32: {
          const uint32_t v = u32(row + 4 * static_cast<size_t>(x));
          put(image, x, y, {r.of(v), g.of(v), b.of(v)});
          break;
        }
      }
    }
  }
  return image;
}

// RLE8 and RLE4: runs of one index (RLE4: two alternating), escapes 0 0 end
// of line, 0 1 end of bitmap, 0 2 dx dy a move, 0 n n literal pixels padded
// to a whole 16-bit word. Runs past the row's end are cut off there.
Image decode_rle(const Layout& l, const std::vector<uint8_t>& bytes) {
  const BmpInfo& i = l.info;
  const bool four = i.compression == kRle4;
  const size_t start = l.pixels_at;
  // The data ends where the header says, or with the file.
  const bool sized = l.size_image != 0;
  const uint64_t said_end = sized ? static_cast<uint64_t>(start) + l.size_image : bytes.size();
  const size_t end = static_cast<size_t>(std::min<uint64_t>(said_end, bytes.size()));
  const bool short_file = said_end > bytes.size();
  auto cut = [&](const char* where) {
    if (short_file)
      fail("its RLE data ends " + std::string(where) + ": the header gives " + num(l.size_image) + " bytes from byte " +
           num(start) + " but the file ends at byte " + num(bytes.size()));
    fail("its RLE data ends " + std::string(where));
  };
  const Rgb black{};
  Image image = make_image(i.width, i.height, l.palette.empty() ? black : l.palette[0]);
  const Rows rows{i.height, i.top_down};
  const uint8_t* d = bytes.data();
  const size_t colours = l.palette.size();
  int x = 0, row = 0;  // row in the file's order; x never past the width
  auto pixel = [&](unsigned index) {
    if (x < i.width) put(image, x++, rows(row), index < colours ? l.palette[index] : black);
  };
  size_t p = start;
  while (row < i.height) {
    if (p + 2 > end) {
      if (short_file) cut("before its end-of-bitmap escape");
      break;  // no end-of-bitmap escape: the bitmap ends with the data
    }
    const unsigned count = d[p], value = d[p + 1];
    p += 2;
    if (count > 0) {
      for (unsigned k = 0; k < count && x < i.width; ++k) pixel(four ? (k % 2 == 0 ? value >> 4 : value & 15) : value);
    } else if (value == 0) {
      x = 0, ++row;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (p + 2 > end) cut("inside a delta");
      x = static_cast<int>(std::min<int64_t>(int64_t{x} + d[p], i.width));
      row += d[p + 1];
      p += 2;
    } else {
      const size_t length = four ? (value + 1) / 2 : value;
      if (p + length > end) cut("inside a run of literal pixels");
      for (unsigned k = 0; k < value && x < i.width; ++k)
        pixel(four ? (k % 2 == 0 ? d[p + k / 2] >> 4 : d[p + k / 2] & 15) : d[p + k]);
      p = std::min<size_t>(p + length + (length & 1), end);  // padded to a whole word; the last may be left out
    }
  }
  return image;
}

}  // namespace

bool is_bmp(const std::vector<uint8_t>& bytes) { return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M'; }

BmpInfo read_bmp_info(const std::vector<uint8_t>& bytes) { return read_layout(bytes).info; }

Image decode_bmp(const std::vector<uint8_t>& bytes, int max_side) {
  const Layout l = read_layout(bytes);
  const BmpInfo& i = l.info;
  if (!i.supported) fail("the format " + i.format + " is not one the host reads");
  if (i.width > max_side || i.height > max_side)
    fail(num(i.width) + "x" + num(i.height) + " is larger than " + num(max_side) + " pixels a side");
  if (i.bits <= 8 && l.palette.empty())
    fail("no room for its palette before its pixels at byte " + num(l.pixels_at));
  return i.compression == kRle8 || i.compression == kRle4 ? decode_rle(l, bytes) : decode_plain(l, bytes);
}

Image read_picture(const std::string& path, int max_side) {
  const std::vector<uint8_t> bytes = read_file_bytes(path);
  if (!is_bmp(bytes)) return read_png(path, max_side);
  try {
    return decode_bmp(bytes, max_side);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("cannot read " + path + ": " + e.what());
  }
}

}  // namespace host
