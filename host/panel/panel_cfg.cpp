#include "panel/panel_cfg.h"

#include <windows.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "words/ini.h"
#include "words/suggest.h"
#include "words/text.h"

namespace host {

namespace {

constexpr int kMaxWindows = 64;  // Window00 .. Window63
constexpr int kMaxSheets = 100;  // Vcockpit00 .. Vcockpit99
// How much of a title goes into a picture's file name.
constexpr size_t kMaxTitleInFileName = 48;

// The first of a key or section counts, as the platform's profile reader
// stops at the first match; the notes say so in these words.
const char* const kFirstCounts = "as GetPrivateProfileString reads the file";

std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, sep)) parts.emplace_back(trim(part));
  if (!s.empty() && s.back() == sep) parts.push_back("");
  return parts;
}

// A whole number, allowing a decimal part the simulator would drop.
bool whole_number(const std::string& text, int* out) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !(v > -1e6 && v < 1e6)) return false;
  *out = static_cast<int>(v);
  return true;
}

// "gauge07" -> 7; -1 for any other key.
int gauge_number(const std::string& key) {
  if (key.size() < 6 || !same_name(key.substr(0, 5), "gauge")) return -1;
  int n = 0;
  const auto [end, ec] = std::from_chars(key.data() + 5, key.data() + key.size(), n);
  return ec == std::errc() && end == key.data() + key.size() && n >= 0 ? n : -1;
}

// "Window07" with prefix "Window" -> 7: the prefix in any case and two
// digits; -1 for any other name.
int numbered(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + 2 || !same_name(name.substr(0, prefix.size()), prefix)) return -1;
  const char a = name[prefix.size()], b = name[prefix.size() + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

const std::vector<std::string>& our_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const PanelSlot& s : panel_layout().slots) list.push_back(s.module);
    return list;
  }();
  return names;
}

const std::string* our_name(std::string_view module) {
  for (const std::string& n : our_names())
    if (same_name(n, module)) return &n;
  return nullptr;
}

class Reader {
 public:
  Reader(const std::string& path, std::vector<Note>& notes) : path_(path), dir_(directory_of(path)), notes_(notes) {}

  void add(int line, Severity severity, std::string text) {
    notes_.push_back({path_, line, severity, std::move(text)});
  }
  void warn(const IniEntry& e, const std::string& what) {
    add(e.line, Severity::kWarning, e.key + "=" + e.value + ": " + what);
  }

  // One [WindowNN] or [VcockpitNN] section into `w`.
  void read_section(const IniSection& section, CfgWindow& w) {
    w.has_section = true;
    const bool sheet = w.kind == CfgWindow::Kind::kVcockpit;
    w.layout.source = path_;
    repeated_keys(section);
    const IniEntry* size = sheet ? section.find("pixel_size") : nullptr;
    if (size == nullptr) size = section.find("size_mm");
    if (size) read_size(*size, w);
    if (const IniEntry* e = section.find("background_color")) {
      const std::vector<std::string> parts = split(e->value, ',');
      int c[3];
      bool ok = parts.size() == 3;
      for (size_t i = 0; ok && i < 3; ++i) ok = whole_number(parts[i], &c[i]) && c[i] >= 0 && c[i] <= 255;
      if (ok)
        w.layout.colour = Rgb{static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2])};
      else
        warn(*e, "not R,G,B; the panel's colour is used");
    }
    if (const IniEntry* e = section.find("file"); e && !e->value.empty()) {
      w.layout.backdrop = dir_ + e->value, w.layout.backdrop_name = e->value;
      if (GetFileAttributesA(w.layout.backdrop.c_str()) == INVALID_FILE_ATTRIBUTES)
        warn(*e, "no such bitmap (" + w.layout.backdrop + "); drawn in the background colour instead");
    }
    if (!sheet) {
      if (const IniEntry* e = section.find("visible")) {
        if (e->value == "0")
          w.visible = false;
        else if (e->value != "1")
          warn(*e, "not 0 or 1; the window is shown");
      }
    } else if (const IniEntry* e = section.find("texture"); e && !e->value.empty()) {
      w.title = e->value;
    } else {
      add(section.line, Severity::kWarning,
          "[" + section.name +
              "] has no texture=: the sheet is painted on no part of the cockpit model; name the "
              "model's texture, such as texture=$VC" +
              two_digits(w.number));
    }
    w.layout.name = w.title.empty() ? w.label : w.label + " \"" + w.title + "\"";
    read_gauges(section, w);
  }

 private:
  // Keys given twice, gauge lines aside (their numbers are checked with the lines).
  void repeated_keys(const IniSection& section) {
    std::map<std::string, const IniEntry*> first;
    for (const IniEntry& e : section.entries) {
      if (gauge_number(e.key) >= 0) continue;
      const auto [it, fresh] = first.emplace(lower(e.key), &e);
      if (fresh) continue;
      add(e.line, Severity::kWarning,
          e.key + " is given again in [" + section.name + "] (first at line " + std::to_string(it->second->line) +
              "): the first one (" + it->second->key + "=" + it->second->value + ") counts, " + kFirstCounts +
              ", and this one is ignored; remove one of them");
    }
  }

  void read_size(const IniEntry& e, CfgWindow& w) {
    w.size_mm = e.value;
    const std::vector<std::string> parts = split(e.value, ',');
    int width = 0, height = 0;
    if (parts.empty() || parts.size() > 2 || !whole_number(parts[0], &width) || width <= 0 ||
        (parts.size() == 2 && (!whole_number(parts[1], &height) || height <= 0)))
      warn(e, "not W,H or W; the window takes the size of its bitmap or its gauges");
    else
      w.layout.width = width, w.layout.height = height;
  }

  // A name that is nearly one of ours, or ours with a gauge it does not
  // hold. `written` is the name as the line has it, its form kept in the advice.
  void check_name(const IniEntry& e, const PanelGauge& g, const std::string& written) {
    const std::string sep = written.find('!') == std::string::npos ? "." : "!";
    if (const std::string* ours = our_name(g.module)) {
      if (!same_name(g.gauge, *ours))
        add(e.line, Severity::kWarning,
            e.key + " " + written + ": module " + *ours + " holds one gauge, " + *ours + ", and no \"" + g.gauge +
                "\"; it is drawn as a placeholder box. Write " + *ours + sep + *ours);
      return;
    }
    if (const std::optional<std::string> nearest = closest(g.module, our_names()))
      add(e.line, Severity::kWarning,
          e.key + " " + written + " is not one of our gauges and is drawn as a placeholder box; did you mean " +
              *nearest + sep + *nearest + "?");
  }

  void read_gauges(const IniSection& section, CfgWindow& w) {
    std::vector<std::pair<int, PanelGauge>> gauges;
    std::map<int, const IniEntry*> by_number;
    int highest = -1;
    for (const IniEntry& e : section.entries) highest = std::max(highest, gauge_number(e.key));
    for (const IniEntry& e : section.entries) {
      const int n = gauge_number(e.key);
      if (n < 0) continue;
      const std::vector<std::string> parts = split(e.value, ',');
      PanelGauge g;
      g.label = e.key;
      g.line = e.line;
      const std::string& name = parts.empty() ? e.value : parts[0];
      size_t cut = name.find('!');
      if (cut == std::string::npos) cut = name.find('.');  // the older Module.Gauge form
      g.module = std::string(trim(name.substr(0, cut)));
      g.gauge = cut == std::string::npos ? g.module : std::string(trim(name.substr(cut + 1)));
      bool ok = parts.size() >= 3 && !g.module.empty() && whole_number(parts[1], &g.x) && whole_number(parts[2], &g.y);
      if (ok && parts.size() >= 4 && !parts[3].empty()) ok = whole_number(parts[3], &g.w) && g.w > 0;
      if (ok && parts.size() >= 5 && !parts[4].empty()) ok = whole_number(parts[4], &g.h) && g.h > 0;
      if (!ok) {
        warn(e, "not Module!Gauge, x, y[, w[, h]]; skipped");
        continue;
      }
      const auto [it, fresh] = by_number.emplace(n, &e);
      if (!fresh) {
        add(e.line, Severity::kWarning,
            e.key + "=" + e.value + ": gauge number " + std::to_string(n) + " is taken by " + it->second->key +
                " at line " + std::to_string(it->second->line) + "; the first one counts, " + kFirstCounts +
                ", and this gauge is not drawn: number it gauge" + two_digits(highest + 1));
        ++highest;
        continue;
      }
      check_name(e, g, std::string(trim(name)));
      if (placement_known(w.layout, g)) {
        const std::string outside = outside_window(g.label + " " + g.module + "!" + g.gauge, g.x, g.y, g.w, g.h,
                                                   w.layout.name, w.layout.width, w.layout.height);
        if (!outside.empty()) add(e.line, Severity::kWarning, outside);
      }
      gauges.emplace_back(n, g);
    }
    std::stable_sort(gauges.begin(), gauges.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [n, g] : gauges) w.layout.gauges.push_back(std::move(g));
  }

  const std::string& path_;
  const std::string dir_;
  std::vector<Note>& notes_;
};

const char* encoding_warning(TextEncoding e) {
  switch (e) {
    case TextEncoding::kUtf16LeUnmarked:
    case TextEncoding::kUtf16BeUnmarked:
      return "the file is UTF-16 text without a byte order mark; read as UTF-16 here, but save it with its mark, "
             "or as plain text, so that every reader takes it so";
    default:
      return nullptr;
  }
}

}  // namespace

const CfgWindow* PanelCfg::window(int number) const {
  for (const CfgWindow& w : windows)
    if (w.kind == CfgWindow::Kind::kWindow && w.number == number) return &w;
  return nullptr;
}

const CfgWindow* PanelCfg::main_window() const {
  if (!cannot_draw.empty() || windows.empty()) return nullptr;
  if (const CfgWindow* w = window(0)) return w;
  return &windows.front();
}

WindowChoice PanelCfg::find_window(std::string_view what) const {
  const std::string_view t = trim(what);
  const bool number =
      !t.empty() && t.size() <= 3 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (number) {
    if (const CfgWindow* w = window(std::stoi(std::string(t)))) return {w, ""};
  } else {
    for (const CfgWindow& w : windows)
      if (same_name(w.label, t)) return {&w, ""};
    for (const CfgWindow& w : windows)
      if (!w.title.empty() && same_name(w.title, t)) return {&w, ""};
  }
  std::vector<std::string> names;
  for (const CfgWindow& w : windows) {
    names.push_back(w.label);
    if (!w.title.empty()) names.push_back(w.title);
  }
  return {nullptr, path + " has " + window_list(*this) + did_you_mean(t, names)};
}

bool PanelCfg::has_errors() const {
  return std::any_of(findings.begin(), findings.end(), [](const Note& n) { return n.severity == Severity::kError; });
}

PanelCfg parse_panel_cfg(const std::string& text, const std::string& path) {
  PanelCfg cfg;
  cfg.path = path;
  Reader r(path, cfg.findings);
  const IniFile ini = parse_ini(text);
  if (const char* warning = encoding_warning(ini.encoding)) r.add(0, Severity::kWarning, warning);
  for (const IniEntry& e : ini.stray)
    r.add(e.line, Severity::kWarning, "\"" + e.value + "\" is no section or KEY=VALUE; skipped");

  // Sections given twice: the first is read.
  std::map<std::string, const IniSection*> first_of;
  for (const IniSection& s : ini.sections) {
    const auto [it, fresh] = first_of.emplace(lower(s.name), &s);
    if (!fresh && !s.name.empty())
      r.add(s.line, Severity::kWarning,
            "[" + s.name + "] is given again (first at line " + std::to_string(it->second->line) +
                "): the first one is read, " + kFirstCounts + ", and this one is ignored; merge the two");
  }

  // The windows: [Window Titles] from Window00 to the first gap.
  const IniSection* titles = ini.section("Window Titles");
  const IniEntry* title00 = titles ? titles->find("Window00") : nullptr;
  if (titles) {
    for (const IniEntry& e : titles->entries) {
      // Titles given twice; the windows are read below by the first of each.
      if (numbered(e.key, "Window") >= 0 && titles->find(e.key) != &e)
        r.add(e.line, Severity::kWarning,
              e.key + " is given again in [Window Titles] (first at line " + std::to_string(titles->find(e.key)->line) +
                  "): the first title counts, " + kFirstCounts + ", and this one is ignored");
    }
    for (int n = 0; n < kMaxWindows; ++n) {
      const std::string key = "Window" + two_digits(n);
      const IniEntry* title = titles->find(key);
      if (title == nullptr) break;  // windows end at the first gap
      const IniSection* section = ini.section(key);
      if (section == nullptr) {
        if (n > 0)
          r.add(title->line, Severity::kError,
                "[Window Titles] names " + key + " but there is no [" + key +
                    "] section: the window cannot be opened; add the section or take the title out");
        continue;
      }
      CfgWindow w;
      w.number = n;
      w.label = key;
      w.title = title->value;
      r.read_section(*section, w);
      cfg.windows.push_back(std::move(w));
    }
    // Titles past a gap are not windows; say so, as the user may expect them
    // (without Window00, the error below says it for all of them).
    int run = 0;  // the titles read: Window00 up to the gap
    while (run < kMaxWindows && titles->find("Window" + two_digits(run))) ++run;
    for (const IniEntry& e : titles->entries) {
      const int n = numbered(e.key, "Window");
      if (run > 0 && n >= run && n < kMaxWindows && titles->find(e.key) == &e)
        r.add(e.line, Severity::kWarning, e.key + " comes after a gap in [Window Titles] and is not read");
    }
  }

  // [WindowNN] sections no title reaches.
  bool any_window_section = false;
  for (const auto& [name, section] : first_of) {
    const int n = numbered(section->name, "Window");
    if (n < 0) continue;
    any_window_section = true;
    if (titles == nullptr || n == 0 || titles->find(section->name) != nullptr) continue;
    r.add(section->line, Severity::kWarning,
          "[" + section->name + "] is not named in [Window Titles], so the simulator never opens it; add " +
              section->name + "=TITLE there");
  }

  // The virtual-cockpit sheets, in number order.
  for (int n = 0; n < kMaxSheets; ++n) {
    const IniSection* section = ini.section("Vcockpit" + two_digits(n));
    if (section == nullptr) continue;
    CfgWindow w;
    w.kind = CfgWindow::Kind::kVcockpit;
    w.number = n;
    w.label = "Vcockpit" + two_digits(n);
    r.read_section(*section, w);
    cfg.windows.push_back(std::move(w));
  }
  const bool any_sheet = !cfg.windows.empty() && cfg.windows.back().kind == CfgWindow::Kind::kVcockpit;

  // The main panel: without Window00 no window opens.
  if (cfg.window(0) == nullptr) {
    bool other_windows = any_window_section;
    if (titles)
      for (const IniEntry& e : titles->entries) other_windows = other_windows || numbered(e.key, "Window") >= 0;
    std::string why;
    int line = 0;
    if (title00 != nullptr) {
      line = title00->line;
      why =
          "[Window Titles] names Window00 but there is no [Window00] section: the main panel cannot be drawn, "
          "and the simulator opens none of the windows; add [Window00]";
    } else if (titles != nullptr && other_windows) {
      line = titles->line;
      why =
          "[Window Titles] has no Window00: the windows are read from Window00 to the first gap, so none is; "
          "name the main panel Window00 and number the rest from Window01";
    } else if (other_windows) {
      why =
          "there is no [Window Titles] section, so the simulator opens none of the [WindowNN] windows; add one "
          "with Window00=TITLE";
    } else if (!any_sheet) {
      why =
          "no window: there is no [Window Titles] with Window00 and its [Window00] section, and no "
          "[VcockpitNN] sheet, so there is nothing to draw";
    }
    if (!why.empty()) {
      r.add(line, Severity::kError, why);
      cfg.cannot_draw = why;
    }
  }

  std::stable_sort(cfg.findings.begin(), cfg.findings.end(),
                   [](const Note& a, const Note& b) { return a.line < b.line; });
  for (const Note& n : cfg.findings) cfg.notes.push_back(n.plain());
  return cfg;
}

std::string read_panel_cfg_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot open the panel configuration");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw std::runtime_error(path + ": cannot read the panel configuration");
  return text.str();
}

PanelCfg read_panel_cfg(const std::string& path) { return parse_panel_cfg(read_panel_cfg_bytes(path), path); }

std::string window_list(const PanelCfg& cfg) {
  std::string s;
  for (const CfgWindow& w : cfg.windows) s += (s.empty() ? "" : ", ") + w.layout.name;
  return s.empty() ? "no windows" : s;
}

std::string picture_file_name(const CfgWindow& window) {
  const std::string words = window.label + " " + window.title.substr(0, kMaxTitleInFileName);
  std::string name;
  bool gap = false;
  for (const char c : words) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!kept) {
      gap = !name.empty();
      continue;
    }
    if (gap) name += '-';
    gap = false;
    name += lower(std::string_view(&c, 1));
  }
  return name + ".png";
}

}  // namespace host
