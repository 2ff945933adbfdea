/*
 * Plays a scenario on the aircraft by applying its steps as the aircraft's time reaches them.
 * Playing, stepping, seeking and loading all go through advance_to, which alternates due steps
 * with fixed aircraft steps. Next_step_ marks the first step not yet applied and must be reset
 * together with the aircraft. Clock_ is the position asked for, which the aircraft's own time may
 * trail by part of a step.
 */
#include "live/player.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "live/bench_inputs.h"
#include "words/vocabulary.h"

namespace host::live {

Player::Player(Aircraft& aircraft) : aircraft_(aircraft) {}

void Player::apply(const ScenarioStep& s, const ClickStep& click) {
  switch (s.kind) {
    case ScenarioStep::Kind::kClick:
      click(s, replaying_);
      break;
    case ScenarioStep::Kind::kSet: {
      set_input(aircraft_, *find_bench_input(s.input), s.value);
      break;
    }
    case ScenarioStep::Kind::kRelease:
      release_input(aircraft_, *find_bench_input(s.input));
      break;
    case ScenarioStep::Kind::kCaption:
      break;
  }
  if (!s.caption.empty()) {
    caption_ = s.caption;
    announce_ = true;
  }
  // A waiting note is shown once: in brackets after this step's caption, or alone if the step has
  // none.
  if (!pending_note_.empty()) {
    caption_ = s.caption.empty() ? pending_note_ : s.caption + " (" + pending_note_ + ")";
    pending_note_.clear();
    announce_ = true;
  }
}

// Runs the aircraft up to scenario time t, applying each step as its time comes.
void Player::advance_to(double t, const ClickStep& click) {
  // Adding up fixed steps leaves rounding errors; without this slack a step could be applied one
  // aircraft step late.
  constexpr double kEps = 1e-9;
  t = std::min(t, scenario_->duration);
  for (;;) {
    // Due steps go in before the aircraft moves on, those of the same time in list order.
    while (next_step_ < scenario_->steps.size() && scenario_->steps[next_step_].t <= aircraft_.time() + kEps)
      apply(scenario_->steps[next_step_++], click);
    if (aircraft_.time() + Aircraft::kStep > t + kEps) break;
    aircraft_.step();
  }
  // Keeps the part of a step not run, so it counts at the next call. With steps of 0.02 s and t at
  // 0.05, the aircraft stops at 0.04 and the clock reads 0.05.
  clock_ = t;
}

void Player::restart(const ClickStep& click) {
  aircraft_.reset();
  next_step_ = 0;
  clock_ = 0;
  caption_.clear();
  // Applies the steps due at time 0.
  advance_to(0, click);
}

// Runs again from the start even when seeking forward; clicks made on the way are passed
// replaying_ as true.
void Player::seek(double t, const ClickStep& click) {
  replaying_ = true;
  restart(click);
  advance_to(t, click);
  replaying_ = false;
  clock_ = t;
}

void Player::load(const Scenario& next, const ClickStep& click) {
  scenario_ = next;
  state_ = "paused";
  replaying_ = true;
  restart(click);
  replaying_ = false;
  announce_ = true;
}

void Player::act(const PlayerAction& a, const ClickStep& click) {
  using Kind = PlayerAction::Kind;
  // Indexed by the kind's value, so the order must match the enum.
  static const char* const kNames[] = {"play", "pause", "stop", "step", "seek", "speed"};
  const std::string name = kNames[static_cast<int>(a.kind)];
  if (!scenario_) throw std::runtime_error("scenario " + name + ": no scenario loaded");
  switch (a.kind) {
    case Kind::kPlay:
      if (state_ == "stopped" || clock_ >= scenario_->duration) restart(click);
      state_ = "playing";
      break;
    case Kind::kPause:
      if (state_ == "playing") state_ = "paused";
      break;
    // Unlike restart, this leaves the steps at time 0 unapplied, which is why play, step and seek
    // restart from here.
    case Kind::kStop:
      aircraft_.reset();
      next_step_ = 0;
      clock_ = 0;
      caption_.clear();
      state_ = "stopped";
      break;
    case Kind::kStep: {
      if (state_ == "stopped") restart(click);
      state_ = "paused";
      // Goes to the next unapplied step, or to the end when none is left; the max below keeps the
      // clock from running back.
      const double target = next_step_ < scenario_->steps.size() ? scenario_->steps[next_step_].t : scenario_->duration;
      advance_to(std::max(target, clock_), click);
      break;
    }
    case Kind::kSeek:
      // Checked before anything changes, so a refused seek leaves the player as it was.
      if (a.value > scenario_->duration)
        throw std::runtime_error("scenario seek: t must lie between 0 and " +
                                 nlohmann::json(scenario_->duration).dump());
      if (state_ == "stopped") state_ = "paused";
      seek(a.value, click);
      break;
    case Kind::kSpeed:
      speed_ = a.value;
      break;
  }
  announce_ = true;
}

void Player::tick(const ClickStep& click) {
  if (scenario_ && state_ == "playing") {
    // At speed 2 each tick covers 2 / kPanelRate seconds of the scenario.
    advance_to(clock_ + speed_ / kPanelRate, click);
    // Paused, not stopped, so the final state stays in view; the next play starts over.
    if (clock_ >= scenario_->duration) state_ = "paused";
    announce_ = true;
  } else if (!scenario_ || state_ == "stopped") {
    aircraft_.step();
  }
}

PlayerStatus Player::status() const {
  PlayerStatus p;
  if (scenario_) p.name = scenario_->name, p.duration = scenario_->duration;
  p.state = state_;
  p.t = clock_;
  p.speed = speed_;
  p.caption = caption_;
  return p;
}

bool Player::take_announcement() {
  const bool due = announce_;
  announce_ = false;
  return due;
}

}  // namespace host::live
