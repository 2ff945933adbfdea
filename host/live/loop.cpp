#include "live/loop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "live/requests.h"
#include "module/names.h"
#include "panel/cfg_save.h"
#include "panel/file_writer.h"
#include "panel/lint.h"
#include "words/paths.h"
#include "words/text.h"

namespace host::live {

namespace {

// Moves of one line less than this far apart are one step to undo: a drag,
// or a run of nudges.
constexpr double kOneStepSeconds = 0.75;

std::vector<std::string> watched_files(const PanelCfg& cfg) {
  std::vector<std::string> files{cfg.path};
  for (const CfgWindow& w : cfg.windows)
    if (!w.layout.backdrop.empty()) files.push_back(w.layout.backdrop);
  return files;
}

// Why a file read again cannot replace the layout running: it cannot be
// drawn, has an error, a line of it is skipped, or a gauge line lacks a
// number or has text in a number's place (a slip, or a save caught half
// way), which the simulator would read as 0. A number followed by a remark
// ("10x") is read as the simulator reads it, as when the bench started.
// Empty when it can.
std::string unusable(const PanelCfg& cfg) {
  if (!cfg.cannot_draw.empty()) return cfg.path + ": " + cfg.cannot_draw;
  for (const Note& n : cfg.findings)
    if (n.severity == Severity::kError || n.unread) return n.labelled();
  return "";
}

// Which of our modules a file of the modules' folder is; empty for none.
std::string module_of(const std::string& path) {
  std::string extension;
  const std::string name = file_stem(path, &extension);
  if (lower(extension) != ".gau") return "";
  for (const PanelSlot& s : panel_layout().slots)
    if (same_name(s.module, name)) return s.module;
  return "";
}

// The check made on the panel thread when the session was given none: the
// copy loaded here and checked as `lint` checks it.
std::string check_here(const std::string& copy, const std::string& file) {
  try {
    auto m = Module::load(file, copy);
    const std::vector<Violation> v = lint(*m);
    if (v.empty()) return "";
    return v.front().where + ": " + v.front().problem +
           (v.size() > 1 ? " (and " + std::to_string(v.size() - 1) + " more)" : "");
  } catch (const ModuleError& e) {
    return e.record.empty() ? e.problem : e.record + ": " + e.problem;
  }
}

PanelGauge* find_line(PanelCfg& cfg, const std::string& window, const std::string& line) {
  for (CfgWindow& w : cfg.windows)
    if (w.label == window)
      for (PanelGauge& g : w.layout.gauges)
        if (lower(g.label) == lower(line)) return &g;
  return nullptr;
}
void set_numbers(PanelGauge& to, const PanelGauge& from) { to.x = from.x, to.y = from.y, to.w = from.w, to.h = from.h; }
bool same_numbers(const PanelGauge& a, const PanelGauge& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// Lines of two texts that differ, by number from 1; at most `most`.
std::vector<int> lines_apart(const std::string& a, const std::string& b, size_t most = 12) {
  std::vector<int> apart;
  size_t i = 0, j = 0;
  for (int n = 1; (i <= a.size() || j <= b.size()) && apart.size() < most; ++n) {
    const size_t ei = std::min(a.find('\n', i), a.size()), ej = std::min(b.find('\n', j), b.size());
    const std::string_view la = i <= a.size() ? std::string_view(a).substr(i, ei - i) : std::string_view();
    const std::string_view lb = j <= b.size() ? std::string_view(b).substr(j, ej - j) : std::string_view();
    if (la != lb) apart.push_back(n);
    i = ei + 1, j = ej + 1;
  }
  return apart;
}

}  // namespace

CfgFile read_cfg_file(const std::string& path) {
  CfgFile f;
  if (path.empty()) return f;
  f.bytes = read_panel_cfg_bytes(path);
  f.cfg = parse_panel_cfg(f.bytes, path);
  return f;
}

Loop::Loop(const SessionOptions& options, Views& views, CfgFile file, Relaid relaid)
    : options_(options), views_(views), relaid_(std::move(relaid)) {
  base_bytes_ = std::move(file.bytes);
  base_ = file.cfg;
  good_ = std::move(file.cfg);
  if (options.watch) {
    watcher_ = std::make_unique<Watcher>(options.settle);
    watcher_->watch_files(watched_files(good_));
    watcher_->watch_folder(options.dir.empty() ? "." : options.dir, "*.gau");
  }
}

// A check still running is waited for (a bounded time: the checker's own limit).
Loop::~Loop() = default;

// --- What stands in the way ---

void Loop::set_problem(const std::string& about, const std::string& text, TickOutput& o) {
  const auto it = problems_.find(about);
  if (text.empty()) {
    if (it == problems_.end()) return;
    problems_.erase(it);
    o.terminal.push_back(about == "cfg" ? "the panel.cfg reads again" : about + ": the module runs again");
  } else {
    if (it != problems_.end() && it->second == text) return;
    problems_[about] = text;
    o.terminal.push_back(text);
  }
  problems_changed_ = true;
}

std::string Loop::problems_message() const {
  std::vector<std::string> list;
  for (const auto& [about, text] : problems_) list.push_back(text);
  return problems_json(list);
}

// --- Watched files ---

void Loop::look(TickOutput& o) {
  if (watcher_) {
    finish_checks(o);
    std::string changed;  // the panel.cfg, else the first backdrop
    for (const std::string& f : watcher_->poll()) {
      const std::string name = module_of(f);
      if (!name.empty())
        start_check(name, f, o);
      else if (changed.empty() || f == options_.cfg)
        changed = f;
    }
    if (!changed.empty()) reload(changed, o);
    finish_checks(o);
  }
  if (std::exchange(problems_changed_, false)) o.problems_json = problems_message();
}

void Loop::lay_out(const std::string& reason, TickOutput& o) {
  const std::string problem = views_.relayout(good_);
  if (!problem.empty()) set_problem("cfg", problem + " (the last good layout goes on)", o);
  relaid_(reason, o);
}

void Loop::reload(const std::string& changed, TickOutput& o) {
  CfgFile file;
  std::string problem;
  try {
    file = read_cfg_file(options_.cfg);
    problem = unusable(file.cfg);
  } catch (const std::exception& e) {
    problem = e.what();
  }
  if (!problem.empty()) return set_problem("cfg", problem + " (the last good layout goes on)", o);
  const std::vector<LineChange> unsaved = unsaved_lines();
  if (unsaved.empty()) {
    base_bytes_ = file.bytes;
    base_ = file.cfg;
  }
  // Edits not yet saved stay on the page, laid over the file as it now is;
  // Save then says the file has changed since they were begun.
  for (const LineChange& c : unsaved)
    if (PanelGauge* line = find_line(file.cfg, c.window, c.now.label)) set_numbers(*line, c.now);
  const std::vector<WindowListing> before = views_.listing();
  const std::vector<std::string> notes_before = views_.notes();
  problem = views_.relayout(file.cfg);
  if (!problem.empty()) return set_problem("cfg", problem + " (the last good layout goes on)", o);
  good_ = std::move(file.cfg);
  watcher_->watch_files(watched_files(good_));
  set_problem("cfg", "", o);
  if (changed == options_.cfg && hello_json(before, {}, {}) == hello_json(views_.listing(), {}, {})) {
    // Nothing a page shows has moved; the pictures go on as they were.
    relaid_("", o);
    if (views_.notes() != notes_before) o.notes_json = notes_json(views_.notes());
    return;
  }
  relaid_(changed, o);
  o.terminal.push_back(shown(changed) + " changed: the panel is laid out again");
}

// --- Replaced modules ---

void Loop::start_check(const std::string& name, const std::string& file, TickOutput& o) {
  Check c{name, file, "", {}};
  try {
    c.copy = views_.copies()->copy(file);
  } catch (const ModuleError& e) {
    // Removed, or being written: a later change brings it back.
    return set_problem(name, shown(file) + ": " + e.problem + "; the module running goes on", o);
  }
  // A newer change supersedes a check still running for the same module.
  for (Check& k : checks_)
    if (k.name == name) k.name.clear();
  if (options_.check_module) {
    c.verdict = std::async(std::launch::async, options_.check_module, c.copy, file);
  } else {
    std::promise<std::string> p;
    p.set_value(check_here(c.copy, file));
    c.verdict = p.get_future();
  }
  checks_.push_back(std::move(c));
}

void Loop::finish_checks(TickOutput& o) {
  for (auto it = checks_.begin(); it != checks_.end();) {
    if (it->verdict.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      ++it;
      continue;
    }
    Check c = std::move(*it);
    it = checks_.erase(it);
    const std::string verdict = c.verdict.get();
    if (c.name.empty()) continue;  // superseded
    if (!verdict.empty()) {
      set_problem(c.name, shown(c.file) + " is refused: " + verdict + "; the module running goes on", o);
      continue;
    }
    // The old module's gauges killed and the module unloaded, as on quit; the
    // checked copy loaded and initialised in its place, at the aircraft's
    // values of the next update.
    const std::string problem = views_.replace_module(c.name, c.file, c.copy);
    set_problem(c.name, problem.empty() ? "" : shown(c.file) + ": " + problem, o);
    lay_out(c.file, o);
    o.terminal.push_back(shown(c.file) + " replaced: its gauges run the new module");
  }
}

// --- Edits ---

std::vector<Loop::LineChange> Loop::unsaved_lines() const {
  std::vector<LineChange> changes;
  PanelCfg& base = const_cast<PanelCfg&>(base_);  // find_line reads it only
  for (const CfgWindow& w : good_.windows)
    for (const PanelGauge& g : w.layout.gauges)
      if (const PanelGauge* was = find_line(base, w.label, g.label); was && !same_numbers(*was, g))
        changes.push_back({w.label, g, *was});
  return changes;
}

EditListing Loop::edit_listing() const {
  EditListing e;
  e.on = options_.edit;
  if (!e.on) return e;
  for (const LineChange& c : unsaved_lines()) e.unsaved.push_back(c.window + " " + c.now.label);
  e.undo = !done_.empty();
  e.redo = !undone_.empty();
  return e;
}

void Loop::move(const MoveGauge& c, double now) {
  if (!options_.edit) throw BadRequest{edit_mode_off(MoveGauge::kType)};
  const std::vector<View>& views = views_.views();
  if (static_cast<size_t>(c.window) >= views.size())
    throw BadRequest{"move: the panel has no window " + std::to_string(c.window) + " (it has " +
                     std::to_string(views.size()) + ", from 0)"};
  const View& view = views[static_cast<size_t>(c.window)];
  PanelGauge* line = find_line(good_, view.label, c.line);
  if (line == nullptr) throw BadRequest{"move: " + view.label + " has no gauge line " + c.line};
  // The size as drawn, where the line leaves it to the gauge: a move that
  // gives one of the two writes both.
  PanelGauge after = *line;
  if ((after.w <= 0 || after.h <= 0) && (c.w || c.h))
    for (const PanelItem& item : view.panel->items())
      if (item.line.label == line->label) after.w = item.w, after.h = item.h;
  if (c.x) after.x = *c.x;
  if (c.y) after.y = *c.y;
  if (c.w) after.w = *c.w;
  if (c.h) after.h = *c.h;
  if (same_numbers(after, *line)) return;
  undone_.clear();
  if (!done_.empty() && done_.back().window == view.label && done_.back().after.label == line->label &&
      now - done_.back().t < kOneStepSeconds) {
    done_.back().after = after;
    done_.back().t = now;
  } else {
    done_.push_back({view.label, *line, after, now});
  }
  set_numbers(*line, after);
  edited_ = true;
}

void Loop::act(const EditAction& a, uint64_t sender, TickOutput& o) {
  if (!options_.edit) throw BadRequest{edit_mode_off(a.type())};
  switch (a.kind) {
    case EditAction::Kind::kUndo:
    case EditAction::Kind::kRedo: {
      const bool undo = a.kind == EditAction::Kind::kUndo;
      std::vector<Edit>& from = undo ? done_ : undone_;
      std::vector<Edit>& to = undo ? undone_ : done_;
      if (from.empty()) throw BadRequest{std::string(a.type()) + ": nothing to " + a.type()};
      Edit e = from.back();
      PanelGauge* line = find_line(good_, e.window, e.after.label);
      if (line == nullptr)
        throw BadRequest{std::string(a.type()) + ": " + e.window + " has no gauge line " + e.after.label + " any more"};
      from.pop_back();
      set_numbers(*line, undo ? e.before : e.after);
      e.t = -kOneStepSeconds;  // never merged with a move that follows
      to.push_back(std::move(e));
      edited_ = true;
      return;
    }
    case EditAction::Kind::kRevert:
      done_.clear(), undone_.clear();
      good_ = base_;
      reload(options_.cfg, o);
      edited_ = true;
      return;
    case EditAction::Kind::kSave:
      save(a.rebase, sender, o);
      return;
  }
}

void Loop::end_of_commands(TickOutput& o) {
  if (std::exchange(edited_, false)) lay_out("edit", o);
}

// The changed lines' numbers written into the file read as `disk`, in the
// line's own units (a cockpit sheet's size_mm units, scaled back from its
// pixels), through the writer: a backup first, then a temporary file renamed
// over it, and nothing written when the file changed in between.
Loop::Saved Loop::write_lines(const std::string& disk, const std::vector<LineChange>& changes) {
  std::vector<GaugeMove> moves;
  for (const LineChange& c : changes) {
    double sx = 1, sy = 1;
    for (const CfgWindow& w : base_.windows)
      if (w.label == c.window) sx = w.layout.scale_x, sy = w.layout.scale_y;
    const auto units = [](int pixels, double scale) { return static_cast<int>(std::lround(pixels / scale)); };
    moves.push_back({c.was.line, units(c.now.x, sx), units(c.now.y, sy), c.now.w > 0 ? std::max(1, units(c.now.w, sx)) : 0,
                     c.now.h > 0 ? std::max(1, units(c.now.h, sy)) : 0});
  }
  const WriteResult r = save_gauge_moves(system_file_system(), options_.cfg, disk, moves);
  if (!r.ok) throw BadRequest{"save: " + r.error + "; your edits stay on the page"};
  Saved saved;
  saved.backup = file_name(r.backup);  // beside the file: its name says where
  try {
    saved.bytes = read_panel_cfg_bytes(options_.cfg);
  } catch (const std::exception&) {
    saved.bytes = disk;  // read again at the next change
  }
  return saved;
}

void Loop::save(bool rebase, uint64_t sender, TickOutput& o) {
  std::string disk;
  try {
    disk = read_panel_cfg_bytes(options_.cfg);
  } catch (const std::exception& e) {
    throw BadRequest{std::string("save: ") + e.what() + "; your edits stay on the page"};
  }
  if (disk != base_bytes_ && !rebase) {
    std::string which;
    for (int n : lines_apart(base_bytes_, disk)) which += (which.empty() ? "" : ", ") + std::to_string(n);
    throw BadRequest{"save: " + shown(options_.cfg) + " has changed on disk since it was read (lines " + which +
                     " differ); nothing was written. Save with rebase to apply your edits to the file as it now is, "
                     "or revert to drop them"};
  }
  if (disk != base_bytes_) {
    base_bytes_ = disk;
    base_ = parse_panel_cfg(disk, options_.cfg);
  }
  const std::vector<LineChange> changes = unsaved_lines();
  if (changes.empty()) throw BadRequest{"save: no line differs from " + shown(options_.cfg) + "; nothing to save"};
  const Saved saved = write_lines(disk, changes);
  base_bytes_ = saved.bytes;
  base_ = parse_panel_cfg(base_bytes_, options_.cfg);
  std::vector<std::string> lines;
  for (const LineChange& c : changes) lines.push_back(c.now.label);
  o.errors_json.push_back(saved_json(shown(options_.cfg), saved.backup, lines));
  o.error_senders.push_back(sender);
  o.terminal.push_back(shown(options_.cfg) + " saved: " + std::to_string(changes.size()) +
                       " gauge lines changed; the file as it was is in " + saved.backup);
  edited_ = true;  // the pages' count of unsaved lines
}

}  // namespace host::live
