#include "live/views.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "live/session.h"
#include "module/names.h"
#include "panel/panel_cfg.h"
#include "words/paths.h"
#include "words/text.h"

namespace host::live {

std::vector<size_t> click_areas(const Module& m) {
  std::vector<size_t> areas;
  const auto& mouse = m.gauge().mouse;
  for (size_t r = 0; r < mouse.size(); ++r)
    if (mouse[r].kind == MOUSE_RECT_CHILD) areas.push_back(r);
  return areas;
}

Views::Views(const SessionOptions& o, const PanelCfg* cfg) : options_(o) {
  if (o.cfg.empty() && !o.window.empty())
    throw std::runtime_error("--window chooses a window of --cfg FILE; give the file");
  if (!o.sound_dir.empty()) {
    // The modules bind GaugeSound by name: the user's directory is searched first.
    if (GetFileAttributesA(join_path(o.sound_dir, "GaugeSound.dll").c_str()) == INVALID_FILE_ATTRIBUTES)
      throw std::runtime_error(o.sound_dir + ": holds no GaugeSound.dll");
    SetDllDirectoryA(o.sound_dir.c_str());
  }
  if (!o.cfg.empty()) {
    copies_ = std::make_unique<ModuleCopies>();
    shelf_.copies = copies_.get();
  }
  open(o, cfg);
  place();
}

void Views::place() {
  for (size_t v = 0; v < views_.size(); ++v) {
    View& view = views_[v];
    for (const PanelItem& item : view.panel->items()) {
      if (item.module < 0) {
        view.placeholders.push_back(item);
        continue;
      }
      Placement g;
      g.view = v;
      g.module = view.panel->modules()[static_cast<size_t>(item.module)].get();
      g.renderer = &view.panel->renderer(static_cast<size_t>(item.module));
      const auto known = std::find(modules_.begin(), modules_.end(), g.module);
      g.index = static_cast<size_t>(known - modules_.begin());
      if (known == modules_.end()) modules_.push_back(g.module);
      // The name as we spell it, whatever case the layout wrote it in.
      g.name = item.line.module;
      for (const PanelSlot& s : panel_layout().slots)
        if (same_name(s.module, item.line.module)) g.name = s.module;
      g.slot = PanelSlot{g.name, item.x, item.y, item.w, item.h};
      g.areas = click_areas(*g.module);
      view.drawn_items.push_back(item);
      view.placements.push_back(placements_.size());
      placements_.push_back(std::move(g));
    }
  }
  for (Placement& g : placements_)
    for (size_t i = 0; i < placements_.size(); ++i) {
      const PanelSlot &a = g.slot, &b = placements_[i].slot;
      if (placements_[i].view == g.view && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h)
        g.stack.push_back(i);
    }
}

// Our own layout; or of the user's panel.cfg every window and sheet
// (serve), or the one window asked for, the main one by default, as
// `panelhost panel --cfg` draws it.
void Views::open(const SessionOptions& o, const PanelCfg* given) {
  if (o.cfg.empty()) {
    View v;
    v.label = "Panel", v.title = "Our panel";
    v.colour = panel_layout().colour;
    v.panel = std::make_unique<Panel>(o.dir);
    views_.push_back(std::move(v));
    return;
  }
  // A window never fails for a module it cannot load (it becomes a
  // placeholder), so a mistyped directory is caught here.
  if (!o.dir.empty()) {
    const DWORD a = GetFileAttributesA(o.dir.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY))
      throw std::runtime_error(o.dir + ": no such directory");
  }
  const PanelCfg cfg = given ? *given : read_panel_cfg(o.cfg);
  // The page names files as the user typed them, as the terminal does.
  for (const std::string& n : cfg.notes) notes_.push_back(shown(n));
  if (!cfg.cannot_draw.empty()) throw std::runtime_error(o.cfg + ": " + cfg.cannot_draw);
  const CfgWindow* main = cfg.main_window();
  if (main == nullptr) throw std::runtime_error(o.cfg + ": every window is empty: " + cfg.empty_list());
  if (!cfg.empty_list().empty()) notes_.push_back(shown("not served, as empty: " + cfg.empty_list()));
  std::vector<const CfgWindow*> chosen;
  if (!o.window.empty()) {
    const WindowChoice c = cfg.find_window(o.window);
    if (c.window == nullptr) throw std::runtime_error("--window " + o.window + ": " + c.error);
    if (!c.window->empty.empty())
      throw std::runtime_error("--window " + o.window + ": " + c.window->layout.name + " is empty (" + c.window->empty +
                               ")");
    chosen.push_back(c.window);
  } else if (o.all_windows) {
    // The main window (the first shown at first) first, then the others in the file's order.
    chosen.push_back(main);
    for (const CfgWindow& w : cfg.windows)
      if (&w != main && w.empty.empty()) chosen.push_back(&w);
  } else {
    chosen.push_back(main);
  }
  for (const CfgWindow* w : chosen) {
    View v;
    v.label = w->label, v.title = w->title;
    v.kind = w->kind == CfgWindow::Kind::kVcockpit ? "sheet" : "window";
    // visible=0 holds for the main window too; one served alone is shown.
    v.visible = w->visible || chosen.size() == 1;
    v.colour = w->layout.colour.value_or(panel_layout().colour);
    v.panel = std::make_unique<Panel>(o.dir, w->layout, std::vector<std::string>{}, &shelf_);
    for (const std::string& n : v.panel->notes())
      if (std::find(notes_.begin(), notes_.end(), shown(n)) == notes_.end()) notes_.push_back(shown(n));
    views_.push_back(std::move(v));
  }
}

Views::~Views() {
  for (Module* m : modules_) m->service(PANEL_SERVICE_PRE_KILL);
  // Each module's deinit, then unloaded, as its last holder goes.
  views_.clear();
  shelf_ = {};
}

std::string Views::relayout(const PanelCfg& cfg) {
  std::vector<View> old_views = std::move(views_);
  std::vector<Module*> old_modules = std::move(modules_);
  std::vector<Placement> old_placements = std::move(placements_);
  std::vector<std::string> old_notes = std::move(notes_);
  views_.clear(), modules_.clear(), placements_.clear(), notes_.clear();
  shelf_.failed.clear();  // a module missing before may be there now
  try {
    open(options_, &cfg);
    place();
  } catch (const std::exception& e) {
    views_ = std::move(old_views), modules_ = std::move(old_modules);
    placements_ = std::move(old_placements), notes_ = std::move(old_notes);
    return e.what();
  }
  old_views.clear();
  // Modules no window places any more: their gauges killed, then unloaded.
  for (auto it = shelf_.loaded.begin(); it != shelf_.loaded.end();) {
    if (it->second.module.use_count() == 1) {
      it->second.module->service(PANEL_SERVICE_PRE_KILL);
      it = shelf_.loaded.erase(it);
    } else {
      ++it;
    }
  }
  return "";
}

std::string Views::replace_module(const std::string& name, const std::string& file, const std::string& copy) {
  if (const auto it = shelf_.loaded.find(name); it != shelf_.loaded.end()) {
    it->second.module->service(PANEL_SERVICE_PRE_KILL);
    shelf_.loaded.erase(it);
    // The windows let go of it: its deinit runs and it is unloaded.
    views_.clear(), modules_.clear(), placements_.clear();
  }
  shelf_.failed.erase(name);
  try {
    std::shared_ptr<Module> m = Module::load(file, copy);
    auto renderer = std::make_shared<const GaugeRenderer>(*m);
    m->service(PANEL_SERVICE_PRE_INITIALIZE);
    shelf_.loaded[name] = {std::move(m), std::move(renderer)};
    return "";
  } catch (const ModuleError& e) {
    return e.record.empty() ? e.problem : e.record + ": " + e.problem;
  }
}

const Placement* Views::find(const std::string& name) const {
  for (const Placement& g : placements_)
    if (g.name == name) return &g;
  return nullptr;
}

namespace {
// The gauge line of placement `i` of a window.
std::string line_of(const View& view, size_t i) {
  for (size_t k = 0; k < view.placements.size(); ++k)
    if (view.placements[k] == i) return view.drawn_items[k].line.label;
  return "";
}
}  // namespace

std::vector<WindowListing> Views::listing() const {
  std::vector<std::optional<std::vector<AreaListing>>> areas_of(
      modules_.size());  // a module placed twice is pressed once
  std::vector<WindowListing> windows;
  for (const View& view : views_) {
    WindowListing w{view.label,  view.title, view.kind, view.visible, view.panel->width(), view.panel->height(),
                    view.colour, {},         {}};
    for (size_t i : view.placements) {
      const Placement& g = placements_[i];
      std::optional<std::vector<AreaListing>>& known = areas_of[g.index];
      if (!known) {
        known.emplace();
        for (size_t record : g.areas) {
          const MouseRectInfo& r = g.module->gauge().mouse[record];
          AreaListing a{r.box.x, r.box.y, r.box.width, r.box.height, r.cursor, std::nullopt};
          // What the area sends, found by pressing it once (the events go nowhere).
          const Module::ClickResult c = g.module->press(record, r.box.x + r.box.width / 2, r.box.y + r.box.height / 2);
          if (!c.events.empty()) a.event = c.events.front().event_id;
          known->push_back(a);
        }
      }
      const std::optional<std::string> tip = g.module->tooltip();
      w.gauges.push_back({g.name, g.slot.x, g.slot.y, g.slot.w, g.slot.h, g.renderer->width(), g.renderer->height(),
                          *known, tip ? *tip : "", line_of(view, i)});
    }
    for (const PanelItem& p : view.placeholders)
      w.placeholders.push_back({p.line.module + "!" + p.line.gauge, p.x, p.y, p.w, p.h, p.line.label});
    windows.push_back(std::move(w));
  }
  return windows;
}

}  // namespace host::live
