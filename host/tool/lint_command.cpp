// `lint`: modules checked against the conventions every gauge of the set
// follows, with warnings for what passes but is likely a mistake; or a
// panel.cfg checked as the simulator will read it.
#include <algorithm>

#include "panel/lint.h"
#include "panel/lint_cfg.h"
#include "panel/panel.h"
#include "panel/panel_cfg.h"
#include "tool/command.h"
#include "tool/json_out.h"

namespace host::tool {

namespace {

// Checks either gauge modules or one panel.cfg and writes the findings as text or JSON.
// lint_command_run picks the path from the parsed LintArgs: a cfg goes to lint_cfg, while module
// files are loaded one at a time and each gets a LintReport. Text reports leave through
// print_report inside the loop; JSON reports are gathered and written as one object after it. The
// return value is the exit status, and unusable arguments or an unreadable panel.cfg leave by
// exception instead.
struct LintReport {
  std::string file;
  std::string error;  // why the module cannot be checked; empty when it was
  // Violations raise the exit status; warnings are printed and counted but leave it alone.
  std::vector<Violation> violations, warnings;
};

// An empty list gives an empty array, not null, so readers of the JSON can loop over it without a
// test.
Json findings_json(const std::vector<Violation>& list) {
  Json out = Json::array();
  for (const Violation& v : list) out.push_back({{"where", v.where}, {"problem", v.problem}});
  return out;
}

// The rules between these fields (files or cfg, modules just with cfg) are enforced in
// lint_command_run, not by the option declarations.
struct LintArgs {
  std::vector<std::string> files;
  std::string cfg, modules;
  bool json = false;
};

// The panel.cfg's findings: what the reader found, then, for each window,
// the gauges it could not place without their modules' own sizes.
int lint_cfg(const LintArgs& a, Streams& io) {
  PanelCfg cfg;
  try {
    cfg = read_panel_cfg(a.cfg);
  } catch (const std::runtime_error& e) {
    // The reader's runtime_error is rethrown as InputError, the type this command also uses for a
    // missing directory.
    throw InputError(shown(e.what()));
  }
  const std::string dir = a.modules.empty() ? exe_dir() : a.modules;
  // Tested after the panel.cfg is read, so when both are wrong the file is the one reported.
  if (!is_directory(dir)) throw InputError(shown(dir) + ": no such directory");
  const std::vector<Note> notes = check_panel_cfg(cfg, dir);
  // Warnings and notes alone still return 0; a single error among the notes makes it 1.
  const bool errors =
      std::any_of(notes.begin(), notes.end(), [](const Note& n) { return n.severity == Severity::kError; });
  if (a.json) {
    // With no findings this prints an empty array, whereas the text form prints nothing at all. A
    // finding whose line is 0 or less belongs to no line and gets null there.
    Json out = Json::array();
    for (const Note& n : notes)
      out.push_back({{"file", shown(n.file)},
                     {"line", n.line > 0 ? Json(n.line) : Json(nullptr)},
                     {"severity", severity_name(n.severity)},
                     {"text", shown(n.text)}});
    io.out << out.dump(2) << "\n";
  } else {
    for (const Note& n : notes) io.out << shown(n.labelled()) << "\n";
  }
  return errors ? 1 : 0;
}

// One module's findings as lines of text.
void print_report(const LintReport& r, std::ostream& out) {
  const std::string f = shown(r.file);
  // An error ends the report here, so no count line follows and a module that failed can never
  // read as ok.
  if (!r.error.empty()) {
    out << f << ": cannot be checked: " << f << ": " << r.error << "\n";
    return;
  }
  for (const Violation& v : r.violations) out << f << ": " << v.where << ": " << v.problem << "\n";
  for (const Violation& v : r.warnings) out << f << ": warning: " << v.where << ": " << v.problem << "\n";
  const size_t n = r.violations.size(), w = r.warnings.size();
  // The tail of the closing line: w = 0 adds nothing, 1 adds ", 1 warning", 3 adds ", 3 warnings".
  // A module with no violations and one warning thus ends "ok, 1 warning".
  const std::string warned = w ? ", " + std::to_string(w) + (w == 1 ? " warning" : " warnings") : "";
  if (n == 0)
    out << f << ": ok" << warned << "\n";
  else
    out << f << ": " << n << (n == 1 ? " violation" : " violations") << warned << "\n";
}

// Settles the argument conflicts before any file is opened, then runs one of the two checks.
int lint_command_run(const LintArgs& a, Streams& io) {
  if (!a.cfg.empty() && !a.files.empty())
    throw UsageError("give MODULE files or --cfg FILE, not both: they are checked apart");
  if (!a.modules.empty() && a.cfg.empty()) throw UsageError("--modules goes with --cfg FILE");
  if (!a.cfg.empty()) return lint_cfg(a, io);
  // Reached when neither kind of input was given; MODULE cannot be declared required, because
  // --cfg stands in for it.
  if (a.files.empty()) throw UsageError("give MODULE files, or --cfg FILE for a panel.cfg");
  std::vector<LintReport> reports;
  // The worst result so far: 0 clean run, 1 a violation, 2 a module that failed. It never goes
  // down.
  int code = 0;
  for (const std::string& f : a.files) {
    LintReport r{f, "", {}, {}};
    try {
      // m lives until the end of the try block, so it is destroyed before the next module is
      // loaded.
      auto m = Module::load(f);
      r.violations = lint(*m);
      r.warnings = lint_warnings(*m);
      // max keeps a 2 set by an earlier module: a failed load followed by a module with violations
      // still ends in 2.
      if (!r.violations.empty()) code = std::max(code, 1);
    } catch (const ModuleError& e) {
      // The record is put in front when the error names one, giving "record: problem"; otherwise
      // the problem stands alone.
      r.error = e.record.empty() ? e.problem : e.record + ": " + e.problem;
      code = 2;
    }
    // Text goes out as each module is checked, so that a later module that
    // faults or hangs (which ends the run) loses none of the verdicts before it.
    if (!a.json) {
      print_report(r, io.out);
      io.out.flush();
      continue;
    }
    // Kept until the loop ends, since the JSON output is a single object that also holds the final
    // exit code.
    reports.push_back(std::move(r));
  }
  if (a.json) {
    Json modules = Json::array();
    for (const LintReport& r : reports)
      modules.push_back({{"file", shown(r.file)},
                         {"checked", r.error.empty()},
                         {"error", r.error.empty() ? Json(nullptr) : Json(r.error)},
                         {"violations", findings_json(r.violations)},
                         {"warnings", findings_json(r.warnings)}});
    io.out << Json{{"modules", modules}, {"exit_code", code}}.dump(2) << "\n";
  }
  return code;
}

}  // namespace

Command lint_command() {
  return {"lint", "check modules against the gauge conventions",
          "Checks each module against the conventions every gauge of the set follows and\n"
          "prints each violation: Linkage and gauge header fields, the element chain (one\n"
          "child each, root the background bitmap 256 at (0, 0)), image flags 0x83, one\n"
          "failure list of its own per element holding only the terminator, needle\n"
          "calibration tables, icon fields, the mouse table's order (parent, optional\n"
          "tooltip, click areas, end parent, end of list), click functions that send one\n"
          "event each with the value 0 and return FALSE, and the pictures: a bitmap for\n"
          "every element id (and id + 1 for icons), language 1033, sizes that fit, and no\n"
          "bitmap that no element uses.\n"
          "\n"
          "Warnings, which leave the exit status alone: click boxes that reach outside\n"
          "the background picture, and one tooltip standing for several click areas.\n"
          "\n"
          "Exit status 1 when any module has a violation, 2 when one cannot be loaded.\n"
          "\n"
          "With --cfg FILE, a panel.cfg is checked instead, and each finding printed as\n"
          "FILE:LINE: error|warning|note: what to do (--json: an array of objects with\n"
          "file, line, severity and text): no window to draw, or no Window00 (errors);\n"
          "gauges wholly or partly outside their window or sheet, by how many pixels on\n"
          "which side (a gauge line without a size takes its module's own size, from the\n"
          "modules of --modules DIR, default beside panelhost.exe; a sheet's lines are in\n"
          "its size_mm units, scaled to its pixel_size, and both figures are given); a\n"
          "window whose height is unknown; a section, key or gauge number given twice\n"
          "(the first counts); two windows sharing an ident; a name one or two letters\n"
          "from one of our gauges; a missing bitmap; lines that cannot be read. Notes\n"
          "name what is read but worth knowing: text after a value's numbers that is\n"
          "passed over, night backdrops, our gauges of size 0. Exit status 1 when any\n"
          "finding is an error, 2 when the file cannot be read.",
          [](Options& options) -> Runner {
            // The options keep references to these fields and the runner reads them after this
            // function has returned. The shared pointer copied into the runner keeps them alive
            // for both.
            auto a = std::make_shared<LintArgs>();
            options.add("MODULE", a->files, "gauge module files");
            options.add("--cfg", a->cfg, "a panel.cfg to check instead").type_name("FILE");
            options.add("--modules", a->modules, "with --cfg: where our modules are").type_name("DIR");
            options.flag("--json", a->json, "the findings as JSON");
            return [a](Streams& io) { return lint_command_run(*a, io); };
          }};
}

}  // namespace host::tool
