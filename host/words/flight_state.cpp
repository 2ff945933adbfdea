/*
 * Supplies flight states, either the built-in cruise or one read from TOKEN=VALUE lines.
 * read_state_file cleans each line and hands it to parse_assignment, which finds the token first
 * because the value is parsed by that token's rules. Bad text leaves parse_assignment as
 * invalid_argument, and read_state_file turns it into a runtime_error.
 */
#include "words/flight_state.h"

#include <fstream>

#include "words/suggest.h"
#include "words/text.h"
#include "words/vocabulary.h"

namespace host {

FlightState default_flight_state() {
  return {
      {tokens::kAirspeed, 60.0},
      {tokens::kVerticalSpeed, 390.0},  // 1/256 m/s: about 300 ft/min up
      {tokens::kRpm, 2400.0},
      {tokens::kFuel, 1.5},  // gallons
      {tokens::kBattery, 1.0},
      {tokens::kNavLights, 1.0},
      {tokens::kBeaconLights, 1.0},
      {tokens::kLandingLights, 0.0},
      {tokens::kStrobeLights, 0.0},
      {tokens::kFuelLever, 1.0},  // ON
      {tokens::kStarter, 0.0},
  };
}

std::pair<uint32_t, double> parse_assignment(const std::string& text) {
  // Splits at the first '=', so a second one would belong to the value.
  const size_t eq = text.find('=');
  if (eq == std::string::npos) throw std::invalid_argument("expected TOKEN=VALUE, found \"" + text + "\"");
  const std::string name = text.substr(0, eq);
  const std::optional<uint32_t> token = parse_token_ref(name);
  if (!token) {
    std::vector<std::string> names;
    for (const TokenRole& r : token_roles()) names.push_back(r.name);
    throw std::invalid_argument("\"" + name + "\" is not a token" + did_you_mean(trim(name), names) +
                                " (a name such as airspeed, decimal or 0x hex; see panelhost tokens)");
  }
  const ParsedValue value = parse_token_value(*token, text.substr(eq + 1));
  if (!value.value) throw std::invalid_argument(value.error);
  return {*token, *value.value};
}

FlightState read_state_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot open the state file");
  // Starts empty, not from the default cruise: tokens the file does not set are absent from the
  // result.
  FlightState state;
  std::string line;
  // Blank and comment lines are counted too, so the number in an error matches the file.
  for (int number = 1; std::getline(in, line); ++number) {
    const size_t hash = line.find('#');
    // "airspeed=60 # slow" is cut here and trimmed to "airspeed=60".
    if (hash != std::string::npos) line.erase(hash);
    line = std::string(trim(line));
    if (line.empty()) continue;
    try {
      const auto [token, value] = parse_assignment(line);
      // A later line for the same token replaces the earlier value.
      state[token] = value;
    } catch (const std::invalid_argument& e) {
      throw std::runtime_error(path + ":" + std::to_string(number) + ": " + e.what());
    }
  }
  return state;
}

}  // namespace host
