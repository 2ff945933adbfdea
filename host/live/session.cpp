#include "live/session.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <tuple>
#include <utility>
#include <set>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "live/aircraft.h"
#include "live/inbox.h"
#include "live/player.h"
#include "live/scenario.h"
#include "live/tiles.h"
#include "module/names.h"
#include "panel/panel.h"
#include "panel/panel_cfg.h"
#include "panel/render.h"
#include "words/text.h"
#include "words/vocabulary.h"

namespace host::bench {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

double elapsed_ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// A command's own fault, answered with an error reply to its sender.
struct BadRequest {
  std::string message;
};

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The "type" of the message a command came from, for its error reply.
const char* request_type(const Command& c) {
  struct Visitor {
    const char* operator()(const SetInput&) const { return "set"; }
    const char* operator()(const ReleaseInput&) const { return "release"; }
    const char* operator()(const ClickGauge&) const { return "click"; }
    const char* operator()(const ClickPanel&) const { return "click"; }
    const char* operator()(const LoadScenario&) const { return "scenario"; }
    const char* operator()(const PlayerAction&) const { return "scenario"; }
  };
  return std::visit(Visitor{}, c);
}


}  // namespace

struct Session::Impl {
  // One gauge line drawn from a module. A module placed twice has two of
  // these: each is drawn and clicked on its own, with its own cache and
  // picture, while the module runs one update cycle.
  struct Placement {
    std::string name;
    size_t view = 0;   // its window
    PanelSlot slot;    // in its window's pixels
    size_t index = 0;  // its module in `modules`
    Module* module = nullptr;
    const GaugeRenderer* renderer = nullptr;  // shared with the module's other placements: immutable
    std::vector<size_t> areas;  // mouse records that are click areas, in table order
    std::vector<double> shown;  // the values last drawn
    bool drawn = false;
    DrawCache cache;  // this placement's alone: one worker draws it at a time
    Image picture;    // its whole slot as last drawn
    uint64_t drawn_at = 0;  // the number of the draw that made `picture`
    // `picture` encoded whole, for the pages that join while it stands;
    // made when one joins, dropped when the picture changes.
    std::optional<Tile> whole;
    // The placements of its window whose rectangles meet its own, itself
    // among them, in drawing order: its picture is drawn with them, so that
    // where gauges overlap it shows what the whole window shows.
    std::vector<size_t> stack;
  };

  // One window of the panel (or our own layout, or a virtual-cockpit sheet).
  struct View {
    std::string label, title, kind = "window";
    bool visible = true;
    std::unique_ptr<Panel> panel;
    Rgb colour;
    Image image;  // as last drawn, placeholder boxes included
    std::vector<PanelItem> drawn_items;   // its placements' items, in the order of `placements`
    std::vector<size_t> placements;       // into `gauges`
    std::vector<PanelItem> placeholders;  // its gauges that are not drawn from a module
  };
  // A gauge a scenario clicks that no window holds: loaded off the panel, so
  // that its click function still sends its event.
  struct OffPanel {
    std::shared_ptr<Module> module;
    std::vector<size_t> areas;
  };

  const SessionOptions options;
  // What the modules send outside a click (from an update or a notice),
  // open on the panel thread for the session's life and emptied each tick:
  // the aircraft answers clicks alone, as the bench always has.
  EventRecord unasked;
  ModuleShelf shelf;  // every window's modules, each loaded once
  std::vector<View> views;
  std::vector<Module*> modules;  // each module once, whichever windows place it
  std::map<std::string, OffPanel> off_panel;
  std::set<std::string> said_off_panel;  // this scenario's captions already said so
  std::unique_ptr<Workers> workers;
  std::vector<Placement> gauges;
  std::vector<std::string> notes;       // what the terminal should hear about the layout
  std::string hello;
  std::vector<Scenario> scenarios;
  Aircraft aircraft;
  Player player;
  uint64_t ticks = 0;
  uint64_t draws = 0;  // placements drawn so far, the number the next draw gets
  std::vector<Tile> backdrops;  // each window's, encoded on the first tick

  // Shared with other threads, behind its own lock.
  Inbox inbox;

  explicit Impl(const SessionOptions& o)
      : options(o), player(aircraft, [this](const ScenarioStep& s, bool replaying) { click_step(s, replaying); }) {
    if (o.cfg.empty() && !o.window.empty())
      throw std::runtime_error("--window chooses a window of --cfg FILE; give the file");
    if (!o.sound_dir.empty()) {
      // The modules bind GaugeSound by name: the user's directory is searched first.
      if (GetFileAttributesA(join_path(o.sound_dir, "GaugeSound.dll").c_str()) == INVALID_FILE_ATTRIBUTES)
        throw std::runtime_error(o.sound_dir + ": holds no GaugeSound.dll");
      SetDllDirectoryA(o.sound_dir.c_str());
    }
    open_views(o);
    scenarios = available_scenarios(o.scenario_dir);
    for (size_t v = 0; v < views.size(); ++v) {
      View& view = views[v];
      view.image = view.panel->backdrop_image();
      for (const PanelItem& item : view.panel->items()) {
        if (item.module < 0) {
          view.placeholders.push_back(item);
          draw_placeholder(view.image, item);
          continue;
        }
        Placement g;
        g.view = v;
        g.module = view.panel->modules()[static_cast<size_t>(item.module)].get();
        g.renderer = &view.panel->renderer(static_cast<size_t>(item.module));
        const auto known = std::find(modules.begin(), modules.end(), g.module);
        g.index = static_cast<size_t>(known - modules.begin());
        if (known == modules.end()) modules.push_back(g.module);
        // The name as we spell it, whatever case the layout wrote it in.
        g.name = item.line.module;
        for (const PanelSlot& s : panel_layout().slots)
          if (same_name(s.module, item.line.module)) g.name = s.module;
        g.slot = PanelSlot{g.name, item.x, item.y, item.w, item.h};
        g.areas = click_areas(*g.module);
        view.drawn_items.push_back(item);
        view.placements.push_back(gauges.size());
        gauges.push_back(std::move(g));
      }
    }
    for (Placement& g : gauges)
      for (size_t i = 0; i < gauges.size(); ++i) {
        const PanelSlot &a = g.slot, &b = gauges[i].slot;
        if (gauges[i].view == g.view && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h)
          g.stack.push_back(i);
      }
    hello = make_hello();
  }

  static std::vector<size_t> click_areas(const Module& m) {
    std::vector<size_t> areas;
    const auto& mouse = m.gauge().mouse;
    for (size_t r = 0; r < mouse.size(); ++r)
      if (mouse[r].kind == MOUSE_RECT_CHILD) areas.push_back(r);
    return areas;
  }

  // Our own layout; or of the user's panel.cfg every window and sheet
  // (serve), or the one window asked for, the main one by default, as
  // `panelhost panel --cfg` draws it.
  void open_views(const SessionOptions& o) {
    if (o.cfg.empty()) {
      View v;
      v.label = "Panel", v.title = "Our panel";
      v.colour = panel_layout().colour;
      v.panel = std::make_unique<Panel>(o.dir);
      views.push_back(std::move(v));
      return;
    }
    // A window never fails for a module it cannot load (it becomes a
    // placeholder), so a mistyped directory is caught here.
    if (!o.dir.empty()) {
      const DWORD a = GetFileAttributesA(o.dir.c_str());
      if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY))
        throw std::runtime_error(o.dir + ": no such directory");
    }
    const PanelCfg cfg = read_panel_cfg(o.cfg);
    notes = cfg.notes;
    if (!cfg.cannot_draw.empty()) throw std::runtime_error(o.cfg + ": " + cfg.cannot_draw);
    std::vector<const CfgWindow*> chosen;
    if (!o.window.empty()) {
      const WindowChoice c = cfg.find_window(o.window);
      if (c.window == nullptr) throw std::runtime_error("--window " + o.window + ": " + c.error);
      chosen.push_back(c.window);
    } else if (o.all_windows) {
      // The main window first, then the others in the file's order.
      chosen.push_back(cfg.main_window());
      for (const CfgWindow& w : cfg.windows)
        if (&w != cfg.main_window()) chosen.push_back(&w);
    } else {
      chosen.push_back(cfg.main_window());
    }
    for (const CfgWindow* w : chosen) {
      View v;
      v.label = w->label, v.title = w->title;
      v.kind = w->kind == CfgWindow::Kind::kVcockpit ? "sheet" : "window";
      v.visible = w->visible || w == chosen.front();
      v.colour = w->layout.colour.value_or(panel_layout().colour);
      v.panel = std::make_unique<Panel>(o.dir, w->layout, std::vector<std::string>{}, &shelf);
      for (const std::string& n : v.panel->notes())
        if (std::find(notes.begin(), notes.end(), n) == notes.end()) notes.push_back(n);
      views.push_back(std::move(v));
    }
  }

  ~Impl() {
    workers.reset();
    for (Module* m : modules) m->service(PANEL_SERVICE_PRE_KILL);
    for (auto& [name, g] : off_panel) g.module->service(PANEL_SERVICE_PRE_KILL);
    // Each module's deinit, then unloaded, as its last holder goes.
    views.clear();
    off_panel.clear();
    shelf = {};
  }

  json window_json(size_t v, std::vector<std::optional<json>>& areas_of) {
    const View& view = views[v];
    json gs = json::array();
    for (size_t i : view.placements) {
      Placement& g = gauges[i];
      std::optional<json>& known = areas_of[g.index];  // a module placed twice is pressed once
      if (!known) known = areas_json(g);
      json gauge{{"name", g.name},   {"x", g.slot.x}, {"y", g.slot.y}, {"w", g.slot.w}, {"h", g.slot.h},
                 {"own", {g.renderer->width(), g.renderer->height()}}, {"areas", *known}};
      const std::optional<std::string> tip = g.module->tooltip();
      gauge["tooltip"] = tip ? *tip : "";
      gs.push_back(gauge);
    }
    json boxes = json::array();
    for (const PanelItem& p : view.placeholders)
      boxes.push_back({{"label", p.line.module + "!" + p.line.gauge}, {"x", p.x}, {"y", p.y}, {"w", p.w}, {"h", p.h}});
    return json{{"id", v},
                {"label", view.label},
                {"title", view.title},
                {"kind", view.kind},
                {"visible", view.visible},
                {"panel",
                 {{"width", view.panel->width()},
                  {"height", view.panel->height()},
                  {"background", {view.colour.r, view.colour.g, view.colour.b}}}},
                {"gauges", gs},
                {"placeholders", boxes}};
  }

  std::string make_hello() {
    std::vector<std::optional<json>> areas_of(modules.size());
    json windows = json::array();
    for (size_t v = 0; v < views.size(); ++v) windows.push_back(window_json(v, areas_of));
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
    // The main window's layout at the top, as a page that shows one window reads it.
    return json{{"type", "hello"},
                {"version", 2},
                {"rate", kPanelRate},
                {"panel", windows[0]["panel"]},
                {"gauges", windows[0]["gauges"]},
                {"placeholders", windows[0]["placeholders"]},
                {"windows", windows},
                {"notes", notes},
                {"inputs", inputs},
                {"scenarios", list}}
        .dump(-1, ' ', false, json::error_handler_t::replace);
  }

  // The gauge's click areas for the hello, each with the event it sends.
  json areas_json(Placement& g) {
    json areas = json::array();
    for (size_t record : g.areas) {
      const MouseRectInfo& r = g.module->gauge().mouse[record];
      json area{{"box", {r.box.x, r.box.y, r.box.width, r.box.height}},
                {"cursor", cursor_name(r.cursor)},
                {"cursor_id", r.cursor}};
      // What the area sends, found by pressing it once (the events go nowhere).
      const Module::ClickResult c = g.module->press(record, r.box.x + r.box.width / 2, r.box.y + r.box.height / 2);
      if (!c.events.empty()) {
        const EventRole* role = event_role(c.events.front().event_id);
        area["event"] = {{"id", c.events.front().event_id}, {"name", role ? role->name : ""}};
      }
      areas.push_back(area);
    }
    return areas;
  }

  double now() const { return static_cast<double>(ticks) / kPanelRate; }

  Placement* find_gauge(const std::string& name) {
    for (Placement& g : gauges)
      if (g.name == name) return &g;
    return nullptr;
  }

  // --- What the aircraft hears ---

  void click(Placement& g, const Module::ClickResult& c, TickOutput* out) { report(g.name, c, out); }

  void report(const std::string& gauge, const Module::ClickResult& c, TickOutput* out) {
    for (const KeyEvent& e : c.events) {
      aircraft.event(e.event_id);
      if (out == nullptr) continue;
      const EventRole* role = event_role(e.event_id);
      out->events_json.push_back(json{{"type", "event"},
                                      {"id", e.event_id},
                                      {"name", role ? role->name : ""},
                                      {"gauge", gauge},
                                      {"t", ms_round(now())}}
                                     .dump());
    }
  }

  // The tick being run, for the events the player's click steps send.
  TickOutput* current = nullptr;

  void click_step(const ScenarioStep& s, bool replaying) {
    TickOutput* out = replaying ? nullptr : current;
    Module* module = nullptr;
    const std::vector<size_t>* areas = nullptr;
    if (Placement* g = find_gauge(s.gauge)) {
      module = g->module, areas = &g->areas;
    } else {
      OffPanel& off = off_panel.at(s.gauge);  // loaded with the scenario
      module = off.module.get(), areas = &off.areas;
      if (said_off_panel.insert(s.gauge).second) player.add_note(s.gauge + " is not on this panel: clicked off-panel");
    }
    Module::ClickResult c;
    if (s.area) {
      if (*s.area >= areas->size()) return;  // checked when loaded
      const MouseRectInfo& r = module->gauge().mouse[(*areas)[*s.area]];
      c = module->press((*areas)[*s.area], r.box.x + r.box.width / 2, r.box.y + r.box.height / 2);
    } else {
      c = module->click(s.x, s.y);
    }
    report(s.gauge, c, out);
  }

  // The reason a scenario cannot be played on this panel, if any.
  std::string unplayable(const Scenario& next) {
    for (size_t i = 0; i < next.steps.size(); ++i) {
      const ScenarioStep& s = next.steps[i];
      if (s.kind != ScenarioStep::Kind::kClick) continue;
      // A layout of the user's may leave out a gauge the scenario clicks: it
      // is loaded off the panel, and clicked there.
      const std::vector<size_t>* areas = nullptr;
      if (const Placement* g = find_gauge(s.gauge)) {
        areas = &g->areas;
      } else {
        const std::string problem = load_off_panel(s.gauge);
        if (!problem.empty())
          return next.name + ": steps[" + std::to_string(i) + "].click.gauge: " + s.gauge +
                 " is not on this panel, and " + problem;
        areas = &off_panel.at(s.gauge).areas;
      }
      if (s.area && *s.area >= areas->size())
        return next.name + ": steps[" + std::to_string(i) + "].click.area: " + s.gauge + " has " +
               std::to_string(areas->size()) + " click areas";
    }
    return "";
  }

  // Loads one of our gauges off the panel; the reason it cannot be, if any.
  std::string load_off_panel(const std::string& name) {
    if (off_panel.count(name)) return "";
    const bool ours = std::any_of(panel_layout().slots.begin(), panel_layout().slots.end(),
                                  [&](const PanelSlot& s) { return s.module == name; });
    if (!ours) return "it is none of our gauges";
    try {
      OffPanel off;
      off.module = Module::load(join_path(options.dir, name + ".gau"));
      off.module->service(PANEL_SERVICE_PRE_INITIALIZE);
      off.areas = click_areas(*off.module);
      off_panel.emplace(name, std::move(off));
      return "";
    } catch (const std::exception& e) {
      return std::string("it cannot be loaded off the panel: ") + e.what();
    }
  }

  void load(const Scenario& next) {
    const std::string problem = unplayable(next);
    if (!problem.empty()) throw BadRequest{problem};
    said_off_panel.clear();
    player.load(next);
  }

  // --- Commands ---

  void handle(const Command& command, TickOutput& o) {
    struct Visitor {
      Impl& s;
      TickOutput& o;
      void operator()(const SetInput& c) const { set_input(s.aircraft, *c.input, c.value); }
      void operator()(const ReleaseInput& c) const { release_input(s.aircraft, *c.input); }
      void operator()(const ClickGauge& c) const {
        Placement* g = s.find_gauge(c.gauge);
        if (g == nullptr) throw BadRequest{"unknown gauge \"" + c.gauge + "\""};
        const int w = g->renderer->width(), h = g->renderer->height();
        if (c.x < 0 || c.y < 0 || c.x >= w || c.y >= h)
          throw BadRequest{"click at (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ") lies outside " +
                           g->name + " (" + std::to_string(w) + " x " + std::to_string(h) + ")"};
        s.click(*g, g->module->click(c.x, c.y), &o);
      }
      void operator()(const ClickPanel& c) const { s.click_panel(c.window, c.x, c.y, o); }
      void operator()(const LoadScenario& c) const {
        const auto it = std::find_if(s.scenarios.begin(), s.scenarios.end(),
                                     [&](const Scenario& sc) { return sc.name == c.name; });
        if (it == s.scenarios.end()) throw BadRequest{"unknown scenario \"" + c.name + "\""};
        s.load(*it);
      }
      void operator()(const PlayerAction& c) const {
        try {
          s.player.act(c);
        } catch (const std::runtime_error& e) {
          throw BadRequest{e.what()};
        }
      }
    };
    std::visit(Visitor{*this, o}, command);
  }

  // A point on the panel: the gauge under it, in its own pixels.
  void click_panel(int window, int x, int y, TickOutput& o) {
    if (window < 0 || static_cast<size_t>(window) >= views.size())
      throw BadRequest{"click: the panel has no window " + std::to_string(window) + " (it has " +
                       std::to_string(views.size()) + ", from 0)"};
    const View& view = views[static_cast<size_t>(window)];
    const auto hit = item_at(view.drawn_items, x, y, [&](size_t k) {
      const Placement& g = gauges[view.placements[k]];
      return std::pair{g.renderer->width(), g.renderer->height()};
    });
    if (hit) {
      Placement& g = gauges[view.placements[hit->item]];
      click(g, g.module->click(hit->x, hit->y), &o);
      return;
    }
    for (const PanelItem& p : view.placeholders)
      if (x >= p.x && y >= p.y && x < p.x + p.w && y < p.y + p.h)
        throw BadRequest{"click at (" + std::to_string(x) + ", " + std::to_string(y) + ") lies on " + p.line.module +
                         "!" + p.line.gauge + ", a placeholder (" + p.why + ")"};
    throw BadRequest{"click at (" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside every gauge"};
  }

  // --- The tick ---

  // Helpers for the pixel work: the panel thread and up to three more, as
  // the machine has cores.
  Workers& pool() {
    if (!workers) {
      const int cores = static_cast<int>(std::thread::hardware_concurrency());
      const int threads = options.draw_threads > 0 ? options.draw_threads : std::clamp(cores, 1, 4);
      workers = std::make_unique<Workers>(threads - 1);
    }
    return *workers;
  }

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

  // Every module's update cycle, once however often it is placed; then the
  // placements whose values changed are drawn and sent, those of modules
  // that read a token this tick's commands changed first (a slider's gauge
  // before the rest). With `first` given, those go out through it before
  // the others are drawn.
  void update_gauges(TickOutput& o, const std::set<uint32_t>& commanded, const FirstTiles& first) {
    const FlightState tokens = aircraft.tokens();
    std::vector<std::vector<double>> values(modules.size());
    std::vector<bool> urgent(modules.size());
    const Clock::time_point t0 = Clock::now();
    for (size_t i = 0; i < modules.size(); ++i) {
      Module& m = *modules[i];
      for (const ElementInfo& e : m.gauge().elements) {
        if (e.source == nullptr) continue;
        const auto it = tokens.find(e.token);
        m.set_token(e.token, it == tokens.end() ? 0.0 : it->second);
        if (commanded.count(e.token)) urgent[i] = true;
      }
      values[i] = update_cycle(m);
    }
    o.update_ms = elapsed_ms(t0);
    // The placements whose values changed: their module's draw notification
    // here, on the panel thread; the pixel work is then shared out.
    std::vector<Placement*> now, later;
    std::vector<bool> notified(modules.size());  // a module placed twice hears it once
    for (Placement& g : gauges) {
      if (g.drawn && same_bits(values[g.index], g.shown)) continue;
      (urgent[g.index] ? now : later).push_back(&g);
      if (!notified[g.index]) g.module->service(PANEL_SERVICE_PRE_DRAW);
      notified[g.index] = true;
      g.shown = values[g.index];
      g.drawn = true;
    }
    // Not on the first tick, whose backdrop tile must be laid before every gauge.
    if (first && ticks > 0 && !now.empty() && !later.empty()) {
      TickOutput part;
      part.tick = o.tick, part.t = o.t;
      part.state_json = std::exchange(o.state_json, {});
      draw_and_send(now, part, o);
      first(std::move(part));
    } else {
      later.insert(later.begin(), now.begin(), now.end());
    }
    draw_and_send(later, o, o);
  }

  // Draws `batch`, each placement's job reading only what it owns and the
  // values of the placements it overlaps; encodes the box of each that
  // changed, once for every set of placements that show the same pixels
  // there (copies of a gauge at one size, over the same backdrop); and adds
  // the tiles to `out`, the time it took to `clock`.
  void draw_and_send(const std::vector<Placement*>& batch, TickOutput& out, TickOutput& clock) {
    if (batch.empty()) return;
    std::vector<Image> drawn(batch.size());
    std::vector<Box> boxes(batch.size());
    const Clock::time_point t1 = Clock::now();
    pool().run(batch.size(), [&](size_t k, PngEncoder&) {
      Placement& g = *batch[k];
      const PanelSlot& s = g.slot;
      drawn[k] = crop(views[g.view].panel->backdrop_image(), s.x, s.y, s.w, s.h);
      for (const size_t i : g.stack) {
        // Another placement is read, never written: its values as this tick
        // left them, and no cache of its (that belongs to its own job).
        const Placement& p = gauges[i];
        const bool self = &p == &g;
        p.renderer->draw(drawn[k], p.slot.x - s.x, p.slot.y - s.y, p.slot.w, p.slot.h, p.shown, {},
                         self ? &g.cache : nullptr);
      }
      // Only the box where its pixels changed: a moving needle sends the
      // little it sweeps, not the whole dial.
      boxes[k] = changed_box(drawn[k], g.picture);
    });
    for (size_t k = 0; k < batch.size(); ++k) paste(views[batch[k]->view].image, drawn[k], batch[k]->slot.x, batch[k]->slot.y);
    clock.draw_ms += elapsed_ms(t1);

    const Clock::time_point t2 = Clock::now();
    std::vector<const GaugeRenderer*> renderers;
    std::vector<const Image*> pictures;
    for (size_t k = 0; k < batch.size(); ++k) renderers.push_back(batch[k]->renderer), pictures.push_back(&drawn[k]);
    const std::vector<std::vector<uint8_t>> pngs = options.encode_tiles ? encode_boxes(renderers, pictures, boxes)
                                                                        : std::vector<std::vector<uint8_t>>(batch.size());
    for (size_t k = 0; k < batch.size(); ++k) {
      Placement& g = *batch[k];
      g.picture = std::move(drawn[k]);
      g.drawn_at = ++draws;
      const Box& b = boxes[k];
      if (b.w == 0) continue;  // the same pixels: nothing to send
      g.whole.reset();
      out.tiles.push_back(Tile{g.name, g.slot.x + b.x, g.slot.y + b.y, b.w, b.h, pngs[k], static_cast<int>(g.view)});
    }
    clock.encode_ms += elapsed_ms(t2);
  }

  // The PNG of box k of picture k, drawn by renderer k (none for an empty
  // box), encoded once for every set of pictures that show the same pixels
  // there (copies of a gauge at one size, over the same backdrop), on the
  // workers.
  std::vector<std::vector<uint8_t>> encode_boxes(const std::vector<const GaugeRenderer*>& renderers,
                                                 const std::vector<const Image*>& pictures,
                                                 const std::vector<Box>& boxes) {
    const size_t n = renderers.size();
    std::vector<size_t> own(n);  // the box whose encoding each one takes
    std::vector<size_t> coded;            // the boxes encoded
    std::map<std::tuple<const GaugeRenderer*, int, int>, std::vector<size_t>> alike;
    for (size_t k = 0; k < n; ++k) {
      if (boxes[k].w == 0) continue;
      std::vector<size_t>& candidates = alike[{renderers[k], boxes[k].w, boxes[k].h}];
      const auto same = std::find_if(candidates.begin(), candidates.end(), [&](size_t j) {
        return same_pixels(*pictures[k], boxes[k], *pictures[j], boxes[j]);
      });
      if (same != candidates.end()) {
        own[k] = *same;
        continue;
      }
      own[k] = k;
      coded.push_back(k);
      if (candidates.size() < 4) candidates.push_back(k);  // a bound on the comparisons
    }
    std::vector<std::vector<uint8_t>> pngs(n);
    pool().run(coded.size(), [&](size_t c, PngEncoder& encoder) {
      const size_t k = coded[c];
      pngs[k] = encoder.encode(crop(*pictures[k], boxes[k].x, boxes[k].y, boxes[k].w, boxes[k].h));
    });
    for (size_t k = 0; k < n; ++k)
      if (boxes[k].w != 0 && own[k] != k) pngs[k] = pngs[own[k]];
    return pngs;
  }

  // A page that joins: each window's backdrop, then each placement's whole
  // picture, in the order they were drawn: where placements overlap, the
  // one drawn last was drawn with the others as they stand, so laid last it
  // shows them right. One tile for each placement, encoded for the first
  // page that joins while its picture stands.
  std::vector<Tile> full_frame() {
    if (backdrops.empty()) return {};  // before the first tick, or without tiles
    std::vector<Placement*> order;
    for (Placement& g : gauges)
      if (g.drawn) order.push_back(&g);
    std::sort(order.begin(), order.end(), [](const Placement* a, const Placement* b) { return a->drawn_at < b->drawn_at; });
    std::vector<Placement*> missing;
    std::vector<const GaugeRenderer*> renderers;
    std::vector<const Image*> pictures;
    std::vector<Box> boxes;
    for (Placement* g : order)
      if (!g->whole) {
        missing.push_back(g);
        renderers.push_back(g->renderer);
        pictures.push_back(&g->picture);
        boxes.push_back({0, 0, g->picture.width, g->picture.height});
      }
    std::vector<std::vector<uint8_t>> pngs = encode_boxes(renderers, pictures, boxes);
    for (size_t k = 0; k < missing.size(); ++k) {
      Placement& g = *missing[k];
      g.whole = Tile{g.name, g.slot.x, g.slot.y, g.slot.w, g.slot.h, std::move(pngs[k]), static_cast<int>(g.view)};
    }
    std::vector<Tile> tiles = backdrops;
    for (const Placement* g : order) tiles.push_back(*g->whole);
    return tiles;
  }

  // Whether box `ba` of `a` holds the same pixels as box `bb` of `b` (the
  // same size).
  static bool same_pixels(const Image& a, const Box& ba, const Image& b, const Box& bb) {
    const size_t row = static_cast<size_t>(ba.w) * 3;
    for (int y = 0; y < ba.h; ++y)
      if (std::memcmp(a.at(ba.x, ba.y + y), b.at(bb.x, bb.y + y), row) != 0) return false;
    return true;
  }

  TickOutput tick(const FirstTiles& early) {
    TickOutput o;
    const bool first = ticks == 0;
    if (first && options.encode_tiles) {
      for (size_t v = 0; v < views.size(); ++v) {
        const Panel& p = *views[v].panel;
        backdrops.push_back(
            Tile{"", 0, 0, p.width(), p.height(), pool().own_encoder().encode(p.backdrop_image()), static_cast<int>(v)});
      }
      o.tiles = backdrops;
    }

    Inbox::Taken taken = inbox.take();
    for (const uint64_t sender : taken.dropped) {
      o.errors_json.push_back(error_json("too many messages waiting: the bench keeps " +
                                             std::to_string(kMaxPendingPerSender) +
                                             " from one page at a time; the newest were dropped",
                                         ""));
      o.error_senders.push_back(sender);
    }
    // The tokens this tick's commands change, for the tick's order.
    const FlightState before = aircraft.tokens();
    current = &o;
    for (const Posted& p : taken.commands) {
      try {
        handle(p.command, o);
      } catch (const BadRequest& e) {
        o.errors_json.push_back(error_json(e.message, request_type(p.command)));
        o.error_senders.push_back(p.sender);
      }
    }

    // The aircraft: live at its own pace, or as the player drives it.
    std::set<uint32_t> commanded;
    for (const auto& [token, value] : aircraft.tokens()) {
      const auto was = before.find(token);
      if (was == before.end() || std::memcmp(&was->second, &value, sizeof value) != 0) commanded.insert(token);
    }
    player.tick();
    current = nullptr;

    o.tick = ticks;
    o.t = now();
    o.state_json = state_json();
    update_gauges(o, commanded, early);
    if (player.take_announcement()) o.scenario_json.push_back(scenario_status_json(player.status()));
    unasked.take();
    ++ticks;
    return o;
  }
};

Session::Session(const SessionOptions& options) : impl_(std::make_unique<Impl>(options)) {}
Session::~Session() = default;

const std::string& Session::hello_json() const { return impl_->hello; }

size_t Session::tile_sources() const { return impl_->gauges.size() + impl_->views.size(); }

std::vector<Tile> Session::full_frame() { return impl_->full_frame(); }

void Session::post(const Command& command, uint64_t sender) { impl_->inbox.post(sender, command); }

TickOutput Session::tick(const FirstTiles& first) { return impl_->tick(first); }

const Image& Session::panel_image() const { return impl_->views.front().image; }

const std::vector<std::string>& Session::notes() const { return impl_->notes; }

void Session::load_scenario(const Scenario& scenario) {
  try {
    impl_->load(scenario);
  } catch (const BadRequest& e) {
    throw std::runtime_error(e.message);
  }
}

PlayerStatus Session::player() const { return impl_->player.status(); }

}  // namespace host::bench
