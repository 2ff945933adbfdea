// The panel the bench shows: its windows (our own layout, or every window
// and virtual-cockpit sheet of a panel.cfg), each module loaded once, and
// each gauge line drawn from a module as a placement. What the hello message
// says of the panel comes from here.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "live/protocol.h"
#include "module/copies.h"
#include "module/threads.h"
#include "panel/panel.h"
#include "panel/panel_cfg.h"

namespace host::live {

struct SessionOptions;

// One gauge line drawn from a module. A module placed twice has two of
// these: each is drawn and clicked on its own, while the module runs one
// update cycle.
struct Placement {
  std::string name;
  size_t view = 0;   // its window
  PanelSlot slot;    // in its window's pixels
  size_t index = 0;  // its module in Views::modules()
  Module* module = nullptr;
  const GaugeRenderer* renderer = nullptr;  // shared with the module's other placements: immutable
  std::vector<size_t> areas;                // mouse records that are click areas, in table order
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
  std::vector<PanelItem> drawn_items;   // its placements' items, in the order of `placements`
  std::vector<size_t> placements;       // into Views::placements()
  std::vector<PanelItem> placeholders;  // its gauges that are not drawn from a module
};

// The mouse records of a module that are click areas, in table order.
std::vector<size_t> click_areas(const Module& module);

// Made, used and destroyed on the panel thread, which owns every module it
// loads.
class Views {
 public:
  // Loads the modules (throws ModuleError / std::runtime_error naming the
  // input: an unreadable panel.cfg, a window it does not have, listing those
  // it has). With a panel.cfg, the file as read is `cfg` (the options' cfg
  // names it), and the modules run from private copies.
  HOST_THREAD(panel) explicit Views(const SessionOptions& options, const PanelCfg* cfg = nullptr);
  HOST_THREAD(panel) ~Views();  // kills every gauge, deinit, unload
  Views(const Views&) = delete;
  Views& operator=(const Views&) = delete;

  HOST_THREAD(panel) const std::vector<View>& views() const { return views_; }
  HOST_THREAD(panel) const std::vector<Placement>& placements() const { return placements_; }
  // Each module once, whichever windows place it.
  HOST_THREAD(panel) const std::vector<Module*>& modules() const { return modules_; }
  // What the terminal should hear about the layout.
  HOST_THREAD(panel) const std::vector<std::string>& notes() const { return notes_; }
  // A placement by gauge name; null when the panel has none.
  HOST_THREAD(panel) const Placement* find(const std::string& name) const;

  // Lays the panel out anew from `cfg` (the file read again, or edited),
  // every module already loaded kept; those no window places any more are
  // killed and unloaded. On failure the layout stays as it was and the
  // reason is returned.
  HOST_THREAD(panel) std::string relayout(const PanelCfg& cfg);
  // Replaces module `name` by the one in `copy` (a checked private copy of
  // `file`): the old one's gauges killed, and the windows cleared, so that
  // its deinit runs and it is unloaded; the new one loaded and initialised.
  // relayout() must follow. The reason it cannot be loaded, if any.
  HOST_THREAD(panel) std::string replace_module(const std::string& name, const std::string& file, const std::string& copy);
  // Makes a private copy of a module file (throws ModuleError); null
  // without a panel.cfg.
  HOST_THREAD(panel) ModuleCopies* copies() const { return copies_.get(); }

  // The windows as the hello message lists them. Each module's click areas
  // are pressed once (a module placed twice is pressed once) to learn the
  // event each sends.
  HOST_THREAD(panel) std::vector<WindowListing> listing() const;

 private:
  void open(const SessionOptions& options, const PanelCfg* cfg);
  void place();

  const SessionOptions& options_;
  // The private copies the modules run from; declared before the shelf, so
  // that they go after every module.
  std::unique_ptr<ModuleCopies> copies_;
  ModuleShelf shelf_;  // every window's modules, each loaded once
  std::vector<View> views_;
  std::vector<Module*> modules_;
  std::vector<Placement> placements_;
  std::vector<std::string> notes_;
};

}  // namespace host::live
