// The bench protocol: a page's message read once, at the server, into a
// typed request, and every message the bench sends, text or binary, built
// here beside the parser (hello, state, event, scenario, error and the
// binary panel frame).
//
// Every check here is done before the message reaches the panel thread: the
// size, the nesting depth (counted without recursion, before the JSON is
// built), the JSON itself, each field's presence and type, finite numbers,
// and the input names and value texts. What needs the panel's state (a gauge
// name, a scenario's length) is checked by the session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "live/bench_inputs.h"
#include "picture/image.h"

namespace host::live {

// Largest text message the bench takes; bigger ones get an error reply.
inline constexpr size_t kMaxMessageBytes = 64 * 1024;
// Deepest nesting of objects and arrays a message may have; a message of the
// protocol needs 2 (the message and a value in it).
inline constexpr int kMaxMessageDepth = 8;

// {"type": "set", "name": INPUT, "value": NUMBER or "NUMBER UNIT"}: the value in the input's listed unit.
struct SetInput {
  static constexpr const char* kType = "set";
  const BenchInput* input = nullptr;
  double value = 0;
};
// {"type": "release", "name": INPUT}
struct ReleaseInput {
  static constexpr const char* kType = "release";
  const BenchInput* input = nullptr;
};
// {"type": "click", "gauge": NAME, "x": X, "y": Y}: a point in the gauge's own pixels.
struct ClickGauge {
  static constexpr const char* kType = "click";
  std::string gauge;
  int x = 0, y = 0;
};
// {"type": "click", "x": X, "y": Y[, "window": N]}: a point on a window of
// the panel (the first by default), in its pixels.
struct ClickPanel {
  static constexpr const char* kType = "click";
  int x = 0, y = 0;
  int window = 0;
};
// {"type": "scenario", "action": "load", "name": NAME}
struct LoadScenario {
  static constexpr const char* kType = "scenario";
  std::string name;
};
// {"type": "scenario", "action": "play" | "pause" | "stop" | "step"},
// {"type": "scenario", "action": "seek", "t": SECONDS}, {"type": "scenario", "action": "speed", "value": X}
struct PlayerAction {
  static constexpr const char* kType = "scenario";
  enum class Kind { kPlay, kPause, kStop, kStep, kSeek, kSpeed };
  Kind kind = Kind::kPlay;
  double value = 0;  // seek: the time; speed: the factor (checked against kMinSpeed..kMaxSpeed)
};

// The edit mode's messages (serve --cfg FILE --edit).
// {"type": "move", "window": N, "gauge": "gauge07", and any of "x", "y", "w",
// "h"}: new numbers for a gauge line of window N (the hello's "id"), in the
// window's own units, the others kept.
struct MoveGauge {
  static constexpr const char* kType = "move";
  int window = 0;
  std::string line;  // the line's label, as the hello's "line" gives it
  std::optional<int> x, y, w, h;
};
// {"type": "undo"}, {"type": "redo"}; {"type": "save"} writes the edits into
// the panel.cfg (with "rebase": true onto the file as it now is on disk, when
// it changed since it was read); {"type": "revert"} drops the unsaved edits
// and reads the file again.
struct EditAction {
  enum class Kind { kUndo, kRedo, kSave, kRevert };
  Kind kind = Kind::kUndo;
  bool rebase = false;
  const char* type() const;  // the message's type, by kind
};

// Bounds on a gauge line's numbers a move may give.
inline constexpr int kMaxLineCoordinate = 32767;
inline constexpr int kMaxLineSize = 8192;

using Request = std::variant<SetInput, ReleaseInput, ClickGauge, ClickPanel, LoadScenario, PlayerAction, MoveGauge,
                             EditAction>;

// The "type" of the message a request is read from (an error reply names it).
const char* message_type(const Request& command);

// The player's speed range.
inline constexpr double kMinSpeed = 0.5, kMaxSpeed = 8.0;

// A message read: the request, or the one-line reason it was refused. `type`
// is the message's "type" where it had one (the error reply names it).
struct ParsedMessage {
  std::optional<Request> command;
  std::string type;
  std::string error;
};

// Thread: any; reads nothing but its argument and the constant vocabulary.
ParsedMessage parse_message(std::string_view text);

// {"type": "error", "message": ..., "request": TYPE or null}
std::string error_json(const std::string& message, const std::string& request);

// The scenario player as it stands.
struct PlayerStatus {
  std::string name;               // empty: no scenario loaded
  std::string state = "stopped";  // "stopped", "playing" or "paused"
  double t = 0;
  double duration = 0;
  double speed = 1;
  std::string caption;
};
// The "scenario" message every page gets, the first and any that joins later:
// times rounded to the millisecond, the name null when none is loaded.
std::string scenario_status_json(const PlayerStatus& status);

// Rounding of times in messages: to the millisecond.
double ms_round(double t);

// --- What the hello message describes ---

// A click area: its box in the gauge's own pixels, its cursor, and the event
// it sends, if any.
struct AreaListing {
  int x = 0, y = 0, w = 0, h = 0;
  int32_t cursor = 0;
  std::optional<uint32_t> event;
};
struct GaugeListing {
  std::string name;
  int x = 0, y = 0, w = 0, h = 0;  // on its window, in panel pixels
  int own_w = 0, own_h = 0;        // the gauge's own size
  std::vector<AreaListing> areas;
  std::string tooltip;
  std::string line;  // the gauge line's label: "gauge07"
};
struct PlaceholderListing {
  std::string label;  // "Module!Gauge"
  int x = 0, y = 0, w = 0, h = 0;
  std::string line;
};
struct WindowListing {
  std::string label, title, kind;  // kind: "window" or "sheet"
  bool visible = true;
  int width = 0, height = 0;
  Rgb background;
  std::vector<GaugeListing> gauges;
  std::vector<PlaceholderListing> placeholders;
};
struct ScenarioListing {
  std::string name, title;
  double duration = 0;
};
// {"type": "hello", ...}: the panel's windows (the first also at the top, as
// a page that shows one window reads it), the notes about the layout, the
// bench's inputs and the scenarios.
// The edit mode as the pages see it: whether it is on, the lines whose
// numbers differ from the file's ("Window00 gauge07"), and whether there is
// a step to undo or redo.
struct EditListing {
  bool on = false;
  std::vector<std::string> unsaved;
  bool undo = false, redo = false;
};
std::string hello_json(const std::vector<WindowListing>& windows, const std::vector<std::string>& notes,
                       const std::vector<ScenarioListing>& scenarios, const EditListing& edit = {});
// {"type": "layout", "reason": ..., and the hello's panel, gauges,
// placeholders, windows, notes, inputs and edit}: the panel laid out anew
// (a watched file changed, an edit), from the hello that describes it.
std::string layout_json(const std::string& hello, const std::string& reason);
// {"type": "notes", "notes": [...]}: a reload changed the notes alone.
std::string notes_json(const std::vector<std::string>& notes);
// {"type": "problems", "problems": [...]}: what keeps a watched file from
// being read, or a module from being replaced; empty when nothing does.
std::string problems_json(const std::vector<std::string>& problems);
// {"type": "saved", "file": ..., "backup": ..., "lines": ["gauge07"]}: a save's answer.
std::string saved_json(const std::string& file, const std::string& backup, const std::vector<std::string>& lines);

// {"type": "state", "tick": N, "t": SECONDS, "values": {INPUT: VALUE}, "pinned": [INPUT]}:
// every bench input's value in its listed unit.
std::string state_json(uint64_t tick, double t, const Aircraft& aircraft);

// {"type": "event", "id": ID, "name": NAME, "gauge": GAUGE, "t": SECONDS}: an event a gauge sent.
std::string event_json(uint32_t id, const std::string& gauge, double t);

// A gauge's tile: its rectangle on the panel (panel pixels) and the PNG.
struct Tile {
  std::string gauge;  // empty for the backdrop
  int x = 0, y = 0, w = 0, h = 0;
  std::vector<uint8_t> png;
  int window = 0;  // which window of the panel (the hello's "windows", from 0)
};

// One panel frame as sent on the socket: "PNL2", the tick, the tile count,
// then per tile its window, x, y, w, h, the PNG's length and the PNG,
// little-endian.
std::string encode_frame(uint64_t tick, const std::vector<const Tile*>& tiles);

}  // namespace host::live
