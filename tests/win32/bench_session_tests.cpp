// The bench's panel-thread session over the built modules: what a tick
// draws, what clicks and pins do to the aircraft and the gauges, the
// scenario player, and error replies to bad messages.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <algorithm>
#include <set>
#include <sstream>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

#include "live/serve_play.h"
#include "panel/panel.h"
#include "panel/panel_cfg.h"
#include "words/vocabulary.h"
#include "live/protocol.h"
#include "live/session.h"
#include "picture/gif.h"
#include "host_test_support.h"
#include "panel/render.h"
#include "live/scenario.h"
#include "tool_test_support.h"

namespace {

using host::live::Session;
using host::live::SessionOptions;
using host::live::TickOutput;
using nlohmann::json;

std::set<std::string> tile_names(const TickOutput& o) {
  std::set<std::string> names;
  for (const auto& t : o.tiles) names.insert(t.gauge);
  return names;
}

// A page's message as the server reads it: the command posted to the
// session, or the error reply the page gets at once (kept in `refused`; a
// test that passes none expects every message to be good).
void send(Session& session, const std::string& text, std::vector<std::string>* refused = nullptr) {
  const host::live::ParsedMessage m = host::live::parse_message(text);
  if (m.command)
    session.post(*m.command);
  else if (refused)
    refused->push_back(host::live::error_json(m.error, m.type));
  else
    ADD_FAILURE() << text << ": " << m.error;
}

class BenchSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // A GaugeSound present keeps each update cycle free of failed loads.
    testing_support::use_sound("full");
    SessionOptions o;
    o.dir = host_testing::modules_dir();
    session = std::make_unique<Session>(o);
  }
  void TearDown() override { session.reset(); }

  // What the page hears after a tick: the replies to messages refused as
  // they arrived, then the tick's own.
  TickOutput tick() {
    TickOutput o = session->tick();
    o.errors_json.insert(o.errors_json.begin(), refused.begin(), refused.end());
    refused.clear();
    return o;
  }
  void post(const std::string& text) { send(*session, text, &refused); }
  json state() { return json::parse(tick().state_json); }
  // Ticks until `seconds` of bench time have passed; returns the last tick's output.
  TickOutput run(double seconds) {
    TickOutput o;
    for (int i = 0; i < static_cast<int>(seconds * host::live::kTicksPerSecond); ++i) o = tick();
    return o;
  }

  std::unique_ptr<Session> session;
  std::vector<std::string> refused;
};

TEST_F(BenchSession, FirstTickDrawsEverythingThenOnlyWhatChanges) {
  const TickOutput first = tick();
  const host::Image before = session->panel_image();
  EXPECT_EQ(first.tiles.size(), 11u);  // the backdrop and ten gauges
  EXPECT_EQ(tile_names(first).count(""), 1u);
  for (const auto& t : first.tiles) EXPECT_GT(t.png.size(), 100u) << t.gauge;
  // A cold aircraft on the ground: nothing moves.
  EXPECT_TRUE(tick().tiles.empty());
  post(R"({"type": "set", "name": "airspeed", "value": 41})");
  const TickOutput moved = tick();
  EXPECT_EQ(tile_names(moved), std::set<std::string>{"PitotDial"});
  const json s = json::parse(moved.state_json);
  EXPECT_EQ(s["values"]["airspeed"], 41);
  EXPECT_EQ(s["pinned"], json::array({"airspeed"}));
  // The tile is the part of the dial the needle swept, inside its slot.
  const host::live::Tile& t = moved.tiles[0];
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
  // However many tiles the dial has sent, a page that joins gets the
  // backdrop and one whole tile for each gauge, the dial that moved last
  // (drawn last) at the end; laid in order they give the same panel.
  for (const int airspeed : {20, 55, 30, 70, 25, 62, 41, 48}) {
    post(R"({"type": "set", "name": "airspeed", "value": )" + std::to_string(airspeed) + "}");
    ASSERT_EQ(tick().tiles.size(), 1u);
  }
  const std::vector<host::live::Tile> all = session->full_frame();
  ASSERT_EQ(all.size(), 11u);
  EXPECT_EQ(all[0].gauge, "");
  std::set<std::string> gauges;
  for (size_t i = 1; i < all.size(); ++i) gauges.insert(all[i].gauge);
  EXPECT_EQ(gauges.size(), 10u);
  EXPECT_EQ(all.back().gauge, "PitotDial");
  EXPECT_EQ(std::tie(all.back().x, all.back().y, all.back().w, all.back().h), std::make_tuple(40, 48, 226, 226));
  host::Image joined = host::make_image(before.width, before.height, {});
  for (const auto& tile : all) {
    host::write_file_bytes(dir.file("tile.png"), tile.png);
    host::paste(joined, host::read_png(dir.file("tile.png")), tile.x, tile.y);
  }
  EXPECT_EQ(joined.rgb, session->panel_image().rgb);
  // The next page to join, with nothing changed, gets the same tiles.
  const std::vector<host::live::Tile> again = session->full_frame();
  ASSERT_EQ(again.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(again[i].png, all[i].png) << all[i].gauge;
}

// The simulator sends every gauge the pre-draw notice on every cycle before
// drawing it, whether or not its values changed; the bench does the same,
// though it draws only what changed.
TEST_F(BenchSession, EveryGaugeHearsThePreDrawNoticeOnEveryTick) {
  const auto before = session->notices(PANEL_SERVICE_PRE_DRAW);
  ASSERT_EQ(before.size(), 10u);
  for (const auto& [name, n] : before) EXPECT_EQ(n, 0u) << name;
  constexpr uint64_t kTicks = 5;
  for (uint64_t k = 0; k < kTicks; ++k) {
    const TickOutput o = tick();
    if (k > 0) EXPECT_TRUE(o.tiles.empty()) << "tick " << k << ": the aircraft stands still";
  }
  const auto drawn = session->notices(PANEL_SERVICE_PRE_DRAW);
  const auto updated = session->notices(PANEL_SERVICE_PRE_UPDATE);
  for (const auto& [name, n] : drawn) {
    EXPECT_EQ(n, kTicks) << name;
    EXPECT_EQ(updated.at(name), kTicks) << name;
  }
}

// The session belongs to the panel thread that made it: a tick from another
// thread is refused, while posting is for any thread.
TEST_F(BenchSession, ATickFromAnotherThreadIsRefused) {
  const bool was = host::threads::checks_on();
  host::threads::set_checks(true);
  std::string refused;
  std::thread([&] {
    send(*session, R"({"type": "set", "name": "airspeed", "value": 41})");
    try {
      session->tick();
    } catch (const host::threads::WrongThread& e) {
      refused = e.what();
    }
  }).join();
  EXPECT_NE(refused.find("Session::tick"), std::string::npos) << refused;
  EXPECT_EQ(session->notices(PANEL_SERVICE_PRE_UPDATE).at("PitotDial"), 0u) << "no module ran";
  EXPECT_EQ(json::parse(tick().state_json)["values"]["airspeed"], 41) << "what was posted waited for this thread";
  host::threads::set_checks(was);
}

TEST_F(BenchSession, ClickSendsTheEventAndTheAircraftAnswers) {
  tick();
  post(R"({"type": "click", "gauge": "MasterButton", "x": 75, "y": 75})");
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
  post(json{{"type", "click"}, {"x", px}, {"y", py}}.dump());
  const TickOutput lights = tick();
  ASSERT_EQ(lights.events_json.size(), 1u);
  EXPECT_EQ(json::parse(lights.events_json[0])["name"], "landing-lights-toggle");
  EXPECT_EQ(json::parse(lights.state_json)["values"]["landing-lights"], 1);
}

TEST_F(BenchSession, VerticalSpeedIsSetAndShownInFeetPerMinute) {
  post(R"({"type": "set", "name": "vertical-speed", "value": 500})");
  EXPECT_NEAR(state()["values"]["vertical-speed"].get<double>(), 500, 1e-9);
  post(R"({"type": "set", "name": "65", "value": "2.54 m/s"})");
  EXPECT_NEAR(state()["values"]["vertical-speed"].get<double>(), 500, 0.1);
  post(R"({"type": "release", "name": "vertical-speed"})");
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
     "65536 bytes"},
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
  post(GetParam().text);
  post(R"({"type": "set", "name": "rpm", "value": 1200})");
  const TickOutput o = tick();
  ASSERT_EQ(o.errors_json.size(), 1u);
  const json e = json::parse(o.errors_json[0]);
  EXPECT_EQ(e["type"], "error");
  if (*GetParam().request)
    EXPECT_EQ(e["request"], GetParam().request);
  else
    EXPECT_TRUE(e["request"].is_null()) << e;
  EXPECT_NE(e["message"].get<std::string>().find(GetParam().says), std::string::npos) << e["message"];
  // The good message after it took effect.
  EXPECT_EQ(json::parse(o.state_json)["values"]["rpm"], 1200);
}

INSTANTIATE_TEST_SUITE_P(Messages, BadMessages, ::testing::ValuesIn(kBadMessages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BenchSession, SpeedOutsideItsRangeIsRefused) {
  post(R"({"type": "scenario", "action": "load", "name": "engine-start"})");
  post(R"({"type": "scenario", "action": "speed", "value": 9})");
  post(R"({"type": "scenario", "action": "speed", "value": 0.25})");
  post(R"({"type": "scenario", "action": "speed", "value": 8})");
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
  post(R"({"type": "scenario", "action": "load", "name": "engine-start"})");
  post(R"({"type": "scenario", "action": "speed", "value": 4})");
  post(R"({"type": "scenario", "action": "play"})");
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
  post(R"({"type": "scenario", "action": "load", "name": "takeoff-climb"})");
  post(R"({"type": "scenario", "action": "speed", "value": 8})");
  post(R"({"type": "scenario", "action": "play"})");
  TickOutput played;
  while (session->player().t < 30) played = tick();
  const double at = session->player().t;
  const json values = json::parse(played.state_json)["values"];
  // Elsewhere, then back to the same time: the same aircraft.
  post(R"({"type": "scenario", "action": "seek", "t": 50})");
  post(R"({"type": "scenario", "action": "pause"})");
  tick();
  post(json{{"type", "scenario"}, {"action", "seek"}, {"t", at}}.dump());
  const TickOutput back = tick();
  EXPECT_TRUE(back.events_json.empty());  // a replay sends no events
  EXPECT_EQ(json::parse(back.state_json)["values"], values);
  EXPECT_EQ(session->player().state, "paused");
}

TEST_F(BenchSession, StepMovesToTheNextStepAndStopResets) {
  post(R"({"type": "scenario", "action": "load", "name": "engine-start"})");
  post(R"({"type": "scenario", "action": "step"})");
  TickOutput o = tick();
  EXPECT_EQ(session->player().t, 1.5);
  EXPECT_EQ(json::parse(o.state_json)["values"]["battery"], 1);
  ASSERT_FALSE(o.scenario_json.empty());
  EXPECT_EQ(json::parse(o.scenario_json.back())["caption"], "Battery master on");
  post(R"({"type": "scenario", "action": "stop"})");
  o = tick();
  EXPECT_EQ(session->player().state, "stopped");
  EXPECT_EQ(json::parse(o.state_json)["values"]["battery"], 0);
}

}  // namespace

namespace {

// Each shipped scenario, played to its end, leaves the aircraft as its title says.
struct EndState {
  const char* scenario;
  std::vector<std::tuple<const char*, double, double>> values;  // input, lowest, highest
};

const EndState kEndStates[] = {
    {"engine-start", {{"rpm", 850, 950}, {"battery", 1, 1}, {"nav-lights", 1, 1}, {"beacon-lights", 1, 1},
                      {"fuel-lever", 1, 1}, {"airspeed", 0, 0}}},
    {"takeoff-climb", {{"airspeed", 50, 78}, {"vertical-speed", 200, 1000}, {"rpm", 3000, 4700},
                       {"landing-lights", 0, 0}, {"strobe-lights", 1, 1}}},
    {"cruise-light-check", {{"airspeed", 50, 78}, {"vertical-speed", -300, 300}, {"landing-lights", 0, 0},
                            {"nav-lights", 1, 1}, {"strobe-lights", 0, 0}, {"beacon-lights", 1, 1}}},
    {"shutdown", {{"rpm", 0, 0}, {"battery", 0, 0}, {"fuel-lever", 0, 0}, {"nav-lights", 0, 0},
                  {"beacon-lights", 0, 0}}},
};

// The same scenarios on our panel, and on a user's panel with neither the
// light panel nor the start button and lamp, nor the lever: the gauges it
// lacks are clicked off the panel, so the aircraft ends as it does on ours.
class ShippedScenario : public BenchSession, public ::testing::WithParamInterface<std::tuple<EndState, bool>> {
 protected:
  void SetUp() override {
    BenchSession::SetUp();
    if (!std::get<1>(GetParam())) return;
    SessionOptions o;
    o.dir = host_testing::modules_dir();
    o.cfg = dir.write("panel.cfg",
                      "[Window Titles]\nWindow00=Small\n[Window00]\nsize_mm=400,200\n"
                      "gauge00=PitotDial!PitotDial, 0, 0, 200, 200\ngauge01=MasterButton!MasterButton, 220, 20\n");
    session = std::make_unique<Session>(o);
  }
  host_testing::TempDir dir;
};

TEST_P(ShippedScenario, EndsAsItsTitleSays) {
  if (!session) return;
  const EndState& end = std::get<0>(GetParam());
  const bool small = std::get<1>(GetParam());
  std::set<std::string> captions;
  post(json{{"type", "scenario"}, {"action", "load"}, {"name", end.scenario}}.dump());
  post(R"({"type": "scenario", "action": "speed", "value": 8})");
  post(R"({"type": "scenario", "action": "play"})");
  TickOutput o = tick();
  for (int i = 0; i < 2000 && session->player().state == "playing"; ++i) {
    o = tick();
    EXPECT_TRUE(o.errors_json.empty()) << o.errors_json[0];
    for (const std::string& m : o.scenario_json) captions.insert(json::parse(m)["caption"].get<std::string>());
  }
  EXPECT_EQ(session->player().t, session->player().duration);
  const json values = json::parse(o.state_json)["values"];
  for (const auto& [name, lo, hi] : end.values) {
    EXPECT_GE(values[name].get<double>(), lo) << name;
    EXPECT_LE(values[name].get<double>(), hi) << name;
  }
  // On the small panel the caption line says, once, what was clicked off it.
  const bool said = std::any_of(captions.begin(), captions.end(), [](const std::string& c) {
    return c.find("is not on this panel: clicked off-panel") != std::string::npos;
  });
  EXPECT_EQ(said, small) << end.scenario;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ShippedScenario,
                         ::testing::Combine(::testing::ValuesIn(kEndStates), ::testing::Bool()),
                         [](const auto& info) {
                           std::string name = std::get<0>(info.param).scenario;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name + (std::get<1>(info.param) ? "_on_a_small_panel" : "_on_ours");
                         });

}  // namespace

namespace {

// A user's panel.cfg: one window holding two of our gauges, one sized and
// one at its own size, and a gauge of someone else's.
constexpr const char* kWindowCfg =
    "[Window Titles]\r\n"
    "Window00=Bench\r\n"
    "\r\n"
    "[Window00]\r\n"
    "size_mm=600,400\r\n"
    "background_color=10,20,30\r\n"
    "gauge00=PitotDial!PitotDial, 10, 20, 200, 200\r\n"
    "gauge01=MasterButton!MasterButton, 300, 40\r\n"
    "gauge02=Foreign!Clock, 420, 250, 80, 60\r\n";

class CfgSession : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::use_sound("full");
    cfg = dir.write("panel.cfg", kWindowCfg);
  }
  std::unique_ptr<Session> open(const std::string& text = "", int window = -1) {
    SessionOptions o;
    o.dir = host_testing::modules_dir();
    o.cfg = text.empty() ? cfg : dir.write("other.cfg", text);
    o.window = window < 0 ? "" : std::to_string(window);
    return std::make_unique<Session>(o);
  }
  host_testing::TempDir dir;
  std::string cfg;
};

TEST_F(CfgSession, HelloAndTilesFollowTheWindow) {
  auto session = open();
  const json h = json::parse(session->hello_json());
  EXPECT_EQ(h["panel"]["width"], 600);
  EXPECT_EQ(h["panel"]["height"], 400);
  EXPECT_EQ(h["panel"]["background"], json::array({10, 20, 30}));
  ASSERT_EQ(h["gauges"].size(), 2u);
  const json& pitot = h["gauges"][0];
  EXPECT_EQ(pitot["name"], "PitotDial");
  EXPECT_EQ(std::vector<int>({pitot["x"], pitot["y"], pitot["w"], pitot["h"]}), std::vector<int>({10, 20, 200, 200}));
  const json& master = h["gauges"][1];
  EXPECT_EQ(master["name"], "MasterButton");
  EXPECT_EQ(master["x"], 300);
  EXPECT_EQ(master["y"], 40);
  // No size on its line: the gauge's own.
  EXPECT_EQ(json::array({master["w"], master["h"]}), master["own"]);
  EXPECT_EQ(master["areas"][0]["event"]["name"], "master");
  EXPECT_EQ(h["placeholders"], json::parse(R"([{"label": "Foreign!Clock", "x": 420, "y": 250, "w": 80, "h": 60, "line": "gauge02"}])"));
  // The terminal hears of the placeholder and of the size taken from the gauge.
  const auto& notes = session->notes();
  EXPECT_TRUE(std::any_of(notes.begin(), notes.end(),
                          [](const std::string& n) { return n.find("Foreign!Clock") != std::string::npos; }));
  EXPECT_TRUE(std::any_of(notes.begin(), notes.end(),
                          [](const std::string& n) { return n.find("MasterButton") != std::string::npos; }));

  const TickOutput first = session->tick();
  ASSERT_EQ(first.tiles.size(), 3u);  // the backdrop and the two gauges
  for (const auto& t : first.tiles) {
    if (t.gauge.empty()) {
      EXPECT_EQ(std::vector<int>({t.x, t.y, t.w, t.h}), std::vector<int>({0, 0, 600, 400}));
    } else {
      const json& g = t.gauge == "PitotDial" ? pitot : master;
      EXPECT_EQ(std::vector<int>({t.x, t.y, t.w, t.h}), std::vector<int>({g["x"], g["y"], g["w"], g["h"]})) << t.gauge;
    }
  }
  const host::Image& image = session->panel_image();
  EXPECT_EQ(image.width, 600);
  EXPECT_EQ(image.height, 400);
  // The placeholder box is in the panel's picture, the window's colour around it.
  const uint8_t* corner = image.at(599, 0);
  EXPECT_EQ(std::vector<int>({corner[0], corner[1], corner[2]}), std::vector<int>({10, 20, 30}));
  const uint8_t* box = image.at(420, 250);
  EXPECT_NE(std::vector<int>({box[0], box[1], box[2]}), std::vector<int>({10, 20, 30}));
}

TEST_F(CfgSession, ClicksReachTheGaugeWhereTheWindowPutsIt) {
  auto session = open();
  session->tick();
  const json master = json::parse(session->hello_json())["gauges"][1];
  const json box = master["areas"][0]["box"];
  const int ox = box[0].get<int>() + box[2].get<int>() / 2, oy = box[1].get<int>() + box[3].get<int>() / 2;
  send(*session, json{{"type", "click"}, {"gauge", "MasterButton"}, {"x", ox}, {"y", oy}}.dump());
  TickOutput o = session->tick();
  ASSERT_EQ(o.events_json.size(), 1u);
  EXPECT_EQ(json::parse(o.events_json[0])["name"], "master");
  EXPECT_EQ(json::parse(o.events_json[0])["gauge"], "MasterButton");
  EXPECT_EQ(json::parse(o.state_json)["values"]["battery"], 1);
  // The same button by its place on this panel, not where our layout has it.
  send(*session, json{{"type", "click"}, {"x", master["x"].get<int>() + ox}, {"y", master["y"].get<int>() + oy}}.dump());
  o = session->tick();
  ASSERT_EQ(o.events_json.size(), 1u) << (o.errors_json.empty() ? "" : o.errors_json[0]);
  EXPECT_EQ(json::parse(o.state_json)["values"]["battery"], 0);
  // A gauge the window does not hold, and the placeholder's place.
  send(*session, R"({"type": "click", "gauge": "LampBank", "x": 10, "y": 10})");
  send(*session, R"({"type": "click", "x": 430, "y": 260})");
  o = session->tick();
  ASSERT_EQ(o.errors_json.size(), 2u);
  EXPECT_NE(o.errors_json[0].find("unknown gauge \\\"LampBank\\\""), std::string::npos) << o.errors_json[0];
  EXPECT_NE(o.errors_json[1].find("Foreign!Clock, a placeholder"), std::string::npos) << o.errors_json[1];
  // A scenario that clicks a gauge the window lacks plays all the same: the
  // gauge is loaded off the panel. One that is none of ours is refused.
  session->load_scenario(host::find_scenario("engine-start", ""));
  try {
    host::Scenario foreign = host::find_scenario("engine-start", "");
    foreign.steps[0].kind = host::ScenarioStep::Kind::kClick;
    foreign.steps[0].gauge = "Clock";
    foreign.steps[0].area = 0;
    session->load_scenario(foreign);
    ADD_FAILURE() << "loaded";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Clock is not on this panel, and it is none of our gauges"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(CfgSession, AGaugePlacedTwiceIsDrawnInBothPlaces) {
  auto session = open(
      "[Window Titles]\nWindow00=Twice\n[Window00]\nsize_mm=500,300\n"
      "gauge00=PitotDial!PitotDial, 0, 0, 200, 200\ngauge01=PitotDial!PitotDial, 250, 50, 100, 100\n");
  const json h = json::parse(session->hello_json());
  ASSERT_EQ(h["gauges"].size(), 2u);
  EXPECT_EQ(h["gauges"][0]["areas"], h["gauges"][1]["areas"]);
  EXPECT_EQ(session->tick().tiles.size(), 3u);
  send(*session, R"({"type": "set", "name": "airspeed", "value": 41})");
  const TickOutput moved = session->tick();
  ASSERT_EQ(moved.tiles.size(), 2u);  // the needle moves in both places
  const auto& small = moved.tiles[0].x >= 250 ? moved.tiles[0] : moved.tiles[1];
  const auto& large = moved.tiles[0].x >= 250 ? moved.tiles[1] : moved.tiles[0];
  EXPECT_LE(large.x + large.w, 200);
  EXPECT_GE(small.x, 250);
  EXPECT_LE(small.x + small.w, 350);
  EXPECT_GE(small.y, 50);
  // One module, one update cycle and one pre-draw notice a tick, however often it is placed.
  EXPECT_EQ(session->notices(PANEL_SERVICE_PRE_DRAW).at("PitotDial"), 2u);
  EXPECT_EQ(session->notices(PANEL_SERVICE_PRE_UPDATE).at("PitotDial"), 2u);
}

TEST_F(CfgSession, AWindowTheFileLacksIsAnErrorListingItsWindows) {
  try {
    open("", 5);
    FAIL() << "opened";
  } catch (const std::runtime_error& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("--window 5: " + cfg + " has Window00 \"Bench\""), std::string::npos) << m;
  }
  SessionOptions no_file;
  no_file.dir = host_testing::modules_dir();
  no_file.cfg = dir.file("missing.cfg");
  try {
    Session s(no_file);
    FAIL() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(no_file.cfg), std::string::npos) << e.what();
  }
}

TEST_F(CfgSession, PlayWritesTheWindowAsTheAnimation) {
  const std::string flight = dir.write("flight.json", R"({"title": "Battery on", "duration": 1, "steps": [
      {"t": 0.5, "click": {"gauge": "MasterButton", "area": 0}}]})");
  host::live::PlayOptions o;
  o.scenario = flight;
  o.dir = host_testing::modules_dir();
  o.cfg = cfg;
  o.output = dir.file("bench.gif");
  o.fps = 4;
  std::ostringstream out, err;
  ASSERT_EQ(host::live::play(o, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("wrote " + o.output), std::string::npos) << out.str();
  EXPECT_NE(err.str().find("note: "), std::string::npos) << err.str();
  const std::vector<host::Image> frames = host::read_gif_frames(o.output, {0});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].width, 600);
  EXPECT_EQ(frames[0].height, 400);

  // Through the launcher, a path in its messages reads as the user typed it.
  SetEnvironmentVariableA("PANELHOST_UNIX_PATHS", "1");
  const tool_testing::Outcome r = tool_testing::run(
      {"play", flight, host_testing::modules_dir(), "--cfg", "Z:/home/pat/panel.cfg", "-o", o.output});
  SetEnvironmentVariableA("PANELHOST_UNIX_PATHS", nullptr);
  EXPECT_EQ(r.code, 2);
  EXPECT_HAS(r.err, "/home/pat/panel.cfg");
  EXPECT_FALSE(tool_testing::has(r.err, "Z:")) << r.err;
}

// One module placed four times at four sizes: each placement is drawn by the
// tile pool on its own thread with its own cache, and the panel the session
// builds equals the panel drawn in one piece, tick after tick.
const char kFourPitots[] =
    "[Window Titles]\r\nWindow00=Main\r\n\r\n[Window00]\r\nsize_mm=640,400\r\nbackground_color=40,40,48\r\n"
    "gauge00=PitotDial!PitotDial, 0, 0, 150, 150\r\n"
    "gauge01=PitotDial!PitotDial, 160, 0, 301, 301\r\n"
    "gauge02=PitotDial!PitotDial, 470, 10, 97, 97\r\n"
    "gauge03=PitotDial!PitotDial, 10, 310, 80\r\n";

// The same with placements that overlap: each drawn with those it meets,
// in drawing order, so the window shows what the whole panel shows.
const char kOverlapping[] =
    "[Window Titles]\r\nWindow00=Main\r\n\r\n[Window00]\r\nsize_mm=400,300\r\nbackground_color=40,40,48\r\n"
    "gauge00=PitotDial!PitotDial, 0, 0, 200, 200\r\n"
    "gauge01=MasterLamp!MasterLamp, 150, 150, 80, 80\r\n"
    "gauge02=PitotDial!PitotDial, 180, 40, 121, 121\r\n";

// Copies at one size, which keep one cache between them, and at the gauge's
// own size (151 pixels), where each keeps its own.
const char kCopies[] =
    "[Window Titles]\r\nWindow00=Main\r\n\r\n[Window00]\r\nsize_mm=480,320\r\nbackground_color=40,40,48\r\n"
    "gauge00=PitotDial!PitotDial, 0, 0, 150, 150\r\n"
    "gauge01=PitotDial!PitotDial, 160, 0, 150, 150\r\n"
    "gauge02=PitotDial!PitotDial, 320, 0, 150, 150\r\n"
    "gauge03=PitotDial!PitotDial, 0, 160, 151, 151\r\n"
    "gauge04=PitotDial!PitotDial, 160, 160, 151, 151\r\n";

TEST_F(CfgSession, APlacedTwiceGaugeDrawnOnFourThreadsEqualsTheWholePanel) {
  for (const char* layout : {kFourPitots, kOverlapping, kCopies}) {
    SessionOptions o;
    o.dir = host_testing::modules_dir();
    o.cfg = dir.write("layout.cfg", layout);
    o.draw_threads = 4;
    Session session(o);
    const host::PanelCfg cfg = host::read_panel_cfg(o.cfg);
    host::Panel whole(o.dir, cfg.window(0)->layout);
    int k = 0;
    for (double airspeed : {0.0, 13.5, 41.0, 41.25, 66.0, 80.0}) {
      const double battery = k++ % 2;
      session.post(host::live::SetInput{host::find_bench_input("airspeed"), airspeed});
      session.post(host::live::SetInput{host::find_bench_input("battery"), battery});
      session.tick();
      const host::Image expected = whole.draw({{host::tokens::kAirspeed, airspeed}, {host::tokens::kBattery, battery}});
      const host::Image& drawn = session.panel_image();
      ASSERT_EQ(drawn.width, expected.width);
      ASSERT_EQ(drawn.height, expected.height);
      EXPECT_TRUE(drawn.rgb == expected.rgb) << "airspeed " << airspeed;
    }
    // Last, the lamp alone changes: drawn over the dials' older pictures.
    session.post(host::live::SetInput{host::find_bench_input("battery"), static_cast<double>(k % 2)});
    session.tick();
    // A page that joins now is given the backdrop and one tile for each
    // placement that, laid in order, make the same window.
    const std::vector<host::live::Tile> tiles = session.full_frame();
    EXPECT_EQ(tiles.size(), 1 + cfg.window(0)->layout.gauges.size()) << layout;
    host::Image joined = host::make_image(session.panel_image().width, session.panel_image().height, {});
    for (const auto& tile : tiles) {
      host::write_file_bytes(dir.file("tile.png"), tile.png);
      host::paste(joined, host::read_png(dir.file("tile.png")), tile.x, tile.y);
    }
    EXPECT_TRUE(joined.rgb == session.panel_image().rgb) << layout;
  }
}

// Two copies of the airspeed dial at one size, while a flight plays: a
// slider's move is drawn and handed over first, before the gauges the
// flight moves; the copies share one encoding; and the two parts, laid in
// order, make the panel.
TEST_F(CfgSession, ASlidersGaugeGoesFirstAndCopiesShareTheirEncoding) {
  SessionOptions o;
  o.dir = host_testing::modules_dir();
  o.cfg = dir.write("copies.cfg",
                    "[Window Titles]\r\nWindow00=Main\r\n\r\n[Window00]\r\nsize_mm=700,200\r\n"
                    "background_color=40,40,48\r\ngauge00=PitotDial!PitotDial, 0, 0, 150, 150\r\n"
                    "gauge01=PitotDial!PitotDial, 200, 0, 150, 150\r\ngauge02=RevDial!RevDial, 400, 0, 150, 150\r\n");
  Session session(o);
  session.post(host::live::LoadScenario{"engine-start"});
  session.post(host::live::PlayerAction{host::live::PlayerAction::Kind::kPlay});
  for (int i = 0; i < 12 * host::live::kTicksPerSecond; ++i) session.tick();  // the engine spooling up
  host::Image panel = session.panel_image();
  int handed = 0;
  for (double airspeed : {30.0, 55.0, 35.0, 60.0}) {
    session.post(host::live::SetInput{host::find_bench_input("airspeed"), airspeed});
    std::vector<TickOutput> parts;
    parts.push_back({});
    TickOutput rest = session.tick([&](TickOutput&& part) { parts[0] = std::move(part); });
    if (parts[0].tiles.empty()) continue;  // the flight moved nothing else this tick
    ++handed;
    ASSERT_EQ(tile_names(parts[0]), std::set<std::string>{"PitotDial"});
    ASSERT_EQ(parts[0].tiles.size(), 2u);
    EXPECT_EQ(parts[0].tiles[0].png, parts[0].tiles[1].png);
    EXPECT_EQ(json::parse(parts[0].state_json)["values"]["airspeed"], airspeed);
    EXPECT_TRUE(rest.state_json.empty());
    EXPECT_EQ(tile_names(rest), std::set<std::string>{"RevDial"});
    parts.push_back(std::move(rest));
    for (const TickOutput& part : parts)
      for (const auto& tile : part.tiles) {
        host::write_file_bytes(dir.file("tile.png"), tile.png);
        host::paste(panel, host::read_png(dir.file("tile.png")), tile.x, tile.y);
      }
    EXPECT_TRUE(panel.rgb == session.panel_image().rgb) << "airspeed " << airspeed;
  }
  EXPECT_GT(handed, 0) << "the flight never moved the engine's dial beside the slider's";
}

// A click's gauge goes first too: the handler says which tokens the event
// moves, here the landing light's, while the flight moves the engine's dial.
TEST_F(CfgSession, AClickedGaugeGoesFirst) {
  SessionOptions o;
  o.dir = host_testing::modules_dir();
  o.cfg = dir.write("click.cfg",
                    "[Window Titles]\r\nWindow00=Main\r\n\r\n[Window00]\r\nsize_mm=500,200\r\n"
                    "gauge00=LampBank!LampBank, 0, 0, 200, 200\r\ngauge01=RevDial!RevDial, 250, 0, 150, 150\r\n");
  Session session(o);
  const json lamps = json::parse(session.hello_json())["gauges"][0];
  ASSERT_EQ(lamps["name"], "LampBank");
  const json& box = lamps["areas"][0]["box"];
  ASSERT_EQ(lamps["areas"][0]["event"]["name"], "landing-lights-toggle");
  const int x = box[0].get<int>() + box[2].get<int>() / 2, y = box[1].get<int>() + box[3].get<int>() / 2;
  session.post(host::live::LoadScenario{"engine-start"});
  session.post(host::live::PlayerAction{host::live::PlayerAction::Kind::kPlay});
  for (int i = 0; i < 12 * host::live::kTicksPerSecond; ++i) session.tick();  // the engine spooling up
  int handed = 0;
  for (int k = 0; k < 4; ++k) {
    session.post(host::live::ClickGauge{"LampBank", x, y});
    TickOutput early;
    const TickOutput rest = session.tick([&](TickOutput&& part) { early = std::move(part); });
    if (early.tiles.empty()) continue;  // the flight moved nothing else this tick
    ++handed;
    EXPECT_EQ(tile_names(early), std::set<std::string>{"LampBank"});
    EXPECT_EQ(tile_names(rest), std::set<std::string>{"RevDial"});
    ASSERT_EQ(rest.events_json.size(), 1u);
    EXPECT_NE(rest.events_json[0].find("landing-lights-toggle"), std::string::npos);
  }
  EXPECT_GT(handed, 0) << "the flight never moved the engine's dial beside the clicked gauge";
}

// The same layout played to a GIF, again and again: any fault of the tile
// pool shows as a crash of this suite.
TEST_F(CfgSession, PlayingAPlacedTwiceGaugeNeverCrashes) {
  host::live::PlayOptions o;
  o.dir = host_testing::modules_dir();
  o.cfg = dir.write("four.cfg", kFourPitots);
  o.scenario = dir.write("short.json",
                         R"({"title": "Short", "duration": 3, "steps": [{"t": 0, "set": {"name": "airspeed", "value": 10}},)"
                         R"( {"t": 1, "set": {"name": "airspeed", "value": 70}}, {"t": 2, "release": "airspeed"}]})");
  o.output = dir.file("four.gif");
  for (int run = 0; run < 4; ++run) {
    std::ostringstream out, err;
    ASSERT_EQ(host::live::play(o, out, err), 0) << err.str();
  }
}

}  // namespace

