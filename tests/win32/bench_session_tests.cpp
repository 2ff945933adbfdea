// The bench's panel-thread session over the built modules: what a tick
// draws, what clicks and pins do to the aircraft and the gauges, the
// scenario player, and error replies to bad messages.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "bench_session.h"
#include "gif.h"
#include "host_test_support.h"
#include "render.h"

namespace {

using host::bench::Session;
using host::bench::SessionOptions;
using host::bench::TickOutput;
using nlohmann::json;

std::set<std::string> tile_names(const TickOutput& o) {
  std::set<std::string> names;
  for (const auto& t : o.tiles) names.insert(t.gauge);
  return names;
}

class BenchSession : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* m : {"PitotDial", "ClimbDial", "RevDial", "TankDial", "CrankButton", "CrankLamp", "MasterButton",
                          "MasterLamp", "CutoffLever", "LampBank"})
      if (!testing_support::is_built(m)) GTEST_SKIP() << m << " is not built";
    // A GaugeSound present keeps each update cycle free of failed loads.
    testing_support::use_sound("full");
    SessionOptions o;
    o.dir = host_testing::modules_dir();
    o.real_time = false;
    session = std::make_unique<Session>(o);
  }
  void TearDown() override { session.reset(); }

  TickOutput tick() { return session->tick(); }
  json state() { return json::parse(tick().state_json); }
  // Ticks until `seconds` of bench time have passed; returns the last tick's output.
  TickOutput run(double seconds) {
    TickOutput o;
    for (int i = 0; i < static_cast<int>(seconds * host::bench::kTicksPerSecond); ++i) o = tick();
    return o;
  }

  std::unique_ptr<Session> session;
};

TEST_F(BenchSession, FirstTickDrawsEverythingThenOnlyWhatChanges) {
  const TickOutput first = tick();
  const host::Image before = session->panel_image();
  EXPECT_EQ(first.tiles.size(), 11u);  // the backdrop and ten gauges
  EXPECT_EQ(tile_names(first).count(""), 1u);
  for (const auto& t : first.tiles) EXPECT_GT(t.png.size(), 100u) << t.gauge;
  // A cold aircraft on the ground: nothing moves.
  EXPECT_TRUE(tick().tiles.empty());
  session->post(R"({"type": "set", "name": "airspeed", "value": 41})");
  const TickOutput moved = tick();
  EXPECT_EQ(tile_names(moved), std::set<std::string>{"PitotDial"});
  const json s = json::parse(moved.state_json);
  EXPECT_EQ(s["values"]["airspeed"], 41);
  EXPECT_EQ(s["pinned"], json::array({"airspeed"}));
  // The tile is the part of the dial the needle swept, inside its slot.
  const host::bench::Tile& t = moved.tiles[0];
  EXPECT_GE(t.x, 40);
  EXPECT_GE(t.y, 48);
  EXPECT_LE(t.x + t.w, 40 + 226);
  EXPECT_LE(t.y + t.h, 48 + 226);
  EXPECT_LT(t.w * t.h, 226 * 226 / 2);
  // Laid over the panel before, the tiles give the panel after.
  host_testing::TempDir dir;
  host::Image composed = before;
  for (const auto& tile : moved.tiles) {
    host::write_file_bytes(dir.file("tile.png"), tile.png);
    const host::Image part = host::read_png(dir.file("tile.png"));
    ASSERT_EQ(part.width, tile.w);
    ASSERT_EQ(part.height, tile.h);
    for (int y = 0; y < part.height; ++y)
      for (int x = 0; x < part.width; ++x) std::memcpy(composed.at(tile.x + x, tile.y + y), part.at(x, y), 3);
  }
  EXPECT_EQ(composed.rgb, session->panel_image().rgb);
  const std::vector<host::bench::Tile> all = session->full_frame();
  ASSERT_EQ(all.size(), 11u);
  EXPECT_EQ(all[0].gauge, "");
  EXPECT_EQ(all[1].gauge, "PitotDial");
  EXPECT_EQ(all[1].w, 226);
}

TEST_F(BenchSession, ClickSendsTheEventAndTheAircraftAnswers) {
  tick();
  session->post(R"({"type": "click", "gauge": "MasterButton", "x": 75, "y": 75})");
  const TickOutput o = tick();
  ASSERT_EQ(o.events_json.size(), 1u);
  const json e = json::parse(o.events_json[0]);
  EXPECT_EQ(e["type"], "event");
  EXPECT_EQ(e["name"], "master");
  EXPECT_EQ(e["id"], 0x102C1);
  EXPECT_EQ(e["gauge"], "MasterButton");
  EXPECT_EQ(json::parse(o.state_json)["values"]["battery"], 1);
  EXPECT_EQ(tile_names(o).count("MasterLamp"), 1u);
  // A click by panel point finds the gauge under it: the landing lights' button.
  const json bank = json::parse(session->hello_json())["gauges"][9];
  const json box = bank["areas"][0]["box"];  // the landing lights' button, in the gauge's own pixels
  const int px = bank["x"].get<int>() + (box[0].get<int>() + box[2].get<int>() / 2) * bank["w"].get<int>() /
                                            bank["own"][0].get<int>();
  const int py = bank["y"].get<int>() + (box[1].get<int>() + box[3].get<int>() / 2) * bank["h"].get<int>() /
                                            bank["own"][1].get<int>();
  session->post(json{{"type", "click"}, {"x", px}, {"y", py}}.dump());
  const TickOutput lights = tick();
  ASSERT_EQ(lights.events_json.size(), 1u);
  EXPECT_EQ(json::parse(lights.events_json[0])["name"], "landing-lights-toggle");
  EXPECT_EQ(json::parse(lights.state_json)["values"]["landing-lights"], 1);
}

TEST_F(BenchSession, VerticalSpeedIsSetAndShownInFeetPerMinute) {
  session->post(R"({"type": "set", "name": "vertical-speed", "value": 500})");
  EXPECT_NEAR(state()["values"]["vertical-speed"].get<double>(), 500, 1e-9);
  session->post(R"({"type": "set", "name": "65", "value": "2.54 m/s"})");
  EXPECT_NEAR(state()["values"]["vertical-speed"].get<double>(), 500, 0.1);
  session->post(R"({"type": "release", "name": "vertical-speed"})");
  const json s = state();
  EXPECT_EQ(s["values"]["vertical-speed"], 0);
  EXPECT_TRUE(s["pinned"].empty());
}

struct BadMessage {
  const char* name;
  std::string text;
  const char* request;
  const char* says;
};

const BadMessage kBadMessages[] = {
    {"Malformed", "{\"type\": \"set\", ", "", "malformed JSON"},
    {"Oversized", R"({"type": "set", "name": "airspeed", "value": 1, "pad": ")" + std::string(70000, 'x') + "\"}", "",
     "64 KiB"},
    {"NoType", R"({"name": "airspeed"})", "", "\"type\""},
    {"UnknownType", R"({"type": "fly"})", "fly", "unknown message type"},
    {"UnknownInput", R"({"type": "set", "name": "airspeeed", "value": 3})", "set", "unknown input \"airspeeed\""},
    {"InfiniteValue", R"({"type": "set", "name": "airspeed", "value": "inf"})", "set", "finite"},
    {"NanValue", R"({"type": "set", "name": "rpm", "value": "nan"})", "set", "finite"},
    {"WrongUnit", R"({"type": "set", "name": "rpm", "value": "3 m/s"})", "set", "plain number"},
    {"ValueNotANumber", R"({"type": "set", "name": "rpm", "value": [1]})", "set", "number"},
    {"UnknownGauge", R"({"type": "click", "gauge": "Clock", "x": 1, "y": 1})", "click", "unknown gauge"},
    {"ClickOutsideTheGauge", R"({"type": "click", "gauge": "MasterButton", "x": 500, "y": 1})", "click", "outside"},
    {"ClickOutsideEveryGauge", R"({"type": "click", "x": 5, "y": 5})", "click", "outside every gauge"},
    {"ClickWithoutPoint", R"({"type": "click", "gauge": "MasterButton"})", "click", "\"x\""},
    {"UnknownScenario", R"({"type": "scenario", "action": "load", "name": "..\\secrets"})", "scenario",
     "unknown scenario"},
    {"PlayWithNothingLoaded", R"({"type": "scenario", "action": "play"})", "scenario", "no scenario loaded"},
    {"UnknownAction", R"({"type": "scenario", "action": "rewind"})", "scenario", "unknown action"},
};

class BadMessages : public BenchSession, public ::testing::WithParamInterface<BadMessage> {};

TEST_P(BadMessages, GetAnErrorAndTheSessionGoesOn) {
  if (!session) return;
  tick();
  session->post(GetParam().text);
  session->post(R"({"type": "set", "name": "rpm", "value": 1200})");
  const TickOutput o = tick();
  ASSERT_EQ(o.errors_json.size(), 1u);
  const json e = json::parse(o.errors_json[0]);
  EXPECT_EQ(e["type"], "error");
  EXPECT_EQ(e["request"], GetParam().request);
  EXPECT_NE(e["message"].get<std::string>().find(GetParam().says), std::string::npos) << e["message"];
  // The good message after it took effect.
  EXPECT_EQ(json::parse(o.state_json)["values"]["rpm"], 1200);
}

INSTANTIATE_TEST_SUITE_P(Messages, BadMessages, ::testing::ValuesIn(kBadMessages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BenchSession, SpeedOutsideItsRangeIsRefused) {
  session->post(R"({"type": "scenario", "action": "load", "name": "engine-start"})");
  session->post(R"({"type": "scenario", "action": "speed", "value": 9})");
  session->post(R"({"type": "scenario", "action": "speed", "value": 0.25})");
  session->post(R"({"type": "scenario", "action": "speed", "value": 8})");
  const TickOutput o = tick();
  EXPECT_EQ(o.errors_json.size(), 2u);
  EXPECT_EQ(session->player().speed, 8);
}

TEST_F(BenchSession, HelloDescribesThePanel) {
  const json h = json::parse(session->hello_json());
  EXPECT_EQ(h["type"], "hello");
  EXPECT_EQ(h["rate"], 18);
  EXPECT_EQ(h["panel"]["width"], 1060);
  ASSERT_EQ(h["gauges"].size(), 10u);
  const json& master = h["gauges"][6];
  EXPECT_EQ(master["name"], "MasterButton");
  EXPECT_EQ(master["tooltip"], "Master/battery/magnetos ON");
  ASSERT_EQ(master["areas"].size(), 1u);
  EXPECT_EQ(master["areas"][0]["event"]["name"], "master");
  EXPECT_EQ(master["areas"][0]["cursor"], "hand");
  EXPECT_EQ(h["gauges"][8]["areas"][1]["event"]["name"], "fuel-off");
  bool vertical = false, throttle = false;
  for (const json& in : h["inputs"]) {
    if (in["name"] == "vertical-speed") vertical = in["unit"] == "ft/min" && in["max"] == 1000;
    if (in["name"] == "throttle") throttle = in["kind"] == "input";
  }
  EXPECT_TRUE(vertical);
  EXPECT_TRUE(throttle);
  EXPECT_GE(h["scenarios"].size(), 4u);
}

TEST_F(BenchSession, EngineStartScenarioLiftsRpmPastIdle) {
  tick();
  session->post(R"({"type": "scenario", "action": "load", "name": "engine-start"})");
  session->post(R"({"type": "scenario", "action": "speed", "value": 4})");
  session->post(R"({"type": "scenario", "action": "play"})");
  std::vector<std::string> events, captions;
  for (int i = 0; i < 200 && session->player().state != "paused"; ++i) {
    const TickOutput o = tick();
    for (const auto& e : o.events_json) events.push_back(json::parse(e)["name"]);
    for (const auto& s : o.scenario_json) {
      const std::string c = json::parse(s)["caption"];
      if (captions.empty() || captions.back() != c) captions.push_back(c);
    }
  }
  EXPECT_EQ(session->player().t, session->player().duration);
  EXPECT_EQ(events, (std::vector<std::string>{"master", "nav-lights-toggle", "beacon-lights-toggle", "fuel-on",
                                               "start"}));
  EXPECT_EQ(captions.back(), "Idling at about 900 rpm");
  const json s = state();  // paused at the end: the aircraft holds
  EXPECT_GT(s["values"]["rpm"].get<double>(), 850);
  EXPECT_EQ(s["values"]["nav-lights"], 1);
}

TEST_F(BenchSession, SeekReplaysFromTheStart) {
  session->post(R"({"type": "scenario", "action": "load", "name": "takeoff-climb"})");
  session->post(R"({"type": "scenario", "action": "speed", "value": 8})");
  session->post(R"({"type": "scenario", "action": "play"})");
  TickOutput played;
  while (session->player().t < 30) played = tick();
  const double at = session->player().t;
  const json values = json::parse(played.state_json)["values"];
  // Elsewhere, then back to the same time: the same aircraft.
  session->post(R"({"type": "scenario", "action": "seek", "t": 50})");
  session->post(R"({"type": "scenario", "action": "pause"})");
  tick();
  session->post(json{{"type", "scenario"}, {"action", "seek"}, {"t", at}}.dump());
  const TickOutput back = tick();
  EXPECT_TRUE(back.events_json.empty());  // a replay sends no events
  EXPECT_EQ(json::parse(back.state_json)["values"], values);
  EXPECT_EQ(session->player().state, "paused");
}

TEST_F(BenchSession, StepMovesToTheNextStepAndStopResets) {
  session->post(R"({"type": "scenario", "action": "load", "name": "engine-start"})");
  session->post(R"({"type": "scenario", "action": "step"})");
  TickOutput o = tick();
  EXPECT_EQ(session->player().t, 1.5);
  EXPECT_EQ(json::parse(o.state_json)["values"]["battery"], 1);
  ASSERT_FALSE(o.scenario_json.empty());
  EXPECT_EQ(json::parse(o.scenario_json.back())["caption"], "Battery master on");
  session->post(R"({"type": "scenario", "action": "stop"})");
  o = tick();
  EXPECT_EQ(session->player().state, "stopped");
  EXPECT_EQ(json::parse(o.state_json)["values"]["battery"], 0);
}

}  // namespace
