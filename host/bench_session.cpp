/*
 * Runs a simulated aircraft and the panel's gauges one tick at a time, for clients that talk in
 * JSON. post() queues messages; tick() handles them, moves the aircraft on, feeds its tokens to
 * the modules, redraws the gauges whose values changed and returns tiles, state and replies. A
 * loaded scenario can take over the aircraft's clock, and its timed steps use the same click, set
 * and release paths as client messages. Two mutexes cover the message queue and the encoded tiles;
 * the other changing state is unguarded and belongs to the thread that calls tick().
 */
#include "bench_session.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "aircraft.h"
#include "names.h"
#include "panel.h"
#include "render.h"
#include "scenario.h"
#include "vocabulary.h"

namespace host::bench {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr size_t kMaxMessageBytes = 64 * 1024;
constexpr double kMinSpeed = 0.5, kMaxSpeed = 8.0;
// Rounding of times in messages: to the millisecond.
double ms_round(double t) { return std::round(t * 1000.0) / 1000.0; }

double elapsed_ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// A message's own fault, answered with an error reply.
struct BadRequest {
  std::string message;
};

// `request` is the type of the message at fault, or empty when the message failed before its type
// was read.
std::string error_json(const std::string& message, const std::string& request) {
  return json{{"type", "error"}, {"message", message}, {"request", request}}.dump();
}

// Compares bits, not numbers: a NaN equals the same NaN, so a gauge showing one is not redrawn
// every tick, while 0.0 and -0.0 count as different. The empty() test keeps memcmp away from the
// null pointer an empty vector may give.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The result is w x h even where the rectangle leaves the source; pixels with no source keep the
// fill of make_image. A pixel is three bytes.
Image crop(const Image& from, int x, int y, int w, int h) {
  Image out = make_image(w, h, {});
  for (int j = 0; j < h; ++j) {
    if (y + j < 0 || y + j >= from.height) continue;
    for (int i = 0; i < w; ++i) {
      if (x + i < 0 || x + i >= from.width) continue;
      std::memcpy(out.at(i, j), from.at(x + i, y + j), 3);
    }
  }
  return out;
}

void paste(Image& into, const Image& tile, int x, int y) {
  for (int j = 0; j < tile.height; ++j) {
    if (y + j < 0 || y + j >= into.height) continue;
    for (int i = 0; i < tile.width; ++i) {
      if (x + i < 0 || x + i >= into.width) continue;
      std::memcpy(into.at(x + i, y + j), tile.at(i, j), 3);
    }
  }
}

}  // namespace

struct Session::Impl {
  // One gauge of the panel and what the bench keeps of it.
  struct Gauge {
    std::string name;
    PanelSlot slot;
    // Module and renderer are borrowed from `panel` and are valid only until it is reset.
    Module* module = nullptr;
    const GaugeRenderer* renderer = nullptr;
    std::vector<size_t> areas;  // mouse records that are click areas, in table order
    std::vector<double> shown;  // the values last drawn
    bool drawn = false;
    Tile tile;  // the last tile (its PNG empty when tiles are not encoded)
  };

  SessionOptions options;
  std::unique_ptr<Panel> panel;
  std::vector<Gauge> gauges;
  Image image;  // the whole panel as last drawn
  // Built once by the constructor and not changed afterwards, so hello_json() needs no lock.
  std::string hello;
  std::vector<Scenario> scenarios;
  Aircraft aircraft;

  std::mutex queue_mutex;
  std::deque<std::string> queue;
  mutable std::mutex frame_mutex;  // guards the tiles' PNGs and the backdrop tile for full_frame()
  Tile backdrop_tile;

  uint64_t ticks = 0;
  Clock::time_point start = Clock::now();

  // The player.
  std::optional<Scenario> scenario;
  // One of "stopped", "paused" and "playing". The aircraft runs live in "stopped", stands still in
  // "paused" and follows the scenario in "playing".
  std::string state = "stopped";
  double clock = 0;   // scenario time
  // Index of the first scenario step not yet applied; it goes back to 0 only when the aircraft is
  // reset.
  size_t next_step = 0;
  double speed = 1;
  std::string caption;
  bool announce = false;  // a "scenario" message is due this tick
  bool replaying = false;  // seeking: events are not reported
  // Points at the output of the running tick() and is null between ticks, so message handlers and
  // unmuted clicks may run only inside tick().
  TickOutput* out = nullptr;

  explicit Impl(const SessionOptions& o) : options(o) {
    if (!o.cfg.empty())
      throw std::runtime_error(o.cfg + ": laying the bench out by a panel configuration is not supported yet");
    if (!o.sound_dir.empty()) {
      // The modules bind GaugeSound by name: the user's directory is searched first.
      if (GetFileAttributesA(join_path(o.sound_dir, "GaugeSound.dll").c_str()) == INVALID_FILE_ATTRIBUTES)
        throw std::runtime_error(o.sound_dir + ": holds no GaugeSound.dll");
      // Must come before the Panel is built, because the search path has to be in place when the
      // modules are loaded. It holds for the whole process.
      SetDllDirectoryA(o.sound_dir.c_str());
    }
    panel = std::make_unique<Panel>(o.dir);
    scenarios = available_scenarios(o.scenario_dir);
    const PanelLayout& layout = panel_layout();
    image = panel->backdrop_image();
    // Slot, module and renderer are matched by index alone, so all three must keep the same order.
    for (size_t i = 0; i < layout.slots.size(); ++i) {
      Gauge g;
      g.slot = layout.slots[i];
      g.name = g.slot.module;
      g.module = panel->modules()[i].get();
      g.renderer = &panel->renderer(i);
      const auto& mouse = g.module->gauge().mouse;
      // Clients and scenarios number click areas from 0, while a module wants the record's index
      // in its mouse table. A table of a parent, a tooltip and four click areas gives {2, 3, 4,
      // 5}, so area 0 is record 2.
      for (size_t r = 0; r < mouse.size(); ++r)
        if (mouse[r].kind == MOUSE_RECT_CHILD) g.areas.push_back(r);
      gauges.push_back(std::move(g));
    }
    // Comes last because it reads the gauges and scenarios gathered above.
    hello = make_hello();
  }

  ~Impl() {
    // All modules get this notice while they are still loaded; after the reset below the gauges'
    // pointers are dead.
    for (Gauge& g : gauges) g.module->service(PANEL_SERVICE_PRE_KILL);
    panel.reset();  // each module's deinit, then unloaded
  }

  std::string make_hello() {
    const PanelLayout& layout = panel_layout();
    json gs = json::array();
    for (Gauge& g : gauges) {
      json areas = json::array();
      for (size_t record : g.areas) {
        const MouseRectInfo& r = g.module->gauge().mouse[record];
        json area{{"box", {r.box.x, r.box.y, r.box.width, r.box.height}},
                  {"cursor", cursor_name(r.cursor)},
                  {"cursor_id", r.cursor}};
        // What the area sends, found by pressing it once (the events go nowhere).
        const Module::ClickResult c = g.module->press(record, r.box.x + r.box.width / 2, r.box.y + r.box.height / 2);
        // Lists only the first event of an area that sends several; an area that sends none gets
        // no "event" key. An event without a known role has an empty name.
        if (!c.events.empty()) {
          const EventRole* role = event_role(c.events.front().event_id);
          area["event"] = {{"id", c.events.front().event_id}, {"name", role ? role->name : ""}};
        }
        areas.push_back(area);
      }
      json gauge{{"name", g.name},   {"x", g.slot.x}, {"y", g.slot.y}, {"w", g.slot.w}, {"h", g.slot.h},
                 {"own", {g.renderer->width(), g.renderer->height()}}, {"areas", areas}};
      const std::optional<std::string> tip = g.module->tooltip();
      gauge["tooltip"] = tip ? *tip : "";
      gs.push_back(gauge);
    }
    json inputs = json::array();
    for (const BenchInput& in : bench_inputs()) {
      json i{{"name", in.name}, {"unit", in.unit}, {"min", in.min}, {"max", in.max}};
      if (in.token) i["token"] = *in.token;
      i["kind"] = in.token ? "token" : "input";
      inputs.push_back(i);
    }
    json list = json::array();
    for (const Scenario& s : scenarios)
      list.push_back({{"name", s.name}, {"title", s.title}, {"duration", s.duration}});
    return json{{"type", "hello"},
                {"version", 1},
                {"rate", kTicksPerSecond},
                {"panel",
                 {{"width", layout.width},
                  {"height", layout.height},
                  {"background", {layout.colour.r, layout.colour.g, layout.colour.b}}}},
                {"gauges", gs},
                {"placeholders", json::array()},
                {"inputs", inputs},
                {"scenarios", list}}
        .dump();
  }

  // Counts ticks rather than reading a clock, so times in messages are the same whether or not the
  // session runs in real time. At 20 ticks a second, tick 30 would be at 1.5 s.
  double now() const { return static_cast<double>(ticks) / kTicksPerSecond; }

  Gauge* find_gauge(const std::string& name) {
    for (Gauge& g : gauges)
      if (g.name == name) return &g;
    return nullptr;
  }

  // --- What the aircraft hears ---

  void click(Gauge& g, const Module::ClickResult& c) {
    // The aircraft hears the events during a replay too, since its state is being rebuilt from
    // them; only the reports to the client are left out.
    for (const KeyEvent& e : c.events) {
      aircraft.event(e.event_id);
      if (replaying) continue;
      const EventRole* role = event_role(e.event_id);
      out->events_json.push_back(json{{"type", "event"},
                                      {"id", e.event_id},
                                      {"name", role ? role->name : ""},
                                      {"gauge", g.name},
                                      {"t", ms_round(now())}}
                                     .dump());
    }
  }

  void set(const BenchInput& in, double listed) {
    // An input with a token overrides that token and is converted from the listed unit first; one
    // without goes to the model as listed.
    if (in.token)
      aircraft.pin(*in.token, to_token_unit(in, listed));
    else
      aircraft.set_input(in.name, listed);
  }

  void release(const BenchInput& in) {
    if (in.token) {
      aircraft.release(*in.token);
    } else {
      // An input without a token must have a model input of the same name, because its starting
      // value is read from there.
      const ModelInput* m = model_input(in.name);
      // A model input goes back to where it starts; the tank keeps what it holds.
      if (in.name != "fuel-start") aircraft.set_input(in.name, m->initial);
    }
  }

  // --- The player ---

  void apply(const ScenarioStep& s) {
    switch (s.kind) {
      case ScenarioStep::Kind::kClick: {
        // The gauge and input names of a step must exist by now, as the lookups are dereferenced
        // directly.
        Gauge& g = *find_gauge(s.gauge);
        if (s.area) {
          if (*s.area >= g.areas.size()) break;  // checked when loaded
          // Presses the middle of the area. For a box at (70, 8) of 98 x 137 that is (70 + 49, 8 +
          // 68) = (119, 76).
          const MouseRectInfo& r = g.module->gauge().mouse[g.areas[*s.area]];
          click(g, g.module->press(g.areas[*s.area], r.box.x + r.box.width / 2, r.box.y + r.box.height / 2));
        } else {
          click(g, g.module->click(s.x, s.y));
        }
        break;
      }
      case ScenarioStep::Kind::kSet:
        set(*find_bench_input(s.input), s.value);
        break;
      case ScenarioStep::Kind::kRelease:
        release(*find_bench_input(s.input));
        break;
      case ScenarioStep::Kind::kCaption:
        break;
    }
    // Any kind of step may carry a caption, which is why this stands after the switch and the
    // caption kind does nothing in it. An empty caption leaves the previous one standing.
    if (!s.caption.empty()) {
      caption = s.caption;
      announce = true;
    }
  }

  // Runs the aircraft up to scenario time t, applying each step as its time comes.
  void advance_to(double t) {
    // Absorbs rounding in the summed aircraft time. If the sum reaches 2.9999999996 for a step at
    // 3.0, the step still applies now instead of one aircraft step later.
    constexpr double kEps = 1e-9;
    t = std::min(t, scenario->duration);
    for (;;) {
      // Needs the steps sorted by time, since the scan stops at the first one not yet due.
      // Applying before the test below means that steps due at the very end of the run are not
      // left over.
      while (next_step < scenario->steps.size() && scenario->steps[next_step].t <= aircraft.time() + kEps)
        apply(scenario->steps[next_step++]);
      if (aircraft.time() + Aircraft::kStep > t + kEps) break;
      aircraft.step();
    }
    // Keeps the requested time, not the aircraft's, so a remainder shorter than one aircraft step
    // is not lost between ticks. With a step of 0.05 s and 0.02 s a tick, the clock reads 0.02,
    // 0.04, 0.06 and the aircraft moves only on the third.
    clock = t;
  }

  void restart() {
    aircraft.reset();
    next_step = 0;
    clock = 0;
    caption.clear();
    // Applies the steps dated 0, so a scenario must be loaded before this is called.
    advance_to(0);
  }

  void seek(double t) {
    // The aircraft cannot run backwards, so a seek in either direction replays the scenario from 0
    // with event reports muted.
    replaying = true;
    restart();
    advance_to(t);
    replaying = false;
    clock = t;
    announce = true;
  }

  void scenario_message(const json& m) {
    const std::string action = m.value("action", "");
    if (!m.contains("action") || !m["action"].is_string()) throw BadRequest{"scenario: \"action\" missing"};
    if (action == "load") {
      if (!m.contains("name") || !m["name"].is_string()) throw BadRequest{"scenario load: \"name\" missing"};
      const std::string name = m["name"].get<std::string>();
      const auto it = std::find_if(scenarios.begin(), scenarios.end(), [&](const Scenario& s) { return s.name == name; });
      if (it == scenarios.end()) throw BadRequest{"unknown scenario \"" + name + "\""};
      // Checks area numbers against the loaded modules before anything is changed, so a refused
      // load leaves the current scenario and its position as they were.
      for (size_t i = 0; i < it->steps.size(); ++i) {
        const ScenarioStep& s = it->steps[i];
        if (s.kind == ScenarioStep::Kind::kClick && s.area && *s.area >= find_gauge(s.gauge)->areas.size())
          throw BadRequest{name + ": steps[" + std::to_string(i) + "].click.area: " + s.gauge + " has " +
                           std::to_string(find_gauge(s.gauge)->areas.size()) + " click areas"};
      }
      scenario = *it;
      // A fresh scenario waits at time 0 with its first steps applied. The speed chosen earlier
      // stays in force.
      state = "paused";
      replaying = true;
      restart();
      replaying = false;
      announce = true;
      return;
    }
    // Tested before the check for a loaded scenario, so a misspelt action is reported as such even
    // when none is loaded.
    static const char* const kActions[] = {"play", "pause", "stop", "step", "seek", "speed"};
    if (std::none_of(std::begin(kActions), std::end(kActions), [&](const char* a) { return action == a; }))
      throw BadRequest{"scenario: unknown action \"" + action + "\""};
    if (!scenario) throw BadRequest{"scenario " + action + ": no scenario loaded"};
    if (action == "play") {
      // Playing on from a pause keeps the position; from a stop, or from the end, it begins again,
      // and the steps at 0 report their events.
      if (state == "stopped" || clock >= scenario->duration) restart();
      state = "playing";
    } else if (action == "pause") {
      if (state == "playing") state = "paused";
    } else if (action == "stop") {
      // The scenario stays loaded, but from this tick on the aircraft runs live from its reset
      // state.
      aircraft.reset();
      next_step = 0;
      clock = 0;
      caption.clear();
      state = "stopped";
    } else if (action == "step") {
      if (state == "stopped") restart();
      state = "paused";
      // Goes to the next step's time, or to the end when no steps remain. Steps sharing that time
      // are applied together, and the max() below keeps the clock from moving back.
      const double target = next_step < scenario->steps.size() ? scenario->steps[next_step].t : scenario->duration;
      advance_to(std::max(target, clock));
    } else if (action == "seek") {
      if (!m.contains("t") || !m["t"].is_number()) throw BadRequest{"scenario seek: \"t\" must be a number"};
      const double t = m["t"].get<double>();
      // The isfinite test is needed because a NaN would pass both comparisons.
      if (!std::isfinite(t) || t < 0 || t > scenario->duration)
        throw BadRequest{"scenario seek: t must lie between 0 and " + json(scenario->duration).dump()};
      // Left "stopped", the aircraft would run on live from the sought position; a playing
      // scenario goes on playing from there.
      if (state == "stopped") state = "paused";
      seek(t);
    } else if (action == "speed") {
      if (!m.contains("value") || !m["value"].is_number()) throw BadRequest{"scenario speed: \"value\" must be a number"};
      const double v = m["value"].get<double>();
      if (!std::isfinite(v) || v < kMinSpeed || v > kMaxSpeed)
        throw BadRequest{"scenario speed: " + json(v).dump() + " is outside 0.5 to 8"};
      speed = v;
    } else {
      throw BadRequest{"scenario: unknown action \"" + action + "\""};
    }
    announce = true;
  }

  // --- Client messages ---

  const BenchInput& input_named(const json& m) {
    if (!m.contains("name") || !m["name"].is_string()) throw BadRequest{"\"name\" missing"};
    const std::string name = m["name"].get<std::string>();
    const BenchInput* in = find_bench_input(name);
    if (in == nullptr) throw BadRequest{"unknown input \"" + name + "\""};
    return *in;
  }

  void handle(const std::string& text) {
    std::string request;
    try {
      // Checked before parsing, so an oversized text costs no parse. Exactly 65536 bytes still
      // pass.
      if (text.size() > kMaxMessageBytes)
        throw BadRequest{"message of " + std::to_string(text.size()) + " bytes: the most is 64 KiB"};
      json m;
      try {
        m = json::parse(text);
      } catch (const json::parse_error&) {
        throw BadRequest{"malformed JSON"};
      }
      if (!m.is_object() || !m.contains("type") || !m["type"].is_string())
        throw BadRequest{"a message is a JSON object with a \"type\""};
      request = m["type"].get<std::string>();
      if (request == "set") {
        const BenchInput& in = input_named(m);
        if (!m.contains("value")) throw BadRequest{"\"value\" missing"};
        const json& v = m["value"];
        // A plain number is taken in the input's listed unit; a string may name a unit and is
        // converted by parse_bench_value().
        double value = 0;
        if (v.is_number()) {
          value = v.get<double>();
        } else if (v.is_string()) {
          std::string error;
          const std::optional<double> d = parse_bench_value(in, v.get<std::string>(), &error);
          if (!d) throw BadRequest{error};
          value = *d;
        } else {
          throw BadRequest{"\"value\" must be a number or a number with a unit"};
        }
        if (!std::isfinite(value)) throw BadRequest{in.name + ": the value must be finite"};
        set(in, value);
      } else if (request == "release") {
        release(input_named(m));
      } else if (request == "click") {
        click_message(m);
      } else if (request == "scenario") {
        scenario_message(m);
      } else {
        throw BadRequest{"unknown message type \"" + request + "\""};
      }
    } catch (const BadRequest& e) {
      out->errors_json.push_back(error_json(e.message, request));
    } catch (const json::exception& e) {
      // Catches the library's own type and conversion errors, so a badly shaped message becomes a
      // reply and the messages after it are still handled.
      out->errors_json.push_back(error_json(std::string("bad message: ") + e.what(), request));
    }
  }

  void click_message(const json& m) {
    auto coordinate = [&](const char* key) {
      if (!m.contains(key) || !m[key].is_number()) throw BadRequest{std::string("click: \"") + key + "\" must be a number"};
      const double v = m[key].get<double>();
      if (!std::isfinite(v) || std::fabs(v) > 1e6) throw BadRequest{std::string("click: \"") + key + "\" out of range"};
      // Rounds down, so -0.5 becomes -1 and falls outside instead of landing on pixel 0. The limit
      // of 1e6 above keeps the cast within int.
      return static_cast<int>(std::floor(v));
    };
    const int x = coordinate("x"), y = coordinate("y");
    if (m.contains("gauge")) {
      if (!m["gauge"].is_string()) throw BadRequest{"click: \"gauge\" must be a gauge's name"};
      Gauge* g = find_gauge(m["gauge"].get<std::string>());
      if (g == nullptr) throw BadRequest{"unknown gauge \"" + m["gauge"].get<std::string>() + "\""};
      // With a gauge named, the point is in the gauge's own artwork pixels, so the limit is the
      // renderer's size and not the slot's.
      if (x < 0 || y < 0 || x >= g->renderer->width() || y >= g->renderer->height())
        throw BadRequest{"click at (" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside " + g->name +
                         " (" + std::to_string(g->renderer->width()) + " x " + std::to_string(g->renderer->height()) +
                         ")"};
      click(*g, g->module->click(x, y));
      return;
    }
    // A point on the panel: the gauge under it, in its own pixels.
    for (Gauge& g : gauges) {
      const PanelSlot& s = g.slot;
      if (x < s.x || y < s.y || x >= s.x + s.w || y >= s.y + s.h) continue;
      // Scales from slot to artwork pixels: 50 pixels into a slot 100 wide, for artwork 256 wide,
      // gives 50 * 256 / 100 = 128. The 64-bit product cannot overflow, and the result stays below
      // the artwork's width.
      const int gx = static_cast<int>(int64_t{x - s.x} * g.renderer->width() / s.w);
      const int gy = static_cast<int>(int64_t{y - s.y} * g.renderer->height() / s.h);
      click(g, g.module->click(gx, gy));
      return;
    }
    throw BadRequest{"click at (" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside every gauge"};
  }

  // --- The tick ---

  std::string state_json() const {
    json values = json::object();
    for (const BenchInput& in : bench_inputs())
      values[in.name] = in.token ? to_listed_unit(in, aircraft.token(*in.token)) : aircraft.input(in.name);
    json pinned = json::array();
    for (const BenchInput& in : bench_inputs())
      if (in.token && aircraft.pinned(*in.token)) pinned.push_back(in.name);
    return json{{"type", "state"}, {"tick", ticks}, {"t", ms_round(now())}, {"values", values}, {"pinned", pinned}}
        .dump();
  }

  std::string scenario_json() const {
    json m{{"type", "scenario"},
           {"name", scenario ? scenario->name : ""},
           {"state", state},
           {"t", ms_round(clock)},
           {"duration", scenario ? scenario->duration : 0.0},
           {"speed", speed},
           {"caption", caption}};
    return m.dump();
  }

  void update_gauges(TickOutput& o) {
    // One snapshot for all gauges, so they show the same moment.
    const FlightState tokens = aircraft.tokens();
    std::vector<std::vector<double>> values(gauges.size());
    const Clock::time_point t0 = Clock::now();
    for (size_t i = 0; i < gauges.size(); ++i) {
      Module& m = *gauges[i].module;
      for (const ElementInfo& e : m.gauge().elements) {
        if (e.source == nullptr) continue;
        const auto it = tokens.find(e.token);
        // A token the aircraft does not supply reads as 0, which also overwrites anything set
        // before.
        m.set_token(e.token, it == tokens.end() ? 0.0 : it->second);
      }
      values[i] = update_cycle(m);
    }
    o.update_ms = elapsed_ms(t0);
    std::vector<Image> drawn(gauges.size());
    std::vector<bool> changed(gauges.size(), false);
    const Clock::time_point t1 = Clock::now();
    for (size_t i = 0; i < gauges.size(); ++i) {
      Gauge& g = gauges[i];
      // The first pass draws every gauge because `drawn` is still false; later passes skip those
      // whose values kept their bits.
      if (g.drawn && same_bits(values[i], g.shown)) continue;
      changed[i] = true;
      g.module->service(PANEL_SERVICE_PRE_DRAW);
      const PanelSlot& s = g.slot;
      // Starts from clean backdrop, since drawing over the last picture would leave the old needle
      // visible.
      drawn[i] = crop(panel->backdrop_image(), s.x, s.y, s.w, s.h);
      g.renderer->draw(drawn[i], 0, 0, s.w, s.h, values[i]);
      paste(image, drawn[i], s.x, s.y);
      g.shown = std::move(values[i]);
      g.drawn = true;
    }
    o.draw_ms = elapsed_ms(t1);
    const Clock::time_point t2 = Clock::now();
    for (size_t i = 0; i < gauges.size(); ++i) {
      if (!changed[i]) continue;
      Gauge& g = gauges[i];
      Tile tile{g.name, g.slot.x, g.slot.y, g.slot.w, g.slot.h, {}};
      // Encoding happens outside the lock, so full_frame() waits at most for a tile to be copied
      // here.
      if (options.encode_tiles) tile.png = encode_png(drawn[i]);
      {
        std::lock_guard<std::mutex> lock(frame_mutex);
        // Has to be a copy made before the move below, which empties `tile`.
        g.tile = tile;
      }
      o.tiles.push_back(std::move(tile));
    }
    o.encode_ms = elapsed_ms(t2);
  }

  TickOutput tick() {
    if (options.real_time) {
      // Reckoned from the start and not from the previous tick, so delays and rounding do not add
      // up. At 30 ticks a second, tick 1 is due at 33333 microseconds and tick 3 at exactly
      // 100000. A late session runs ticks without sleeping until it has caught up.
      const auto due = start + std::chrono::microseconds(static_cast<int64_t>(ticks) * 1000000 / kTicksPerSecond);
      std::this_thread::sleep_until(due);
    }
    TickOutput o;
    out = &o;
    const bool first = ticks == 0;
    if (first && options.encode_tiles) {
      std::lock_guard<std::mutex> lock(frame_mutex);
      const PanelLayout& layout = panel_layout();
      backdrop_tile = Tile{"", 0, 0, layout.width, layout.height, encode_png(panel->backdrop_image())};
    }
    // Goes in ahead of the gauges so that a client painting in order puts them on top. Later ticks
    // send only changed gauges.
    if (first && options.encode_tiles) o.tiles.push_back(backdrop_tile);

    std::deque<std::string> messages;
    {
      std::lock_guard<std::mutex> lock(queue_mutex);
      // Takes the whole queue at once, so post() is not held up while messages are handled.
      // Whatever arrives meanwhile waits for the next tick.
      messages.swap(queue);
    }
    // Runs before the aircraft moves and the gauges update, so a click or a set value can show in
    // this same tick.
    for (const std::string& m : messages) handle(m);

    // The aircraft: live at its own pace, or as the player drives it.
    const bool playing = scenario && state == "playing";
    if (playing) {
      // Speed stretches scenario time, not the tick: at 20 ticks a second and speed 2, each tick
      // covers 0.1 s. advance_to() stops at the scenario's end.
      advance_to(clock + speed / kTicksPerSecond);
      // Pausing, not stopping, keeps the final state on the gauges.
      if (clock >= scenario->duration) state = "paused";
      announce = true;
    } else if (!scenario || state == "stopped") {
      // A paused scenario reaches neither branch, so the aircraft stands still, though clicks and
      // set values still get to it.
      aircraft.step();
    }

    update_gauges(o);
    o.tick = ticks;
    o.t = now();
    o.state_json = state_json();
    // Several changes in one tick give a single message, with the player's state after all of
    // them.
    if (announce) o.scenario_json.push_back(scenario_json());
    announce = false;
    out = nullptr;
    // Counted last, so the first tick reports number 0 and time 0.
    ++ticks;
    return o;
  }
};

Session::Session(const SessionOptions& options) : impl_(std::make_unique<Impl>(options)) {}
// Defined here, where Impl is complete, as unique_ptr needs for deleting it.
Session::~Session() = default;

std::string Session::hello_json() const { return impl_->hello; }

std::vector<Tile> Session::full_frame() const {
  // Lets another thread fetch a whole picture while ticks run. The backdrop comes first; before
  // the first tick, or with encoding off, the list is empty.
  std::lock_guard<std::mutex> lock(impl_->frame_mutex);
  std::vector<Tile> tiles;
  if (!impl_->backdrop_tile.png.empty()) tiles.push_back(impl_->backdrop_tile);
  for (const Impl::Gauge& g : impl_->gauges)
    if (!g.tile.png.empty()) tiles.push_back(g.tile);
  return tiles;
}

void Session::post(const std::string& message_json) {
  // Only queues the text, from any thread; faults in it come back in the output of the tick that
  // handles it.
  std::lock_guard<std::mutex> lock(impl_->queue_mutex);
  impl_->queue.push_back(message_json);
}

TickOutput Session::tick() { return impl_->tick(); }

// Refers to the live picture, which the next tick() may paint over, so copy it to keep a frame.
const Bitmap& Session::panel_image() const { return impl_->image; }

PlayerStatus Session::player() const {
  PlayerStatus p;
  // With no scenario loaded, name and duration keep their defaults. Nothing is locked here, so
  // call it from the thread that ticks.
  if (impl_->scenario) {
    p.name = impl_->scenario->name;
    p.duration = impl_->scenario->duration;
  }
  p.state = impl_->state;
  p.t = impl_->clock;
  p.speed = impl_->speed;
  return p;
}

}  // namespace host::bench
