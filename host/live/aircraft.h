// The bench's stand-in aircraft: a small deterministic model, stepped at a
// fixed rate, that owns every token value the gauges read and answers every
// event they send. Where the simulator would act, it acts plausibly: the
// battery master and the lights toggle, the fuel lever moves, the starter
// turns the engine, which catches, spools up and burns fuel; airspeed and
// vertical speed follow a simple take-off and climb from the throttle and
// pitch inputs. Any token can be pinned by hand; a pinned value wins until
// it is released.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "module/threads.h"
#include "words/flight_state.h"
#include "words/vocabulary.h"

namespace host {

// An input of the model that is no gauge token (throttle, pitch, the fuel the
// tank starts with).
struct ModelInput {
  const char* name;  // "throttle"
  const char* unit;  // "%"
  double min, max;
  double initial;
  const char* meaning;
};
const std::vector<ModelInput>& model_inputs();
const ModelInput* model_input(std::string_view name);

class Aircraft {
 public:
  static constexpr int kStepsPerSecond = kPanelRate;
  static constexpr double kStep = 1.0 / kStepsPerSecond;

  HOST_THREAD(panel) Aircraft();

  // Back to the state it starts in: on the ground, everything off, the tank
  // at the fuel-start input's initial quantity, no pins, inputs at their
  // initial values.
  HOST_THREAD(panel) void reset();

  // Advances the model by one step (kStep seconds).
  HOST_THREAD(panel) void step();
  // Steps for `seconds` (rounded to whole steps).
  HOST_THREAD(panel) void run(double seconds);

  // Answers an event a gauge sent; false for an event the aircraft does not
  // know. The tokens the event may move at once are added to `moved`.
  HOST_THREAD(panel) bool event(uint32_t id, std::set<uint32_t>* moved = nullptr);

  // A token's value as the gauges see it: the pinned value if pinned, else the model's.
  HOST_THREAD(panel) double token(uint32_t token) const;
  // Every token the model owns, as the gauges see them.
  HOST_THREAD(panel) FlightState tokens() const;

  HOST_THREAD(panel) void pin(uint32_t token, double value) { pins_[token] = value; }
  HOST_THREAD(panel) void release(uint32_t token) { pins_.erase(token); }
  HOST_THREAD(panel) bool pinned(uint32_t token) const { return pins_.count(token) != 0; }
  HOST_THREAD(panel) const std::map<uint32_t, double>& pins() const { return pins_; }

  // Model inputs by name; values are clamped to the input's range. Setting
  // fuel-start also fills the tank to that quantity. False for an unknown name.
  HOST_THREAD(panel) bool set_input(std::string_view name, double value);
  HOST_THREAD(panel) double input(std::string_view name) const;

  HOST_THREAD(panel) double time() const { return static_cast<double>(steps_) * kStep; }
  HOST_THREAD(panel) uint64_t steps() const { return steps_; }
  HOST_THREAD(panel) bool engine_running() const { return running_; }
  HOST_THREAD(panel) bool airborne() const { return altitude_ft_ > 0.0; }
  HOST_THREAD(panel) double altitude_ft() const { return altitude_ft_; }

 private:
  struct Fresh {};
  explicit Aircraft(Fresh);
  double effective(uint32_t token, double model_value) const;

  uint64_t steps_ = 0;
  std::map<uint32_t, double> pins_;
  std::map<std::string, double> inputs_;
  // Switches and the lights' own switches (a light shows only with the battery).
  bool battery_ = false;
  bool fuel_lever_ = false;
  bool landing_ = false, nav_ = false, strobe_ = false, beacon_ = false;
  // Engine.
  double starter_left_s_ = 0;  // starter engaged while > 0
  bool running_ = false;
  double rpm_ = 0;
  double fuel_gal_ = 0;
  // Flight.
  double airspeed_kt_ = 0;
  double vertical_fpm_ = 0;
  double altitude_ft_ = 0;
};

}  // namespace host
