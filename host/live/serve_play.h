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
  std::string output;         // FILE.gif
  double fps = 18;            // 0.1 up to kTicksPerSecond, as the command line declares it
  std::string frames_dir;     // write PNG frames here as well; empty: none
  std::string sound_dir;
};

// Both return the tool's exit code (0 done, 2 a usage error or unreadable input).
int serve(const ServeOptions& options, std::ostream& out, std::ostream& err);
int play(const PlayOptions& options, std::ostream& out, std::ostream& err);

}  // namespace host::bench
