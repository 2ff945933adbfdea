/*
 * Paints the panel's backdrop once, then draws the gauges over a copy of it for each frame. One
 * fixed slot table drives the rest: modules are loaded in its order, renderers are built in that
 * same order, and drawing and the configuration text walk it by index, so index i means the same
 * gauge throughout. A draw copies the flight state into each module's tokens, runs its update
 * cycle and hands the resulting values to its renderer.
 */
#include "panel.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace host {

namespace {

void fill_rect(Image& image, int x, int y, int w, int h, Rgb c) {
  for (int j = std::max(0, y); j < std::min(image.height, y + h); ++j)
    for (int i = std::max(0, x); i < std::min(image.width, x + w); ++i) {
      uint8_t* p = image.at(i, j);
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
}

// A filled disc, its edge softened over one pixel, in integer arithmetic.
void disc(Image& image, int cx, int cy, int radius, Rgb c) {
  // Distances are in sixteenths of a pixel, with samples at -6, -2, 2 and 6 from the pixel's
  // centre on each axis. For radius 6 the limit is 96: the pixel at cx + 6, cy has sample columns
  // at 90, 94, 98 and 102, so 8 of its 16 samples fall inside and it is blended half and half.
  const int r16 = radius * 16;
  for (int j = cy - radius - 1; j <= cy + radius + 1; ++j)
    for (int i = cx - radius - 1; i <= cx + radius + 1; ++i) {
      if (i < 0 || j < 0 || i >= image.width || j >= image.height) continue;
      int inside = 0;  // of 16 samples
      for (int s = 0; s < 16; ++s) {
        const int sx = (i - cx) * 16 + (s % 4) * 4 + 2 - 8, sy = (j - cy) * 16 + (s / 4) * 4 + 2 - 8;
        inside += sx * sx + sy * sy <= r16 * r16;
      }
      if (inside == 0) continue;
      uint8_t* p = image.at(i, j);
      // The 8 is half the divisor, so the blend rounds to nearest instead of darkening slightly.
      p[0] = static_cast<uint8_t>((p[0] * (16 - inside) + c.r * inside + 8) / 16);
      p[1] = static_cast<uint8_t>((p[1] * (16 - inside) + c.g * inside + 8) / 16);
      p[2] = static_cast<uint8_t>((p[2] * (16 - inside) + c.b * inside + 8) / 16);
    }
}

// A panel screw: a dark rim, a lighter head and a slot.
void screw(Image& image, int cx, int cy) {
  // Order matters: the smaller head covers all but a thin ring of the rim, and the slot goes on
  // last.
  disc(image, cx, cy, 6, {30, 32, 35});
  disc(image, cx, cy, 5, {112, 116, 122});
  fill_rect(image, cx - 4, cy - 1, 9, 2, {44, 46, 50});
}

// The panel without its gauges: the painted sheet, the glare shield along
// the top, a recessed strip for the switches and four screws round each dial.
Image backdrop(const PanelLayout& layout) {
  Image image = make_image(layout.width, layout.height, layout.colour);
  fill_rect(image, 0, 0, layout.width, 22, {28, 29, 32});
  fill_rect(image, 0, 22, layout.width, 2, {84, 88, 95});
  fill_rect(image, 0, layout.height - 6, layout.width, 6, {40, 42, 46});
  // The first slot must exist and belong to the instrument row, since the strip hangs below it: 48
  // + 226 + 36 puts its top at 310, and its height of 278 ends it 22 pixels above the bottom edge.
  const PanelSlot& first = layout.slots.front();
  const int strip_y = first.y + first.h + 36, strip_h = layout.height - 22 - strip_y;
  fill_rect(image, 24, strip_y, layout.width - 48, strip_h, {50, 53, 58});
  fill_rect(image, 24, strip_y, layout.width - 48, 2, {36, 38, 42});
  fill_rect(image, 24, strip_y + strip_h - 2, layout.width - 48, 2, {86, 90, 97});
  for (const PanelSlot& s : layout.slots) {
    if (s.y > first.y) continue;  // the instrument row
    const int m = 5;
    screw(image, s.x + m, s.y + m);
    // The extra 1 mirrors the left inset: a slot at x 40, 226 wide, gets screws at 45 and 260,
    // each five pixels in from its edge column.
    screw(image, s.x + s.w - m - 1, s.y + m);
    screw(image, s.x + m, s.y + s.h - m - 1);
    screw(image, s.x + s.w - m - 1, s.y + s.h - m - 1);
  }
  return image;
}

}  // namespace

const PanelLayout& panel_layout() {
  // Built on the first call and kept for the program's life, so callers may hold the reference.
  static const PanelLayout layout = {
      1060,
      610,
      {64, 68, 74},
      {
          // The instrument row: flight instruments left, engine right.
          {"PitotDial", 40, 48, 226, 226},
          {"ClimbDial", 286, 48, 226, 226},
          {"RevDial", 548, 48, 226, 226},
          {"TankDial", 794, 48, 226, 226},
          // The switch strip below: start and battery, each button over its
          // lamp, the fuel lever, and the light panel at the right.
          {"CrankButton", 84, 364, 100, 100},
          {"CrankLamp", 110, 486, 48, 48},
          {"MasterButton", 250, 364, 100, 100},
          {"MasterLamp", 276, 486, 48, 48},
          {"CutoffLever", 430, 334, 230, 230},
          {"LampBank", 740, 322, 250, 250},
      },
  };
  return layout;
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  const char last = dir.back();
  // A bare drive such as "C:" takes no backslash, which would turn its current directory into its
  // root.
  return last == '\\' || last == '/' || last == ':' ? dir + name : dir + "\\" + name;
}

std::vector<std::unique_ptr<Module>> load_panel_modules(const std::string& dir) {
  std::vector<std::unique_ptr<Module>> modules;
  for (const PanelSlot& s : panel_layout().slots) modules.push_back(Module::load(join_path(dir, s.module + ".gau")));
  return modules;
}

std::vector<double> update_cycle(Module& module) {
  module.service(PANEL_SERVICE_PRE_UPDATE);
  return module.update();
}

Panel::Panel(const std::string& dir) : modules_(load_panel_modules(dir)), backdrop_(backdrop(panel_layout())) {
  for (auto& m : modules_) {
    m->service(PANEL_SERVICE_PRE_INITIALIZE);
    renderers_.push_back(std::make_unique<GaugeRenderer>(*m));
  }
}

Image Panel::draw(const FlightState& state) {
  // Starting from a fresh copy keeps the previous frame's needles off this one.
  Image canvas = backdrop_;
  const auto& slots = panel_layout().slots;
  for (size_t i = 0; i < modules_.size(); ++i) {
    Module& m = *modules_[i];
    // Every token an element reads: its value in the state, else 0.
    for (const ElementInfo& e : m.gauge().elements) {
      if (e.source == nullptr) continue;
      const auto it = state.find(e.token);
      // Tokens must be set before the update cycle, whose callbacks read them. Writing 0 for an
      // absent token also clears what an earlier state left there.
      m.set_token(e.token, it == state.end() ? 0.0 : it->second);
    }
    const std::vector<double> values = update_cycle(m);
    m.service(PANEL_SERVICE_PRE_DRAW);
    renderers_[i]->draw(canvas, slots[i].x, slots[i].y, slots[i].w, slots[i].h, values);
  }
  return canvas;
}

std::string Panel::config_text() {
  const PanelLayout& layout = panel_layout();
  std::ostringstream s;
  s << "// The panel as panelhost draws it (panel.png): one window holding the ten\n"
       "// gauges, each placed at x, y and stretched to w x h panel pixels.\n"
       "\n"
       "[Window Titles]\n"
       "Window00=Main Panel\n"
       "\n"
       "[Window00]\n"
       "size_mm="
    << layout.width << "," << layout.height
    << "\n"
       "position=7\n"
       "visible=1\n"
       "ident=MAIN_PANEL\n"
       "background_color="
    << int{layout.colour.r} << "," << int{layout.colour.g} << "," << int{layout.colour.b} << "\n\n";
  for (size_t i = 0; i < layout.slots.size(); ++i) {
    const PanelSlot& g = layout.slots[i];
    // Pads the index to two digits, giving "gauge00=PitotDial!PitotDial, 40, 48, 226, 226" for the
    // first slot.
    s << "gauge" << (i < 10 ? "0" : "") << i << "=" << g.module << "!" << g.module << ", " << g.x << ", " << g.y << ", "
      << g.w << ", " << g.h << "\n";
  }
  return s.str();
}

}  // namespace host
