/*
 * Resolves the folder a user named to the one panel.cfg that gauges should go into.
 * find_panel_folder first decides whether it was given an aircraft or a panel folder; for an
 * aircraft, choose_folder groups the [fltsim.N] entries by the folder they use and picks one. The
 * alias loop then moves on from that panel.cfg until it reaches one without an alias. Notes gather
 * in `said` on the way, while a dead end throws AircraftError, so a returned PanelFolder names a
 * panel.cfg that was found and read.
 */
#include "panel/aircraft_folder.h"

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "panel/panel.h"
#include "words/ini.h"
#include "words/paths.h"
#include "words/suggest.h"
#include "words/text.h"

namespace host {

namespace {

// Bounds the alias loop, so that two panels aliasing each other end in an error and not in an
// endless loop.
constexpr int kMaxAliases = 8;
constexpr int kMaxVariations = 1000;

bool is_file(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

IniFile read_ini(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  if (!in || !(bytes << in.rdbuf()) || in.bad()) throw AircraftError(path + ": cannot be read");
  return parse_ini(bytes.str());
}

std::string full_path(const std::string& path) {
  char out[MAX_PATH];
  const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, out, nullptr);
  std::string s = n > 0 && n < MAX_PATH ? std::string(out, n) : path;
  for (char& c : s)
    if (c == '/') c = '\\';
  while (s.size() > 3 && s.back() == '\\') s.pop_back();
  return s;
}

std::string parent_of(const std::string& path) {
  const std::string full = full_path(path);
  const size_t slash = full.find_last_of('\\');
  return slash == std::string::npos ? full : full.substr(0, slash);
}

// Whether `inner` is `outer` or lies inside it (any case, as the platform's paths).
bool inside(const std::string& inner, const std::string& outer) {
  // full_path resolves .. steps first, so an alias that climbs out with them is judged by where it
  // ends up. The backslash test keeps siblings apart: C:\Sim\Jet2 starts with C:\Sim\Jet but does
  // not lie inside it.
  const std::string a = lower(full_path(inner)), b = lower(full_path(outer));
  return a == b || (a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '\\');
}

struct Variation {
  std::string section;  // "fltsim.0"
  std::string title;
  std::string folder;  // "panel", "panel.ifr"
  std::string panel;   // panel= as written
};

std::string quoted_list(const std::vector<const Variation*>& vs) {
  std::string s;
  for (const Variation* v : vs) s += (s.empty() ? "" : ", ") + ("[" + v->section + "]" + (v->title.empty() ? "" : " \"" + v->title + "\""));
  return s;
}

// The panel folder aircraft.cfg's variations use, or the one --panel names.
std::string choose_folder(const std::string& aircraft, const std::string& option, std::vector<std::string>& said) {
  const std::string cfg_path = join_path(aircraft, "aircraft.cfg");
  const IniFile cfg = read_ini(cfg_path);
  std::vector<Variation> variations;
  for (int n = 0; n < kMaxVariations; ++n) {
    const std::string name = "fltsim." + std::to_string(n);
    const IniSection* s = cfg.section(name);
    if (s == nullptr) break;
    Variation v{s->name, "", "panel", ""};
    if (const IniEntry* t = s->find("title")) v.title = t->value;
    if (const IniEntry* p = s->find("panel")) v.panel = p->value;
    if (!v.panel.empty()) v.folder = "panel." + v.panel;
    variations.push_back(v);
  }
  // This pass only writes notes. With entries 0, 1 and 3, two variations were read, and 3 >= 2
  // marks the last as past the gap. Cutting the number to six digits keeps stoul from overflowing.
  for (const IniSection& s : cfg.sections) {
    const std::string n = lower(s.name);
    if (n.rfind("fltsim.", 0) != 0) continue;
    const std::string number = n.substr(7);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::stoul(number.substr(0, 6)) >= variations.size())
      said.push_back(cfg_path + ": [" + s.name + "] comes after a gap in the [fltsim.N] numbers and is not read");
  }
  // The folders in order of first use, each with the variations using it.
  std::vector<std::pair<std::string, std::vector<const Variation*>>> folders;
  // The groups hold pointers into `variations`, which must not grow from here on.
  for (const Variation& v : variations) {
    auto it = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return same_name(f.first, v.folder); });
    if (it == folders.end()) {
      folders.push_back({v.folder, {}});
      // push_back may have moved the elements, so the iterator is taken anew.
      it = folders.end() - 1;
    }
    it->second.push_back(&v);
  }
  if (folders.empty()) {
    said.push_back(cfg_path + " has no [fltsim.0] entry: the folder panel is used");
    return "panel";
  }
  std::vector<std::string> names;
  std::string listing;
  for (const auto& [folder, users] : folders) {
    names.push_back(folder);
    listing += "\n  " + folder + ": " + quoted_list(users);
  }
  size_t chosen = 0;
  if (!option.empty()) {
    // A bare NAME gets the prefix: ifr becomes panel.ifr, while panel and panel.ifr stand as they
    // are.
    const std::string wanted = same_name(option, "panel") || lower(option).rfind("panel.", 0) == 0 ? option : "panel." + option;
    chosen = folders.size();
    for (size_t i = 0; i < folders.size(); ++i)
      if (same_name(folders[i].first, wanted)) chosen = i;
    if (chosen == folders.size())
      throw AircraftError(cfg_path + ": no [fltsim.N] entry uses " + wanted + did_you_mean(wanted, names) +
                          "; the simulator shows these panel folders:" + listing);
  } else if (folders.size() > 1) {
    throw AircraftError(cfg_path + ": the aircraft's variations use " + std::to_string(folders.size()) +
                        " panel folders; choose one with --panel NAME:" + listing);
  }
  const auto& [folder, users] = folders[chosen];
  const Variation& first = *users.front();
  said.push_back("panel folder " + folder + " (" + cfg_path + ": " + quoted_list(users) +
                 (first.panel.empty() ? ", no panel=)" : ", panel=" + first.panel + ")"));
  return folder;
}

}  // namespace

PanelFolder find_panel_folder(const std::string& target, const std::string& panel) {
  if (!is_directory(target)) throw AircraftError(target + ": no such folder");
  PanelFolder f;
  // aircraft.cfg is looked for first, so a folder holding both files counts as an aircraft.
  if (is_file(join_path(target, "aircraft.cfg"))) {
    f.aircraft = target;
    const std::string name = choose_folder(target, panel, f.said);
    f.folder = join_path(target, name);
    if (!is_directory(f.folder))
      throw AircraftError(target + " has no folder " + name + ", which the simulator reads for its panel");
  } else if (is_file(join_path(target, "panel.cfg"))) {
    if (!panel.empty())
      throw AircraftError("--panel chooses among an aircraft's panel folders; " + target +
                          " is a panel folder itself (no aircraft.cfg)");
    f.folder = target;
    if (is_file(join_path(parent_of(target), "aircraft.cfg"))) f.aircraft = parent_of(target);
  } else {
    throw AircraftError(target + " holds neither aircraft.cfg nor panel.cfg: name the aircraft's folder or its panel folder");
  }
  f.cfg = join_path(f.folder, "panel.cfg");
  if (!is_file(f.cfg))
    throw AircraftError(f.folder + " has no panel.cfg: the aircraft has no panel to add the gauges to");

  // Aliases: the panel of another folder, relative to the simulator's aircraft folder.
  const std::string aircraft_root = parent_of(f.aircraft.empty() ? parent_of(f.folder) : f.aircraft);
  // The file is read before the limit is tested: hops 0 to 7 may each follow an alias, and at hop
  // 8 a panel without one still ends the search, while a ninth alias throws.
  for (int hop = 0;; ++hop) {
    const IniFile cfg = read_ini(f.cfg);
    const IniSection* s = cfg.section("fltsim");
    const IniEntry* alias = s ? s->find("alias") : nullptr;
    if (alias == nullptr || alias->value.empty()) break;
    if (hop == kMaxAliases)
      throw AircraftError(f.cfg + ": aliases lead on through " + std::to_string(kMaxAliases) +
                          " panel folders without reaching a panel; check their alias= lines");
    const std::string to = join_path(aircraft_root, alias->value);
    if (!inside(to, target))
      throw AircraftError(f.cfg + " only points to another aircraft's panel ([fltsim] alias=" + alias->value +
                          "), outside " + target + "; install into that panel instead: " + to);
    if (!is_file(join_path(to, "panel.cfg")))
      throw AircraftError(f.cfg + ": [fltsim] alias=" + alias->value + " leads to " + to + ", which has no panel.cfg");
    f.said.push_back(f.cfg + " aliases " + alias->value + ": the gauges go into " + to);
    // The folder and its cfg move together, so the next round reads the panel just reached;
    // `aircraft` stays as first found.
    f.folder = to;
    f.cfg = join_path(to, "panel.cfg");
  }
  return f;
}

}  // namespace host
