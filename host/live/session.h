// The live bench's panel thread: the one thread that owns every loaded module,
// as the simulator's panel thread does. At a fixed rate it steps the stand-in
// aircraft, applies queued requests (pins, clicks, scenario control), runs
// every gauge's update cycle and draws the gauges whose values changed.
// Other threads only post requests and take what it produced; they never
// call into a module.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "live/protocol.h"
#include "module/threads.h"
#include "picture/image.h"
#include "words/vocabulary.h"

namespace host {
struct Scenario;  // scenario.h
}

namespace host::live {

// The session ticks at the panel's rate.
inline constexpr int kTicksPerSecond = kPanelRate;

// What one tick produced, handed to the network side (or to `play`).
struct TickOutput {
  uint64_t tick = 0;
  double t = 0;                            // seconds since start
  std::vector<Tile> tiles;                 // only the gauges that changed (all on the first tick), each
                                           // only the box of its pixels that changed
  std::string state_json;                  // the "state" message
  std::vector<std::string> events_json;    // "event" messages sent this tick
  std::vector<std::string> scenario_json;  // "scenario" messages (changes, captions)
  // Replies to requests of this tick: "error", and "saved" for a save.
  std::vector<std::string> errors_json;
  // For each error, the sender of the message it answers (see post()); 0: an
  // error of no one client's making, for every client.
  std::vector<uint64_t> error_senders;
  // Where this tick's time went, in milliseconds.
  double update_ms = 0;  // every gauge's update cycle (the sound binding's loads included)
  double draw_ms = 0;    // drawing the changed gauges
  double encode_ms = 0;  // encoding their tiles
  // After a reload (a watched file changed): the "layout" message every page
  // gets before this tick's tiles, which hold the new layout whole (every
  // window's backdrop, every placement); and the new "hello" for pages that
  // join later. Empty on other ticks.
  std::string layout_json;
  std::string hello_json;
  // "notes", when a reload changed the notes alone; "problems", when what
  // stands in the way of a reload or a module's replacement changed.
  std::string notes_json;
  std::string problems_json;
  // Lines for the terminal: what was reloaded or replaced, and why not.
  std::vector<std::string> terminal;
};

// Receives the early part of a tick (see Session::tick), on the panel thread.
using EarlyTiles = std::function<void(TickOutput&&)>;

struct SessionOptions {
  std::string dir;           // modules
  std::string cfg;           // panel.cfg, empty: our layout
  std::string window;        // its window by number, label or title; empty: see all_windows
  bool all_windows = false;  // no window named: every window and sheet (else the main one)
  std::string scenario_dir;  // where scenarios/*.json live; empty: built-in only
  std::string sound_dir;     // a directory holding the user's GaugeSound.dll; empty: none
  bool encode_tiles = true;  // false: tiles carry no PNG (play takes the panel picture instead)
  // Threads that draw and encode a tick's changed placements, the panel
  // thread among them; 0: as the machine has cores, four at the most.
  int draw_threads = 0;
  // With cfg: watch the panel.cfg, its backdrops and the modules' folder,
  // and lay the panel out again, or replace a module, when one has changed
  // and stayed unchanged for `settle`.
  bool watch = false;
  std::chrono::milliseconds settle{200};
  // Checks a replaced module before it is swapped in, given the private copy
  // to check and the user's file to name: returns why it is refused, empty
  // when it may run. Called on a thread of its own (it must not load the
  // module into this process: a module that crashes would end the bench).
  // Empty: the copy is loaded and checked on the panel thread.
  std::function<std::string(const std::string& copy, const std::string& file)> check_module;
  // With cfg: the pages may move and size the gauge lines and save them
  // into the file (move, undo, redo, save, revert); else those are refused.
  bool edit = false;
};

// Made, ticked and destroyed on the panel thread, which owns every module it
// loads; a member tagged panel checks it where owners are checked
// (threads.h). The members tagged any read what is fixed once it is made, or
// reach only what sits behind a lock of its own. A reload changes the hello
// and the notes between ticks: they are the panel thread's.
class Session {
 public:
  // Loads the modules (throws ModuleError / std::runtime_error naming the input:
  // an unreadable panel.cfg, a window it does not have, listing those it has).
  HOST_THREAD(panel) explicit Session(const SessionOptions& options);
  HOST_THREAD(panel) ~Session();  // kills every gauge, deinit, unload

  // The "hello" message for a new client.
  HOST_THREAD(panel) const std::string& hello_json() const;
  // The "problems" message as it stands (an empty list when nothing stands
  // in the way of the watched files), for a new client.
  HOST_THREAD(panel) std::string problems_json() const;
  // The placements and windows whose tiles a tick may send.
  HOST_THREAD(panel) size_t tile_sources() const;
  // The tiles that make the current panel, for a client that just
  // connected, to be pasted in order: each window's backdrop, then one tile
  // for each placement, its whole picture as the last tick left it. Nothing
  // is drawn for it; a picture is encoded for the first client that joins
  // while it stands.
  HOST_THREAD(panel) std::vector<Tile> full_frame();

  // Queues a request for a coming tick (see Inbox: each sender's requests
  // apart, state-replacing ones coalesced, a budget a tick). `sender` tags
  // it so that an error in reply goes back to that client alone (0: no
  // client).
  HOST_THREAD(any) void post(const Request& command, uint64_t sender = 0);

  // One tick, at once; returns what it produced. The caller keeps the pace:
  // the server the panel's rate, `play` as fast as it can. With `early`, the
  // tiles of the gauges that read a token this tick's requests changed (a
  // slider's) are handed to it, with the state, as soon as they are
  // encoded, when other gauges are still to be drawn; the returned output
  // then holds the rest (and the whole tick's clocks).
  HOST_THREAD(panel) TickOutput tick(const EarlyTiles& early = {});

  // Where the session's memory goes, in bytes: what its drawing keeps (see
  // Publisher::Memory).
  struct Memory {
    size_t draw_caches = 0, pictures = 0, tiles = 0;
  };
  HOST_THREAD(panel) Memory memory() const;

  // The whole panel as the last tick left it, with the placeholder boxes a
  // client draws itself.
  HOST_THREAD(panel) const Image& panel_image() const;
  // What the terminal should hear about the layout when the bench starts:
  // lines of the panel.cfg that were skipped, placeholders, sizes taken from
  // the gauges. Empty for our own layout.
  HOST_THREAD(panel) const std::vector<std::string>& notes() const;
  // How many notifications of a service id each module has been sent (by
  // gauge name; a module placed twice is one entry).
  HOST_THREAD(panel) std::map<std::string, uint64_t> notices(int32_t service_id) const;
  // The player as it stands.
  HOST_THREAD(panel) PlayerStatus player() const;
  // Loads a scenario read elsewhere (play's file), paused at 0. Throws
  // std::runtime_error when it clicks a gauge or area the panel lacks.
  HOST_THREAD(panel) void load_scenario(const Scenario& scenario);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host::live
