// Putting our gauges into an aircraft and taking them out again: the
// modules copied into its panel folder (or the simulator's Gauges folder),
// and one marked block added to its panel.cfg (a window of its own, or our
// gauge lines in one of its windows), everything else of the file kept byte
// for byte. Both check the file before and after (lint_cfg.h) and write it
// only through the writer (file_writer.h).
//
// Decided where the simulator leaves it open:
//   - Our window is numbered after the last title read ([Window Titles] from
//     Window00 to the first gap). A section of that number that no title
//     names is refused rather than taken over.
//   - The window's ident is a number from 17000 up that no section of the
//     file uses; an aircraft without windows gets ours as its main panel
//     (Window00, ident=MAIN_PANEL, visible=1), any other starts closed
//     (visible=0) and opens from the simulator's menu by its title.
//   - Installing again with the same version changes nothing; with another
//     version it rewrites the marker line and adds the lines of modules the
//     block lacks, keeping the lines it has as they are (their places may
//     have been moved since).
//   - Uninstall removes every marked block and each module that is still the
//     file beside the tool (--modules); a module the remaining panel.cfg
//     still places, or one that differs, is kept, and said so.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "panel/aircraft_folder.h"
#include "panel/file_writer.h"
#include "words/note.h"

namespace host {

// An input that stops the command before anything is written (exit 2).
struct InstallError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct InstallRequest {
  std::string target;       // the aircraft's folder, or a panel folder
  std::string panel;        // --panel: which of several panel folders
  std::string modules_dir;  // where our modules are
  std::string gauges_dir;   // --gauges: where the modules go instead of the panel folder
  std::vector<std::string> only;  // our module names (as we spell them); empty: all ten
  std::string window;       // --window N|LABEL|TITLE: add our gauge lines there
  std::optional<std::pair<int, int>> at;  // --at X,Y: the gauges' top left corner there
  bool dry_run = false;
  std::string version;  // the tool's, for the marker
};

struct ModuleChange {
  enum class Step { kCopy, kUpdate, kSame, kRemove, kKeepChanged, kKeepPlaced, kAbsent };
  std::string name;  // "PitotDial"
  std::string from, to;
  Step step = Step::kSame;
};
// "copy", "update", "unchanged", "remove", "keep (changed)", ...: for messages and JSON.
const char* step_name(ModuleChange::Step step);

struct InstallReport {
  PanelFolder folder;
  std::vector<std::string> said;  // how things were found and decided, a line each
  std::string encoding;           // the file's, for the terminal
  std::string line_ending;        // "CRLF", "LF"
  std::string window;             // what the block adds to: "Window06 \"Light Aircraft Gauges\""
  bool cfg_changed = false;
  std::string diff;               // of panel.cfg, unified; empty when unchanged
  std::vector<ModuleChange> modules;
  std::vector<Note> new_warnings;
  std::vector<Note> new_errors;   // not empty: refused, nothing written
  bool wrote = false;             // anything written (false on a dry run)
  std::string backup;             // the panel.cfg backup written
  std::string write_error;        // a write that failed; what was left as it was
  // 0 done, 1 refused by the check, 2 a write failed
  int exit_code() const { return !new_errors.empty() ? 1 : !write_error.empty() ? 2 : 0; }
};

// Throw InstallError for inputs that stop them; everything else is in the report.
InstallReport install(const InstallRequest& request, FileSystem& fs);
InstallReport uninstall(const InstallRequest& request, FileSystem& fs);

// The title our window gets.
extern const char* const kInstalledWindowTitle;

}  // namespace host
