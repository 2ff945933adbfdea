// `install`: our modules into an aircraft's panel folder and our window (or
// our gauge lines) into its panel.cfg, with what both install and uninstall
// print.
#include <algorithm>

#include "panel/install.h"
#include "panel/panel.h"
#include "tool/command.h"
#include "tool/json_out.h"
#include "words/format.h"
#include "words/suggest.h"
#include "words/text.h"

namespace host::tool {

namespace {

const char* const kVersion = PANELHOST_VERSION;

// Takes the names from the panel layout's slots, in slot order, so --only accepts just what the
// layout places and no second list has to be kept in step.
std::vector<std::string> our_module_names() {
  std::vector<std::string> names;
  for (const PanelSlot& s : panel_layout().slots) names.push_back(s.module);
  return names;
}

// --only's names, each one of ours as we spell it.
std::vector<std::string> chosen_modules(const std::string& only) {
  // Stays empty when --only was not given, which is not an error. A name given twice is kept
  // twice.
  std::vector<std::string> chosen;
  const std::vector<std::string> ours = our_module_names();
  for (const std::string& name : comma_list(only)) {
    // Matches with same_name and not ==, so the iterator's own spelling is what must be kept, not
    // the text typed.
    const auto it = std::find_if(ours.begin(), ours.end(), [&](const std::string& o) { return same_name(o, name); });
    if (it == ours.end())
      throw UsageError("--only " + name + ": no such gauge of ours" + did_you_mean(name, ours) + " (they are " +
                       join(ours, ", ") + ")");
    chosen.push_back(*it);
  }
  return chosen;
}

// Reads "40,300" as the parts "40" and "300"; stoi uses 2 and 3 characters, which are their full
// lengths, so the result is {40, 300}. With "40,3x0" the second stoi stops after 1 of 3
// characters, and the call ends in the error at the bottom.
std::pair<int, int> place_of(const std::string& at) {
  const std::vector<std::string> parts = comma_list(at);
  // stoi throws on text without a number and on one too large for an int. The empty catch lets
  // both fall through to the same message as a wrong count or a negative value.
  try {
    size_t used_x = 0, used_y = 0;
    if (parts.size() == 2) {
      const int x = std::stoi(parts[0], &used_x), y = std::stoi(parts[1], &used_y);
      if (used_x == parts[0].size() && used_y == parts[1].size() && x >= 0 && y >= 0) return {x, y};
    }
  } catch (const std::exception&) {
  }
  throw UsageError("--at " + at + ": give X,Y, two whole panel pixels from 0 up (--at 40,300)");
}

// A line of 0 or below means the note has no line of its own, and it becomes null so that it isn't
// taken for a position in the file.
Json note_json(const Note& n) {
  return {{"file", shown(n.file)},
          {"line", n.line > 0 ? Json(n.line) : Json(nullptr)},
          {"severity", severity_name(n.severity)},
          {"text", shown(n.text)}};
}

// Gives the whole report as one object with fixed keys; an empty aircraft, window, backup or error
// becomes null. Unlike the text form, it carries the diff whether or not this is a dry run.
void print_json(const InstallReport& rep, const InstallArgs& a, bool install, Streams& io) {
  Json modules = Json::array();
  for (const ModuleChange& m : rep.modules)
    modules.push_back({{"name", m.name}, {"from", shown(m.from)}, {"to", shown(m.to)}, {"action", step_name(m.step)}});
  Json warnings = Json::array(), errors = Json::array(), said = Json::array();
  for (const Note& n : rep.new_warnings) warnings.push_back(note_json(n));
  for (const Note& n : rep.new_errors) errors.push_back(note_json(n));
  for (const std::string& s : rep.said) said.push_back(shown(s));
  io.out << Json{{"command", install ? "install" : "uninstall"},
                 {"dry_run", a.dry_run},
                 {"aircraft", rep.folder.aircraft.empty() ? Json(nullptr) : Json(shown(rep.folder.aircraft))},
                 {"panel_folder", shown(rep.folder.folder)},
                 {"panel_cfg", shown(rep.folder.cfg)},
                 {"encoding", rep.encoding},
                 {"line_ending", rep.line_ending},
                 {"window", rep.window.empty() ? Json(nullptr) : Json(rep.window)},
                 {"said", said},
                 {"changed", rep.cfg_changed},
                 {"diff", shown(rep.diff)},
                 {"modules", modules},
                 {"new_warnings", warnings},
                 {"new_errors", errors},
                 {"wrote", rep.wrote},
                 {"backup", rep.backup.empty() ? Json(nullptr) : Json(shown(rep.backup))},
                 {"error", rep.write_error.empty() ? Json(nullptr) : Json(shown(rep.write_error))},
                 {"exit_code", rep.exit_code()}}
                    // A file in an 8-bit code page shows in the diff as its bytes; JSON wants UTF-8.
                    .dump(2, ' ', false, Json::error_handler_t::replace)
             << "\n";
}

// Prints what was said, the file's state, the module changes grouped by action and folder, the
// notes, and last how it ended.
void print_text(const InstallReport& rep, const InstallArgs& a, bool install, Streams& io) {
  for (const std::string& s : rep.said) io.out << shown(s) << "\n";
  io.out << shown(rep.folder.cfg) << ": " << rep.encoding << ", " << rep.line_ending << " line ends"
         << (rep.cfg_changed ? "" : "; no change") << "\n";
  if (a.dry_run) io.out << shown(rep.diff);
  // Decides the tense of the lines below. A dry run, a new error or a failed write makes it false,
  // and a copy then reads "would copy to" instead of "copied to".
  const bool done = !a.dry_run && rep.new_errors.empty() && rep.write_error.empty();
  // One line for each thing done to the modules, and where: "copied to panel: PitotDial.gau, RevDial.gau".
  std::vector<std::pair<std::string, std::vector<std::string>>> lines;
  // Modules with the same headline share one line. The lines stay in the order their headlines
  // first appear, which is why this is a vector and not a sorted map.
  for (const ModuleChange& m : rep.modules) {
    using Step = ModuleChange::Step;
    const char* what = "";
    switch (m.step) {
      case Step::kCopy: what = done ? "copied to" : "would copy to"; break;
      case Step::kUpdate: what = done ? "updated (a different file was there) in" : "would update (a different file is there) in"; break;
      case Step::kSame: what = "unchanged in"; break;
      case Step::kRemove: what = done ? "removed from" : "would remove from"; break;
      case Step::kKeepChanged: what = "kept, as they differ from the modules in --modules, in"; break;
      case Step::kKeepPlaced: what = "kept, as panel.cfg still places them, in"; break;
      // This continue acts on the for loop and not on the switch, so an absent module gets no line
      // at all.
      case Step::kAbsent: continue;
    }
    // Cuts the file name off at the last separator of either kind: "panel\RevDial.gau" gives
    // "panel". A path without a separator would be kept whole, as substr then runs to the end.
    const std::string head = std::string(what) + " " + shown(m.to.substr(0, m.to.find_last_of("\\/")));
    auto it = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.first == head; });
    // insert may move the vector's storage, so the iterator it returns has to replace the old one
    // before names are added.
    if (it == lines.end()) it = lines.insert(lines.end(), {head, {}});
    it->second.push_back(m.name + ".gau");
  }
  for (const auto& [head, names] : lines) io.out << "modules " << head << ": " << join(names, ", ") << "\n";
  for (const Note& n : rep.new_warnings) io.out << shown(n.labelled()) << "\n";
  for (const Note& n : rep.new_errors) io.out << shown(n.labelled()) << "\n";
  if (!rep.new_errors.empty())
    io.out << "refused: the change would give " << shown(rep.folder.cfg) << (rep.new_errors.size() == 1 ? " an error" : " errors")
           << " it does not have now; nothing was written\n";
  if (!rep.write_error.empty()) io.out << "failed: " << shown(rep.write_error) << "\n";
  // Needs both: the run went through and panel.cfg really changed. When only modules were copied,
  // no block or backup is mentioned.
  if (done && rep.cfg_changed)
    io.out << shown(rep.folder.cfg) << ": " << (install ? "our block added" : "our block removed") << "; the file as it was is in "
           << shown(rep.backup) << "\n";
  if (a.dry_run) io.out << "dry run: nothing was changed\n";
}

}  // namespace

// Binds the options to the fields of `a`, which must therefore outlive parsing and stay alive
// until the command runs. For uninstall, only, window and at are not declared, so they keep their
// empty defaults and the shared code below passes over them.
void declare_install_options(Options& options, InstallArgs& a, bool install) {
  options.add("AIRCRAFT_DIR", a.target, "the aircraft's folder (holding aircraft.cfg), or a panel folder").required();
  options.add("--panel", a.panel, "which panel folder, where the aircraft's variations use several").type_name("NAME");
  options.add("--modules", a.modules, "where our modules are (default: beside panelhost.exe)").type_name("DIR");
  options.add("--gauges", a.gauges, "the simulator's Gauges folder, for the modules instead of the panel folder")
      .type_name("DIR");
  if (install) {
    options.add("--only", a.only, "install only these gauges").type_name("GAUGE,...");
    options.add("--window", a.window, "add our gauge lines to this window of panel.cfg").type_name("N|TITLE");
    options.add("--at", a.at, "with --window: the gauges' top left corner there").type_name("X,Y");
  }
  options.flag("--dry-run", a.dry_run, "print what would change (a unified diff of panel.cfg) and change nothing");
  options.flag("--json", a.json, "the report as one JSON object");
}

// Shared by both commands: turns the arguments into a request, carries it out and prints the
// report. The checks that throw UsageError come before the call that does the work, so bad usage
// changes nothing.
int run_install_command(const InstallArgs& a, bool install, Streams& io) {
  InstallRequest r;
  r.target = a.target, r.panel = a.panel, r.gauges_dir = a.gauges, r.window = a.window;
  r.modules_dir = a.modules.empty() ? exe_dir() : a.modules;
  r.only = chosen_modules(a.only);
  if (!a.at.empty()) {
    // A place makes sense only inside an existing window of panel.cfg, so --at alone is refused
    // instead of being silently ignored.
    if (a.window.empty()) throw UsageError("--at goes with --window: our own window has our layout");
    r.at = place_of(a.at);
  }
  r.dry_run = a.dry_run;
  r.version = kVersion;
  InstallReport rep;
  try {
    // The host:: is needed because the bool parameter `install` hides the function of that name
    // here.
    rep = install ? host::install(r, system_file_system()) : host::uninstall(r, system_file_system());
  } catch (const InstallError& e) {
    // Rethrown as the tool's own error type, keeping the message. Only InstallError is translated;
    // other exceptions pass through unchanged.
    throw InputError(e.what());
  }
  if (a.json)
    print_json(rep, a, install, io);
  else
    print_text(rep, a, install, io);
  // The report decides the status, so a refused change still prints in full first. The JSON form
  // carries this same number as exit_code.
  return rep.exit_code();
}

Command install_command() {
  return {"install", "put our gauges into an aircraft's panel",
          "Copies our modules into the aircraft's panel folder (or --gauges DIR) and adds\n"
          "them to its panel.cfg as a window of their own, the first free WindowNN with\n"
          "its title in [Window Titles], or with --window N|TITLE as gauge lines in one of\n"
          "its windows (at --at X,Y, or at the first place where they overlap nothing).\n"
          "\n"
          "The panel folder is the one the simulator reads: aircraft.cfg's [fltsim.N]\n"
          "panel= (panel=ifr is panel.ifr; none is panel); where the variations use\n"
          "several, --panel NAME chooses. A panel.cfg that only aliases another panel\n"
          "([fltsim] alias=) is followed inside AIRCRAFT_DIR and refused outside it.\n"
          "\n"
          "Everything of panel.cfg outside the added block stays byte for byte: encoding,\n"
          "line ends, comments, spacing. The block starts with one comment line naming\n"
          "panelhost and its version. The file is checked before and after (as lint --cfg\n"
          "does): a change that would add an error is refused, new warnings are printed.\n"
          "A backup panel.cfg.YYYYMMDD-HHMMSS.bak is written before the file is replaced\n"
          "through a temporary file. Installing again changes nothing; a newer build\n"
          "updates the modules and the block. --dry-run prints the unified diff and the\n"
          "files it would copy.\n"
          "\n"
          "Exit status 1 when the check refuses the change, 2 when an input cannot be\n"
          "read, a folder is missing, panel.cfg is read-only or a write fails.",
          [](Options& options) -> Runner {
            // The runner's copy of this pointer keeps the arguments alive from parsing until the
            // command has run.
            auto a = std::make_shared<InstallArgs>();
            declare_install_options(options, *a, true);
            return [a](Streams& io) { return run_install_command(*a, true, io); };
          }};
}

}  // namespace host::tool
