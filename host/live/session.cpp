#include "live/session.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <future>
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
#include "live/watcher.h"
#include "module/copies.h"
#include "module/names.h"
#include "panel/lint.h"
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
    const char* operator()(const MoveGauge&) const { return "move"; }
    const char* operator()(const EditAction& a) const {
      switch (a.kind) {
        case EditAction::Kind::kUndo:
          return "undo";
        case EditAction::Kind::kRedo:
          return "redo";
        case EditAction::Kind::kSave:
          return "save";
        default:
          return "revert";
      }
    }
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
    size_t history = 0;  // tiles in its FrameStore history
    // The placements of its window whose rectangles meet its own, itself
    // among them, in drawing order: its picture is drawn with them, so that
    // where gauges overlap it shows what the whole window shows.
    std::vector<size_t> stack;
  };

  // What full_frame() reads from other threads: the backdrop's tile and, for
  // each placement, the tiles it sent since its last whole one, oldest
  // first: pasted in order they give its picture as it stands, so a new page
  // is greeted with tiles already encoded.
  struct FrameStore {
    std::vector<std::shared_ptr<const Tile>> backdrops;  // by window
    // By placement, each tile with the number of the tile it was (all are
    // laid in that order, so that overlapping placements come out right).
    std::vector<std::vector<std::pair<uint64_t, std::shared_ptr<const Tile>>>> histories;
  };
  // A placement sends its whole picture again, instead of the box that
  // changed, once this many tiles stand in its history.
  static constexpr size_t kMaxHistory = 12;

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
  // The private copies the modules run from (with a panel.cfg); declared
  // before the shelf, so that they go after every module.
  std::unique_ptr<ModuleCopies> copies;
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
  uint64_t tiles_sent = 0;  // the number the next placement's tile gets

  // Shared with other threads, each behind its own lock.
  Inbox inbox;
  mutable Guarded<FrameStore> frames;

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
    PanelCfg cfg;
    if (!o.cfg.empty()) {
      copies = std::make_unique<ModuleCopies>();
      shelf.copies = copies.get();
      // A window never fails for a module it cannot load (it becomes a
      // placeholder), so a mistyped directory is caught here.
      if (!o.dir.empty()) {
        const DWORD a = GetFileAttributesA(o.dir.c_str());
        if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY))
          throw std::runtime_error(o.dir + ": no such directory");
      }
      base_bytes = read_panel_cfg_bytes(o.cfg);
      cfg = parse_panel_cfg(base_bytes, o.cfg);
      base_cfg = cfg;
    }
    open_views(o, cfg);
    scenarios = available_scenarios(o.scenario_dir);
    place();
    if (o.watch && !o.cfg.empty()) {
      watcher = std::make_unique<Watcher>(o.settle);
      watcher->watch_files(watched_files(cfg));
      watcher->watch_folder(o.dir.empty() ? "." : o.dir, "*.gau");
    }
    good_cfg = std::move(cfg);
  }

  // The views' placements, images and stacks, the tiles' store and the hello,
  // from the views open_views() made.
  void place() {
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
    frames.with([&](FrameStore& f) {
      f.histories.clear();
      f.histories.resize(gauges.size());
    });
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
  void open_views(const SessionOptions& o, const PanelCfg& cfg) {
    if (o.cfg.empty()) {
      View v;
      v.label = "Panel", v.title = "Our panel";
      v.colour = panel_layout().colour;
      v.panel = std::make_unique<Panel>(o.dir);
      views.push_back(std::move(v));
      return;
    }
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
    for (size_t k = 0; k < view.placements.size(); ++k) {
      Placement& g = gauges[view.placements[k]];
      std::optional<json>& known = areas_of[g.index];  // a module placed twice is pressed once
      if (!known) known = areas_json(g);
      json gauge{{"name", g.name},   {"x", g.slot.x}, {"y", g.slot.y}, {"w", g.slot.w}, {"h", g.slot.h},
                 {"own", {g.renderer->width(), g.renderer->height()}}, {"areas", *known},
                 {"line", view.drawn_items[k].line.label}};
      const std::optional<std::string> tip = g.module->tooltip();
      gauge["tooltip"] = tip ? *tip : "";
      gs.push_back(gauge);
    }
    json boxes = json::array();
    for (const PanelItem& p : view.placeholders)
      boxes.push_back({{"label", p.line.module + "!" + p.line.gauge}, {"x", p.x}, {"y", p.y}, {"w", p.w}, {"h", p.h},
                       {"line", p.line.label}});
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
                {"scenarios", list},
                {"edit", edit_json()}}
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
      // Loaded with the scenario, or now: a reload may have taken it off the panel.
      if (!load_off_panel(s.gauge).empty()) return;
      OffPanel& off = off_panel.at(s.gauge);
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
      const std::string file = join_path(options.dir, name + ".gau");
      off.module = Module::load(file, copies ? copies->copy(file) : "");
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
      void operator()(const MoveGauge& c) const { s.move(c); }
      void operator()(const EditAction& c) const { s.edit_action(c, o); }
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

  // --- The panel maker's loop: watched files read again, modules replaced ---

  std::unique_ptr<Watcher> watcher;
  PanelCfg good_cfg;  // the file as the layout running was made from
  // What stands in the way, by what it is about: "cfg" for the panel.cfg, a
  // module's name for a replacement refused.
  std::map<std::string, std::string> problems;
  bool problems_changed = false;
  // A replaced module's check, running on a thread of its own.
  struct Check {
    std::string name, file, copy;
    std::future<std::string> verdict;
  };
  std::vector<Check> checks;
  bool relaid = false;  // the layout is new since the last tick

  static std::vector<std::string> watched_files(const PanelCfg& cfg) {
    std::vector<std::string> files{cfg.path};
    for (const CfgWindow& w : cfg.windows)
      if (!w.layout.backdrop.empty()) files.push_back(w.layout.backdrop);
    return files;
  }

  void set_problem(const std::string& about, const std::string& text, TickOutput& o) {
    auto it = problems.find(about);
    if (text.empty()) {
      if (it == problems.end()) return;
      problems.erase(it);
      o.terminal.push_back(about == "cfg" ? "the panel.cfg reads again" : about + ": the module runs again");
    } else {
      if (it != problems.end() && it->second == text) return;
      problems[about] = text;
      o.terminal.push_back(text);
    }
    problems_changed = true;
  }

  std::string problems_message() const {
    json list = json::array();
    for (const auto& [about, text] : problems) list.push_back(text);
    return json{{"type", "problems"}, {"problems", list}}.dump(-1, ' ', false, json::error_handler_t::replace);
  }

  // Why a file read again cannot replace the layout running: it cannot be
  // read or drawn, has an error, or a line of it could not be read (a slip,
  // or a save caught half way). Empty when it can.
  static std::string unusable(const PanelCfg& cfg) {
    if (!cfg.cannot_draw.empty()) return cfg.path + ": " + cfg.cannot_draw;
    for (const Note& n : cfg.findings)
      if (n.severity == Severity::kError || n.text.find("skipped") != std::string::npos) return n.labelled();
    return "";
  }

  // Lays the panel out anew from `cfg`, the aircraft, the player, the pins
  // and the pages' messages going on. On failure the layout stays as it was
  // and the reason is returned.
  std::string relayout(const PanelCfg& cfg) {
    std::vector<View> old_views = std::move(views);
    std::vector<Placement> old_gauges = std::move(gauges);
    std::vector<Module*> old_modules = std::move(modules);
    std::vector<std::string> old_notes = std::move(notes);
    const std::string old_hello = hello;
    views.clear(), gauges.clear(), modules.clear(), notes.clear();
    shelf.failed.clear();  // a module missing before may be there now
    try {
      open_views(options, cfg);
      place();
    } catch (const std::exception& e) {
      views = std::move(old_views), gauges = std::move(old_gauges), modules = std::move(old_modules);
      notes = std::move(old_notes), hello = old_hello;
      frames.with([&](FrameStore& f) { f.histories.resize(gauges.size()); });
      return e.what();
    }
    old_views.clear();
    old_gauges.clear();
    // Modules no window places any more: their gauges killed, then unloaded.
    for (auto it = shelf.loaded.begin(); it != shelf.loaded.end();) {
      if (it->second.module.use_count() == 1) {
        it->second.module->service(PANEL_SERVICE_PRE_KILL);
        it = shelf.loaded.erase(it);
      } else {
        ++it;
      }
    }
    relaid = true;
    return "";
  }

  // The "layout" message after a reload, `reason` naming what changed.
  std::string layout_message(const std::string& reason) const {
    json h = json::parse(hello);
    return json{{"type", "layout"},
                {"reason", reason},
                {"panel", h["panel"]},
                {"gauges", h["gauges"]},
                {"placeholders", h["placeholders"]},
                {"windows", h["windows"]},
                {"notes", h["notes"]},
                {"inputs", h["inputs"]},
                {"edit", h["edit"]}}
        .dump(-1, ' ', false, json::error_handler_t::replace);
  }

  // The panel.cfg or a backdrop changed: read the file again.
  void reload(const std::string& changed, TickOutput& o) {
    const std::string what = changed == options.cfg ? "panel.cfg" : "backdrop";
    PanelCfg cfg;
    std::string bytes, problem;
    try {
      bytes = read_panel_cfg_bytes(options.cfg);
      cfg = parse_panel_cfg(bytes, options.cfg);
      problem = unusable(cfg);
    } catch (const std::exception& e) {
      problem = e.what();
    }
    const std::vector<LineChange> unsaved = unsaved_lines();
    if (problem.empty() && unsaved.empty()) {
      base_bytes = bytes;
      base_cfg = cfg;
    }
    // Edits not yet saved stay on the page, laid over the file as it now
    // is; Save then says the file has changed since they were begun.
    for (const LineChange& c : unsaved)
      if (PanelGauge* line = find_line(cfg, c.window, c.now.label)) set_numbers(*line, c.now);
    if (problem.empty()) {
      const json before = json::parse(hello);
      const std::vector<std::string> notes_before = notes;
      problem = relayout(cfg);
      if (problem.empty()) {
        watcher->watch_files(watched_files(cfg));
        good_cfg = std::move(cfg);
        const json after = json::parse(hello);
        if (what == "panel.cfg" && before["windows"] == after["windows"]) {
          // Nothing a page shows moved: the pictures go on as they were.
          if (notes != notes_before) o.notes_json = json{{"type", "notes"}, {"notes", notes}}.dump();
        } else {
          o.layout_json = layout_message(changed);
          o.hello_json = hello;
          o.terminal.push_back(shown_name(changed) + " changed: the panel is laid out again");
        }
        set_problem("cfg", "", o);
        return;
      }
    }
    set_problem("cfg", problem + " (the last good layout goes on)", o);
  }

  static std::string shown_name(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }

  // Which of our modules a file of the modules' folder is; empty for none.
  static std::string module_of(const std::string& path) {
    std::string name = shown_name(path);
    if (name.size() < 5 || lower(name.substr(name.size() - 4)) != ".gau") return "";
    name.resize(name.size() - 4);
    for (const PanelSlot& s : panel_layout().slots)
      if (same_name(s.module, name)) return s.module;
    return "";
  }

  // A module's file changed: a copy of it is checked, apart from the panel.
  void start_check(const std::string& name, const std::string& file, TickOutput& o) {
    Check c{name, file, "", {}};
    try {
      c.copy = copies->copy(file);
    } catch (const ModuleError& e) {
      // Removed, or being written: a later change brings it back.
      set_problem(name, shown_name(file) + ": " + e.problem + "; the module running goes on", o);
      return;
    }
    // A newer change supersedes a check still running for the same module.
    for (Check& k : checks)
      if (k.name == name) k.name.clear();
    if (options.check_module) {
      c.verdict = std::async(std::launch::async, options.check_module, c.copy, file);
    } else {
      std::promise<std::string> p;
      p.set_value(check_here(c.copy, file));
      c.verdict = p.get_future();
    }
    checks.push_back(std::move(c));
  }

  static std::string check_here(const std::string& copy, const std::string& file) {
    try {
      auto m = Module::load(file, copy);
      const std::vector<Violation> v = lint(*m);
      if (v.empty()) return "";
      return v.front().where + ": " + v.front().problem +
             (v.size() > 1 ? " (and " + std::to_string(v.size() - 1) + " more)" : "");
    } catch (const ModuleError& e) {
      return e.record.empty() ? e.problem : e.record + ": " + e.problem;
    }
  }

  // Checks that have come back: a module that passed is swapped in.
  void finish_checks(TickOutput& o) {
    for (auto it = checks.begin(); it != checks.end();) {
      if (it->verdict.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        ++it;
        continue;
      }
      Check c = std::move(*it);
      it = checks.erase(it);
      const std::string verdict = c.verdict.get();
      if (c.name.empty()) continue;  // superseded
      if (!verdict.empty()) {
        set_problem(c.name, shown_name(c.file) + " is refused: " + verdict + "; the module running goes on", o);
        continue;
      }
      swap_module(c, o);
    }
  }

  // The old module's gauges killed and the module unloaded, as on quit; the
  // checked copy loaded and initialised in its place, at the aircraft's
  // values of the next update.
  void swap_module(const Check& c, TickOutput& o) {
    if (const auto it = shelf.loaded.find(c.name); it != shelf.loaded.end()) {
      it->second.module->service(PANEL_SERVICE_PRE_KILL);
      shelf.loaded.erase(it);
      // The windows let go of it: its deinit runs and it is unloaded.
      views.clear(), gauges.clear(), modules.clear();
    }
    shelf.failed.erase(c.name);
    try {
      std::shared_ptr<Module> m = Module::load(c.file, c.copy);
      auto renderer = std::make_shared<const GaugeRenderer>(*m);
      m->service(PANEL_SERVICE_PRE_INITIALIZE);
      shelf.loaded[c.name] = {std::move(m), std::move(renderer)};
      set_problem(c.name, "", o);
    } catch (const ModuleError& e) {
      set_problem(c.name, shown_name(c.file) + ": " + (e.record.empty() ? e.problem : e.record + ": " + e.problem), o);
    }
    const std::string problem = relayout(good_cfg);
    if (!problem.empty()) set_problem("cfg", problem, o);
    o.layout_json = layout_message(c.file);
    o.hello_json = hello;
    o.terminal.push_back(shown_name(c.file) + " replaced: its gauges run the new module");
  }

  // Between ticks: what the watcher saw settle.
  void look_at_files(TickOutput& o) {
    if (!watcher) return;
    finish_checks(o);
    bool cfg_changed = false;
    std::string changed_file;
    for (const std::string& f : watcher->poll()) {
      const std::string name = module_of(f);
      if (!name.empty() && copies) {
        start_check(name, f, o);
      } else if (name.empty()) {
        cfg_changed = true;
        if (changed_file.empty() || f == options.cfg) changed_file = f;
      }
    }
    if (cfg_changed) reload(changed_file, o);
    finish_checks(o);
    if (problems_changed) o.problems_json = problems_message();
    problems_changed = false;
  }

  // --- Edit mode: gauge lines moved and sized on the page, saved into the file ---

  uint64_t sender = 0;  // of the command being handled
  bool edited = false;  // this tick's commands changed a line: lay the panel out again
  struct Edit {
    std::string window;  // the window's label
    PanelGauge before, after;
    double t = 0;  // when it was last changed (bench seconds)
  };
  std::vector<Edit> done, undone;  // the undo and redo stacks
  // The file as last read or written when no edit was pending: what Save
  // expects to find on disk, and the numbers an edit is unsaved against.
  std::string base_bytes;
  PanelCfg base_cfg;
  // Moves of one line less than this far apart are one step to undo: a drag,
  // or a run of nudges.
  static constexpr double kOneStepSeconds = 0.75;

  static PanelGauge* find_line(PanelCfg& cfg, const std::string& window, const std::string& line) {
    for (CfgWindow& w : cfg.windows)
      if (w.label == window)
        for (PanelGauge& g : w.layout.gauges)
          if (lower(g.label) == lower(line)) return &g;
    return nullptr;
  }
  static void set_numbers(PanelGauge& to, const PanelGauge& from) {
    to.x = from.x, to.y = from.y, to.w = from.w, to.h = from.h;
  }
  static bool same_numbers(const PanelGauge& a, const PanelGauge& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
  }

  // A line whose numbers differ from the file's.
  struct LineChange {
    std::string window;
    PanelGauge now;
    PanelGauge was;
  };
  std::vector<LineChange> unsaved_lines() {
    std::vector<LineChange> changes;
    for (CfgWindow& w : good_cfg.windows)
      for (const PanelGauge& g : w.layout.gauges)
        if (PanelGauge* was = find_line(base_cfg, w.label, g.label); was && !same_numbers(*was, g))
          changes.push_back({w.label, g, *was});
    return changes;
  }

  json edit_json() {
    if (!options.edit || options.cfg.empty()) return json{{"on", false}};
    json lines = json::array();
    for (const LineChange& c : unsaved_lines()) lines.push_back(c.window + " " + c.now.label);
    return json{{"on", true}, {"unsaved", lines}, {"undo", !done.empty()}, {"redo", !undone.empty()}};
  }

  void require_edit(const char* what) const {
    if (!options.edit || options.cfg.empty())
      throw BadRequest{std::string(what) + ": the edit mode is off; start the bench with serve DIR --cfg FILE --edit"};
  }

  void move(const MoveGauge& c) {
    require_edit("move");
    if (static_cast<size_t>(c.window) >= views.size())
      throw BadRequest{"move: the panel has no window " + std::to_string(c.window) + " (it has " +
                       std::to_string(views.size()) + ", from 0)"};
    const View& view = views[static_cast<size_t>(c.window)];
    PanelGauge* line = find_line(good_cfg, view.label, c.line);
    if (line == nullptr) throw BadRequest{"move: " + view.label + " has no gauge line " + c.line};
    // The size as drawn, where the line left it to the gauge: a move that
    // gives one of the two keeps the gauge's own aspect in the other.
    PanelGauge after = *line;
    for (const PanelItem& item : view.panel->items())
      if (item.line.label == line->label && (after.w <= 0 || after.h <= 0) && (c.w || c.h))
        after.w = item.w, after.h = item.h;
    if (c.x) after.x = *c.x;
    if (c.y) after.y = *c.y;
    if (c.w) after.w = *c.w;
    if (c.h) after.h = *c.h;
    if (same_numbers(after, *line)) return;
    undone.clear();
    if (!done.empty() && done.back().window == view.label && done.back().after.label == line->label &&
        now() - done.back().t < kOneStepSeconds) {
      done.back().after = after;
      done.back().t = now();
    } else {
      done.push_back({view.label, *line, after, now()});
    }
    set_numbers(*line, after);
    edited = true;
  }

  void edit_action(const EditAction& a, TickOutput& o) {
    static const char* const kNames[] = {"undo", "redo", "save", "revert"};
    require_edit(kNames[static_cast<int>(a.kind)]);
    switch (a.kind) {
      case EditAction::Kind::kUndo:
      case EditAction::Kind::kRedo: {
        const bool undo = a.kind == EditAction::Kind::kUndo;
        std::vector<Edit>& from = undo ? done : undone;
        std::vector<Edit>& to = undo ? undone : done;
        if (from.empty()) throw BadRequest{undo ? "undo: nothing to undo" : "redo: nothing to redo"};
        Edit e = from.back();
        from.pop_back();
        PanelGauge* line = find_line(good_cfg, e.window, e.after.label);
        if (line == nullptr) throw BadRequest{std::string(kNames[static_cast<int>(a.kind)]) + ": " + e.window +
                                              " has no gauge line " + e.after.label + " any more"};
        set_numbers(*line, undo ? e.before : e.after);
        e.t = -kOneStepSeconds;  // never merged with a move that follows
        to.push_back(std::move(e));
        edited = true;
        return;
      }
      case EditAction::Kind::kRevert:
        done.clear(), undone.clear();
        good_cfg = base_cfg;
        reload(options.cfg, o);
        edited = true;
        return;
      case EditAction::Kind::kSave:
        save(a.rebase, o);
        return;
    }
  }

  void lay_out_edits(TickOutput& o) {
    const std::string problem = relayout(good_cfg);
    if (!problem.empty()) {
      o.errors_json.push_back(error_json("the edit cannot be laid out: " + problem, "move"));
      o.error_senders.push_back(0);
      return;
    }
    o.layout_json = layout_message("edit");
    o.hello_json = hello;
  }

  // Lines of two texts that differ, by number from 1; at most `most`.
  static std::vector<int> lines_apart(const std::string& a, const std::string& b, size_t most = 12) {
    std::vector<int> apart;
    size_t i = 0, j = 0;
    for (int n = 1; (i < a.size() || j < b.size()) && apart.size() < most; ++n) {
      const size_t ei = std::min(a.find('\n', i), a.size()), ej = std::min(b.find('\n', j), b.size());
      if (a.compare(i, ei - i, b, j, ej - j) != 0) apart.push_back(n);
      i = std::min(ei + 1, a.size() + 1), j = std::min(ej + 1, b.size() + 1);
      if (i > a.size() && j > b.size()) break;
    }
    return apart;
  }

  struct SavedLines {
    std::string bytes;   // the file as written
    std::string backup;  // the backup's name
  };
  // Writes the changed lines' numbers into the file read as `disk`.
  SavedLines write_lines(const std::string& disk, const std::vector<LineChange>& changes) {
    (void)disk, (void)changes;
    throw BadRequest{"save: this build cannot write panel.cfg files yet; your edits stay on the page"};
  }

  void save(bool rebase, TickOutput& o) {
    std::string disk;
    try {
      disk = read_panel_cfg_bytes(options.cfg);
    } catch (const std::exception& e) {
      throw BadRequest{std::string("save: ") + e.what() + "; your edits stay on the page"};
    }
    if (disk != base_bytes && !rebase) {
      std::string which;
      for (int n : lines_apart(base_bytes, disk)) which += (which.empty() ? "" : ", ") + std::to_string(n);
      throw BadRequest{"save: " + shown_name(options.cfg) + " has changed on disk since it was read (lines " + which +
                       " differ); nothing was written. Save with rebase to apply your edits to the file as it now "
                       "is, or revert to drop them"};
    }
    if (disk != base_bytes) {
      base_bytes = disk;
      base_cfg = parse_panel_cfg(disk, options.cfg);
    }
    const std::vector<LineChange> changes = unsaved_lines();
    const SavedLines saved = write_lines(disk, changes);
    base_bytes = saved.bytes;
    base_cfg = parse_panel_cfg(base_bytes, options.cfg);
    json lines = json::array();
    for (const LineChange& c : changes) lines.push_back(c.now.label);
    o.errors_json.push_back(json{{"type", "saved"}, {"file", shown_name(options.cfg)}, {"backup", saved.backup},
                                 {"lines", lines}}
                                .dump(-1, ' ', false, json::error_handler_t::replace));
    o.error_senders.push_back(sender);
    o.terminal.push_back(shown_name(options.cfg) + " saved: " + std::to_string(changes.size()) +
                         " gauge lines changed; the file as it was is in " + saved.backup);
    edited = true;  // the page's count of unsaved lines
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
  void update_gauges(TickOutput& o, const std::set<uint32_t>& commanded, const FirstTiles& first, bool whole) {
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
    if (first && !whole && !now.empty() && !later.empty()) {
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
      Box b = changed_box(drawn[k], g.picture);
      if (b.w != 0 && g.history >= kMaxHistory) b = {0, 0, s.w, s.h};
      boxes[k] = b;
    });
    for (size_t k = 0; k < batch.size(); ++k) paste(views[batch[k]->view].image, drawn[k], batch[k]->slot.x, batch[k]->slot.y);
    clock.draw_ms += elapsed_ms(t1);

    const Clock::time_point t2 = Clock::now();
    std::vector<size_t> own(batch.size());  // the tile whose encoding each one takes
    std::vector<size_t> coded;              // the tiles encoded
    {
      std::map<std::tuple<const GaugeRenderer*, int, int>, std::vector<size_t>> alike;
      for (size_t k = 0; k < batch.size(); ++k) {
        if (boxes[k].w == 0) continue;
        std::vector<size_t>& candidates = alike[{batch[k]->renderer, boxes[k].w, boxes[k].h}];
        const auto same = std::find_if(candidates.begin(), candidates.end(), [&](size_t j) {
          return same_pixels(drawn[k], boxes[k], drawn[j], boxes[j]);
        });
        if (same != candidates.end()) {
          own[k] = *same;
          continue;
        }
        own[k] = k;
        coded.push_back(k);
        if (candidates.size() < 4) candidates.push_back(k);  // a bound on the comparisons
      }
    }
    std::vector<std::vector<uint8_t>> pngs(batch.size());
    if (options.encode_tiles)
      pool().run(coded.size(), [&](size_t c, PngEncoder& encoder) {
        const size_t k = coded[c];
        pngs[k] = encoder.encode(crop(drawn[k], boxes[k].x, boxes[k].y, boxes[k].w, boxes[k].h));
      });
    // Each sent tile joins its placement's history; a whole one starts it anew.
    std::vector<std::tuple<size_t, uint64_t, std::shared_ptr<const Tile>>> published;
    for (size_t k = 0; k < batch.size(); ++k) {
      Placement& g = *batch[k];
      g.picture = std::move(drawn[k]);
      const Box& b = boxes[k];
      if (b.w == 0) continue;  // the same pixels: nothing to send
      const bool whole = b.w == g.slot.w && b.h == g.slot.h;
      g.history = whole ? 1 : g.history + 1;
      auto tile = std::make_shared<const Tile>(
          Tile{g.name, g.slot.x + b.x, g.slot.y + b.y, b.w, b.h, pngs[own[k]], static_cast<int>(g.view)});
      out.tiles.push_back(*tile);
      if (options.encode_tiles)
        published.emplace_back(static_cast<size_t>(&g - gauges.data()), tiles_sent++, std::move(tile));
    }
    frames.with([&](FrameStore& f) {
      for (auto& [i, n, t] : published) {
        if (t->w == gauges[i].slot.w && t->h == gauges[i].slot.h) f.histories[i].clear();
        f.histories[i].emplace_back(n, std::move(t));
      }
    });
    clock.encode_ms += elapsed_ms(t2);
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
    look_at_files(o);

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
        sender = p.sender;
        handle(p.command, o);
      } catch (const BadRequest& e) {
        o.errors_json.push_back(error_json(e.message, request_type(p.command)));
        o.error_senders.push_back(p.sender);
      }
    }

    if (std::exchange(edited, false)) lay_out_edits(o);
    // The first tick, and the first of a new layout (the watched files' or
    // this tick's edits), lay every window's backdrop before its gauges.
    const bool first = ticks == 0 || std::exchange(relaid, false);
    if (first && options.encode_tiles) {
      std::vector<std::shared_ptr<const Tile>> backdrops;
      for (size_t v = 0; v < views.size(); ++v) {
        const Panel& p = *views[v].panel;
        backdrops.push_back(std::make_shared<const Tile>(Tile{
            "", 0, 0, p.width(), p.height(), pool().own_encoder().encode(p.backdrop_image()), static_cast<int>(v)}));
        o.tiles.push_back(*backdrops.back());
      }
      frames.with([&](FrameStore& f) { f.backdrops = std::move(backdrops); });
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
    update_gauges(o, commanded, early, first);
    if (player.take_announcement()) o.scenario_json.push_back(scenario_status_json(player.status()));
    ++ticks;
    return o;
  }
};

Session::Session(const SessionOptions& options) : impl_(std::make_unique<Impl>(options)) {}
Session::~Session() = default;

const std::string& Session::hello_json() const { return impl_->hello; }

std::string Session::problems_json() const { return impl_->problems_message(); }

size_t Session::tile_sources() const { return impl_->gauges.size() + impl_->views.size(); }

std::vector<Tile> Session::full_frame() const {
  std::vector<Tile> tiles;
  impl_->frames.with([&](const Impl::FrameStore& f) {
    if (f.backdrops.empty()) return;  // before the first tick
    for (const auto& b : f.backdrops) tiles.push_back(*b);
    std::vector<std::pair<uint64_t, const Tile*>> sent;
    for (const auto& history : f.histories)
      for (const auto& [n, t] : history) sent.emplace_back(n, t.get());
    std::sort(sent.begin(), sent.end());
    for (const auto& [n, t] : sent) tiles.push_back(*t);
  });
  return tiles;
}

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
