#include "panel/panel_cfg.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "words/ini.h"
#include "words/text.h"

namespace host {

namespace {

constexpr int kMaxWindows = 64;  // Window00 .. Window63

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

std::string directory_of(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

void read_window(const IniSection& section, const std::string& where, const std::string& dir, CfgWindow& w,
                 std::vector<std::string>& notes) {
  w.has_section = true;
  auto note = [&](const IniEntry& e, const std::string& what) {
    notes.push_back(where + ":" + std::to_string(e.line) + ": " + e.key + "=" + e.value + ": " + what);
  };
  if (const IniEntry* e = section.find("size_mm")) {
    w.size_mm = e->value;
    const std::vector<std::string> parts = split(e->value, ',');
    int width = 0, height = 0;
    if (parts.empty() || parts.size() > 2 || !whole_number(parts[0], &width) || width <= 0 ||
        (parts.size() == 2 && (!whole_number(parts[1], &height) || height <= 0)))
      note(*e, "not W,H or W; the window takes the size of its bitmap or its gauges");
    else
      w.layout.width = width, w.layout.height = height;
  }
  if (const IniEntry* e = section.find("background_color")) {
    const std::vector<std::string> parts = split(e->value, ',');
    int c[3];
    bool ok = parts.size() == 3;
    for (size_t i = 0; ok && i < 3; ++i) ok = whole_number(parts[i], &c[i]) && c[i] >= 0 && c[i] <= 255;
    if (ok)
      w.layout.colour = Rgb{static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2])};
    else
      note(*e, "not R,G,B; the panel's colour is used");
  }
  if (const IniEntry* e = section.find("file"); e && !e->value.empty())
    w.layout.backdrop = dir + e->value, w.layout.backdrop_name = e->value;

  std::vector<std::pair<int, PanelGauge>> gauges;
  for (const IniEntry& e : section.entries) {
    const int n = gauge_number(e.key);
    if (n < 0) continue;
    const std::vector<std::string> parts = split(e.value, ',');
    PanelGauge g;
    g.label = e.key;
    const std::string& name = parts.empty() ? e.value : parts[0];
    size_t cut = name.find('!');
    if (cut == std::string::npos) cut = name.find('.');  // the older Module.Gauge form
    g.module = std::string(trim(name.substr(0, cut)));
    g.gauge = cut == std::string::npos ? g.module : std::string(trim(name.substr(cut + 1)));
    bool ok = parts.size() >= 3 && !g.module.empty() && whole_number(parts[1], &g.x) && whole_number(parts[2], &g.y);
    if (ok && parts.size() >= 4 && !parts[3].empty()) ok = whole_number(parts[3], &g.w) && g.w > 0;
    if (ok && parts.size() >= 5 && !parts[4].empty()) ok = whole_number(parts[4], &g.h) && g.h > 0;
    if (!ok) {
      note(e, "not Module!Gauge, x, y[, w[, h]]; skipped");
      continue;
    }
    bool repeated = false;
    for (const auto& [m, _] : gauges) repeated = repeated || m == n;
    if (repeated) {
      note(e, "a second " + e.key + "; the first one counts");
      continue;
    }
    gauges.emplace_back(n, g);
  }
  std::stable_sort(gauges.begin(), gauges.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [n, g] : gauges) w.layout.gauges.push_back(std::move(g));
}

}  // namespace

const CfgWindow* PanelCfg::window(int number) const {
  for (const CfgWindow& w : windows)
    if (w.number == number) return &w;
  return nullptr;
}

PanelCfg parse_panel_cfg(const std::string& text, const std::string& path) {
  PanelCfg cfg;
  cfg.path = path;
  const IniFile ini = parse_ini(text);
  for (const IniEntry& e : ini.stray)
    cfg.notes.push_back(path + ":" + std::to_string(e.line) + ": \"" + e.value + "\" is no section or KEY=VALUE; skipped");
  const IniSection* titles = ini.section("Window Titles");
  if (titles == nullptr) {
    cfg.notes.push_back(path + ": no [Window Titles] section, so no windows");
    return cfg;
  }
  const std::string dir = directory_of(path);
  for (int n = 0; n < kMaxWindows; ++n) {
    const std::string key = "Window" + two_digits(n);
    const IniEntry* title = titles->find(key);
    if (title == nullptr) break;  // windows end at the first gap
    CfgWindow w;
    w.number = n;
    w.title = title->value;
    w.layout.name = key + " \"" + w.title + "\"";
    if (const IniSection* section = ini.section(key))
      read_window(*section, path, dir, w, cfg.notes);
    else
      cfg.notes.push_back(path + ": [Window Titles] names " + key + " but there is no [" + key + "] section");
    cfg.windows.push_back(std::move(w));
  }
  // Titles past a gap are not windows; say so, as the user may expect them.
  for (const IniEntry& e : titles->entries) {
    const std::string k = e.key;
    if (k.size() != 8 || !same_name(k.substr(0, 6), "Window")) continue;
    int n = -1;
    std::from_chars(k.data() + 6, k.data() + 8, n);
    if (n >= static_cast<int>(cfg.windows.size()) && n < kMaxWindows)
      cfg.notes.push_back(path + ":" + std::to_string(e.line) + ": " + k + " comes after a gap in [Window Titles] " +
                          "and is not read");
  }
  return cfg;
}

PanelCfg read_panel_cfg(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot open the panel configuration");
  std::ostringstream text;
  text << in.rdbuf();
  return parse_panel_cfg(text.str(), path);
}

std::string window_list(const PanelCfg& cfg) {
  std::string s;
  for (const CfgWindow& w : cfg.windows) s += (s.empty() ? "" : ", ") + w.layout.name;
  return s.empty() ? "no windows" : s;
}

}  // namespace host
