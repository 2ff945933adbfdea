// The scenario reader: the shipped scenarios, good files and bad ones, whose
// errors name the file, the step and the field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "host_test_support.h"
#include "live/bench_inputs.h"
#include "live/scenario.h"

namespace {

using host::parse_scenario;
using host::Scenario;
using host::ScenarioError;
using host::ScenarioStep;

// Two steps share t = 4 and both are kept, so equal times are accepted; only a step earlier than
// the one before it is an error, as the StepsOutOfOrder row below shows.
TEST(Scenario, ReadsEveryKindOfStep) {
  const Scenario s = parse_scenario(R"({"title": "T", "duration": 20, "steps": [
      {"t": 0, "caption": "Cold"},
      {"t": 1, "click": {"gauge": "MasterButton", "area": 0}, "caption": "Battery"},
      {"t": 2, "click": {"gauge": "CutoffLever", "x": 100, "y": 40}},
      {"t": 3, "set": {"name": "throttle", "value": 40}},
      {"t": 4, "set": {"name": "vertical-speed", "value": "2.54 m/s"}},
      {"t": 4, "set": {"name": "61", "value": 30}},
      {"t": 5, "release": "throttle"}]})",
                                    "dir\\flight.json");
  // The scenario's name is taken from the path, not from the JSON: "dir\\flight.json" loses its
  // directory and its extension and leaves "flight".
  EXPECT_EQ(s.name, "flight");
  EXPECT_EQ(s.title, "T");
  EXPECT_EQ(s.duration, 20);
  // ASSERT rather than EXPECT, since the lines below index up to steps[6] and would run past the
  // end of a shorter list.
  ASSERT_EQ(s.steps.size(), 7u);
  EXPECT_EQ(s.steps[0].kind, ScenarioStep::Kind::kCaption);
  EXPECT_EQ(s.steps[1].kind, ScenarioStep::Kind::kClick);
  // Area 0 is a real area, so it has to be told apart from no area at all; that is why the field
  // is an optional and the point click below checks has_value().
  EXPECT_EQ(s.steps[1].area, 0u);
  EXPECT_EQ(s.steps[1].caption, "Battery");
  EXPECT_FALSE(s.steps[2].area.has_value());
  EXPECT_EQ(s.steps[2].x, 100);
  EXPECT_EQ(s.steps[2].y, 40);
  EXPECT_EQ(s.steps[3].kind, ScenarioStep::Kind::kSet);
  EXPECT_EQ(s.steps[3].input, "throttle");
  EXPECT_EQ(s.steps[3].value, 40);
  // Vertical speed is set in ft/min: 2.54 m/s is 500 ft/min.
  EXPECT_NEAR(s.steps[4].value, 500, 0.1);
  // The step named its input "61", yet the stored name is "airspeed": a number in "name" is
  // resolved to the input's name while reading.
  EXPECT_EQ(s.steps[5].input, "airspeed");
  EXPECT_EQ(s.steps[6].kind, ScenarioStep::Kind::kRelease);
}

// One text the reader must refuse, with the parts of the error it must give. Step and field are
// compared in full, the problem only as a substring, so the wording around it may change freely.
struct Bad {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  const char* text;
  int step;           // -1: the file as a whole
  // A field inside an action is written with a dot, as in "click.gauge"; an empty string means the
  // error belongs to no single field.
  const char* field;  // as named in the message
  const char* problem;  // a part of the message
};

// Steps count from 0. UnknownGauge puts a good caption step first so that the expected index is 1,
// which a reader always reporting 0 would fail. StepsOutOfOrder also expects 1: the later step in
// the list gets the blame, not the one before it.
const Bad kBad[] = {
    {"NotJson", "{\"title\": ", -1, "", "not JSON"},
    {"NotAnObject", "[1, 2]", -1, "", "must be a JSON object"},
    {"NoTitle", R"({"duration": 5, "steps": []})", -1, "title", "missing"},
    {"UnknownTopField", R"({"title": "x", "duration": 5, "steps": [], "lenght": 3})", -1, "lenght", "unknown field"},
    {"ZeroDuration", R"({"title": "x", "duration": 0, "steps": []})", -1, "duration", "more than 0"},
    {"DurationText", R"({"title": "x", "duration": "5", "steps": []})", -1, "duration", "must be a number"},
    {"StepsNotArray", R"({"title": "x", "duration": 5, "steps": {}})", -1, "steps", "must be an array"},
    {"StepMissingTime", R"({"title": "x", "duration": 5, "steps": [{"caption": "a"}]})", 0, "t", "missing"},
    {"StepAfterEnd", R"({"title": "x", "duration": 5, "steps": [{"t": 6, "caption": "a"}]})", 0, "t",
     "between 0 and the duration"},
    {"StepsOutOfOrder",
     R"({"title": "x", "duration": 5, "steps": [{"t": 2, "caption": "a"}, {"t": 1, "caption": "b"}]})", 1, "t",
     "earlier"},
    {"StepWithNothing", R"({"title": "x", "duration": 5, "steps": [{"t": 1}]})", 0, "", "needs one of"},
    {"StepWithTwoActions",
     R"({"title": "x", "duration": 5, "steps": [{"t": 1, "release": "throttle", "set": {"name": "pitch", "value": 1}}]})",
     0, "", "not more"},
    {"MisspeltStepField", R"({"title": "x", "duration": 5, "steps": [{"t": 1, "captoin": "a"}]})", 0, "captoin",
     "unknown field"},
    {"UnknownGauge",
     R"({"title": "x", "duration": 5, "steps": [{"t": 0, "caption": "a"}, {"t": 1, "click": {"gauge": "Clock", "area": 0}}]})",
     1, "click.gauge", "unknown gauge \"Clock\""},
    {"ClickAreaAndPoint",
     R"({"title": "x", "duration": 5, "steps": [{"t": 1, "click": {"gauge": "MasterButton", "area": 0, "x": 3, "y": 4}}]})",
     0, "click", "either an area or a point"},
    {"ClickPointHalf", R"({"title": "x", "duration": 5, "steps": [{"t": 1, "click": {"gauge": "MasterButton", "x": 3}}]})",
     0, "click.y", "missing"},
    {"ClickAreaNegative",
     R"({"title": "x", "duration": 5, "steps": [{"t": 1, "click": {"gauge": "MasterButton", "area": -1}}]})", 0,
     "click.area", "out of range"},
    {"ClickAreaFraction",
     R"({"title": "x", "duration": 5, "steps": [{"t": 1, "click": {"gauge": "MasterButton", "area": 0.5}}]})", 0,
     "click.area", "whole number"},
    {"SetUnknownInput", R"({"title": "x", "duration": 5, "steps": [{"t": 1, "set": {"name": "flaps", "value": 1}}]})", 0,
     "set.name", "unknown input \"flaps\""},
    {"SetNoValue", R"({"title": "x", "duration": 5, "steps": [{"t": 1, "set": {"name": "throttle"}}]})", 0,
     "set.value", "missing"},
    {"SetWrongUnit", R"({"title": "x", "duration": 5, "steps": [{"t": 1, "set": {"name": "airspeed", "value": "3 gal"}}]})",
     0, "set.value", "takes a plain number"},
    {"SetInfinite", R"({"title": "x", "duration": 5, "steps": [{"t": 1, "set": {"name": "airspeed", "value": "inf"}}]})",
     0, "set.value", "finite"},
    {"ReleaseUnknown", R"({"title": "x", "duration": 5, "steps": [{"t": 1, "release": "rpmm"}]})", 0, "release",
     "unknown input"},
};

class BadScenario : public ::testing::TestWithParam<Bad> {};

TEST_P(BadScenario, ErrorNamesFileStepAndField) {
  const Bad& b = GetParam();
  // A try block instead of EXPECT_THROW, because the members of the caught error are examined one
  // by one. An exception of another type is not caught here and fails the test.
  try {
    parse_scenario(b.text, "bad.json");
    // Reached only if the bad text was accepted; FAIL returns from the test at once.
    FAIL() << "read without error";
  } catch (const ScenarioError& e) {
    EXPECT_EQ(e.file, "bad.json");
    EXPECT_EQ(e.step, b.step);
    EXPECT_EQ(e.field, b.field);
    EXPECT_NE(e.problem.find(b.problem), std::string::npos) << e.what();
    const std::string what = e.what();
    // rfind with position 0 can match only at the very start, so this is a prefix check: the
    // message must open with the file name.
    EXPECT_EQ(what.rfind("bad.json: ", 0), 0u) << what;
    // Errors about the whole file carry step -1 and have no index to look for. For StepsOutOfOrder
    // the message must contain "steps[1]".
    if (b.step >= 0) EXPECT_NE(what.find("steps[" + std::to_string(b.step) + "]"), std::string::npos) << what;
  }
}

// The lambda names each case after its row, so a failure ends in "/NotJson" rather than in a bare
// index.
INSTANTIATE_TEST_SUITE_P(Files, BadScenario, ::testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.name); });

// The four names must be present, but further scenarios may be added without touching this test.
TEST(Scenario, ShippedScenariosRead) {
  const std::vector<Scenario> list = host::builtin_scenarios();
  std::vector<std::string> names;
  for (const Scenario& s : list) names.push_back(s.name);
  for (const char* want : {"engine-start", "takeoff-climb", "cruise-light-check", "shutdown"})
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
  // Stricter than the reader itself, which accepts an empty "steps" array, as the files written in
  // the next test rely on.
  for (const Scenario& s : list) {
    EXPECT_FALSE(s.title.empty()) << s.name;
    EXPECT_FALSE(s.steps.empty()) << s.name;
  }
}

// The file written here has the same name as a built-in scenario, and the differing titles show
// which of the two was returned.
TEST(Scenario, FoundByNameInADirectoryBeforeTheBuiltInOnes) {
  host_testing::TempDir dir;
  dir.write("engine-start.json", R"({"title": "Mine", "duration": 3, "steps": []})");
  EXPECT_EQ(host::find_scenario("engine-start", dir.path()).title, "Mine");
  // With an empty directory string the same name gives the built-in scenario.
  EXPECT_EQ(host::find_scenario("engine-start", "").title, "Engine start");
  EXPECT_THROW(host::find_scenario("no-such", dir.path()), std::runtime_error);
  // A name a letter or two off is answered with the nearest, built in or in the directory.
  dir.write("my-circuit.json", R"({"title": "Circuit", "duration": 3, "steps": []})");
  // Each typed name has two neighbouring letters swapped. The first is meant for a name found in
  // both places, the second for one that exists only in the directory.
  for (const auto& [typed, meant] :
       {std::pair{"engine-strat", "engine-start"}, std::pair{"my-circiut", "my-circuit"}}) {
    try {
      host::find_scenario(typed, dir.path());
      // ADD_FAILURE does not return, so the second name is still tried when the first one wrongly
      // succeeds.
      ADD_FAILURE() << typed;
    } catch (const std::runtime_error& e) {
      const std::string says = std::string("no scenario \"") + typed + "\"; did you mean " + meant + "?";
      EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
    }
  }
  // A name never reaches outside the directory.
  EXPECT_THROW(host::find_scenario("..\\engine-start", dir.path()), std::runtime_error);
}

// A file that can't be opened gives the same error type as one with bad contents, and its message
// holds the path as it was passed in.
TEST(Scenario, UnreadableFileIsNamed) {
  try {
    host::read_scenario_file("no\\such\\file.json");
    FAIL();
  } catch (const ScenarioError& e) {
    EXPECT_NE(std::string(e.what()).find("no\\such\\file.json"), std::string::npos);
  }
}

}  // namespace

// A bench value in its input's listed unit, or with another unit of its token.
TEST(BenchInput, ValuesInTheListedUnitOrWithAUnit) {
  // The expected number is in the input's listed unit, whatever unit the text uses: 2.54 m/s is
  // 2.54 * 3.28084 * 60, about 500 ft/min.
  const struct {
    const char* input;
    const char* text;
    double listed;
  } cases[] = {
      {"vertical-speed", "500", 500.0},        // listed in ft/min
      {"vertical-speed", "500fpm", 500.0},
      {"vertical-speed", "2.54 m/s", 2.54 * 3.28084 * 60.0},
      {"vertical-speed", "650.24", 650.24},    // a bare number stays in ft/min
      {"airspeed", "41", 41.0},
      {"airspeed", "41kt", 41.0},
      {"throttle", "60", 60.0},
      {"throttle", "60 %", 60.0},
  };
  for (const auto& c : cases) {
    // Adds the input and text to any failure inside the loop, as the checks themselves don't say
    // which row they are on.
    SCOPED_TRACE(std::string(c.input) + " " + c.text);
    const host::BenchInput* in = host::find_bench_input(c.input);
    // ASSERT, because the pointer is dereferenced just below.
    ASSERT_NE(in, nullptr);
    std::string error;
    const std::optional<double> v = host::parse_bench_value(*in, c.text, &error);
    ASSERT_TRUE(v.has_value()) << error;
    // The tolerance is relative above 1 and fixed at 1e-6 below it: 500 may be off by 0.0005,
    // while an expected value near 0 would still have some room.
    EXPECT_NEAR(*v, c.listed, 1e-6 * std::max(1.0, std::abs(c.listed)));
  }
  std::string error;
  // A unit that doesn't fit the input gives no value and fills in the error. The lookup can be
  // dereferenced directly, since the loop above has already found "airspeed" or ended the test.
  EXPECT_FALSE(host::parse_bench_value(*host::find_bench_input("airspeed"), "41rpm", &error).has_value());
  EXPECT_NE(error.find("airspeed"), std::string::npos) << error;
}
