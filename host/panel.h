// The aircraft's panel: where each of the ten gauges sits and how large, and
// the drawing of the whole.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "flight_state.h"
#include "loaded_module.h"
#include "render.h"

namespace host {

// One gauge on the panel: its module name and its rectangle in panel pixels.
struct PanelSlot {
  std::string module;  // also the gauge name
  int x, y, w, h;
};

struct PanelLayout {
  int width = 0, height = 0;
  Rgb colour;
  std::vector<PanelSlot> slots;  // the ten gauges, in deliverable order
};

const PanelLayout& panel_layout();

// The ten modules of a directory, loaded; throws ModuleError naming the first
// one missing or unreadable.
std::vector<std::unique_ptr<Module>> load_panel_modules(const std::string& dir);

// The ten gauges, loaded, with their pictures decoded.
class Panel {
 public:
  explicit Panel(const std::string& dir);
  // Runs one update cycle of every gauge at the state and draws the panel.
  Image draw(const FlightState& state);
  // The panel's section of a panel configuration file, gauges as laid out.
  static std::string config_text();

  std::vector<std::unique_ptr<Module>>& modules() { return modules_; }
  // The panel without its gauges, and each gauge's renderer (slot order).
  const Image& backdrop_image() const { return backdrop_; }
  const GaugeRenderer& renderer(size_t slot) const { return *renderers_[slot]; }

 private:
  std::vector<std::unique_ptr<Module>> modules_;
  std::vector<std::unique_ptr<GaugeRenderer>> renderers_;
  Image backdrop_;
};

// One update cycle as the host runs it: the update notification, then every
// element's value from the token table through its value callback.
std::vector<double> update_cycle(Module& module);

// Joins a directory and a file name with a backslash.
std::string join_path(const std::string& dir, const std::string& name);

}  // namespace host
