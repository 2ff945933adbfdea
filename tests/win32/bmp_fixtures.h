// BMP files written by the tests themselves, byte by byte, for the suites of
// the BMP reader and of the panel's backdrops. A writer of its own, kept
// apart from the reader it checks.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "picture/image.h"

namespace bmp_fixtures {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The headers of a file to write.
struct Header {
  int size = 40;  // 12 (core), 16 or 64 (OS/2 2.x), 40, 52, 56, 108 or 124
  int width = 0;
  int height = 0;  // negative: top-down
  int bits = 24;
  uint32_t compression = 0;               // 0 BI_RGB, 1 RLE8, 2 RLE4, 3 BI_BITFIELDS, ...
  std::vector<host::Rgb> palette;         // written after the headers (and masks)
  std::array<uint32_t, 4> masks{};        // red, green, blue, alpha: for bit fields
  int mask_count = 3;                     // masks after a 40-byte header: 3, or 4 for BI_ALPHABITFIELDS
  int64_t size_image = -1;                // biSizeImage; -1: the pixels' length
  int64_t colours_used = -1;              // biClrUsed; -1: the palette's length
  int64_t pixels_at = -1;                 // bfOffBits; -1: where they are
};

// A whole file: file header, info header, masks, palette, then `pixels`.
inline Bytes bmp_file(const Header& h, const Bytes& pixels) {
  Bytes b(14 + h.size, 0);
  b[0] = 'B', b[1] = 'M';
  put32(b, 14, h.size);
  if (h.size == 12) {
    put16(b, 18, h.width), put16(b, 20, h.height), put16(b, 22, 1), put16(b, 24, h.bits);
  } else {
    put32(b, 18, h.width), put32(b, 22, h.height), put16(b, 26, 1), put16(b, 28, h.bits);
    if (h.size >= 20) put32(b, 30, h.compression);
    if (h.size >= 24) put32(b, 34, static_cast<uint32_t>(h.size_image >= 0 ? h.size_image : pixels.size()));
    if (h.size >= 32) put32(b, 38, 2835), put32(b, 42, 2835);  // 72 dpi
    if (h.size >= 36) put32(b, 46, static_cast<uint32_t>(h.colours_used >= 0 ? h.colours_used : h.palette.size()));
    if (h.size >= 52)
      for (int k = 0; k < 3; ++k) put32(b, 54 + 4 * k, h.masks[k]);
    if (h.size >= 56) put32(b, 66, h.masks[3]);
    if (h.size >= 108) put32(b, 70, 0x73524742);  // 'sRGB'
    if (h.size == 40 && (h.compression == 3 || h.compression == 6))
      for (int k = 0; k < h.mask_count; ++k) put32(b, b.size(), h.masks[k]);
  }
  for (const host::Rgb& c : h.palette) {
    b.push_back(c.b), b.push_back(c.g), b.push_back(c.r);
    if (h.size != 12) b.push_back(0);
  }
  put32(b, 10, static_cast<uint32_t>(h.pixels_at >= 0 ? h.pixels_at : b.size()));
  b.insert(b.end(), pixels.begin(), pixels.end());
  put32(b, 2, static_cast<uint32_t>(b.size()));
  return b;
}

// Uncompressed rows: each pixel's value in `bits` bits (the leftmost pixel
// in a byte's high bits below 8 bits, little-endian from 16 up), each row
// padded to 4 bytes, the bottom row first unless `top_down`.
inline Bytes pack_rows(int w, int h, int bits, bool top_down, const std::function<uint32_t(int, int)>& value) {
  const size_t stride = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
  Bytes out(stride * h, 0);
  for (int r = 0; r < h; ++r) {
    const int y = top_down ? r : h - 1 - r;
    uint8_t* row = out.data() + stride * r;
    for (int x = 0; x < w; ++x) {
      const uint32_t v = value(x, y);
      if (bits < 8) {
        const int bit = x * bits;
        row[bit / 8] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
      } else {
        for (int k = 0; k < bits / 8; ++k) row[x * (bits / 8) + k] = static_cast<uint8_t>(v >> (8 * k));
      }
    }
  }
  return out;
}

// A picture whose pixels all differ: the one the tests write in each format.
inline host::Rgb colour_at(int x, int y) {
  return {static_cast<uint8_t>(x * 37 + 11), static_cast<uint8_t>(y * 53 + 7),
          static_cast<uint8_t>((x * 5 + y * 11) * 7 + 3)};
}

// A palette of `n` different colours, none grey.
inline std::vector<host::Rgb> colour_palette(int n) {
  std::vector<host::Rgb> p;
  for (int i = 0; i < n; ++i)
    p.push_back({static_cast<uint8_t>(i * 7 + 3), static_cast<uint8_t>(255 - i * 3), static_cast<uint8_t>(i * 13 + 100)});
  return p;
}

// A 24-bit BMP of one colour, as panel makers keep their backdrops.
inline Bytes solid_bmp(int w, int h, host::Rgb c) {
  Header header;
  header.width = w, header.height = h;
  return bmp_file(header, pack_rows(w, h, 24, false, [&](int, int) {
                    return static_cast<uint32_t>(c.b) | c.g << 8 | c.r << 16;
                  }));
}

inline void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace bmp_fixtures
