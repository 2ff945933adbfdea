// The bench's inputs: what the page lists, sets and releases, and what
// scenarios set. Every token by its role name, in its listed unit, and the
// aircraft's model inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace host {

// An input of the bench as the page lists it: a token or a model input, its
// unit and range. Vertical speed is listed, set and shown in ft/min.
struct BenchInput {
  std::string name;  // "airspeed", "throttle"
  std::optional<uint32_t> token;
  std::string unit;
  double min = 0, max = 0;
};
const std::vector<BenchInput>& bench_inputs();
// By name, or a token by its decimal or 0x hexadecimal number.
const BenchInput* find_bench_input(const std::string& name);
// Converts between an input's listed unit and the token's own unit (only the
// vertical speed differs).
double to_token_unit(const BenchInput& input, double listed);
double to_listed_unit(const BenchInput& input, double token_value);
// A value text in the input's listed unit, or with another unit of its token
// ("500fpm", "2.5 m/s"); returns the value in the listed unit, or nothing and
// the reason in `error`.
std::optional<double> parse_bench_value(const BenchInput& input, const std::string& text, std::string* error);

class Aircraft;
// A value put to an input (its listed unit): a token pinned, or a model input
// set. Returns the tokens it moved at once (fuel-start fills the tank).
std::set<uint32_t> set_input(Aircraft& aircraft, const BenchInput& input, double listed);
// An input let go: a token back to the model; a model input back to where it
// starts (the tank keeps what it holds). Returns the tokens it moved at once.
std::set<uint32_t> release_input(Aircraft& aircraft, const BenchInput& input);

}  // namespace host
