/*
 * Keeps fixed tables of tokens, events and units, and answers questions about names, labels and
 * typed values from them. The lookups return a pointer into a table, or null when nothing matches;
 * the label functions and parse_token_ref build on those lookups, and parse_token_value uses the
 * unit table to bring a number into the token's own unit. One constant carries the ft/min
 * conversion through the dial's range, the unit factors and the two conversion functions, so a
 * change to it moves them together.
 */
#include "words/vocabulary.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "module/names.h"
#include "words/text.h"

namespace host {

namespace {

// What the vertical speed dial does to its token: 1/256 m/s to ft/min.
constexpr double kFpmPerVerticalSpeedUnit = 0.00390625 * 3.28084 * 60.0;

// The longest leading number of `s` (from_chars' grammar, a leading + allowed);
// the rest in `rest`.
std::optional<double> leading_number(std::string_view s, std::string_view* rest) {
  // from_chars takes a minus but no plus, so the plus is removed here. A second sign is then
  // refused, or "+-5" would read as -5.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // A number too large for a double, such as "1e999", fails here as well as text without a number;
  // `rest` is left unset in both cases.
  if (ec != std::errc()) return std::nullopt;
  *rest = s.substr(static_cast<size_t>(end - s.data()));
  return v;
}

}  // namespace

const std::vector<TokenRole>& token_roles() {
  // Built on the first call and kept until the program ends, so the pointers that token_role()
  // hands out stay valid.
  static const std::vector<TokenRole> roles = {
      {tokens::kAirspeed, "airspeed", "kt", 0.0, 82.0, "indicated airspeed", "PitotDial"},
      {tokens::kVerticalSpeed, "vertical-speed", "1/256 m/s", -1000.0 / kFpmPerVerticalSpeedUnit, 1000.0 / kFpmPerVerticalSpeedUnit,
       "vertical speed (the dial shows ft/min)", "ClimbDial"},
      {tokens::kRpm, "rpm", "rpm", 0.0, 5000.0, "engine speed", "RevDial"},
      {tokens::kFuel, "fuel", "gal", 0.0, 2.0, "fuel quantity", "TankDial"},
      {tokens::kStartButton, "start-button", "0/1", 0.0, 1.0, "the start button's own number (its picture never changes)",
       "CrankButton"},
      {tokens::kStarter, "starter", "0/1", 0.0, 1.0, "starter engaged", "CrankLamp"},
      {tokens::kBattery, "battery", "0/1", 0.0, 1.0, "battery master", "MasterButton, MasterLamp"},
      {tokens::kFuelLever, "fuel-lever", "0/1", 0.0, 1.0, "fuel lever (1 ON, 0 OFF)", "CutoffLever"},
      {tokens::kLandingLights, "landing-lights", "0/1", 0.0, 1.0, "landing lights", "LampBank"},
      {tokens::kNavLights, "nav-lights", "0/1", 0.0, 1.0, "navigation lights", "LampBank"},
      {tokens::kStrobeLights, "strobe-lights", "0/1", 0.0, 1.0, "strobe lights", "LampBank"},
      {tokens::kBeaconLights, "beacon-lights", "0/1", 0.0, 1.0, "beacon lights", "LampBank"},
  };
  return roles;
}

const std::vector<EventRole>& event_roles() {
  static const std::vector<EventRole> roles = {
      {events::kStart, "start", "CrankButton", "engage the starter"},
      {events::kMaster, "master", "MasterButton", "toggle the battery master"},
      {events::kFuelOn, "fuel-on", "CutoffLever", "fuel lever ON"},
      {events::kFuelOff, "fuel-off", "CutoffLever", "fuel lever OFF"},
      {events::kLandingLightsToggle, "landing-lights-toggle", "LampBank", "toggle the landing lights"},
      {events::kNavLightsToggle, "nav-lights-toggle", "LampBank", "toggle the navigation lights"},
      {events::kStrobeLightsToggle, "strobe-lights-toggle", "LampBank", "toggle the strobe lights"},
      {events::kBeaconLightsToggle, "beacon-lights-toggle", "LampBank", "toggle the beacon lights"},
  };
  return roles;
}

const std::vector<UnitAlias>& unit_aliases() {
  // A factor multiplies the typed number: 2.5 m/s becomes 2.5 * 256 = 640, and 500 fpm becomes 500
  // / 0.76895, about 650.2. Suffixes are stored in lower case because parse_token_value lowers the
  // typed unit before comparing.
  static const std::vector<UnitAlias> aliases = {
      {"fpm", tokens::kVerticalSpeed, 1.0 / kFpmPerVerticalSpeedUnit},
      {"ft/min", tokens::kVerticalSpeed, 1.0 / kFpmPerVerticalSpeedUnit},
      {"m/s", tokens::kVerticalSpeed, 256.0},
      {"kt", tokens::kAirspeed, 1.0},
      {"kts", tokens::kAirspeed, 1.0},
      {"rpm", tokens::kRpm, 1.0},
      {"gal", tokens::kFuel, 1.0},
  };
  return aliases;
}

const TokenRole* token_role(uint32_t token) {
  for (const TokenRole& r : token_roles())
    if (r.token == token) return &r;
  return nullptr;
}

const TokenRole* token_role(std::string_view name) {
  // Only the typed name is lowered, so a role name in the table must be lower case to be found.
  const std::string n = lower(trim(name));
  for (const TokenRole& r : token_roles())
    if (n == r.name) return &r;
  return nullptr;
}

const EventRole* event_role(uint32_t id) {
  for (const EventRole& r : event_roles())
    if (r.id == id) return &r;
  return nullptr;
}

const EventRole* event_role(std::string_view name) {
  const std::string n = lower(trim(name));
  for (const EventRole& r : event_roles())
    if (n == r.name) return &r;
  return nullptr;
}

std::string token_label(uint32_t token) {
  const TokenRole* r = token_role(token);
  return r ? std::string(r->name) + " " + number_and_hex(token) : number_and_hex(token);
}

std::string event_label(uint32_t id) {
  const EventRole* r = event_role(id);
  return r ? std::string(r->name) + " " + number_and_hex(id) : number_and_hex(id);
}

std::optional<uint32_t> parse_token_ref(std::string_view text) {
  const std::string_view t = trim(text);
  if (const TokenRole* r = token_role(t)) return r->token;
  // from_chars knows no "0x" prefix, so it is skipped by hand: "0x186" is read from "186" in base
  // 16 and gives 390. A bare "0x" is too short to count as hexadecimal and fails below as a
  // decimal with text left over.
  const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
  const char* first = t.data() + (hex ? 2 : 0);
  const char* last = t.data() + t.size();
  if (first == last) return std::nullopt;
  uint32_t token = 0;
  const auto [end, ec] = std::from_chars(first, last, token, hex ? 16 : 10);
  // The whole text must be used up, so "61kt" is refused, as is a negative number or one that does
  // not fit 32 bits.
  if (ec != std::errc() || end != last) return std::nullopt;
  return token;
}

ParsedValue parse_token_value(uint32_t token, std::string_view text) {
  const std::string_view t = trim(text);
  std::string_view rest;
  const std::optional<double> number = leading_number(t, &rest);
  if (!number) return {std::nullopt, "\"" + std::string(t) + "\" is not a number"};
  rest = trim(rest);
  if (rest.empty()) return {*number, "", false};
  const std::string unit = lower(rest);
  std::string known;
  for (const UnitAlias& a : unit_aliases()) {
    if (a.token != token) continue;
    // A unit with factor 1 still reports had_unit: "80kt" for airspeed gives 80 and true, where
    // "80" gives 80 and false. Suffixes that do not match are gathered for the error message,
    // limited to this token's own.
    if (unit == a.suffix) return {*number * a.factor, "", true};
    known += (known.empty() ? "" : ", ") + std::string(a.suffix);
  }
  return {std::nullopt, "\"" + std::string(t) + "\": " + token_label(token) +
                            (known.empty() ? " takes a plain number" : " takes a plain number or one of " + known)};
}

// 1000 ft/min is about 1300.5 in the token's unit, the end of the dial's range.
double fpm_to_vertical_speed(double fpm) { return fpm / kFpmPerVerticalSpeedUnit; }
double vertical_speed_to_fpm(double value) { return value * kFpmPerVerticalSpeedUnit; }

}  // namespace host
