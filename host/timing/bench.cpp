#include "timing/bench.h"

#include <windows.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "timing/figures.h"
#include "timing/serve_figures.h"
#include "panel/panel.h"
#include "panel/render.h"
#include "words/paths.h"
#include "words/format.h"
#include "words/vocabulary.h"

namespace host {

namespace {

using nlohmann::json;

// Milliseconds on the performance counter, whose zero is arbitrary, so only differences mean
// anything. The frequency is fixed while the system runs and is asked for once.
double now_ms() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Moves every needle across its table and flips every icon, cycle by cycle.
void vary(Module& m, int cycle) {
  for (const ElementInfo& e : m.gauge().elements) {
    if (!e.source) continue;
    if (e.is_needle() && !e.calibration.empty()) {
      const double lo = e.calibration.front().value, hi = e.calibration.back().value;
      // cycle % 101 runs from 0 to 100, taking the needle from the first calibration value to the
      // last and then back to the start: with a table from 0 to 200, cycle 50 sets 100 and cycle
      // 101 sets 0.
      m.set_token(e.token, lo + (hi - lo) * (cycle % 101) / 100.0);
    } else {
      m.set_token(e.token, cycle % 2);
    }
  }
}

// Takes one module from PRE_INITIALIZE to PRE_KILL, adds its means to `rows` and returns them as
// JSON. A gauge whose name has no slot in the panel layout is drawn at its own size only: its
// panel columns read "-" and the matching JSON fields stay null.
json bench_module(Module& m, int cycles, std::vector<std::vector<std::string>>& rows) {
  GaugeRenderer renderer(m);
  const PanelSlot* slot = nullptr;
  for (const PanelSlot& s : panel_layout().slots)
    if (s.module == m.gauge().name) slot = &s;
  Image own = make_image(renderer.width(), renderer.height(), panel_layout().colour);
  Image small = slot ? make_image(slot->w, slot->h, panel_layout().colour) : Image{};
  m.service(PANEL_SERVICE_PRE_INITIALIZE);
  double notify = 0, update = 0, draw = 0, draw_small = 0;
  for (int k = -1; k < cycles; ++k) {  // one cycle to warm up
    // Outside the timed spans. The + 1 makes the warm-up cycle 0; with -1 the remainder would be
    // negative and put a needle below its table.
    vary(m, k + 1);
    const double t0 = now_ms();
    m.service(PANEL_SERVICE_PRE_UPDATE);
    const double t1 = now_ms();
    const std::vector<double> values = m.update();
    const double t2 = now_ms();
    // Falls between t2 and t3, so this notification counts towards the draw at the gauge's own
    // size and not towards the notify figure.
    m.service(PANEL_SERVICE_PRE_DRAW);
    renderer.draw(own, 0, 0, own.width, own.height, values);
    const double t3 = now_ms();
    if (slot) renderer.draw(small, 0, 0, small.width, small.height, values);
    const double t4 = now_ms();
    if (k < 0) continue;
    notify += t1 - t0, update += t2 - t1, draw += t3 - t2, draw_small += t4 - t3;
  }
  m.service(PANEL_SERVICE_PRE_KILL);
  rows.push_back({m.gauge().name, fixed(notify / cycles, 3), fixed(update / cycles, 3),
                  std::to_string(own.width) + "x" + std::to_string(own.height), fixed(draw / cycles, 3),
                  slot ? std::to_string(small.width) + "x" + std::to_string(small.height) : "-",
                  slot ? fixed(draw_small / cycles, 3) : "-"});
  json j{{"gauge", m.gauge().name},
         {"notify_ms", notify / cycles},
         {"values_ms", update / cycles},
         {"own_size", {own.width, own.height}},
         {"draw_ms", draw / cycles},
         {"panel_size", nullptr},
         {"draw_panel_size_ms", nullptr}};
  if (slot) {
    j["panel_size"] = {small.width, small.height};
    j["draw_panel_size_ms"] = draw_small / cycles;
  }
  return j;
}

// The cycles of each gauge, one at a time, and of the whole panel.
json cycle_figures(const BenchOptions& options, bool whole_panel, std::ostream& out, std::ostream& progress) {
  const int cycles = options.cycles;
  const std::vector<std::string>& inputs = options.inputs;
  std::vector<std::shared_ptr<Module>> modules;
  if (whole_panel) {
    modules = load_panel_modules(inputs[0]);
  } else {
    for (const std::string& f : inputs) modules.push_back(Module::load(f));
  }
  out << "Mean of " << cycles << " cycles, in milliseconds. notify: the update notification to the gauge\n"
      << "service callback; values: every element's value through its callback; draw: the\n"
      << "whole chain at the gauge's own size, and at its size on the panel.\n\n";
  std::vector<std::vector<std::string>> rows{{"gauge", "notify", "values", "own size", "draw", "panel size", "draw"}};
  json gauges = json::array();
  // The table waits for every row; standard error shows the way there.
  for (size_t i = 0; i < modules.size(); ++i) {
    progress << "bench: " << modules[i]->gauge().name << " (" << i + 1 << " of " << modules.size() << ")\n"
             << std::flush;
    gauges.push_back(bench_module(*modules[i], cycles, rows));
  }
  print_table(out, rows);
  json result{{"cycles", cycles}, {"gauges", gauges}};
  if (!whole_panel) return result;

  // Drops this function's references to the modules before a Panel is made from the same
  // directory.
  modules.clear();
  progress << "bench: the whole panel\n" << std::flush;
  Panel panel(inputs[0]);
  FlightState state = default_flight_state();
  double total = 0;
  Image image;
  for (int k = -1; k < cycles; ++k) {
    // Two tokens move and the rest keep their defaults: at k = 49 the airspeed is 82 * 50 / 100 =
    // 41 and the rpm 2500.
    state[tokens::kAirspeed] = 82.0 * ((k + 1) % 101) / 100.0;
    state[tokens::kRpm] = 5000.0 * ((k + 1) % 101) / 100.0;
    const double t0 = now_ms();
    // The picture outlives the loop, since the last one is what gets encoded below.
    image = panel.draw(state);
    if (k >= 0) total += now_ms() - t0;
  }
  char path[MAX_PATH], file[MAX_PATH];
  GetTempPathA(MAX_PATH, path);
  // With 0 as its number the call also creates the file, to reserve the unique name; write_png
  // then overwrites it, and it has to be deleted afterwards.
  GetTempFileNameA(path, "png", 0, file);
  // The span covers both the encoding and the writing of the file.
  const double t0 = now_ms();
  write_png(image, file);
  const double png = now_ms() - t0;
  DeleteFileA(file);
  out << "\npanel " << image.width << "x" << image.height << ", ten gauges: " << fixed(total / cycles, 2)
      << " ms per update and draw cycle; PNG encoding " << fixed(png, 1) << " ms\n";
  result["panel"] = json{{"size", {image.width, image.height}}, {"cycle_ms", total / cycles}, {"png_ms", png}};
  return result;
}

int bench(const BenchOptions& options, std::ostream& out, std::ostream& progress) {
  const bool whole_panel = options.inputs.size() == 1 && is_directory(options.inputs[0]);
  // With --json the tables go nowhere and only the object is printed.
  std::ostream discard(nullptr);
  std::ostream& text = options.json ? discard : out;
  json all;

  if (options.serve) {
    if (!whole_panel) throw std::runtime_error("the live bench's figures are of the whole panel: give its directory");
    ServeFigureOptions o;
    o.modules_dir = options.inputs[0];
    o.sound_dir = options.sound_dir;
    o.quick = options.quick;
    all["serve"] = run_serve_figures(o, text, progress);
  } else {
    all = cycle_figures(options, whole_panel, text, progress);
    if (whole_panel) {
      BenchFigureOptions o;
      o.modules_dir = options.inputs[0];
      o.sound_dir = options.sound_dir;
      if (options.quick) {
        o.pairs = 1;
        o.batch_ms = 0.2;
      }
      // Each part in turn, so that standard error can say where the run is.
      const struct {
        const char* key;
        const char* progress;
        nlohmann::json (*run)(const BenchFigureOptions&, std::ostream&);
      } parts[] = {
          {"binding", "the sound binding", binding_figures},
          {"callbacks", "the value callbacks", callback_figures},
          {"files", "the module files", module_file_figures},
          {"panel", "the whole panel, GaugeSound present and absent", panel_figures},
          {"render", "the gauges drawn at other sizes", render_figures},
      };
      json figures;
      for (const auto& part : parts) {
        progress << "bench: " << part.progress << "\n" << std::flush;
        text << "\n";
        figures[part.key] = part.run(o, text);
      }
      all["figures"] = figures;
      if (options.sound_dir.empty())
        text << "\nThe figures with GaugeSound present were skipped: give --sound DIR, a directory\n"
                "holding your GaugeSound.dll.\n";
    }
  }
  if (options.json) out << all.dump(2) << "\n";
  return 0;
}

}  // namespace

// Exceptions derived from std::exception end here as one line on `err` and exit code 2. bad_alloc
// is caught ahead of its base class to get a message of its own.
int run_bench(const BenchOptions& options, std::ostream& out, std::ostream& err) {
  try {
    return bench(options, out, err);
  } catch (const std::bad_alloc&) {
    err << "panelhost bench: not enough memory\n";
  } catch (const std::exception& e) {
    err << "panelhost bench: " << e.what() << "\n";
  }
  return 2;
}

}  // namespace host
