/*
 * Merges token roles and model inputs into one list, then finds, parses, sets and releases inputs
 * by it. Whether an input has a token decides its route: with one, the aircraft pins or releases
 * that token; without one, the model input is set by name. Values stay in the listed unit until
 * set_input converts them for the pin.
 */
#include "live/bench_inputs.h"

#include <cmath>
#include <cstdlib>

#include "live/aircraft.h"
#include "words/vocabulary.h"

namespace host {

const std::vector<BenchInput>& bench_inputs() {
  // Built on the first call and never changed after, so pointers from find_bench_input stay good.
  static const std::vector<BenchInput> inputs = [] {
    std::vector<BenchInput> list;
    for (const TokenRole& r : token_roles()) {
      BenchInput in{r.name, r.token, r.unit, r.min, r.max};
      // The range must change along with the unit, since the role gives it in the token's own.
      if (r.token == tokens::kVerticalSpeed) {
        in.unit = "ft/min";
        in.min = std::round(vertical_speed_to_fpm(r.min));
        in.max = std::round(vertical_speed_to_fpm(r.max));
      }
      list.push_back(in);
    }
    for (const ModelInput& m : model_inputs()) list.push_back({m.name, std::nullopt, m.unit, m.min, m.max});
    return list;
  }();
  return inputs;
}

const BenchInput* find_bench_input(const std::string& name) {
  for (const BenchInput& in : bench_inputs())
    if (in.name == name) return &in;
  // A token by number names its input.
  if (const std::optional<uint32_t> token = parse_token_ref(name))
    for (const BenchInput& in : bench_inputs())
      if (in.token == token) return &in;
  return nullptr;
}

double to_token_unit(const BenchInput& input, double listed) {
  return input.token == tokens::kVerticalSpeed ? fpm_to_vertical_speed(listed) : listed;
}

double to_listed_unit(const BenchInput& input, double token_value) {
  return input.token == tokens::kVerticalSpeed ? vertical_speed_to_fpm(token_value) : token_value;
}

std::optional<double> parse_bench_value(const BenchInput& input, const std::string& text, std::string* error) {
  if (input.token) {
    // A plain number is in the listed unit; one with a unit goes through the token's units.
    const ParsedValue plain = parse_token_value(*input.token, text);
    if (!plain.value) {
      *error = plain.error;
      return std::nullopt;
    }
    // For vertical speed, "500" stays 500, while "2.5 m/s" comes back as about 492 ft/min.
    return plain.had_unit ? to_listed_unit(input, *plain.value) : *plain.value;
  }
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  std::string rest(end);
  rest.erase(0, rest.find_first_not_of(" \t"));
  // For text that is all blanks, find_last_not_of gives npos, and npos + 1 wraps to 0, so
  // everything is erased.
  rest.erase(rest.find_last_not_of(" \t\r\n") + 1);
  if (end == text.c_str() || !(rest.empty() || rest == input.unit)) {
    *error = "\"" + text + "\": " + input.name + " takes a number in " + input.unit;
    return std::nullopt;
  }
  return v;
}

std::set<uint32_t> set_input(Aircraft& aircraft, const BenchInput& in, double listed) {
  if (in.token) {
    aircraft.pin(*in.token, to_token_unit(in, listed));
    return {*in.token};
  }
  aircraft.set_input(in.name, listed);
  if (in.name == "fuel-start") return {tokens::kFuel};
  return {};
}

std::set<uint32_t> release_input(Aircraft& aircraft, const BenchInput& in) {
  if (in.token) {
    aircraft.release(*in.token);
    return {*in.token};
  }
  // The starting fuel is left alone, so letting it go does not refill the tank.
  if (in.name != "fuel-start") aircraft.set_input(in.name, model_input(in.name)->initial);
  return {};
}

}  // namespace host
