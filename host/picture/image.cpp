/*
 * Makes filled pictures and copies rectangles between them row by row, clipping each row first so
 * that no copy leaves either pixel buffer.
 */
#include "picture/image.h"

#include <algorithm>
#include <cstring>

namespace host {

Image make_image(int width, int height, Rgb fill) {
  Image image;
  image.width = width;
  image.height = height;
  const size_t bytes = static_cast<size_t>(width) * height * 3;
  image.rgb.resize(bytes);
  // resize has already zeroed the bytes, which is black; an empty picture has no first pixel to
  // write.
  if (bytes == 0 || fill == Rgb{}) return image;
  // One pixel, then the filled part copied onto what follows it, doubling.
  uint8_t* p = image.rgb.data();
  p[0] = fill.r, p[1] = fill.g, p[2] = fill.b;
  // Source and target never overlap, as memcpy needs; 15 bytes take copies of 3, 6 and a trimmed
  // 3.
  for (size_t done = 3; done < bytes; done *= 2) std::memcpy(p + done, p, std::min(done, bytes - done));
  return image;
}

Image crop(const Image& from, int x, int y, int w, int h) {
  Image out = make_image(w, h, {});
  for (int j = 0; j < h; ++j) {
    if (y + j < 0 || y + j >= from.height) continue;
    // With x = -2, w = 5 and a width of 10, columns 2 to 4 are copied.
    const int i0 = x < 0 ? -x : 0, i1 = x + w > from.width ? from.width - x : w;
    if (i1 > i0) std::memcpy(out.at(i0, j), from.at(x + i0, y + j), static_cast<size_t>(i1 - i0) * 3);
  }
  return out;
}

void paste(Image& into, const Image& tile, int x, int y) {
  for (int j = 0; j < tile.height; ++j) {
    if (y + j < 0 || y + j >= into.height) continue;
    const int i0 = x < 0 ? -x : 0, i1 = x + tile.width > into.width ? into.width - x : tile.width;
    // A tile wholly to one side gives i1 <= i0; a negative count would turn into a huge size_t.
    if (i1 > i0) std::memcpy(into.at(x + i0, y + j), tile.at(i0, j), static_cast<size_t>(i1 - i0) * 3);
  }
}

}  // namespace host
