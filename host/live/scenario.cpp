/*
 * Turns the JSON text of a scenario into checked steps, and finds scenarios by name, by path or in
 * a directory. Text from a file and from the built-in table takes the same way: parse_scenario
 * gives it to a Reader, which checks the document and then its steps in order, and stops at the
 * first problem with a ScenarioError that names the place. What depends on the loaded modules,
 * such as how many click areas a gauge has, is left to Requests. A scenario's name comes from its
 * file name, not from the JSON, and a directory's file wins over a built-in scenario of the same
 * name.
 */
#include "live/scenario.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "live/bench_inputs.h"
#include "panel/panel.h"
#include "words/suggest.h"
#include "words/vocabulary.h"

namespace host {

namespace {

using nlohmann::json;

// Longest scenario the reader takes: an hour of bench time.
constexpr double kMaxDuration = 3600.0;

// The place as an error names it: step 2 with "click.x" gives "steps[2].click.x", step -1 with
// "title" gives "title", and step -1 with no field gives "", which stands for the whole file.
std::string where(int step, const std::string& field) {
  std::string w = step >= 0 ? "steps[" + std::to_string(step) + "]" : "";
  if (!field.empty()) w += (w.empty() ? "" : ".") + field;
  return w;
}

// Cuts at the last separator and then at the last dot, so "C:\dir\a.b.json" gives "a.b". The colon
// counts as a separator for paths such as "C:a.json".
std::string stem(const std::string& path) {
  const size_t slash = path.find_last_of("/\\:");
  std::string s = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = s.rfind('.');
  return dot == std::string::npos ? s : s.substr(0, dot);
}

bool ends_with(const std::string& s, const std::string& tail) {
  // The size test must come first: with a shorter `s` the unsigned subtraction would wrap round.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A scenario name as the bench lists it: lower-case letters, digits, '-' and
// '_' only, so that a name can never reach outside the scenario directory.
bool plain_name(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; });
}

// Checks one scenario's JSON. Step numbers count from 0, and -1 means a field of the document
// itself; `prefix` is the enclosing object's name, put before the key in messages only.
class Reader {
 public:
  explicit Reader(std::string file) : file_(std::move(file)) {}

  // Being noreturn, it lets the checks below go straight on to use a value once its test has
  // passed.
  [[noreturn]] void fail(int step, const std::string& field, const std::string& problem) const {
    throw ScenarioError(file_, step, field, problem);
  }

  // Fails on any member of `object` not in `known`, which catches misspelt fields.
  void only(const json& object, std::initializer_list<const char*> known, int step, const std::string& prefix) const {
    for (const auto& [key, value] : object.items()) {
      if (std::find_if(known.begin(), known.end(), [&](const char* k) { return key == k; }) != known.end()) continue;
      std::string list;
      for (const char* k : known) list += (list.empty() ? "" : ", ") + std::string(k);
      fail(step, prefix.empty() ? key : prefix + "." + key, "unknown field (known: " + list + ")");
    }
  }

  double number(const json& object, const char* key, int step, const std::string& prefix) const {
    const std::string field = prefix.empty() ? key : prefix + "." + key;
    // Must precede the lookup: `object` is const, and the library's const operator[] may not be
    // asked for an absent key.
    if (!object.contains(key)) fail(step, field, "missing");
    const json& v = object[key];
    if (!v.is_number()) fail(step, field, "must be a number, found " + v.dump());
    const double d = v.get<double>();
    if (!std::isfinite(d)) fail(step, field, "must be finite");
    return d;
  }

  std::string text(const json& object, const char* key, int step, const std::string& prefix, bool required) const {
    const std::string field = prefix.empty() ? key : prefix + "." + key;
    // An absent optional field and an empty string look the same to the caller; `required` asks
    // only that the field be there.
    if (!object.contains(key)) {
      if (required) fail(step, field, "missing");
      return "";
    }
    const json& v = object[key];
    if (!v.is_string()) fail(step, field, "must be a string, found " + v.dump());
    return v.get<std::string>();
  }

  int integer(const json& v, int step, const std::string& field, int lo, int hi) const {
    // Goes by how the number is written: 3 passes, 3.0 is a float to the parser and is refused.
    if (!v.is_number_integer()) fail(step, field, "must be a whole number, found " + v.dump());
    // Read wide and narrowed only after the range test, so that 3000000000 is refused instead of
    // wrapping to some int.
    const int64_t i = v.get<int64_t>();
    if (i < lo || i > hi) fail(step, field, std::to_string(i) + " is out of range " + std::to_string(lo) + " to " +
                                                std::to_string(hi));
    return static_cast<int>(i);
  }

  const BenchInput& input(const json& v, int step, const std::string& field) const {
    if (!v.is_string()) fail(step, field, "must be an input's name, found " + v.dump());
    const BenchInput* in = find_bench_input(v.get<std::string>());
    if (in == nullptr) fail(step, field, "unknown input \"" + v.get<std::string>() + "\"");
    return *in;
  }

  // Checks a step by itself; its time against the duration and the step before is checked by
  // scenario(), which knows both.
  ScenarioStep step(const json& s, int i) const {
    if (!s.is_object()) fail(i, "", "must be an object");
    only(s, {"t", "click", "set", "release", "caption"}, i, "");
    ScenarioStep step;
    step.t = number(s, "t", i, "");
    step.caption = text(s, "caption", i, "", false);
    // A caption may go with an action or stand alone, but two actions in one step are refused; two
    // at the same moment take two steps with equal t.
    const int actions = int(s.contains("click")) + int(s.contains("set")) + int(s.contains("release"));
    if (actions > 1) fail(i, "", "takes one of click, set and release, not more");
    if (actions == 0) {
      if (step.caption.empty()) fail(i, "", "needs one of click, set and release, or a caption");
      step.kind = ScenarioStep::Kind::kCaption;
    } else if (s.contains("click")) {
      step.kind = ScenarioStep::Kind::kClick;
      const json& c = s["click"];
      if (!c.is_object()) fail(i, "click", "must be an object");
      only(c, {"gauge", "area", "x", "y"}, i, "click");
      step.gauge = text(c, "gauge", i, "click", true);
      // Checked against the whole panel layout, not the windows now shown: Requests loads a gauge
      // that the user's layout leaves out off the panel and clicks it there.
      const auto& slots = panel_layout().slots;
      if (std::none_of(slots.begin(), slots.end(), [&](const PanelSlot& p) { return p.module == step.gauge; }))
        fail(i, "click.gauge", "unknown gauge \"" + step.gauge + "\"");
      const bool point = c.contains("x") || c.contains("y");
      // Equal means both or neither, and both cases are wrong. A lone x counts as a point here, so
      // that the tests below can name the missing y.
      if (c.contains("area") == point) fail(i, "click", "needs either an area or a point (x and y)");
      if (c.contains("area")) {
        // 255 is only a first bound; the gauge's own number of areas is known once its module is
        // loaded, and Requests::unplayable checks against that.
        step.area = static_cast<size_t>(integer(c["area"], i, "click.area", 0, 255));
      } else {
        if (!c.contains("x")) fail(i, "click.x", "missing");
        if (!c.contains("y")) fail(i, "click.y", "missing");
        step.x = integer(c["x"], i, "click.x", 0, kMaxImageSide);
        step.y = integer(c["y"], i, "click.y", 0, kMaxImageSide);
      }
    } else if (s.contains("set")) {
      step.kind = ScenarioStep::Kind::kSet;
      const json& c = s["set"];
      if (!c.is_object()) fail(i, "set", "must be an object");
      only(c, {"name", "value"}, i, "set");
      if (!c.contains("name")) fail(i, "set.name", "missing");
      const BenchInput& in = input(c["name"], i, "set.name");
      step.input = in.name;
      if (!c.contains("value")) fail(i, "set.value", "missing");
      const json& v = c["value"];
      // A bare number is taken as it stands; only a string goes through parse_bench_value, whose
      // own message becomes the error.
      if (v.is_number()) {
        step.value = v.get<double>();
      } else if (v.is_string()) {
        std::string error;
        const std::optional<double> d = parse_bench_value(in, v.get<std::string>(), &error);
        if (!d) fail(i, "set.value", error);
        step.value = *d;
      } else {
        fail(i, "set.value", "must be a number or a number with a unit, found " + v.dump());
      }
      // Covers both ways of giving the value, the parsed string included.
      if (!std::isfinite(step.value)) fail(i, "set.value", "must be finite");
    } else {
      step.kind = ScenarioStep::Kind::kRelease;
      step.input = input(s["release"], i, "release").name;
    }
    return step;
  }

  Scenario scenario(const std::string& text) const {
    json doc;
    try {
      doc = json::parse(text);
    } catch (const json::parse_error& e) {
      fail(-1, "", std::string("not JSON: ") + e.what());
    }
    if (!doc.is_object()) fail(-1, "", "must be a JSON object");
    only(doc, {"title", "description", "duration", "steps"}, -1, "");
    Scenario s;
    s.name = stem(file_);
    // Needs this->, since the parameter `text` hides the method of that name.
    s.title = this->text(doc, "title", -1, "", true);
    s.description = this->text(doc, "description", -1, "", false);
    s.duration = number(doc, "duration", -1, "");
    // Written for a finite number, which number() has made sure of; exactly 3600 is still
    // accepted.
    if (s.duration <= 0 || s.duration > kMaxDuration)
      fail(-1, "duration", "must be more than 0 and at most " + std::to_string(int(kMaxDuration)) + " seconds");
    // `doc` is not const, so looking up an absent "steps" would insert a null and the next test
    // would report the wrong problem.
    if (!doc.contains("steps")) fail(-1, "steps", "missing");
    if (!doc["steps"].is_array()) fail(-1, "steps", "must be an array");
    const json& steps = doc["steps"];
    for (size_t i = 0; i < steps.size(); ++i) {
      const int index = static_cast<int>(i);
      ScenarioStep step = this->step(steps[i], index);
      // Both ends are allowed: a step at 0 is replayed on loading, and one at the duration is
      // valid.
      if (step.t < 0 || step.t > s.duration)
        fail(index, "t", "must lie between 0 and the duration (" + json(s.duration).dump() + ")");
      // Equal times pass and keep their order in the file: 0, 2, 2, 5 is accepted, while 0, 5, 2
      // fails at steps[2].t.
      if (!s.steps.empty() && step.t < s.steps.back().t)
        fail(index, "t", "is earlier than the step before it: steps are in time order");
      s.steps.push_back(std::move(step));
    }
    return s;
  }

 private:
  // Labels the errors and gives the scenario its name; the Reader does not open it.
  std::string file_;
};

// Nothing when the file cannot be opened. An empty file gives an empty string, which the parser
// then refuses as not JSON.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Builds what() as file, place, problem, as in "a.json: steps[2].click.x: missing", and keeps the
// parts for callers that want them apart. The place and its colon drop out when it is empty.
ScenarioError::ScenarioError(const std::string& file, int step, const std::string& field, const std::string& problem)
    : std::runtime_error(file + ": " + (where(step, field).empty() ? "" : where(step, field) + ": ") + problem),
      file(file),
      step(step),
      field(field),
      problem(problem) {}

Scenario parse_scenario(const std::string& text, const std::string& file) { return Reader(file).scenario(text); }

Scenario read_scenario_file(const std::string& path) {
  const std::optional<std::string> text = read_file(path);
  if (!text) throw ScenarioError(path, -1, "", "cannot open the scenario file");
  return parse_scenario(*text, path);
}

std::vector<Scenario> builtin_scenarios() {
  std::vector<Scenario> list;
  // The ".json" is added so that stem() takes it off again and the scenario keeps its table name.
  for (const auto& [name, text] : builtin_scenario_texts()) list.push_back(parse_scenario(text, name + ".json"));
  return list;
}

std::vector<Scenario> available_scenarios(const std::string& dir) {
  // Keyed by name, so the list comes out sorted and a file read later replaces the built-in
  // scenario of its name.
  std::map<std::string, Scenario> by_name;
  for (Scenario& s : builtin_scenarios()) by_name[s.name] = std::move(s);
  if (!dir.empty()) {
    WIN32_FIND_DATAA found;
    const std::string pattern = join_path(dir, "*.json");
    HANDLE h = FindFirstFileA(pattern.c_str(), &found);
    // No match, or no such directory, leaves just the built-in scenarios.
    if (h != INVALID_HANDLE_VALUE) {
      // The first call has already filled `found`, hence the test at the end of the loop.
      do {
        const std::string name = stem(found.cFileName);
        // Passed over without an error: "Takeoff.json" is not listed for its capital, though
        // find_scenario still opens it when given the file's path.
        if (!plain_name(name)) continue;
        by_name[name] = read_scenario_file(join_path(dir, found.cFileName));
      } while (FindNextFileA(h, &found));
      FindClose(h);
    }
  }
  std::vector<Scenario> list;
  for (auto& [name, s] : by_name) list.push_back(std::move(s));
  return list;
}

Scenario find_scenario(const std::string& name_or_path, const std::string& dir) {
  // Anything ending in ".json" is a path used as given, without `dir`; the match is
  // case-sensitive.
  if (ends_with(name_or_path, ".json")) return read_scenario_file(name_or_path);
  if (!plain_name(name_or_path))
    throw std::runtime_error("\"" + name_or_path + "\" is no scenario name (letters, digits, - and _) or .json file");
  if (!dir.empty()) {
    const std::string path = join_path(dir, name_or_path + ".json");
    // Once the file exists it is the one used: a mistake in it is reported, not hidden by falling
    // back to a built-in scenario.
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return read_scenario_file(path);
  }
  const auto& texts = builtin_scenario_texts();
  const auto it = texts.find(name_or_path);
  if (it == texts.end()) {
    std::string known;
    // `known` is the list the message prints, built-in names only; `names` also takes the
    // directory's, for the suggestion.
    std::vector<std::string> names;
    for (const auto& [name, text] : texts) {
      known += (known.empty() ? "" : ", ") + name;
      names.push_back(name);
    }
    // The directory's scenarios are candidates too, by file name alone.
    if (!dir.empty()) {
      WIN32_FIND_DATAA found;
      HANDLE h = FindFirstFileA(join_path(dir, "*.json").c_str(), &found);
      if (h != INVALID_HANDLE_VALUE) {
        do {
          const std::string name = stem(found.cFileName);
          // The file is not read here, so a name can be suggested whose contents would not parse.
          if (plain_name(name)) names.push_back(name);
        } while (FindNextFileA(h, &found));
        FindClose(h);
      }
    }
    throw std::runtime_error("no scenario \"" + name_or_path + "\"" + did_you_mean(name_or_path, names) +
                             " (built in: " + known + ")");
  }
  return parse_scenario(it->second, name_or_path + ".json");
}

}  // namespace host
