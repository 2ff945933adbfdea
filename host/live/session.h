// The live bench's panel thread: the one thread that owns every loaded module,
// as the simulator's panel thread does. At a fixed rate it steps the stand-in
// aircraft, applies queued commands (pins, clicks, scenario control), runs
// every gauge's update cycle and draws the gauges whose values changed.
// Other threads only post commands and take what it produced; they never
// call into a module.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host {
struct Bitmap;    // render.h's Image
struct Scenario;  // scenario.h
}

namespace host::bench {

inline constexpr int kTicksPerSecond = 18;

// A gauge's tile: its rectangle on the panel (panel pixels) and the PNG.
struct Tile {
  std::string gauge;  // empty for the backdrop
  int x = 0, y = 0, w = 0, h = 0;
  std::vector<uint8_t> png;
};

// What one tick produced, handed to the network side (or to `play`).
struct TickOutput {
  uint64_t tick = 0;
  double t = 0;                 // seconds since start
  std::vector<Tile> tiles;      // only the gauges that changed (all on the first tick), each
                                // only the box of its pixels that changed
  std::string state_json;       // the "state" message
  std::vector<std::string> events_json;   // "event" messages sent this tick
  std::vector<std::string> scenario_json; // "scenario" messages (changes, captions)
  std::vector<std::string> errors_json;   // "error" replies to commands of this tick
  // For each error, the sender of the message it answers (see post()); 0: an
  // error of no one client's making, for every client.
  std::vector<uint64_t> error_senders;
  // Where this tick's time went, in milliseconds.
  double update_ms = 0;  // every gauge's update cycle (the sound binding's loads included)
  double draw_ms = 0;    // drawing the changed gauges
  double encode_ms = 0;  // encoding their tiles
};

// The scenario player as it stands.
struct PlayerStatus {
  std::string name;  // empty: no scenario loaded
  std::string state = "stopped";  // "stopped", "playing" or "paused"
  double t = 0;
  double duration = 0;
  double speed = 1;
};

struct SessionOptions {
  std::string dir;        // modules
  std::string cfg;        // panel.cfg, empty: our layout
  int window = -1;        // its window NN; -1: the first it lists
  std::string scenario_dir;  // where scenarios/*.json live; empty: built-in only
  std::string sound_dir;  // a directory holding the user's GaugeSound.dll; empty: none
  bool encode_tiles = true;  // false: tiles carry no PNG (play takes the panel picture instead)
};

class Session {
 public:
  // Loads the modules (throws ModuleError / std::runtime_error naming the input:
  // an unreadable panel.cfg, a window it does not have, listing those it has).
  explicit Session(const SessionOptions& options);
  ~Session();  // kills every gauge, deinit, unload

  // The "hello" message for a new client.
  std::string hello_json() const;
  // Every tile of the current panel, whole gauges and the backdrop (for a
  // client that just connected). Thread-safe; encodes on the calling thread.
  std::vector<Tile> full_frame() const;

  // Thread-safe: queue one client message (JSON text) for the next tick. The
  // reply to a bad message comes back in that tick's errors_json.
  // `sender` tags the message so that its error reply goes back to it alone.
  void post(const std::string& message_json, uint64_t sender = 0);

  // Runs on the panel thread: one tick, at once. The caller keeps the pace:
  // the server 18 ticks a second, `play` as fast as it can.
  TickOutput tick();

  // Panel thread only: the whole panel as the last tick left it, with the
  // placeholder boxes a client draws itself.
  const Bitmap& panel_image() const;
  // What the terminal should hear about the layout when the bench starts:
  // lines of the panel.cfg that were skipped, placeholders, sizes taken from
  // the gauges. Empty for our own layout.
  const std::vector<std::string>& notes() const;
  PlayerStatus player() const;
  // Panel thread only: loads a scenario read elsewhere (play's file), paused
  // at 0. Throws std::runtime_error when it clicks an area a gauge lacks.
  void load_scenario(const Scenario& scenario);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host::bench
