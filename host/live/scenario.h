// Scenarios: scripted flights for the bench. A scenario is a timeline of
// steps; at its time each step clicks a gauge's area (by area index or by a
// point in the gauge's own pixels) or sets or releases an input, and may show
// a short caption (a step may also be a caption alone). Files are JSON:
//
//   {"title": "Engine start", "duration": 40,
//    "steps": [{"t": 1, "click": {"gauge": "MasterButton", "area": 0}, "caption": "Battery master on"},
//              {"t": 9, "set": {"name": "throttle", "value": 20}},
//              {"t": 30, "release": "throttle"}]}
//
// The inputs a step names are the bench's: every token by role name (or by
// number) and the aircraft's model inputs, each in its listed unit (bench_inputs.h).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "module/threads.h"

namespace host {

struct ScenarioStep {
  enum class Kind { kClick, kSet, kRelease, kCaption };  // kCaption: a caption alone
  double t = 0;
  Kind kind = Kind::kClick;
  // A click: the gauge, and either an area index (among its click areas, in
  // table order) or a point in its own pixels.
  std::string gauge;
  std::optional<size_t> area;
  int x = 0, y = 0;
  // A set or release: the input, and the value in its listed unit.
  std::string input;
  double value = 0;
  std::string caption;
};

struct Scenario {
  std::string name;  // the file's stem: "engine-start"
  std::string title;
  std::string description;
  double duration = 0;
  std::vector<ScenarioStep> steps;  // in time order
};

// A scenario that cannot be read: what() reads "FILE: steps[2].click.gauge: PROBLEM"
// (the step counted from 0, as in the file's array; no step for the file as a whole).
class ScenarioError : public std::runtime_error {
 public:
  HOST_THREAD(any) ScenarioError(const std::string& file, int step, const std::string& field, const std::string& problem);
  std::string file;
  int step;  // -1: not in a step
  std::string field;
  std::string problem;
};

// Reads a scenario from its text; `file` names it in errors and gives its name.
Scenario parse_scenario(const std::string& text, const std::string& file);
// Reads a scenario file.
Scenario read_scenario_file(const std::string& path);

// The scenarios built into the tool, by name.
const std::map<std::string, std::string>& builtin_scenario_texts();
std::vector<Scenario> builtin_scenarios();

// A scenario by name (a file NAME.json in `dir` first, then a built-in one)
// or by the path of a file ending in .json. Throws ScenarioError or
// std::runtime_error naming what was asked for.
Scenario find_scenario(const std::string& name_or_path, const std::string& dir);
// The names of every scenario `find_scenario` knows, built-in and in `dir`.
std::vector<Scenario> available_scenarios(const std::string& dir);

}  // namespace host
