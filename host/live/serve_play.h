// The live bench's two commands: `serve` runs the panel on a panel thread,
// flown by the stand-in aircraft, and shows it in a browser; `play` runs a
// scenario on the same panel thread without a browser and writes an
// animation. The command line fills these options.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "module/threads.h"
#include "words/vocabulary.h"

namespace host {
struct Scenario;
}

namespace host::live {

class Session;

struct ServeOptions {
  std::string dir;            // the modules' directory; empty: beside panelhost.exe
  std::string cfg;            // a panel.cfg to lay the panel out by; empty: our layout
  std::string window;         // one window, by number, label or title; empty: every window
  std::string host = "127.0.0.1";
  int port = 8018;            // 0 picks a free port
  bool open = false;          // open the page in the system's browser
  std::string sound_dir;      // a directory holding the user's GaugeSound.dll; empty: none
  bool no_watch = false;      // with cfg: never lay out again, nor replace a module, when a file changes
  bool edit = false;          // with cfg: the page may move and size gauge lines and save them
};

struct PlayOptions {
  std::string scenario;       // a scenario file, or the name of a built-in one
  std::string dir;            // as for serve
  std::string cfg;
  std::string window;         // the window drawn, by number, label or title; empty: the main one
  std::string output;         // FILE.gif (the command line requires it)
  double fps = kPanelRate;    // 0.1 up to the panel's rate (the command line checks it)
  std::string frames_dir;     // write PNG frames here as well; empty: none
  std::string sound_dir;
};

// A scenario recorded on a session: frames at `fps` from its start to its
// end into a GIF and/or PNG files, and where the time went.
struct RecordOptions {
  double fps = kPanelRate;
  std::string gif;         // FILE.gif; empty: none
  std::string frames_dir;  // frame-NNNNN.png files here; empty: none
  std::ostream* progress = nullptr;  // "frame K/N" as it goes; null: quiet
};
struct Recording {
  size_t frames = 0;
  double panel_s = 0, update_s = 0, gif_s = 0, png_s = 0;
  double gif_coding_s = 0;  // the frames' LZW coding, summed over the GIF's helper threads
  size_t gif_frames = 0;    // frames the GIF coded
};
// Panel thread (the session's). Plays the scenario, already loaded on the
// session (Session::load_scenario), to its end; throws std::runtime_error
// for a file that cannot be written.
Recording record(Session& session, const Scenario& scenario, const RecordOptions& options);

// A replaced module's private copy checked by `panelhost lint` in a process
// of its own (this program), so that a module that crashes or hangs while
// it loads ends that process and not the bench: SessionOptions::check_module
// for serve. Returns lint's findings, the user's file named in them, or ""
// when it passes.
HOST_THREAD(any) std::string check_in_child(const std::string& copy, const std::string& file);
// check_in_child when this program is panelhost.exe; else (a test suite
// running a command in its own process, which must not start itself again)
// none: the session checks on its panel thread.
HOST_THREAD(any) std::function<std::string(const std::string&, const std::string&)> module_checker();

// Both return the tool's exit code (0 done, 2 a usage error or unreadable input).
int serve(const ServeOptions& options, std::ostream& out, std::ostream& err);
int play(const PlayOptions& options, std::ostream& out, std::ostream& err);

}  // namespace host::live
