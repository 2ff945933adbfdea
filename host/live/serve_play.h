// The live bench's two commands: `serve` runs the panel on a panel thread,
// flown by the stand-in aircraft, and shows it in a browser; `play` runs a
// scenario on the same panel thread without a browser and writes an
// animation. The command line fills these options.
#pragma once

#include <ostream>
#include <string>

namespace host::bench {

struct ServeOptions {
  std::string dir;            // the modules' directory; empty: beside panelhost.exe
  std::string cfg;            // a panel.cfg to lay the panel out by; empty: our layout
  int window = -1;            // its window; -1: the first
  std::string host = "127.0.0.1";
  int port = 8018;            // 0 picks a free port
  bool open = false;          // open the page in the system's browser
  std::string sound_dir;      // a directory holding the user's GaugeSound.dll; empty: none
};

struct PlayOptions {
  std::string scenario;       // a scenario file, or the name of a built-in one
  std::string dir;            // as for serve
  std::string cfg;
  int window = -1;
  std::string output;         // FILE.gif; empty when only frames are written
  double fps = 18;
  std::string frames_dir;     // write PNG frames here as well; empty: none
  std::string sound_dir;
};

// Where `play`'s time went, in seconds, as its closing line tells it.
struct PlayFigures {
  size_t frames = 0;
  double duration = 0;  // the scenario's
  double took = 0;      // all of it, from the session loaded to the file written
  double panel = 0;     // the panel's frames
  double updates = 0;   // of them, its update cycles
  // The GIF on the playing thread: palette indices, boxes, waiting on the
  // helper threads, the file.
  double gif = 0;
  double gif_coding = 0;  // the frames' LZW coding, summed over the helper threads
  double png = 0;         // the PNG frames
};

// Both return the tool's exit code (0 done, 2 a usage error or unreadable input).
int serve(const ServeOptions& options, std::ostream& out, std::ostream& err);
// `figures`, if given, is filled when it returns 0.
int play(const PlayOptions& options, std::ostream& out, std::ostream& err, PlayFigures* figures = nullptr);

}  // namespace host::bench
