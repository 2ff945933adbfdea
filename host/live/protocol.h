// The bench protocol's edge: a page's message read once, at the server, into
// a typed command, and the texts the bench sends back that more than one
// place builds (error replies, the scenario player's status).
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

#include "live/bench_inputs.h"

namespace host::bench {

// Largest text message the bench takes; bigger ones get an error reply.
inline constexpr size_t kMaxMessageBytes = 64 * 1024;
// Deepest nesting of objects and arrays a message may have; a message of the
// protocol needs 2 (the message and a value in it).
inline constexpr int kMaxMessageDepth = 8;

// {"type": "set", "name": INPUT, "value": NUMBER or "NUMBER UNIT"}: the value in the input's listed unit.
struct SetInput {
  const BenchInput* input = nullptr;
  double value = 0;
};
// {"type": "release", "name": INPUT}
struct ReleaseInput {
  const BenchInput* input = nullptr;
};
// {"type": "click", "gauge": NAME, "x": X, "y": Y}: a point in the gauge's own pixels.
struct ClickGauge {
  std::string gauge;
  int x = 0, y = 0;
};
// {"type": "click", "x": X, "y": Y[, "window": N]}: a point on a window of
// the panel (the first by default), in its pixels.
struct ClickPanel {
  int x = 0, y = 0;
  int window = 0;
};
// {"type": "scenario", "action": "load", "name": NAME}
struct LoadScenario {
  std::string name;
};
// {"type": "scenario", "action": "play" | "pause" | "stop" | "step"},
// {"type": "scenario", "action": "seek", "t": SECONDS}, {"type": "scenario", "action": "speed", "value": X}
struct PlayerAction {
  enum class Kind { kPlay, kPause, kStop, kStep, kSeek, kSpeed };
  Kind kind = Kind::kPlay;
  double value = 0;  // seek: the time; speed: the factor (checked against kMinSpeed..kMaxSpeed)
};

using Command = std::variant<SetInput, ReleaseInput, ClickGauge, ClickPanel, LoadScenario, PlayerAction>;

// The player's speed range.
inline constexpr double kMinSpeed = 0.5, kMaxSpeed = 8.0;

// A message read: the command, or the one-line reason it was refused. `type`
// is the message's "type" where it had one (the error reply names it).
struct ParsedMessage {
  std::optional<Command> command;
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

}  // namespace host::bench
