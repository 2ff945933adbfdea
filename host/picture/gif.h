// Animated GIF files through the platform's image codecs: frames of one size
// quantised to one shared palette, each shown for its own delay, looping.
//
// The codecs' GIF encoder writes the frames, each only the box where it
// differs from the frame before; each frame's delay goes through
// its metadata writer (/grctlext/Delay). Where that writer refuses (Wine's
// answers E_NOTIMPL), the delays are written into the encoded stream
// directly: a Graphic Control Extension before each image. Either way the
// boxes' places are written into the image descriptors, and the file gets
// the looping application extension.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "picture/image.h"

namespace host {

class GifWriter {
 public:
  // The palette is made from `palette_sources` (pictures holding the colours
  // the animation will show, e.g. its first, middle and last frames), all of
  // `width` x `height`. Throws std::runtime_error.
  GifWriter(int width, int height, const std::vector<const Image*>& palette_sources);
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // Adds a frame shown for `delay_cs` hundredths of a second.
  void add(const Image& frame, int delay_cs);
  // The finished file's bytes.
  std::vector<uint8_t> finish();
  // Whether the codecs took the delays through the metadata writer.
  bool delays_through_metadata() const;
  // The picture as the file will show it: each pixel as its palette colour.
  Image quantised(const Image& frame) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// What a GIF file's blocks say: its size, each frame's delay (hundredths of
// a second; 0 for a frame without a Graphic Control Extension) and whether it loops.
struct GifInfo {
  int width = 0, height = 0;
  std::vector<int> delays_cs;
  struct Frame {
    int x, y, w, h;  // where the frame's image lies on the screen
  };
  std::vector<Frame> frames;
  bool loops = false;
};
// Parses the blocks; throws std::runtime_error on a malformed stream.
GifInfo read_gif_info(const std::vector<uint8_t>& bytes);

// Every frame of a GIF file as a viewer shows it, in RGB: each image decoded
// through the codecs and drawn over the ones before at its place.
// `only`: the frame numbers to keep (counting from 0), all when empty.
std::vector<Image> read_gif_frames(const std::string& path, const std::vector<size_t>& only = {});

}  // namespace host
