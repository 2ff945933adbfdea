// Animated GIF files: frames of one size quantised to one shared palette,
// each shown for its own delay, looping.
//
// The palette is the platform's image codecs' median cut; each frame keeps
// only the box where its palette indices differ from the frame before, coded
// by our own LZW coder (gif_lzw.h) on helper threads. The file is assembled
// here: the screen with the palette as its global colour table, the looping
// application extension, and for each frame a Graphic Control Extension with
// its delay and an image descriptor with the box's place.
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
  // The coding of the frames so far: how many, their pixels, and the time the
  // LZW coder took over them, summed over the helper threads.
  struct Stats {
    size_t frames = 0;
    size_t pixels = 0;
    double coding_s = 0;
  };
  Stats stats() const;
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
