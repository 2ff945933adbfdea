// The scenario player: a scenario's steps applied to the stand-in aircraft as
// their times come, at the panel's rate, with play, pause, stop, step, seek
// and speed.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "live/aircraft.h"
#include "live/protocol.h"
#include "live/scenario.h"
#include "module/threads.h"

namespace host::live {

// Owned by the session, like the aircraft it drives.
class Player {
 public:
  // Applies a click step, for the call it is given to; `replaying` tells it
  // whether the step is being replayed for a seek (its events then go
  // unreported).
  using ClickStep = std::function<void(const ScenarioStep& step, bool replaying)>;

  HOST_THREAD(panel) explicit Player(Aircraft& aircraft);

  // Each of these may apply click steps, through `click`.
  // Loads a scenario, paused at 0 (its steps at 0 applied).
  HOST_THREAD(panel) void load(const Scenario& scenario, const ClickStep& click);
  // Plays, pauses, stops, steps, seeks or sets the speed. Throws
  // std::runtime_error with the reply's text for an action that cannot be
  // taken (nothing loaded, a seek past the end).
  HOST_THREAD(panel) void act(const PlayerAction& action, const ClickStep& click);
  // One tick of the panel: the scenario moves on by speed / rate while it
  // plays; the aircraft flies on its own when no scenario is loaded or it is
  // stopped; paused, nothing moves.
  HOST_THREAD(panel) void tick(const ClickStep& click);

  HOST_THREAD(panel) PlayerStatus status() const;
  HOST_THREAD(panel) bool loaded() const { return scenario_.has_value(); }
  // Whether the status changed since the last call (a "scenario" message is due).
  HOST_THREAD(panel) bool take_announcement();
  // A word for the caption line, said with the step being applied.
  HOST_THREAD(panel) void add_note(const std::string& note) { pending_note_ = note; }

 private:
  void apply(const ScenarioStep& step, const ClickStep& click);
  void advance_to(double t, const ClickStep& click);
  void restart(const ClickStep& click);
  void seek(double t, const ClickStep& click);

  Aircraft& aircraft_;
  std::optional<Scenario> scenario_;
  std::string state_ = "stopped";
  double clock_ = 0;  // scenario time
  size_t next_step_ = 0;
  double speed_ = 1;
  std::string caption_;
  bool announce_ = false;
  bool replaying_ = false;
  std::string pending_note_;
};

}  // namespace host::live
