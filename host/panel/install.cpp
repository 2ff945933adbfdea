#include "panel/install.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "panel/cfg_document.h"
#include "panel/lint_cfg.h"
#include "panel/panel.h"
#include "panel/panel_cfg.h"
#include "words/line_diff.h"
#include "words/paths.h"
#include "words/text.h"

namespace host {

const char* const kInstalledWindowTitle = "Light Aircraft Gauges";

namespace {

constexpr int kMaxWindows = 64;
constexpr int kFirstIdent = 17000;
constexpr int kPlaceStep = 8;  // panel pixels between the places tried for our gauges

std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// "Window07" -> 7, any case; -1 otherwise.
int window_number(std::string_view key) {
  if (key.size() != 8 || !same_name(key.substr(0, 6), "Window")) return -1;
  if (key[6] < '0' || key[6] > '9' || key[7] < '0' || key[7] > '9') return -1;
  return (key[6] - '0') * 10 + (key[7] - '0');
}

int gauge_number(std::string_view key) {
  if (key.size() < 6 || !same_name(key.substr(0, 5), "gauge")) return -1;
  int n = 0;
  for (const char c : key.substr(5)) {
    if (c < '0' || c > '9' || n > 100000) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// A block panelhost added: its marker line and the lines after it that belong to it.
struct Block {
  enum class Kind { kSection, kTitle, kGauges, kBare };
  Kind kind = Kind::kBare;
  size_t begin = 0, end = 0;  // lines [begin, end), the marker first
  std::string version;
  std::string section;  // kSection: its name; kGauges: the section the lines are in
};

std::vector<Block> find_blocks(const CfgDocument& doc) {
  const std::vector<CfgDocument::Section> sections = doc.sections();
  std::vector<Block> blocks;
  for (size_t i = 0; i < doc.size(); ++i) {
    const std::optional<CfgMarker> marker = CfgMarker::parse(doc.view(i));
    if (!marker) continue;
    Block b;
    b.begin = i, b.end = i + 1, b.version = marker->version;
    for (const CfgDocument::Section& s : sections)
      if (s.header < i) b.section = s.name;
    if (i + 1 < doc.size() && doc.is_header(i + 1)) {
      for (const CfgDocument::Section& s : sections)
        if (s.header == i + 1) b.kind = Block::Kind::kSection, b.end = s.after_last, b.section = s.name;
    } else if (i + 1 < doc.size() && window_number(doc.key(i + 1)) >= 0) {
      b.kind = Block::Kind::kTitle, b.end = i + 2;
    } else {
      size_t j = i + 1;
      while (j < doc.size() && doc.gauge_fields(j)) ++j;
      if (j > i + 1) b.kind = Block::Kind::kGauges, b.end = j;
    }
    blocks.push_back(b);
    i = b.end - 1;
  }
  return blocks;
}

// The lines as a diff shows them; a last line without its ending is marked
// as diff -u marks it.
std::vector<std::string> display_lines(const CfgDocument& doc) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < doc.size(); ++i) lines.push_back(doc.display(i));
  if (!lines.empty() && !doc.ended(doc.size() - 1)) lines.back() += "\n\\ No newline at end of file";
  return lines;
}

std::vector<PanelSlot> chosen_slots(const InstallRequest& r) {
  std::vector<PanelSlot> slots;
  for (const PanelSlot& s : panel_layout().slots)
    if (r.only.empty() || std::any_of(r.only.begin(), r.only.end(), [&](const std::string& n) { return same_name(n, s.module); }))
      slots.push_back(s);
  return slots;
}

// The gauges' lines numbered from `first`, each at its place in our layout
// moved by (dx, dy).
std::vector<std::string> gauge_lines(const std::vector<PanelSlot>& slots, int first, int dx, int dy) {
  std::vector<std::string> lines;
  for (const PanelSlot& s : slots) lines.push_back(gauge_line(first++, s.module, s.x + dx, s.y + dy, s.w, s.h));
  return lines;
}

struct Box {
  int x, y, w, h;
  bool overlaps(const Box& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

Box extent(const std::vector<PanelSlot>& slots) {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
  for (const PanelSlot& s : slots)
    x0 = std::min(x0, s.x), y0 = std::min(y0, s.y), x1 = std::max(x1, s.x + s.w), y1 = std::max(y1, s.y + s.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Where the gauges' extent (w x h) overlaps none of the window's gauges:
// the first such place, row by row, inside the window; below its lowest
// gauge where none is free. In the units the window's gauge lines are
// written in: a sheet's size_mm units, where they are scaled to its pixels.
std::pair<int, int> free_place(const CfgWindow& window, const std::string& modules_dir, int w, int h,
                               std::vector<std::string>& said) {
  const Panel panel(modules_dir, window.layout);
  const double sx = window.layout.scale_x > 0 ? window.layout.scale_x : 1, sy = window.layout.scale_y > 0 ? window.layout.scale_y : 1;
  auto ux = [&](int px) { return static_cast<int>(std::floor(px / sx)); };
  auto uy = [&](int py) { return static_cast<int>(std::floor(py / sy)); };
  std::vector<Box> taken;
  int bottom = 0;
  for (const PanelItem& item : panel.items()) {
    const int x0 = ux(item.x), y0 = uy(item.y);
    taken.push_back({x0, y0, static_cast<int>(std::ceil((item.x + item.w) / sx)) - x0,
                     static_cast<int>(std::ceil((item.y + item.h) / sy)) - y0});
    bottom = std::max(bottom, taken.back().y + taken.back().h);
  }
  const int width = ux(panel.width()), height = uy(panel.height());
  for (int y = 0; y + h <= height; y += kPlaceStep)
    for (int x = 0; x + w <= width; x += kPlaceStep) {
      const Box here{x, y, w, h};
      if (std::none_of(taken.begin(), taken.end(), [&](const Box& b) { return b.overlaps(here); })) return {x, y};
    }
  said.push_back(window.layout.name + " (" + std::to_string(width) + " x " + std::to_string(height) +
                 ") has no free place of " + std::to_string(w) + " x " + std::to_string(h) +
                 " for our gauges: they go below its lowest gauge; move them with --at X,Y or size the window");
  return {0, bottom};
}

// Everything both commands read first.
struct Loaded {
  PanelFolder folder;
  std::string original;
  CfgDocument doc;
  std::vector<Note> before;
  std::string dest_dir;
};

Loaded load(const InstallRequest& r, FileSystem& fs) {
  Loaded l;
  try {
    l.folder = find_panel_folder(r.target, r.panel);
  } catch (const AircraftError& e) {
    throw InstallError(e.what());
  }
  if (!is_directory(r.modules_dir)) throw InstallError(r.modules_dir + ": no such folder (--modules)");
  if (!r.gauges_dir.empty() && !is_directory(r.gauges_dir)) throw InstallError(r.gauges_dir + ": no such folder (--gauges)");
  l.dest_dir = r.gauges_dir.empty() ? l.folder.folder : r.gauges_dir;
  std::string error;
  const std::optional<std::string> bytes = fs.read(l.folder.cfg, error);
  if (!bytes) throw InstallError(l.folder.cfg + ": cannot be read (" + error + "); nothing was changed");
  l.original = *bytes;
  l.doc = CfgDocument::from_bytes(l.original);
  l.before = check_panel_cfg(parse_panel_cfg(l.original, l.folder.cfg), r.modules_dir);
  return l;
}

bool read_only(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

// A dry run says what the real one would meet; the real one stops there.
void refuse_read_only(const std::string& path, const InstallRequest& r, InstallReport& rep) {
  if (!read_only(path)) return;
  const std::string why = path + " is read-only: nothing was changed; make it writable and run the command again";
  if (!r.dry_run) throw InstallError(why);
  rep.said.push_back(path + " is read-only: the command without --dry-run would change nothing and say so");
}

// The report's check and diff of the edited document.
PanelCfg finish(InstallReport& rep, const Loaded& l, const CfgDocument& doc, const InstallRequest& r) {
  const std::string after = doc.bytes();
  rep.cfg_changed = after != l.original;
  rep.encoding = encoding_name(l.doc.encoding());
  if (l.doc.has_bom()) rep.encoding += " (with its byte order mark)";
  rep.line_ending = l.doc.line_ending() == "\r\n" ? "CRLF" : "LF";
  PanelCfg cfg = parse_panel_cfg(after, l.folder.cfg);
  if (rep.cfg_changed) {
    rep.diff = unified_diff(display_lines(l.doc), display_lines(doc), l.folder.cfg, l.folder.cfg);
    const std::vector<Note> fresh = new_findings(l.before, check_panel_cfg(cfg, r.modules_dir));
    for (const Note& n : fresh) (n.severity == Severity::kError ? rep.new_errors : rep.new_warnings).push_back(n);
  }
  return cfg;
}

// Writes panel.cfg through the writer; false with the report's error set.
bool write_cfg(InstallReport& rep, const Loaded& l, const CfgDocument& doc, FileSystem& fs) {
  if (!rep.cfg_changed) return true;
  const WriteResult w = write_replacing(fs, l.folder.cfg, content_hash(l.original), doc.bytes());
  rep.backup = w.backup;
  if (!w.ok) rep.write_error = w.error;
  rep.wrote = rep.wrote || w.ok;
  return w.ok;
}

// The lines of our window, numbered `number`.
std::vector<std::string> window_lines(const CfgDocument& doc, int number, const std::string& marker) {
  std::set<std::string> idents;
  for (size_t i = 0; i < doc.size(); ++i)
    if (same_name(doc.key(i), "ident")) {
      const std::string v = doc.view(i);
      idents.insert(std::string(trim(std::string_view(v).substr(v.find('=') + 1))));
    }
  int ident = kFirstIdent;
  while (idents.count(std::to_string(ident))) ++ident;
  const PanelLayout& layout = panel_layout();
  return {marker,
          "[Window" + two_digits(number) + "]",
          "size_mm=" + std::to_string(layout.width) + "," + std::to_string(layout.height),
          "position=7",
          number == 0 ? "visible=1" : "visible=0",
          number == 0 ? "ident=MAIN_PANEL" : "ident=" + std::to_string(ident),
          "background_color=" + std::to_string(layout.colour.r) + "," + std::to_string(layout.colour.g) + "," +
              std::to_string(layout.colour.b)};
}

// The highest gaugeNN of a section's lines; -1 without any.
int highest_gauge(const CfgDocument& doc, const CfgDocument::Section& s) {
  int n = -1;
  for (size_t i = s.header + 1; i < s.end; ++i) n = std::max(n, gauge_number(doc.key(i)));
  return n;
}

// Adds the block of a new install: our window, or our lines in request.window.
void add_block(CfgDocument& doc, const Loaded& l, const InstallRequest& r, const std::vector<PanelSlot>& slots,
               InstallReport& rep) {
  const std::string marker = CfgMarker{"panelhost", r.version}.line();
  if (!r.window.empty()) {
    const PanelCfg cfg = parse_panel_cfg(l.original, l.folder.cfg);
    const WindowChoice choice = cfg.find_window(r.window);
    if (choice.window == nullptr) throw InstallError("--window " + r.window + ": " + choice.error);
    const std::optional<CfgDocument::Section> s = doc.section(choice.window->label);
    if (!s) throw InstallError(l.folder.cfg + ": the section [" + choice.window->label + "] cannot be found to add to");
    const Box group = extent(slots);
    std::pair<int, int> at = r.at ? *r.at : free_place(*choice.window, r.modules_dir, group.w, group.h, rep.said);
    std::vector<std::string> lines{marker};
    const int first = highest_gauge(doc, *s) + 1;
    const std::vector<std::string> gauges = gauge_lines(slots, first, at.first - group.x, at.second - group.y);
    lines.insert(lines.end(), gauges.begin(), gauges.end());
    doc.insert(s->after_last, lines);
    rep.window = choice.window->layout.name;
    rep.said.push_back("our gauge lines go into " + rep.window + ", at " + std::to_string(at.first) + "," +
                       std::to_string(at.second) + ", numbered from gauge" + two_digits(first));
    return;
  }
  const std::optional<CfgDocument::Section> titles = doc.section("Window Titles");
  std::map<int, size_t> title_line;  // the first line of each WindowNN title
  if (titles)
    for (size_t i = titles->header + 1; i < titles->end; ++i)
      if (const int n = window_number(doc.key(i)); n >= 0) title_line.emplace(n, i);
  int number = 0;
  while (title_line.count(number)) ++number;
  if (number >= kMaxWindows)
    throw InstallError(l.folder.cfg + ": every window number up to Window" + two_digits(kMaxWindows - 1) +
                       " is taken; add our gauges to one of its windows with --window N|TITLE");
  const std::string label = "Window" + two_digits(number);
  if (doc.section(label))
    throw InstallError(l.folder.cfg + ": [" + label + "] exists but [Window Titles] does not name it, and our window "
                       "would be " + label + "; give that section its title, remove it, or add our gauges to a window "
                       "with --window N|TITLE");
  std::string after_gap;
  int unread = 0;
  for (const auto& [n, line] : title_line)
    if (n > number) after_gap += (unread++ ? ", " : "") + ("Window" + two_digits(n));
  if (!after_gap.empty())
    rep.said.push_back("[Window Titles] has a gap at " + label + " (" + after_gap + " after it " +
                       (unread == 1 ? "is" : "are") + " not read); our window is added as " + label +
                       ", after the last title read, which closes the gap: the simulator reads " + after_gap + " from now on");
  const std::string title = label + "=" + kInstalledWindowTitle;
  if (!titles)
    doc.insert(doc.size(), {marker, "[Window Titles]", title});
  else
    doc.insert(number > 0 ? title_line[number - 1] + 1 : titles->after_last, {marker, title});
  std::vector<std::string> lines = window_lines(doc, number, marker);
  const std::vector<std::string> gauges = gauge_lines(slots, 0, 0, 0);
  lines.insert(lines.end(), gauges.begin(), gauges.end());
  doc.insert(doc.size(), lines);
  rep.window = label + " \"" + kInstalledWindowTitle + "\"";
  rep.said.push_back("our window: " + rep.window + (number == 0 ? ", the main panel" : ", closed at first; it opens from the simulator's menu"));
}

// Brings the blocks of an earlier install up to this one: the marker's
// version, and lines for the modules the block lacks.
void update_blocks(CfgDocument& doc, const Loaded& l, const InstallRequest& r, const std::vector<PanelSlot>& slots,
                   InstallReport& rep) {
  const std::vector<Block> blocks = find_blocks(doc);
  const std::string marker = CfgMarker{"panelhost", r.version}.line();
  // Last first: each edit leaves the lines before it where they are.
  for (auto b = blocks.rbegin(); b != blocks.rend(); ++b) {
    // Gauge lines belong in our window or among the lines we added; a
    // [Window Titles] we added holds none.
    const bool holds_gauges = b->kind == Block::Kind::kGauges ||
                              (b->kind == Block::Kind::kSection && window_number(b->section) >= 0);
    if (holds_gauges) {
      std::set<std::string> present;
      for (size_t i = b->begin + 1; i < b->end; ++i)
        if (const auto f = doc.gauge_fields(i)) present.insert(lower(f->name.substr(0, f->name.find_first_of("!."))));
      std::vector<PanelSlot> missing;
      for (const PanelSlot& s : slots)
        if (!present.count(lower(s.module))) missing.push_back(s);
      if (!missing.empty() && b->section.size() > 0) {
        const std::optional<CfgDocument::Section> s = doc.section(b->section);
        const int first = s ? highest_gauge(doc, *s) + 1 : 0;
        int dx = 0, dy = 0;
        if (b->kind == Block::Kind::kGauges) {
          const PanelCfg cfg = parse_panel_cfg(doc.bytes(), l.folder.cfg);
          const Box group = extent(missing);
          const WindowChoice w = cfg.find_window(b->section);
          const std::pair<int, int> at =
              r.at ? *r.at : w.window ? free_place(*w.window, r.modules_dir, group.w, group.h, rep.said) : std::pair{0, 0};
          dx = at.first - group.x, dy = at.second - group.y;
        }
        doc.insert(b->end, gauge_lines(missing, first, dx, dy));
        std::string names;
        for (const PanelSlot& m : missing) names += (names.empty() ? "" : ", ") + m.module;
        rep.said.push_back("added to the block in [" + b->section + "]: " + names);
      }
      if (rep.window.empty()) rep.window = b->section;
    }
    if (b->version != r.version) {
      doc.replace(b->begin, 0, doc.view(b->begin).size(), marker);
      rep.said.push_back("the block at line " + std::to_string(b->begin + 1) + " was added by panelhost " + b->version +
                         "; marked as " + r.version + " now");
    }
  }
}

ModuleChange plan_copy(FileSystem& fs, const std::string& name, const std::string& modules_dir,
                       const std::string& dest_dir, std::string& bytes) {
  ModuleChange m{name, join_path(modules_dir, name + ".gau"), join_path(dest_dir, name + ".gau"), ModuleChange::Step::kCopy};
  std::string error;
  const std::optional<std::string> source = fs.read(m.from, error);
  if (!source) throw InstallError(m.from + ": cannot be read (" + error + "); give the folder of our modules with --modules DIR");
  bytes = *source;
  if (fs.exists(m.to)) {
    const std::optional<std::string> there = fs.read(m.to, error);
    m.step = there && *there == bytes ? ModuleChange::Step::kSame : ModuleChange::Step::kUpdate;
  }
  return m;
}

}  // namespace

const char* step_name(ModuleChange::Step step) {
  switch (step) {
    case ModuleChange::Step::kCopy: return "copy";
    case ModuleChange::Step::kUpdate: return "update";
    case ModuleChange::Step::kSame: return "unchanged";
    case ModuleChange::Step::kRemove: return "remove";
    case ModuleChange::Step::kKeepChanged: return "keep (changed since it was copied)";
    case ModuleChange::Step::kKeepPlaced: return "keep (panel.cfg still places it)";
    case ModuleChange::Step::kAbsent: return "absent";
  }
  return "";
}

InstallReport install(const InstallRequest& r, FileSystem& fs) {
  Loaded l = load(r, fs);
  InstallReport rep;
  rep.folder = l.folder;
  rep.said = l.folder.said;
  const std::vector<PanelSlot> slots = chosen_slots(r);
  CfgDocument doc = l.doc;
  const std::vector<Block> blocks = find_blocks(doc);
  if (blocks.empty()) {
    add_block(doc, l, r, slots, rep);
  } else {
    rep.said.push_back("installed already: the block marked at line " + std::to_string(blocks.front().begin + 1) +
                       " (panelhost " + blocks.front().version + ")");
    update_blocks(doc, l, r, slots, rep);
  }
  finish(rep, l, doc, r);
  std::vector<std::string> bytes(slots.size());
  for (size_t i = 0; i < slots.size(); ++i) rep.modules.push_back(plan_copy(fs, slots[i].module, r.modules_dir, l.dest_dir, bytes[i]));
  if (!rep.cfg_changed && std::all_of(rep.modules.begin(), rep.modules.end(), [](const ModuleChange& m) { return m.step == ModuleChange::Step::kSame; }))
    rep.said.push_back("nothing to change: panel.cfg and the modules are as this install would leave them");
  if (rep.cfg_changed) refuse_read_only(l.folder.cfg, r, rep);
  if (r.dry_run || !rep.new_errors.empty()) return rep;
  // The modules first: a panel.cfg that places them should find them there.
  for (size_t i = 0; i < rep.modules.size(); ++i) {
    ModuleChange& m = rep.modules[i];
    if (m.step == ModuleChange::Step::kSame) continue;
    const WriteResult w = write_new_or_replace(fs, m.to, bytes[i]);
    if (!w.ok) {
      rep.write_error = w.error + "; panel.cfg was not changed";
      return rep;
    }
    rep.wrote = true;
  }
  write_cfg(rep, l, doc, fs);
  return rep;
}

InstallReport uninstall(const InstallRequest& r, FileSystem& fs) {
  Loaded l = load(r, fs);
  InstallReport rep;
  rep.folder = l.folder;
  rep.said = l.folder.said;
  CfgDocument doc = l.doc;
  const std::vector<Block> blocks = find_blocks(doc);
  if (blocks.empty()) rep.said.push_back(l.folder.cfg + " has no block marked by panelhost install");
  for (const Block& b : blocks)
    rep.said.push_back("the block of panelhost " + b.version + " at line" +
                       (b.end - b.begin == 1 ? " " + std::to_string(b.begin + 1)
                                             : "s " + std::to_string(b.begin + 1) + "-" + std::to_string(b.end)) +
                       " goes");
  for (auto b = blocks.rbegin(); b != blocks.rend(); ++b) {
    doc.remove(b->begin, b->end - b->begin);
    if (b->kind == Block::Kind::kSection || b->kind == Block::Kind::kGauges) rep.window = b->section;
  }
  const PanelCfg after = finish(rep, l, doc, r);
  std::set<std::string> placed;
  for (const CfgWindow& w : after.windows)
    for (const PanelGauge& g : w.layout.gauges) placed.insert(lower(g.module));
  for (const PanelSlot& s : panel_layout().slots) {
    ModuleChange m{s.module, join_path(r.modules_dir, s.module + ".gau"), join_path(l.dest_dir, s.module + ".gau"),
                   ModuleChange::Step::kRemove};
    if (!fs.exists(m.to)) continue;
    std::string error;
    const std::optional<std::string> ours = fs.read(m.from, error), there = fs.read(m.to, error);
    if (placed.count(lower(s.module)))
      m.step = ModuleChange::Step::kKeepPlaced;
    else if (!ours || !there || *ours != *there)
      m.step = ModuleChange::Step::kKeepChanged;
    rep.modules.push_back(m);
  }
  if (rep.cfg_changed) refuse_read_only(l.folder.cfg, r, rep);
  if (r.dry_run || !rep.new_errors.empty()) return rep;
  // panel.cfg first: it should never place a module that is gone.
  if (!write_cfg(rep, l, doc, fs)) return rep;
  for (const ModuleChange& m : rep.modules) {
    if (m.step != ModuleChange::Step::kRemove) continue;
    std::string error;
    if (!fs.remove(m.to, error)) {
      rep.write_error = "cannot remove " + m.to + " (" + error + ")";
      return rep;
    }
    rep.wrote = true;
  }
  return rep;
}

}  // namespace host
