// PNG pictures through the platform's image codecs, and whole files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "picture/image.h"

namespace host {

// How the encoder filters rows before compressing them. kNone is quicker and,
// for the flat colours and small boxes of gauges, no larger.
enum class PngFilter { kCodecDefault, kNone };

// One PNG encoder, kept by a thread that encodes again and again (a tile
// worker, the frames of `play`, the bench): the platform's PNG encoder class
// and the codec factory are looked up once, and the row buffers are reused.
// A picture of at most 256 colours (and not tiny) is written as an indexed
// PNG, a third of the bytes to compress; any other as 24-bit RGB. Either way
// the file decodes to exactly the picture's pixels.
// Thread: the thread that made it, alone (it initialises COM for that thread
// and keeps it for its life); encode() on another thread throws
// std::logic_error. Each thread that encodes owns one.
class PngEncoder {
 public:
  explicit PngEncoder(PngFilter filter = PngFilter::kCodecDefault);
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  // The picture as the bytes of a PNG file; throws std::runtime_error
  // ("cannot encode a PNG: ...").
  std::vector<uint8_t> encode(const Image& image);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One-off: the picture as the bytes of a PNG file, rows unfiltered: for a
// panel's flat colours quicker and smaller than the codec's own filtering.
// It starts the codecs for this one call (about a millisecond under Wine):
// a thread that encodes many pictures keeps a PngEncoder instead.
std::vector<uint8_t> encode_png(const Image& image);
// Writes the picture as a PNG file. Throws std::runtime_error naming the file.
void write_png(const Image& image, const std::string& path);
// Reads a PNG (or any picture the codecs know) as 24-bit RGB; throws naming
// the file. Sides above `max_side` are refused.
Image read_png(const std::string& path, int max_side = 8192);
// The same from a file's bytes; throws std::runtime_error with the codecs'
// reason alone ("the platform's codecs: ... (0x88982F50)").
Image decode_picture(const std::vector<uint8_t>& bytes, int max_side = 8192);
// What the bytes start as: "BMP", "PNG", "JPEG", "GIF", "TIFF", "DDS"; "" for
// anything else.
std::string picture_kind(const std::vector<uint8_t>& bytes);

// Reads and writes whole files; throw std::runtime_error naming the file. A
// file that cannot be written whole is removed.
std::vector<uint8_t> read_file_bytes(const std::string& path);
void write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace host
