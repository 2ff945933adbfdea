// `panel`: the whole panel as one picture, laid out as our example has it or
// as a window of the user's own panel.cfg; and the example written out.
#include <algorithm>
#include <cmath>
#include <fstream>

#include "panel/panel.h"
#include "panel/panel_cfg.h"
#include "tool/command.h"

namespace host::tool {

namespace {

struct PanelArgs {
  std::string dir, cfg, state_file, output, write_cfg, only;
  int window = -1;
  std::vector<std::string> sets;
  double scale = 1.0;
};

void write_text(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  if (!f.flush()) throw InputError(shown(path) + ": cannot write");
}

std::vector<std::string> names_of(const std::string& list) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = std::min(list.find(',', start), list.size());
    std::string name = list.substr(start, comma - start);
    const size_t a = name.find_first_not_of(' '), b = name.find_last_not_of(' ');
    if (a != std::string::npos) names.push_back(name.substr(a, b - a + 1));
    start = comma + 1;
  }
  return names;
}

int panel(const PanelArgs& a, Streams& io) {
  check_png_name(a.output);
  if (!(a.scale > 0) || !std::isfinite(a.scale)) throw UsageError("--scale wants a number above 0");
  if (a.window >= 0 && a.cfg.empty()) throw UsageError("--window chooses a window of --cfg FILE; give the file");
  const std::string dir = a.dir.empty() ? exe_dir() : a.dir;
  if (!is_directory(dir)) throw InputError(shown(dir) + ": no such directory");
  FlightState state = load_state(a.state_file);
  apply_sets(a.sets, state);
  DrawOptions options{a.scale, names_of(a.only)};
  std::ostream& report = report_stream(a.output, io);

  std::unique_ptr<Panel> panel;
  std::string what;
  if (a.cfg.empty()) {
    panel = std::make_unique<Panel>(dir);
    what = "our panel from " + shown(dir);
  } else {
    PanelCfg cfg;
    try {
      cfg = read_panel_cfg(a.cfg);
    } catch (const std::runtime_error& e) {
      throw InputError(shown(e.what()));
    }
    for (const std::string& n : cfg.notes) io.err << "panelhost panel: note: " << shown(n) << "\n";
    if (cfg.windows.empty()) throw InputError(shown(a.cfg) + ": no window to draw ([Window Titles] names none)");
    const CfgWindow* window = a.window < 0 ? &cfg.windows.front() : cfg.window(a.window);
    if (window == nullptr)
      throw UsageError("--window " + std::to_string(a.window) + ": " + shown(a.cfg) + " has " + window_list(cfg));
    panel = std::make_unique<Panel>(dir, window->layout);
    what = window->layout.name + " of " + shown(a.cfg);
  }
  for (const std::string& n : panel->notes()) io.err << "panelhost panel: note: " << shown(n) << "\n";
  for (const std::string& name : options.only) {
    const auto& items = panel->items();
    if (std::none_of(items.begin(), items.end(), [&](const PanelItem& item) { return item.named(name); })) throw UsageError("--only " + name + ": the panel has no such gauge");
  }
  const Image image = panel->draw(state, options);
  write_picture(image, a.output, io.out);
  size_t drawn = 0, boxes = 0;
  for (const PanelItem& item : panel->items()) {
    if (options.wants(item)) (item.module >= 0 ? drawn : boxes)++;
  }
  report << what << ": " << image.width << "x" << image.height << ", " << drawn << (drawn == 1 ? " gauge" : " gauges");
  if (boxes) report << " and " << boxes << (boxes == 1 ? " placeholder" : " placeholders");
  report << ", written to " << (a.output == "-" ? "standard output" : shown(a.output)) << "\n";
  if (!a.write_cfg.empty()) {
    write_text(a.write_cfg, Panel::config_text());
    report << "our layout written to " << shown(a.write_cfg) << "\n";
  }
  return 0;
}

}  // namespace

Command panel_command() {
  return {"panel", "draw a panel: our ten gauges, or a window of your panel.cfg",
          "Loads the gauge modules of DIR (default: the directory of panelhost.exe) and\n"
          "draws them as one panel at a flight state, each gauge stretched to its place.\n"
          "Without --cfg the panel is our own layout (the one --write-cfg writes out).\n"
          "\n"
          "With --cfg, a window of that panel.cfg is drawn as the simulator lays it out:\n"
          "its size_mm, background_color and file= bitmap, and each gaugeNN= line at its\n"
          "x, y and size (a line without a size takes the gauge's own; one with the width\n"
          "alone keeps the gauge's aspect). Gauges that are not ours, or whose module is\n"
          "missing from DIR, are drawn as labelled placeholder boxes, with a note.\n"
          "\n"
          "The state is the default cruise (airspeed 60, a gentle climb, 2400 rpm, 1.5\n"
          "gallons, battery, navigation and beacon lights on, fuel on, starter off), or a\n"
          "state file's TOKEN=VALUE lines ('#' starts a comment; tokens not listed read\n"
          "0); --set changes single values on top.",
          [](Options& options) -> Runner {
            auto a = std::make_shared<PanelArgs>();
            options.add("DIR", a->dir, "the modules' directory");
            options.add("--cfg", a->cfg, "a panel.cfg to lay the panel out by").type_name("FILE");
            options.add("--window", a->window, "its window NN, of [WindowNN] (default the first)")
                .type_name("N")
                .range(0, 63);
            options.add("--state", a->state_file, "token values, one TOKEN=VALUE a line").type_name("FILE");
            options.add("--set", a->sets, "a token's value on top of the state; repeatable")
                .type_name("TOKEN=VALUE")
                .one_value_each();
            options.add("--scale", a->scale, "size of the picture relative to the panel (default 1)")
                .type_name("N");
            options.add("--only", a->only, "draw only these gauges, by name").type_name("GAUGE,...");
            options.add("-o,--output", a->output, "the PNG file; - writes it to standard output")
                .required()
                .type_name("FILE.png");
            options.add("--write-cfg", a->write_cfg, "also write our layout as a panel.cfg example")
                .type_name("FILE");
            return [a](Streams& io) { return panel(*a, io); };
          }};
}

}  // namespace host::tool
