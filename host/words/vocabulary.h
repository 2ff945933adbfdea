// The tool's own words for the numbers the gauges speak: a short role name,
// a unit and the gauge's range for every source token they read, and a name
// for every event they send. The modules keep their numbers; these names are
// for panel makers, in listings, options, messages and the bench.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The simulator's panel cycle: every gauge is updated and drawn 18 times a second.
inline constexpr int kPanelRate = 18;

// The source tokens the gauges read, by role: the one place their numbers are written.
namespace tokens {
inline constexpr uint32_t kAirspeed = 0x3D, kVerticalSpeed = 0x41, kRpm = 0x186, kFuel = 0x131,
                          kStartButton = 0x1018B, kStarter = 0x233, kBattery = 0x16C, kFuelLever = 0x230,
                          kLandingLights = 0xE, kNavLights = 0x26B, kStrobeLights = 0xB, kBeaconLights = 0x170;
}  // namespace tokens

// The events the gauges send, by role: the one place their numbers are written.
namespace events {
inline constexpr uint32_t kStart = 0x1018B, kMaster = 0x102C1, kFuelOn = 0x100EE, kFuelOff = 0x100F2,
                          kLandingLightsToggle = 0x100D7, kNavLightsToggle = 0x1034B, kStrobeLightsToggle = 0x10018,
                          kBeaconLightsToggle = 0x102BF;
}  // namespace events

struct TokenRole {
  uint32_t token;
  const char* name;     // "vertical-speed"
  const char* unit;     // the token's own unit: "1/256 m/s"
  double min, max;      // the gauge's range, in the token's own unit
  const char* meaning;  // "vertical speed"
  const char* gauges;   // "ClimbDial"
};

struct EventRole {
  uint32_t id;
  const char* name;  // "fuel-on"
  const char* gauge;
  const char* meaning;
};

// Another unit a value may be given in: token value = number * factor.
struct UnitAlias {
  const char* suffix;  // "fpm"
  uint32_t token;
  double factor;
};

const std::vector<TokenRole>& token_roles();
const std::vector<EventRole>& event_roles();
const std::vector<UnitAlias>& unit_aliases();

const TokenRole* token_role(uint32_t token);
const TokenRole* token_role(std::string_view name);
const EventRole* event_role(uint32_t id);
const EventRole* event_role(std::string_view name);

// "airspeed 61 (0x3D)", or "61 (0x3D)" for a token without a role.
std::string token_label(uint32_t token);
// "fuel-on 65774 (0x100EE)", or the number alone.
std::string event_label(uint32_t id);

// A token by role name, decimal number or 0x hexadecimal number.
std::optional<uint32_t> parse_token_ref(std::string_view text);

// A value for a token: a number in the token's own unit, or a number followed
// by one of the token's other units ("500fpm", "2.5 m/s"); inf and nan are
// numbers. Returns the value in the token's own unit, or an error message.
struct ParsedValue {
  std::optional<double> value;
  std::string error;
  bool had_unit = false;  // the text named one of the token's other units
};
ParsedValue parse_token_value(uint32_t token, std::string_view text);

// Feet per minute in the vertical-speed token's own unit (1/256 m/s), and back.
double fpm_to_vertical_speed(double fpm);
double vertical_speed_to_fpm(double value);

}  // namespace host
