#include "live/aircraft.h"

#include <algorithm>
#include <cmath>

#include "words/vocabulary.h"

namespace host {

namespace {

// Every constant of the model, with what it stands for.
struct Constants {
  // Engine.
  double starter_seconds = 4.0;   // one push of the start button turns the starter this long
  double crank_rpm = 350.0;       // the speed the starter turns the engine at
  double crank_tau_s = 0.5;       // how fast the starter brings it there (time constant)
  double catch_rpm = 250.0;       // turned this fast with battery, fuel lever ON and fuel, it catches
  double idle_rpm = 900.0;        // running at closed throttle
  double full_rpm = 4700.0;       // running at full throttle
  double spool_tau_s = 1.2;       // running: rpm follows the throttle with this time constant
  double decay_tau_s = 1.5;       // stopped: rpm runs down with this time constant
  double stop_rpm = 20.0;         // below this a stopping engine stands still
  double burn_gph_at_full = 8.0;  // fuel burnt per hour at full rpm, in proportion below it
  // Flight.
  double thrust_kt_per_s = 6.0;          // acceleration at full power from standstill
  double top_speed_kt = 78.0;            // level speed at full power: drag balances thrust there
  double rolling_kt_per_s = 0.6;         // wheel friction slowing the aircraft on the ground
  double rotate_kt = 38.0;               // on the ground below this the aircraft stays down
  double stall_kt = 32.0;                // airborne below this it sinks
  double cruise_kt = 60.0;               // the speed the pitch-to-climb figure holds at
  double fpm_per_pitch_degree = 90.0;    // climb per degree of nose-up pitch at cruise speed
  double power_off_sink_fpm = 300.0;     // sink with the throttle closed, in proportion to lost power
  double stall_sink_fpm_per_kt = 60.0;   // extra sink per knot below the stall speed
  double climb_kt_per_s_per_degree = 0.15;  // airborne, each degree of pitch trades speed for height
  double vertical_tau_s = 1.5;           // the vertical speed follows its target with this time constant
};
constexpr Constants k{};

// The tokens the model owns.
using namespace tokens;
constexpr uint32_t kLanding = kLandingLights, kNav = kNavLights, kStrobe = kStrobeLights, kBeacon = kBeaconLights;

// A first-order follow of `target` over one step.
double follow(double value, double target, double tau_s) {
  return value + (target - value) * std::min(1.0, Aircraft::kStep / tau_s);
}

}  // namespace

const std::vector<ModelInput>& model_inputs() {
  static const std::vector<ModelInput> inputs = {
      {"throttle", "%", 0.0, 100.0, 0.0, "throttle opening; a running engine's rpm follows it"},
      {"pitch", "deg", -5.0, 12.0, 0.0, "nose-up pitch; climbs once above rotation speed"},
      {"fuel-start", "gal", 0.0, 2.0, 1.5, "fuel in the tank at the start; setting it fills the tank to it"},
  };
  return inputs;
}

const ModelInput* model_input(std::string_view name) {
  for (const ModelInput& i : model_inputs())
    if (name == i.name) return &i;
  return nullptr;
}

Aircraft::Aircraft() : Aircraft(Fresh{}) {}

void Aircraft::reset() { *this = Aircraft(Fresh{}); }

Aircraft::Aircraft(Fresh) {
  for (const ModelInput& i : model_inputs()) inputs_[i.name] = i.initial;
  fuel_gal_ = inputs_["fuel-start"];
}

bool Aircraft::set_input(std::string_view name, double value) {
  const ModelInput* in = model_input(name);
  if (in == nullptr) return false;
  value = std::clamp(value, in->min, in->max);
  inputs_[in->name] = value;
  if (name == "fuel-start") fuel_gal_ = value;
  return true;
}

double Aircraft::input(std::string_view name) const {
  const auto it = inputs_.find(std::string(name));
  return it == inputs_.end() ? 0.0 : it->second;
}

double Aircraft::effective(uint32_t token, double model_value) const {
  const auto it = pins_.find(token);
  return it == pins_.end() ? model_value : it->second;
}

bool Aircraft::event(uint32_t id, std::set<uint32_t>* moved) {
  std::set<uint32_t> ignored;
  std::set<uint32_t>& m = moved ? *moved : ignored;
  switch (id) {
    case events::kMaster:
      battery_ = !battery_;
      // The lights show only with the battery.
      m.insert({kBattery, kLanding, kNav, kStrobe, kBeacon});
      break;
    case events::kFuelOn: fuel_lever_ = true, m.insert(kFuelLever); break;
    case events::kFuelOff: fuel_lever_ = false, m.insert(kFuelLever); break;
    case events::kStart:
      // The starter needs the battery to turn.
      if (token(kBattery) >= 0.5) starter_left_s_ = k.starter_seconds;
      m.insert(kStarter);
      break;
    case events::kLandingLightsToggle: landing_ = !landing_, m.insert(kLanding); break;
    case events::kNavLightsToggle: nav_ = !nav_, m.insert(kNav); break;
    case events::kStrobeLightsToggle: strobe_ = !strobe_, m.insert(kStrobe); break;
    case events::kBeaconLightsToggle: beacon_ = !beacon_, m.insert(kBeacon); break;
    default: return false;
  }
  return true;
}

double Aircraft::token(uint32_t t) const {
  const bool power = effective(kBattery, battery_ ? 1.0 : 0.0) >= 0.5;
  const auto light = [&](bool on) { return on && power ? 1.0 : 0.0; };
  double v = 0.0;
  switch (t) {
    case kAirspeed: v = airspeed_kt_; break;
    case kVerticalSpeed: v = fpm_to_vertical_speed(vertical_fpm_); break;
    case kRpm: v = rpm_; break;
    case kFuel: v = fuel_gal_; break;
    case kStartButton: v = 0.0; break;
    case kStarter: v = starter_left_s_ > 0 ? 1.0 : 0.0; break;
    case kBattery: v = battery_ ? 1.0 : 0.0; break;
    case kFuelLever: v = fuel_lever_ ? 1.0 : 0.0; break;
    case kLanding: v = light(landing_); break;
    case kNav: v = light(nav_); break;
    case kStrobe: v = light(strobe_); break;
    case kBeacon: v = light(beacon_); break;
    default: break;
  }
  return effective(t, v);
}

FlightState Aircraft::tokens() const {
  FlightState state;
  for (const TokenRole& r : token_roles()) state[r.token] = token(r.token);
  for (const auto& [t, v] : pins_) state[t] = v;
  return state;
}

void Aircraft::run(double seconds) {
  const long n = std::lround(seconds * kStepsPerSecond);
  for (long i = 0; i < n; ++i) step();
}

void Aircraft::step() {
  ++steps_;
  const double dt = kStep;
  // What the model acts on: pinned values where the user holds them.
  const bool battery = token(kBattery) >= 0.5;
  const bool lever = token(kFuelLever) >= 0.5;
  const double fuel = token(kFuel);

  // The starter turns while its time lasts and the battery holds.
  if (!battery) starter_left_s_ = 0;
  const bool cranking = starter_left_s_ > 0;
  if (cranking) starter_left_s_ = std::max(0.0, starter_left_s_ - dt);

  // Engine: it catches while cranked fast enough with everything it needs,
  // and stops when the fuel lever goes OFF or the tank runs dry.
  if (!running_ && cranking && battery && lever && fuel > 0 && rpm_ >= k.catch_rpm) running_ = true;
  if (running_ && (!lever || fuel <= 0)) running_ = false;
  if (running_) {
    const double throttle = input("throttle") / 100.0;
    rpm_ = follow(rpm_, k.idle_rpm + throttle * (k.full_rpm - k.idle_rpm), k.spool_tau_s);
    fuel_gal_ = std::max(0.0, fuel_gal_ - k.burn_gph_at_full * (rpm_ / k.full_rpm) * dt / 3600.0);
  } else if (cranking) {
    rpm_ = follow(rpm_, k.crank_rpm, k.crank_tau_s);
  } else {
    rpm_ = follow(rpm_, 0.0, k.decay_tau_s);
    if (rpm_ < k.stop_rpm) rpm_ = 0;
  }

  // Flight: thrust from the rpm above idle, drag growing with the square of
  // the speed, wheel friction on the ground, speed traded for height in a climb.
  const double rpm = token(kRpm);
  const double power = std::clamp((rpm - k.idle_rpm) / (k.full_rpm - k.idle_rpm), 0.0, 1.0);
  const double drag_per_kt2 = k.thrust_kt_per_s / (k.top_speed_kt * k.top_speed_kt);
  const double pitch = input("pitch");
  double accel = k.thrust_kt_per_s * power - drag_per_kt2 * airspeed_kt_ * airspeed_kt_;
  if (!airborne() && airspeed_kt_ > 0) accel -= k.rolling_kt_per_s;
  if (airborne()) accel -= k.climb_kt_per_s_per_degree * pitch;
  airspeed_kt_ = std::max(0.0, airspeed_kt_ + accel * dt);

  double target_fpm = pitch * k.fpm_per_pitch_degree * (airspeed_kt_ / k.cruise_kt);
  if (airborne()) target_fpm -= (1.0 - power) * k.power_off_sink_fpm;
  if (airspeed_kt_ < k.stall_kt) target_fpm -= (k.stall_kt - airspeed_kt_) * k.stall_sink_fpm_per_kt;
  if (!airborne() && (airspeed_kt_ < k.rotate_kt || target_fpm <= 0)) {
    vertical_fpm_ = 0;  // held on its wheels
    return;
  }
  vertical_fpm_ = follow(vertical_fpm_, target_fpm, k.vertical_tau_s);
  altitude_ft_ += vertical_fpm_ * dt / 60.0;
  if (altitude_ft_ <= 0) {  // touched down
    altitude_ft_ = 0;
    vertical_fpm_ = 0;
  }
}

}  // namespace host
