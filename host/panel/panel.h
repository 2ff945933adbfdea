// The aircraft's panel: where each of the ten gauges sits and how large, and
// the drawing of the whole.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module/copies.h"
#include "module/module.h"
#include "panel/render.h"
#include "words/flight_state.h"
#include "words/note.h"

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
std::vector<std::shared_ptr<Module>> load_panel_modules(const std::string& dir);

// One gauge line of a window layout: which gauge, and where.
struct PanelGauge {
  std::string label;   // how notes name the line: "gauge03"
  std::string module;  // the module's file name without .gau: "PitotDial"
  std::string gauge;   // the gauge's name inside the module
  // The subfolder of the gauges folder the line names the module in, as
  // written with its separator ("Light\" of "Light\PitotDial!PitotDial");
  // empty for none.
  std::string folder;
  // The place and size in panel pixels (on a cockpit sheet, scaled from the
  // line's size_mm units). A size of 0 where the line leaves it out: both
  // out takes the gauge's own size, the height alone out keeps its aspect.
  int x = 0, y = 0;
  int w = 0, h = 0;
  // Written with a width of 0: read, as the simulator reads it (a logic
  // gauge), but never drawn.
  bool zero_size = false;
  // The figures as the line has them, where they differ from the pixels
  // above (a cockpit sheet's size_mm units); empty otherwise.
  std::string written;
  int line = 0;  // of the file that placed it, for notes; 0 when none did
  // "gauge03 Light\PitotDial!PitotDial": the line's name for messages.
  std::string what() const;
};

// A window to draw: its size, its backdrop and its gauges in drawing order.
struct PanelWindow {
  std::string name;  // for messages: "Window01 \"Radio\""
  // Panel pixels. A height of 0 follows the backdrop bitmap's aspect, or
  // equals the width without one; a width of 0 takes the bitmap's size, or
  // the extent of the gauges.
  int width = 0, height = 0;
  std::optional<Rgb> colour;  // background_color; default the panel's
  std::string backdrop;       // a bitmap file drawn under the gauges; empty: none
  std::string backdrop_name;  // the same as the user wrote it, for notes: "start_8bit.bmp"
  std::vector<PanelGauge> gauges;
  std::string source;  // the file that describes it, for notes; empty for none
  // Pixels a unit of the gauge lines: a cockpit sheet's pixel_size over its
  // size_mm, each axis apart; 1 for a window. A gauge's own size, where a
  // line leaves it to the module, is scaled by it too.
  double scale_x = 1, scale_y = 1;
  int size_line = 0;  // of the size the file gives it, for notes; 0 when none
};

// A length or place in a line's units in panel pixels: times `scale`,
// rounded, held within +-1,000,000 (as the file's numbers are).
int scale_length(int units, double scale);

// Whether the window and the gauge line give every size, so that the reader
// of the file can tell where the gauge lies without loading anything; the
// panel checks the rest once it knows each gauge's own size.
bool placement_known(const PanelWindow& window, const PanelGauge& gauge);

// What to say about a gauge whose rectangle reaches outside a window of
// width x height: by how many pixels on which sides, and whether any of it
// shows. Empty when it lies inside. `gauge` names the line and gives its
// written figures, `window` the window ("Window00 \"Main Panel\""), `size`
// how the gauge's size was found ("" or ", the gauge's own size"). A height
// of 0 or less is not known: the bottom edge is not checked.
std::string outside_window(const PanelGauge& gauge, int x, int y, int w, int h, const std::string& window, int width,
                           int height, const std::string& size = "");

// How one gauge line came out: its rectangle, and whether it is one of our
// gauges drawn from its module or a labelled placeholder box.
struct PanelItem {
  PanelGauge line;
  int x = 0, y = 0, w = 0, h = 0;  // as drawn, in panel pixels
  int module = -1;                 // index into Panel::modules(); -1 for a placeholder
  std::string why;                 // a placeholder's reason: "not one of our gauges", ...
  // Whether `name` (any case) is the line's gauge or module.
  bool named(std::string_view name) const;
};

// What to draw: every gauge at scale 1, or only some, larger or smaller.
struct DrawOptions {
  double scale = 1.0;
  // Gauge or module names (any case) to draw; empty draws all. The backdrop
  // is always drawn.
  std::vector<std::string> only;
  // Whether the item is to be drawn.
  bool wants(const PanelItem& item) const;
};

// Modules loaded once for every window that places them: a module in two
// windows is one module, with a placement in each. The renderer is declared
// after the module, so that it goes first. Thread: its owner's.
struct ModuleShelf {
  struct Entry {
    std::shared_ptr<Module> module;
    std::shared_ptr<const GaugeRenderer> renderer;
  };
  std::map<std::string, Entry> loaded;        // by the module's name as we spell it
  std::map<std::string, std::string> failed;  // why a module could not be loaded
  // Where modules are loaded from: private copies made here, when given,
  // else the user's files.
  ModuleCopies* copies = nullptr;
};

// A panel: its gauges loaded, their pictures decoded, their places known.
//
//   Panel ours(dir);                     // our ten gauges, as panel.png has them
//   Panel theirs(dir, read_panel_cfg(path).window(0)->layout);
//   Image picture = theirs.draw(default_flight_state());
//   for (const std::string& n : theirs.notes()) std::cerr << n << "\n";
//
// Gauges of a layout that are not among our ten, or whose module is missing
// or cannot be loaded, become placeholder boxes labelled with their gauge
// line, each with a note; no foreign code is loaded.
class Panel {
 public:
  // Our own layout (panel_layout()); throws ModuleError naming the first
  // module missing or unreadable.
  explicit Panel(const std::string& dir);
  // A window's layout, its modules read from `dir`. Never throws for what
  // the layout names: a missing module or an unreadable backdrop becomes a
  // note (and a placeholder box, or the plain background colour). A BMP
  // backdrop is read by the host's own reader (picture/bmp.h), any other
  // picture by the platform's codecs; a BMP whose pixels cannot be read
  // still gives the window its size from its header.
  // `known` names modules to load besides our ten (the tests' fixtures).
  // With a shelf, a module another window of the same shelf loaded is that
  // module again, not a second load.
  Panel(const std::string& dir, const PanelWindow& window, const std::vector<std::string>& known = {},
        ModuleShelf* shelf = nullptr);

  // Runs one update cycle of every gauge at the state and draws the panel.
  Image draw(const FlightState& state, const DrawOptions& options = {});
  // The panel's section of a panel configuration file, gauges as laid out.
  static std::string config_text();

  int width() const { return width_; }
  int height() const { return height_; }
  // Whether the height is a guess (the width's): size_mm gave the width
  // alone and no backdrop could give the height.
  bool height_assumed() const { return height_assumed_; }
  const std::vector<PanelItem>& items() const { return items_; }
  // What the terminal should hear about the layout: placeholders, sizes taken
  // from the gauges, a backdrop that could not be read, and the findings.
  const std::vector<std::string>& notes() const { return notes_; }
  // The findings among the notes: gauges reaching outside the window that
  // the file's reader could not place (their size or the window's was left
  // to a module or a bitmap), each with the file and line of its gauge line.
  const std::vector<Note>& findings() const { return findings_; }
  std::vector<std::shared_ptr<Module>>& modules() { return modules_; }
  // The panel without its gauges, and each gauge's renderer (slot order).
  const Image& backdrop_image() const { return backdrop_; }
  const GaugeRenderer& renderer(size_t slot) const { return *renderers_[slot]; }

 private:
  std::vector<std::shared_ptr<Module>> modules_;
  std::vector<std::shared_ptr<const GaugeRenderer>> renderers_;  // one a module, shared by its placements
  std::vector<PanelItem> items_;
  std::vector<DrawCache> caches_;  // one an item: each placement's own
  std::vector<std::string> notes_;
  std::vector<Note> findings_;
  int width_ = 0, height_ = 0;
  bool height_assumed_ = false;
  Image backdrop_;
};

// The item under a point of the panel and the point in that gauge's own
// pixels (its own size `own_w` x `own_h` over the item's rectangle). Where
// items overlap, the one drawn last lies on top. `items` in drawing order.
struct ItemPoint {
  size_t item = 0;
  int x = 0, y = 0;
};
template <typename OwnSize>
std::optional<ItemPoint> item_at(const std::vector<PanelItem>& items, int x, int y, OwnSize own_size) {
  for (size_t k = items.size(); k-- > 0;) {
    const PanelItem& it = items[k];
    if (x < it.x || y < it.y || x >= it.x + it.w || y >= it.y + it.h) continue;
    const auto [own_w, own_h] = own_size(k);
    return ItemPoint{k, static_cast<int>(int64_t{x - it.x} * own_w / it.w),
                     static_cast<int>(int64_t{y - it.y} * own_h / it.h)};
  }
  return std::nullopt;
}

// Draws a placeholder item's box as Panel::draw does: labelled with its
// gauge line (Module!Gauge) and its reason.
void draw_placeholder(Image& canvas, const PanelItem& item);

// Every token an element of the module reads, from `state`; 0 for a token
// the state lacks.
void feed_tokens(Module& module, const FlightState& state);

// One update cycle as the host runs it: the update notification, then every
// element's value from the token table through its value callback.
std::vector<double> update_cycle(Module& module);

// One of our gauge lines as the panel's own section writes them, the names
// padded to one column: "gauge03=TankDial!TankDial,           794,  48, 226, 226".
std::string gauge_line(int number, const std::string& module, int x, int y, int w, int h);

// One cycle of the panel for a set of modules, as the simulator's panel runs
// it: for each module in turn its tokens fed from `state`, its update cycle,
// then the pre-draw notification. The simulator sends that notification to
// every gauge on every cycle before drawing it, whether or not its values
// changed, and so does this: a module placed twice hears it once, as it runs
// one update cycle. Returns each module's values (see update_cycle), in the
// order of `modules`. The one place the host feeds tokens and runs update
// cycles for a panel: Panel::draw, the live session and play use it.
std::vector<std::vector<double>> panel_cycle(const std::vector<Module*>& modules, const FlightState& state);

// Joins a directory and a file name with a backslash, or with a slash when
// the directory is written with slashes only.
std::string join_path(const std::string& dir, const std::string& name);

}  // namespace host
