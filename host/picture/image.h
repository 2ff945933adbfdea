// The host's picture: top-down RGB pixels, the layout of a decoded bitmap
// resource. Everything that draws, encodes or compares pictures uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Bitmap {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3, row 0 at the top
  uint8_t* at(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
  const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};
using Image = Bitmap;

Image make_image(int width, int height, Rgb fill);
inline Rgb pixel(const Image& image, int x, int y) {
  const uint8_t* p = image.at(x, y);
  return {p[0], p[1], p[2]};
}

// The part of `from` at (x, y), w x h; pixels outside `from` are black.
Image crop(const Image& from, int x, int y, int w, int h);
// `tile` copied into `into` at (x, y), clipped to `into`.
void paste(Image& into, const Image& tile, int x, int y);

}  // namespace host
