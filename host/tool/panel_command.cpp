// `panel`: the whole panel as one picture, laid out as our example has it or
// as a window of the user's own panel.cfg; and the example written out.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "panel/panel.h"
#include "panel/panel_cfg.h"
#include "tool/command.h"
#include "words/format.h"
#include "words/suggest.h"
#include "words/text.h"

namespace host::tool {

namespace {

// Draws a gauge panel into PNG files, from the built-in layout or from windows of a panel.cfg.
// panel() checks the PanelArgs, builds the flight state, and makes one Panel per picture, which
// draw_and_write draws, saves and reports. What stays the same between pictures travels in a
// Drawing. With a cfg, the windows are chosen first and the --only names checked against them
// before a picture is written. The example layout for --write-cfg comes last, so a run that fails
// earlier does not write it.
struct PanelArgs {
  std::string dir, cfg, state_file, output, write_cfg, only, window, backdrop;
  std::vector<std::string> sets;
  double scale = 1.0;
};

void write_text(const std::string& path, const std::string& text) {
  // Binary mode keeps the line ends as they are in the text; text mode on Windows would turn each
  // \n into \r\n.
  std::ofstream f(path, std::ios::binary);
  f << text;
  // The flush pushes buffered text out so that a write error shows here. A failed open leaves the
  // stream in a failed state too, so this one test covers both.
  if (!f.flush()) throw InputError(shown(path) + ": cannot write");
}

// Every name of --only is a gauge or module of the lines drawn; else the
// names there are, and the nearest.
void check_only(const std::vector<std::string>& only, const std::vector<PanelGauge>& lines) {
  // The names for the error message, without repeats: several gauges from one module list that
  // module once, in the spelling met first.
  std::vector<std::string> known;
  auto know = [&](const std::string& name) {
    if (std::none_of(known.begin(), known.end(), [&](const std::string& k) { return same_name(k, name); }))
      known.push_back(name);
  };
  for (const PanelGauge& g : lines) know(g.gauge), know(g.module);
  // An empty list, as when --only is not given, passes without a test. The first unknown name ends
  // the check.
  for (const std::string& name : only) {
    if (std::any_of(lines.begin(), lines.end(),
                    [&](const PanelGauge& g) { return same_name(name, g.gauge) || same_name(name, g.module); }))
      continue;
    throw UsageError("--only " + name + ": the panel has no such gauge" + did_you_mean(name, known) +
                     (known.empty() ? " (it has none)" : " (it has " + join(known, ", ") + ")"));
  }
}

// The full path in one case, to tell whether two names are one file.
std::string full_path(const std::string& path) {
  char buffer[MAX_PATH];
  // On success the result is the length without the terminator; when the buffer is too small it is
  // the size needed, and on failure 0. So just 0 < n < MAX_PATH means the buffer holds a path, and
  // otherwise the path is compared as given.
  const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, buffer, nullptr);
  std::string full = n > 0 && n < MAX_PATH ? std::string(buffer, n) : path;
  // The fallback path may still hold forward slashes. With these replaced and the case lowered,
  // C:/Sim/Panel.CFG and c:\sim\panel.cfg compare equal.
  for (char& c : full) c = c == '/' ? '\\' : c;
  return lower(full);
}

// The user's panel.cfg and bitmaps are only ever read: a picture never goes
// over one of them.
void check_not_an_input(const std::string& output, const PanelCfg& cfg) {
  const std::string out = full_path(output);
  bool input = out == full_path(cfg.path);
  // Goes through all windows of the file, not just those being drawn, so the backdrop of an
  // undrawn window is kept from being overwritten as well. A window without a backdrop has no file
  // to compare.
  for (const CfgWindow& w : cfg.windows)
    input = input || (!w.layout.backdrop.empty() && out == full_path(w.layout.backdrop));
  if (input) throw UsageError("-o " + output + ": that is one of the panel's own files; write the picture elsewhere");
}

// Holds references and owns nothing: the objects behind them are locals of panel() or its streams,
// and must outlive every draw_and_write call.
struct Drawing {
  const DrawOptions& options;
  const FlightState& state;
  Streams& io;
  std::ostream& report;
};

// One panel drawn and written, its notes on the terminal, a line of report.
void draw_and_write(Panel& panel, const std::string& what, const std::string& output, const std::string& label,
                    const Drawing& d) {
  // The label is given when several windows are drawn, to tell their notes apart; a single picture
  // gets no prefix.
  const std::string prefix = label.empty() ? "" : label + ": ";
  for (const std::string& n : panel.notes()) {
    const auto& f = panel.findings();
    // A note whose text equals a finding's plain text is left out here, because the loop below
    // prints that finding with its full label.
    if (std::none_of(f.begin(), f.end(), [&](const Note& note) { return note.plain() == n; }))
      d.io.err << "panelhost panel: note: " << prefix << shown(n) << "\n";
  }
  for (const Note& n : panel.findings()) d.io.err << "panelhost panel: " << shown(n.labelled()) << "\n";
  // Drawing starts after the notes are out, so they are seen even if drawing or writing throws.
  const Image image = panel.draw(d.state, d.options);
  write_picture(image, output, d.io.out);
  size_t drawn = 0, boxes = 0;
  for (const PanelItem& item : panel.items()) {
    // A module index of 0 or more counts as a gauge, a negative one as a placeholder box. Items
    // that --only leaves out are in neither count.
    if (d.options.wants(item)) (item.module >= 0 ? drawn : boxes)++;
  }
  d.report << what << ": " << image.width << "x" << image.height
           << (panel.height_assumed() ? " (the height assumed: it is unknown)" : "") << ", " << drawn
           << (drawn == 1 ? " gauge" : " gauges");
  if (boxes) d.report << " and " << boxes << (boxes == 1 ? " placeholder" : " placeholders");
  d.report << ", written to " << (output == "-" ? "standard output" : shown(output)) << "\n";
}

// --backdrop: which of file= and file_1024= a window with both is drawn with.
CfgOptions cfg_options(const std::string& backdrop) {
  CfgOptions o;
  // file_1024 needs no setting of its own: the default options already stand for it, as they do
  // when --backdrop is missing.
  if (backdrop.empty() || same_name(backdrop, "file_1024")) return o;
  if (!same_name(backdrop, "file")) throw UsageError("--backdrop " + backdrop + ": give file or file_1024");
  o.backdrop = BackdropChoice::kFile;
  return o;
}

// Runs cheap argument checks first, then the directory and the state, then the drawing, so a
// mistyped option is reported before any module is loaded.
int panel(const PanelArgs& a, Streams& io) {
  const bool all = same_name(a.window, "all");
  if (!a.window.empty() && a.cfg.empty()) throw UsageError("--window chooses a window of --cfg FILE; give the file");
  // With --window all, -o names a directory, so the rule for PNG names does not apply to it.
  if (!all) check_png_name(a.output);
  if (all && a.output == "-") throw UsageError("--window all writes one picture a window: give -o DIRECTORY");
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // too; isfinite then refuses infinity.
  if (!(a.scale > 0) || !std::isfinite(a.scale)) throw UsageError("--scale wants a number above 0");
  const std::string dir = a.dir.empty() ? exe_dir() : a.dir;
  if (!is_directory(dir)) throw InputError(shown(dir) + ": no such directory");
  FlightState state = load_state(a.state_file);
  // Applied after the state file is loaded, so a --set value replaces the one from the file.
  apply_sets(a.sets, state);
  DrawOptions options{a.scale, comma_list(a.only)};
  // The choice depends on -o, because with "-" the picture itself is written to io.out.
  std::ostream& report = report_stream(a.output, io);
  const Drawing drawing{options, state, io, report};

  if (a.cfg.empty()) {
    // Here the panel is built before check_only, since the gauge names come from its items; with a
    // cfg they come from the file's lines.
    Panel panel(dir);
    std::vector<PanelGauge> lines;
    for (const PanelItem& item : panel.items()) lines.push_back(item.line);
    check_only(options.only, lines);
    draw_and_write(panel, "our panel from " + shown(dir), a.output, "", drawing);
  } else {
    PanelCfg cfg;
    try {
      cfg = read_panel_cfg(a.cfg, cfg_options(a.backdrop));
    } catch (const std::runtime_error& e) {
      throw InputError(shown(e.what()));
    }
    // Findings on the whole file are printed before a window is chosen, so they explain a run that
    // then finds nothing to draw.
    for (const Note& n : cfg.findings) io.err << "panelhost panel: " << shown(n.labelled()) << "\n";
    // These point into cfg.windows, so cfg must stay unchanged until the drawing loop is done.
    std::vector<const CfgWindow*> chosen;
    if (all) {
      for (const CfgWindow& w : cfg.windows)
        if (w.empty.empty()) chosen.push_back(&w);
      if (!cfg.empty_list().empty())
        report << "skipped, as empty: " << shown(cfg.empty_list()) << "\n";
      if (chosen.empty())
        throw InputError(shown(a.cfg) + ": " + (cfg.cannot_draw.empty() ? "every window is empty" : cfg.cannot_draw));
    } else if (!a.window.empty()) {
      const WindowChoice c = cfg.find_window(a.window);
      // An unknown or unclear window is a usage error carrying the finder's own text; one that
      // exists but has nothing to draw is an input error, below.
      if (c.window == nullptr) throw UsageError("--window " + a.window + ": " + c.error);
      if (!c.window->empty.empty())
        throw InputError(shown(a.cfg) + ": " + c.window->layout.name + " is empty (" + c.window->empty +
                         "): there is nothing to draw");
      chosen.push_back(c.window);
    } else if (const CfgWindow* w = cfg.main_window()) {
      chosen.push_back(w);
    } else {
      throw InputError(shown(a.cfg) + ": the panel cannot be drawn: " +
                       (cfg.cannot_draw.empty() ? "every window is empty: " + cfg.empty_list() : cfg.cannot_draw));
    }
    std::vector<PanelGauge> lines;
    // The lines of all chosen windows are checked together, so with --window all a name in --only
    // need occur in just one of them.
    for (const CfgWindow* w : chosen) lines.insert(lines.end(), w->layout.gauges.begin(), w->layout.gauges.end());
    check_only(options.only, lines);
    // Comes after check_only, so a mistyped gauge name leaves no new directory behind.
    if (all) make_directory(a.output, "--window all writes its pictures into a directory");
    for (const CfgWindow* w : chosen) {
      const std::string output = all ? join_path(a.output, picture_file_name(*w)) : a.output;
      if (output != "-") check_not_an_input(output, cfg);
      // One window at a time: its modules are unloaded before the next loads them.
      Panel panel(dir, w->layout);
      std::string what = w->layout.name + " of " + shown(a.cfg);
      // A hidden window is still drawn when chosen, and the report line marks it.
      if (!w->visible) what += " (visible=0)";
      draw_and_write(panel, what, output, all ? w->label : "", drawing);
    }
    // The windows that could be drawn have been written by now; the run still ends in an error
    // because the file as a whole has no drawable panel.
    if (all && !cfg.cannot_draw.empty())
      throw InputError(shown(a.cfg) + ": the panel cannot be drawn: " + cfg.cannot_draw);
  }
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
          "its size_mm, background_color and backdrop (file_1024= or file=, see\n"
          "--backdrop), and each gaugeNN= line at its x, y and size (a line without a\n"
          "size takes the gauge's own; one with the width alone keeps the gauge's aspect;\n"
          "one of width 0 is not drawn). Gauges that are not ours, or whose module is\n"
          "missing from DIR, are drawn as labelled placeholder boxes, with a note.\n"
          "--window picks the main window (the default: the first one not hidden by\n"
          "visible=0), another window by number, label or title, a virtual-cockpit sheet\n"
          "([VcockpitNN], painted at its pixel_size, its lines in size_mm units) by label\n"
          "or texture name, or all of them: --window all -o DIRECTORY writes one picture\n"
          "a window, named by label and title (window00-main-panel.png), and names the\n"
          "empty ones it skips (size 0, or neither size, backdrop nor gauges). What is\n"
          "wrong with the file is printed as lint --cfg prints it; a panel with nothing to\n"
          "draw exits 2.\n"
          "\n"
          "The state is the default cruise (airspeed 60, a gentle climb, 2400 rpm, 1.5\n"
          "gallons, battery, navigation and beacon lights on, fuel on, starter off), or a\n"
          "state file's TOKEN=VALUE lines ('#' starts a comment; tokens not listed read\n"
          "0); --set changes single values on top.",
          [](Options& options) -> Runner {
            // Shared between the option declarations, which write into it during the parse, and
            // the returned runner, which reads it later.
            auto a = std::make_shared<PanelArgs>();
            options.add("DIR", a->dir, "the modules' directory");
            options.add("--cfg", a->cfg, "a panel.cfg to lay the panel out by").type_name("FILE");
            options.add("--window", a->window,
                        "its window or sheet: NN of [WindowNN], a label such as Vcockpit01, a title, or all "
                        "(default Window00)")
                .type_name("N|LABEL|TITLE|all");
            options.add("--backdrop", a->backdrop,
                        "for a window with both file= and file_1024=: the one to draw (default file_1024, what "
                        "the simulator shows on a screen 1024 or more pixels wide)")
                .type_name("file|file_1024");
            options.add("--state", a->state_file, "token values, one TOKEN=VALUE a line").type_name("FILE");
            // One value for each --set: otherwise "--set TOKEN=1 DIR" would take DIR as a second
            // value and lose the directory.
            options.add("--set", a->sets, "a token's value on top of the state; repeatable")
                .type_name("TOKEN=VALUE")
                .one_value_each();
            options.add("--scale", a->scale, "size of the picture relative to the panel (default 1)")
                .type_name("N");
            options.add("--only", a->only, "draw only these gauges, by name").type_name("GAUGE,...");
            options.add("-o,--output", a->output,
                        "the PNG file; - writes it to standard output; with --window all, a directory")
                .required()
                .type_name("FILE.png");
            options.add("--write-cfg", a->write_cfg, "also write our layout as a panel.cfg example")
                .type_name("FILE");
            return [a](Streams& io) { return panel(*a, io); };
          }};
}

}  // namespace host::tool
