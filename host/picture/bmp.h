// BMP files read by the host itself, and picture files of any kind: BMP by
// this reader, everything else by the platform's codecs (png.h).
//
// Why our own: under Wine (8.0) the platform's codecs (WIC) read 24- and
// 32-bit BMPs as this reader does, but nothing else a panel maker keeps:
//   1, 2, 4, 8 bits, grey too, and 16 bits 5-5-5 or 5-6-5: decoded, but no
//     conversion to 24-bit BGR ("error 0x88982F81", an unsupported operation)
//   16 bits with an alpha mask (4-4-4-4, 5-5-5-1): "error 0x88982F50"
//   the 16-byte OS/2 header, 32 bits 10-10-10: "Call failed"
//   RLE8 and RLE4: read, but the pixels the runs never reach are left as
//     whatever the memory held
// (tests/win32/bmp_tests.cpp's disabled WhatThePlatformMakesOfEachFormat
// shows it for the system at hand). So every BMP goes through this reader,
// which knows every BMP the simulator reads:
//
//   headers   BITMAPCOREHEADER (12 bytes), the OS/2 2.x header (16 or 64),
//             BITMAPINFOHEADER (40), its V2/V3 (52, 56), V4 (108) and V5 (124)
//   pixels    1, 2, 4 and 8 bits with a palette (grey palettes too); 16 bits
//             5-5-5, or any bit fields (5-6-5, 4-4-4-4); 24 bits; 32 bits,
//             plain or in bit fields; RLE8 and RLE4 with their deltas and
//             end-of-line and end-of-bitmap escapes
//   order     bottom-up (a positive height) and top-down (a negative one)
//
// It does not know JPEG or PNG inside a BMP, CMYK, 64 bits or the OS/2
// Huffman and RLE24 compressions; read_bmp_info() still gives their size.
//
// Everything is bounded: each offset and size is checked against the file's
// length in 64-bit arithmetic, sides above `max_side` are refused, and the
// decoder is a loop over the file's bytes, never recursive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "picture/image.h"

namespace host {

// What a BMP file's headers say, read without its pixels.
struct BmpInfo {
  int width = 0, height = 0;  // pixels; the height positive whichever the order
  bool top_down = false;      // rows stored top first (the header's height was negative)
  int bits = 0;               // per pixel
  uint32_t compression = 0;   // the header's code: 0 BI_RGB, 1 BI_RLE8, 2 BI_RLE4, 3 BI_BITFIELDS, ...
  int header_size = 0;        // 12, 16, 40, 52, 56, 64, 108 or 124
  int colours = 0;            // palette entries in the file
  // "1-bit palette", "8-bit grey", "8-bit palette, RLE8", "16-bit 5-5-5",
  // "16-bit 5-6-5", "24-bit", "32-bit", "32-bit 10-10-10", "JPEG", ...
  std::string format;
  // Whether decode_bmp() knows the format (it may still find the file short).
  bool supported = false;
};

// Whether the bytes start as a BMP file does ("BM").
bool is_bmp(const std::vector<uint8_t>& bytes);

// The headers, the palette looked at for the format's words. Throws
// std::runtime_error with the reason alone ("not a BMP file", "the file
// ends inside its header") when there is no usable header.
BmpInfo read_bmp_info(const std::vector<uint8_t>& bytes);

// The picture, top-down RGB. Throws std::runtime_error with the reason alone
// ("its pixels need 120 bytes from byte 54 but the file ends at byte 100").
// Channels narrower than 8 bits are widened by repeating their bits (5-bit
// 24 is 198), as the platform's own converters do. Pixels an RLE picture
// never reaches (skipped by a delta or an early end of line or of the
// bitmap) are palette entry 0, what a fresh bitmap of palette indices holds
// (GDI would leave whatever was under them, Wine's decoder whatever its
// memory held); a palette index past the palette's end is black.
Image decode_bmp(const std::vector<uint8_t>& bytes, int max_side = 8192);

// A picture file as 24-bit RGB: a BMP by decode_bmp(), any other picture
// by the platform's codecs. Throws std::runtime_error naming the file.
Image read_picture(const std::string& path, int max_side = 8192);

}  // namespace host
