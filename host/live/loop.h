// The panel maker's loop, beside a session serving a panel.cfg: the files
// watched (the panel.cfg, its backdrops, the modules' folder) and read again
// once a change has settled; a replaced module checked apart from the panel
// and swapped in; and the edit mode's gauge lines moved and sized from the
// pages, undone and redone, and saved into the file.
//
// A file read again that does not read keeps the last good layout, and what
// is wrong stays listed (problems()) until it is put right; so does a module
// that fails its check. Edits not yet saved stay laid over the file as it is
// on disk; Save refuses to overwrite a file that changed since the edits
// began, unless asked to apply them to it as it now is.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "live/protocol.h"
#include "live/session.h"
#include "live/views.h"
#include "live/watcher.h"
#include "panel/panel_cfg.h"

namespace host::live {

// The panel.cfg as read: its bytes and what they say.
struct CfgFile {
  std::string bytes;
  PanelCfg cfg;
};
// Reads options.cfg (empty: none); throws std::runtime_error naming it.
CfgFile read_cfg_file(const std::string& path);

// Thread: the panel thread's, like the views it lays out again. A module's
// check runs on a thread of its own, handed nothing but two paths.
class Loop {
 public:
  // Called once the views are laid out anew, with what changed (the file's
  // path, or "edit"), for the session to publish the new layout into `out`.
  using Relaid = std::function<void(const std::string& reason, TickOutput& out)>;

  HOST_THREAD(panel) Loop(const SessionOptions& options, Views& views, CfgFile file, Relaid relaid);
  HOST_THREAD(panel) ~Loop();

  // Between ticks: the files that settled read again, the modules' checks
  // that came back swapped in or refused.
  HOST_THREAD(panel) void look(TickOutput& out);
  // The edit mode's messages (throws BadRequest); a move takes effect at
  // end_of_commands(), once for all of a tick's moves. `now` is the bench's
  // time, `sender` the page's.
  HOST_THREAD(panel) void move(const MoveGauge& move, double now);
  HOST_THREAD(panel) void act(const EditAction& action, uint64_t sender, TickOutput& out);
  HOST_THREAD(panel) void end_of_commands(TickOutput& out);

  HOST_THREAD(panel) EditListing edit_listing() const;
  // The "problems" message as it stands.
  HOST_THREAD(panel) std::string problems_message() const;

 private:
  struct LineChange {
    std::string window;  // the window's label
    PanelGauge now, was;
  };
  struct Edit {
    std::string window;
    PanelGauge before, after;
    double t = 0;  // when it was last changed (bench seconds)
  };
  struct Check {
    std::string name, file, copy;
    std::future<std::string> verdict;
  };
  struct Saved {
    std::string bytes, backup;
  };

  void set_problem(const std::string& about, const std::string& text, TickOutput& out);
  void reload(const std::string& changed, TickOutput& out);
  void start_check(const std::string& name, const std::string& file, TickOutput& out);
  void finish_checks(TickOutput& out);
  void lay_out(const std::string& reason, TickOutput& out);
  std::vector<LineChange> unsaved_lines() const;
  void save(bool rebase, uint64_t sender, TickOutput& out);
  Saved write_lines(const std::string& disk, const std::vector<LineChange>& changes);

  const SessionOptions& options_;
  Views& views_;
  Relaid relaid_;
  std::unique_ptr<Watcher> watcher_;
  PanelCfg good_;  // the file as the layout running was made from, the edits in it
  // The file as last read or written while no edit was pending: what Save
  // expects to find on disk, and what an edit is unsaved against.
  std::string base_bytes_;
  PanelCfg base_;
  // What stands in the way, by what it is about ("cfg", or a module's name).
  std::map<std::string, std::string> problems_;
  bool problems_changed_ = false;
  std::vector<Check> checks_;
  std::vector<Edit> done_, undone_;  // the undo and redo stacks
  bool edited_ = false;              // this tick's messages changed a line
};

}  // namespace host::live
