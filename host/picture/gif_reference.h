// The platform's GIF encoder, as GifWriter used it for each frame before it
// had its own LZW coder (gif_lzw.h). GifWriter never calls it: it is kept
// only as the oracle the tests check that coder against, and for the bench,
// which times the two side by side on the same frames.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

// A `w` x `h` image of palette indices (rows top to bottom) written by the
// codecs' GIF encoder with `colours` (0xAARRGGBB) as its palette; returns
// the image data of the image block it wrote, laid out as gif_lzw_encode's:
// the LZW minimum code size, the data sub-blocks and the block terminator.
// Needs COM on the calling thread. Throws std::runtime_error.
std::vector<uint8_t> gif_reference_image_data(const std::vector<uint32_t>& colours, int w, int h,
                                              const std::vector<uint8_t>& indices);

}  // namespace host
