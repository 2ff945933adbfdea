// The LZW coder of GIF images: palette indices to a GIF's table-based image
// data, the part of an image block after its descriptor (and local colour
// table, if any).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// `count` palette indices, each below 2^min_code_size, in the order a
// non-interlaced image stores them (rows top to bottom), coded as GIF89a
// lays them out: the LZW minimum code size byte, the data sub-blocks of at
// most 255 bytes each, and the empty block that ends them. Codes start at
// min_code_size + 1 bits and grow to 12; a clear code begins the data and is
// written again each time the table fills (4096 codes), and the
// end-of-information code ends it. `min_code_size` lies between 2 and 8 (a
// palette of up to 4 colours takes 2); `count` may be 0.
// Throws std::invalid_argument for a code size out of range or an index
// that does not fit it.
std::vector<uint8_t> gif_lzw_encode(const uint8_t* indices, size_t count, int min_code_size);

// The least minimum code size for a colour table of `colours` entries
// (1..256): 2 up to 4 colours, else the bits of the largest index.
int gif_min_code_size(size_t colours);

}  // namespace host
