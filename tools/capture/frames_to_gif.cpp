// Joins PNG frames into an animated GIF with the host's own GIF writer, for
// the README's captures of the bench page (tools/capture/loop_capture.mjs):
//   frames_to_gif OUT.gif FRAME.png:CENTISECONDS...
// Every frame must have the first one's size.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "picture/com.h"
#include "picture/gif.h"
#include "picture/png.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: frames_to_gif OUT.gif FRAME.png:CENTISECONDS...\n");
    return 2;
  }
  try {
    host::ComScope com;
    std::vector<host::Image> frames;
    std::vector<int> delays;
    for (int i = 2; i < argc; ++i) {
      const std::string arg = argv[i];
      const size_t colon = arg.rfind(':');
      if (colon == std::string::npos || colon == 0) throw std::runtime_error(arg + ": give FRAME.png:CENTISECONDS");
      frames.push_back(host::read_png(arg.substr(0, colon)));
      delays.push_back(std::stoi(arg.substr(colon + 1)));
      if (frames.back().width != frames.front().width || frames.back().height != frames.front().height)
        throw std::runtime_error(arg + ": not the first frame's size");
    }
    const host::Image& first = frames.front();
    host::GifWriter gif(first.width, first.height, {&frames.front(), &frames[frames.size() / 2], &frames.back()});
    for (size_t k = 0; k < frames.size(); ++k) gif.add(frames[k], delays[k]);
    host::write_file_bytes(argv[1], gif.finish());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "frames_to_gif: %s\n", e.what());
    return 2;
  }
}
