/*
 * Turns the text of a panel configuration file into windows and cockpit sheets ready to draw, with
 * findings for what it could not use. read_panel_cfg loads the bytes and parse_panel_cfg splits
 * them into sections, walks the window titles and then the sheets, and hands their sections to one
 * Reader. The Reader fills a CfgWindow per section and appends to the shared findings, which are
 * sorted by line at the end and copied into plain notes. Trouble inside the file becomes a
 * finding, while a file that cannot be opened throws. The PanelCfg lookups return pointers into
 * its own windows, so they hold only while that list is unchanged.
 */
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

// Pads below 10 only: 7 gives "07", 12 gives "12" and 100 stays "100".
std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// "gauge07" -> 7; -1 for any other key.
int gauge_number(const std::string& key) {
  // Six characters leave room for at least one digit after "gauge", so a bare "gauge" is no gauge
  // line.
  if (key.size() < 6 || !same_name(key.substr(0, 5), "gauge")) return -1;
  int n = 0;
  const auto [end, ec] = std::from_chars(key.data() + 5, key.data() + key.size(), n);
  // The digits must run to the end of the key and fit an int: "gauge7" and "gauge07" both give 7,
  // while "gauge7x", "gauge-2" and a number too large for an int give -1.
  return ec == std::errc() && end == key.data() + key.size() && n >= 0 ? n : -1;
}

// "Window07" with prefix "Window" -> 7: the prefix in any case and two
// digits; -1 for any other name.
int numbered(std::string_view name, std::string_view prefix) {
  // The exact length is checked first, so the two digits below can be indexed: "window07" passes,
  // "Window7" and "Window007" do not.
  if (name.size() != prefix.size() + 2 || !same_name(name.substr(0, prefix.size()), prefix)) return -1;
  const char a = name[prefix.size()], b = name[prefix.size() + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}

// Keeps the trailing separator, so a file name can be appended directly: "C:\a\panel.cfg" gives
// "C:\a\". A bare file name gives an empty string, which leaves the appended name relative to the
// current directory.
std::string directory_of(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Built once, on the first call, and never changed after, so pointers to its strings stay valid
// for later callers such as our_name.
const std::vector<std::string>& our_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const PanelSlot& s : panel_layout().slots) list.push_back(s.module);
    return list;
  }();
  return names;
}

// Finds the name in any case and returns it in our own spelling, which the advice in check_name
// prints; null when the module is not one of ours.
const std::string* our_name(std::string_view module) {
  for (const std::string& n : our_names())
    if (same_name(n, module)) return &n;
  return nullptr;
}

// The figures of a gauge line as it writes them: "10, 100, 1024x1050", or
// "10, 100" without a size.
std::string figures(int x, int y, int w, int h, bool sized) {
  // The order and separators follow a gauge line, with "x" between width and height: (10, 100,
  // 1024, 1050) gives "10, 100, 1024x1050".
  std::string s = std::to_string(x) + ", " + std::to_string(y);
  if (sized) s += ", " + std::to_string(w) + "x" + std::to_string(h);
  return s;
}

// What a value holds beyond the numbers read: text after them, and fields
// past the last one ("640,480,32": ",32").
std::string leftover(const ValueNumbers& v) {
  std::string s = v.remark();
  const std::string_view extra = trim(v.rest);
  if (!extra.empty()) s += (s.empty() ? "," : ", ") + std::string(extra);
  return s;
}

// A value's size: "W,H", or W alone.
struct Size {
  // Width and height may hold rejected figures when `ok` is false, so test `ok` before using them.
  int width = 0, height = 0;
  bool both = false;  // H given
  bool ok = false;
};

// Fills windows from sections and reports along the way. Use one Reader for a whole file: the
// idents it has seen carry over from section to section, and sharing them is how a duplicate is
// found.
class Reader {
 public:
  // Keeps references to `path` and `notes`, so both must outlive the Reader; the options are
  // copied.
  Reader(const std::string& path, const CfgOptions& options, std::vector<Note>& notes)
      : path_(path), dir_(directory_of(path)), options_(options), notes_(notes) {}

  // A `line` of 0 means the finding belongs to no single line; such findings sort to the front of
  // the list.
  void add(int line, Severity severity, std::string text, bool unread = false) {
    notes_.push_back({path_, line, severity, std::move(text), unread});
  }
  void warn(const IniEntry& e, const std::string& what, bool unread = false) {
    add(e.line, Severity::kWarning, e.key + "=" + e.value + ": " + what, unread);
  }
  // A line passed over, or a number read as 0 where the line gives none.
  void unread(const IniEntry& e, const std::string& what) { warn(e, what, true); }
  // Text after a value's numbers, which the simulator's number reading passes over.
  void remark(const IniEntry& e, const std::string& text) {
    if (!text.empty())
      add(e.line, Severity::kNote,
          e.key + "=" + e.value + ": \"" + text + "\" after the numbers is not read (write remarks after //)");
  }

  // One [WindowNN] or [VcockpitNN] section into `w`.
  void read_section(const IniSection& section, CfgWindow& w) {
    // The order of steps below matters: the title makes the layout's name, which the ident and
    // gauge messages quote; the size gives the scale that the gauge lines are converted with; and
    // emptiness() looks at all of it last.
    w.has_section = true;
    const bool sheet = w.kind == CfgWindow::Kind::kVcockpit;
    w.layout.source = path_;
    repeated_keys(section);
    if (!sheet) {
      if (const IniEntry* e = section.find("visible")) {
        const ValueNumbers v = read_numbers(e->value, 1);
        if (v.fields.empty() || !v.fields[0].number) {
          warn(*e, "not 0 or 1; the window is shown");
        } else {
          // Any number other than 0 shows the window, so visible=2 counts as shown. Without the
          // key, or with text in it, `visible` keeps its default.
          w.visible = v.fields[0].value != 0;
          remark(*e, v.remark());
        }
      }
    } else if (const IniEntry* e = section.find("texture"); e && !e->value.empty()) {
      // A sheet has no entry in [Window Titles], so its texture serves as its title in messages,
      // in lookups by name and in the picture's file name.
      w.title = e->value;
    } else {
      add(section.line, Severity::kWarning,
          "[" + section.name +
              "] has no texture=: the sheet is painted on no part of the cockpit model; name the "
              "model's texture, such as texture=$VC" +
              two_digits(w.number));
    }
    // Without a title the label stands alone, so messages never show an empty pair of quotes.
    w.layout.name = w.title.empty() ? w.label : w.label + " \"" + w.title + "\"";
    if (sheet)
      read_sheet_size(section, w);
    else if (const IniEntry* e = section.find("size_mm"))
      read_window_size(*e, w);
    if (const IniEntry* e = section.find("background_color")) {
      // Only three fields are asked for, so "10,20,30,40" still gives the colour 10,20,30 and the
      // fourth figure is reported through leftover().
      const ValueNumbers v = read_numbers(e->value, 3);
      bool ok = v.fields.size() == 3;
      // The range is checked on the full int before the cast to uint8_t, which would otherwise
      // wrap 256 to 0. `ok` in the condition keeps the loop from indexing a list shorter than
      // three.
      for (size_t i = 0; ok && i < 3; ++i) ok = v.fields[i].number && v.fields[i].value >= 0 && v.fields[i].value <= 255;
      if (ok) {
        w.layout.colour = Rgb{static_cast<uint8_t>(v.fields[0].value), static_cast<uint8_t>(v.fields[1].value),
                              static_cast<uint8_t>(v.fields[2].value)};
        remark(*e, leftover(v));
      } else {
        warn(*e, "not R,G,B (each 0 to 255); the panel's colour is used");
      }
    }
    read_backdrops(section, w);
    if (!sheet) {
      if (const IniEntry* e = section.find("ident"); e && !e->value.empty()) {
        const std::string ident(trim(e->value));
        // Stops at the first match, so a window gets one warning at most. The ident is recorded
        // even when it is a duplicate.
        for (const Ident& other : idents_)
          if (same_name(other.ident, ident)) {
            warn(*e, "the ident is also " + other.window + "'s (line " + std::to_string(other.line) + "): " +
                         w.layout.name + " and " + other.window +
                         " share one ident, so whatever opens a window by it finds only one of them; give each "
                         "its own");
            break;
          }
        idents_.push_back({w.layout.name, ident, e->line});
      }
    }
    read_gauges(section, w);
    // Needs the size, the backdrop and the gauges, so it has to come after all the readers above.
    w.empty = emptiness(w);
  }

 private:
  // Keys given twice, gauge lines aside (their numbers are checked with the lines).
  void repeated_keys(const IniSection& section) {
    // Keyed in lower case, so "File" and "file" are one key. A third copy is reported against the
    // first as well, because emplace leaves the existing entry in place.
    std::map<std::string, const IniEntry*> first;
    for (const IniEntry& e : section.entries) {
      // Gauge lines are compared by number in read_gauges, since "gauge7" and "gauge07" are
      // different keys for one gauge.
      if (gauge_number(e.key) >= 0) continue;
      const auto [it, fresh] = first.emplace(lower(e.key), &e);
      if (fresh) continue;
      add(e.line, Severity::kWarning,
          e.key + " is given again in [" + section.name + "] (first at line " + std::to_string(it->second->line) +
              "): the first one (" + it->second->key + "=" + it->second->value + ") counts, " + kFirstCounts +
              ", and this one is ignored; remove one of them");
    }
  }

  // "W,H" or "W": not ok (with a warning) when the value is no size.
  Size read_size(const IniEntry& e) {
    Size size;
    const ValueNumbers v = read_numbers(e.value, 2);
    // A blank second field counts as left out and leaves the value as W alone, while text there
    // that is no number spoils the whole value.
    const bool second = v.fields.size() == 2 && (v.fields[1].number || !v.fields[1].left.empty());
    if (v.fields.empty() || !v.fields[0].number || (second && !v.fields[1].number)) {
      warn(e, "not W,H or W; the window takes the size of its bitmap or its gauges");
      return size;
    }
    size.width = v.fields[0].value;
    size.both = second;
    size.height = second ? v.fields[1].value : 0;
    // Only figures below 0 are refused. A size of 0 is returned as ok, and the callers decide what
    // it means.
    if (size.width < 0 || size.height < 0) {
      warn(e, "a size below 0; the window takes the size of its bitmap or its gauges");
      return size;
    }
    size.ok = true;
    remark(e, leftover(v));
    return size;
  }

  void read_window_size(const IniEntry& e, CfgWindow& w) {
    // Text and line are kept even when the value turns out to be no size.
    w.size_mm = e.value;
    w.layout.size_line = e.line;
    const Size size = read_size(e);
    // The layout's size stays 0 here, which is how PanelWindow says that the bitmap or the gauges
    // decide.
    if (!size.ok) return;
    w.layout.width = size.width, w.layout.height = size.height;
    // A height written as 0 makes the window empty, one left out does not: "640,0" sets zero_size,
    // whereas "640" leaves the height to be found from the backdrop.
    if (size.width == 0 || (size.both && size.height == 0)) w.zero_size = "size_mm=" + e.value;
  }

  // A sheet is painted at pixel_size; its gauge lines are in size_mm units,
  // scaled to it axis by axis. One value is a square. Without pixel_size the
  // sheet is size_mm pixels; without size_mm its lines are in pixels.
  void read_sheet_size(const IniSection& section, CfgWindow& w) {
    // Both keys are read before either is used, so each gets its own warning even if the other one
    // decides the size.
    const IniEntry* px = section.find("pixel_size");
    const IniEntry* mm = section.find("size_mm");
    Size pixels, units;
    if (px) pixels = read_size(*px);
    if (mm) units = read_size(*mm);
    // Done before the choice below, so that "1024" is 1024 by 1024 whichever key it came from. A
    // window treats a lone width differently, by following the backdrop's shape.
    for (Size* s : {&pixels, &units})
      if (s->ok && !s->both) s->height = s->width;
    // pixel_size wins when it is valid, then size_mm. `painted` is the entry the size came from,
    // so messages quote the right key and line.
    const IniEntry* painted = pixels.ok ? px : units.ok ? mm : nullptr;
    const Size& size = pixels.ok ? pixels : units;
    // With neither key valid the sheet's size stays 0 and its scale 1.
    if (painted == nullptr) return;
    w.size_mm = painted->value;
    w.layout.size_line = painted->line;
    w.layout.width = size.width, w.layout.height = size.height;
    // Leaves before the scale is worked out; a sheet painted at size 0 is reported by emptiness()
    // through zero_size.
    if (size.width == 0 || size.height == 0) {
      w.zero_size = painted->key + "=" + painted->value;
      return;
    }
    // A scale needs both sizes; with one of them the gauge lines are already in the sheet's own
    // pixels and the scale stays 1.
    if (!pixels.ok || !units.ok) return;
    // Guards the divisions below against a zero divisor.
    if (units.width == 0 || units.height == 0) {
      warn(*mm, "a sheet of size 0 in its own units; its gauge lines are read as pixels of pixel_size=" + px->value);
      return;
    }
    // The cast keeps the fraction. With pixel_size=1024,1024 and size_mm=512,256 the scales are 2
    // across and 4 down, so a gauge line at 100,100 lands at 200,400.
    w.layout.scale_x = static_cast<double>(pixels.width) / units.width;
    w.layout.scale_y = static_cast<double>(pixels.height) / units.height;
  }

  // file= and file_1024=: the simulator shows file_1024 on a screen 1024 or
  // more pixels wide, file on a smaller one; one of them alone is used on
  // any screen. The night pictures are only named.
  void read_backdrops(const IniSection& section, CfgWindow& w) {
    // An empty value is treated like a missing key, so "file=" does not compete with a real
    // file_1024.
    const IniEntry* small = section.find("file");
    const IniEntry* large = section.find("file_1024");
    if (small && small->value.empty()) small = nullptr;
    if (large && large->value.empty()) large = nullptr;
    // Both pictures are checked, not just the one drawn, since the simulator may show the other on
    // a different screen. Comparing with chosen() tells which of the two messages applies.
    for (const IniEntry* e : {small, large})
      if (e && GetFileAttributesA((dir_ + e->value).c_str()) == INVALID_FILE_ATTRIBUTES)
        warn(*e, "no such bitmap (" + dir_ + e->value + "); " +
                     (e == chosen(small, large) ? "drawn in the background colour instead"
                                                : "the simulator shows it on screens " +
                                                      std::string(e == large ? "1024 or more" : "under 1024") +
                                                      " pixels wide"));
    // The path is stored even if the file was not found above, so emptiness() still counts the
    // window as having a backdrop.
    if (const IniEntry* e = chosen(small, large)) w.layout.backdrop = dir_ + e->value, w.layout.backdrop_name = e->value;
    for (const char* night : {"file_night", "file_1024_night"})
      if (const IniEntry* e = section.find(night); e && !e->value.empty())
        add(e->line, Severity::kNote,
            e->key + "=" + e->value + ": the night backdrop is not drawn here; the day one is");
  }

  // The option decides only when both pictures are given; with one it is that one, and with
  // neither the result is null.
  const IniEntry* chosen(const IniEntry* small, const IniEntry* large) const {
    if (small && large) return options_.backdrop == BackdropChoice::kFile ? small : large;
    return small ? small : large;
  }

  // Why the window shows nothing; empty when it shows something.
  static std::string emptiness(const CfgWindow& w) {
    // A size written as 0 outranks everything else: the window is empty even with a backdrop and
    // gauges.
    if (!w.zero_size.empty()) return w.zero_size + ": of size 0";
    const bool drawn = std::any_of(w.layout.gauges.begin(), w.layout.gauges.end(),
                                   [](const PanelGauge& g) { return !g.zero_size; });
    // A window with a width counts as showing something even without gauges, because its
    // background is painted.
    if (w.layout.width <= 0 && w.layout.backdrop.empty() && !drawn)
      return w.layout.gauges.empty() ? "no size, no backdrop and no gauges"
                                     : "no size, no backdrop and only gauges of size 0";
    return "";
  }

  // A name that is nearly one of ours, or ours with a gauge it does not
  // hold. `written` is the name as the line has it, its form kept in the advice.
  void check_name(const IniEntry& e, const PanelGauge& g, const std::string& written) {
    // Advice repeats the separator the user wrote, "!" or ".", so the suggested name fits the form
    // of the line.
    const std::string sep = written.find('!') == std::string::npos ? "." : "!";
    // A known module ends the check here, so the spelling suggestion below is only made for
    // modules that are not ours.
    if (const std::string* ours = our_name(g.module)) {
      if (!same_name(g.gauge, *ours))
        add(e.line, Severity::kWarning,
            e.key + " " + written + ": module " + *ours + " holds one gauge, " + *ours + ", and no \"" + g.gauge +
                "\"; it is drawn as a placeholder box. Write " + *ours + sep + *ours);
      else if (g.zero_size)
        add(e.line, Severity::kNote, e.key + " " + written + ": of size 0, so it is read but draws nothing");
      return;
    }
    // With no near match nothing is reported at this point.
    if (const std::optional<std::string> nearest = closest(g.module, our_names()))
      add(e.line, Severity::kWarning,
          e.key + " " + written + " is not one of our gauges and is drawn as a placeholder box; did you mean " +
              *nearest + sep + *nearest + "?");
  }

  // The gauge line's numbers into `g` as the simulator reads them (see
  // read_numbers); false, with a warning, when the line is not drawn.
  bool read_place(const IniEntry& e, const ValueNumbers& v, PanelGauge& g) {
    static const char* const kNames[] = {"x", "y", "width", "height"};
    // `n` and `given` are indexed like kNames. `given` separates a written 0 from a figure left
    // out, which mean different things for the width.
    int n[4] = {0, 0, 0, 0};
    bool given[4] = {false, false, false, false};
    std::string remarks;
    if (v.fields.size() < 2)
      unread(e, std::string(v.fields.empty() ? "no position (x, y)" : "no y") +
                    "; read as 0, as the simulator's number reading gives it");
    // The caller asks read_numbers for four fields at most, and that keeps `i` inside the arrays
    // above.
    for (size_t i = 0; i < v.fields.size(); ++i) {
      const NumberField& f = v.fields[i];
      if (f.number) {
        n[i] = f.value, given[i] = true;
        if (!f.left.empty()) remarks += (remarks.empty() ? "" : ", ") + f.left;
      } else if (!f.left.empty() || i < 2) {
        // Text, or a blank position, reads 0.
        n[i] = 0, given[i] = true;
        // Only a blank width or height gets past both branches and counts as left out. So
        // "10,20,,50" leaves the width to the gauge, while "10,20,abc" reads a width of 0 and the
        // gauge is not drawn.
        unread(e, std::string("the ") + kNames[i] + " " +
                      (f.left.empty() ? "is blank" : "\"" + f.left + "\" is no number") +
                      "; read as 0, as the simulator's number reading gives it" +
                      (i == 2 ? ", so the gauge has no width and is not drawn" : ""));
      }
    }
    remark(e, remarks);
    g.x = n[0], g.y = n[1];
    if (given[2] && n[2] < 0) {
      warn(e, "a width below 0; the gauge is not drawn");
      return false;
    }
    if (given[3] && n[3] < 0) {
      warn(e, "a height below 0; the gauge is not drawn");
      return false;
    }
    // Only a width written as 0 sets this; one left out also leaves g.w at 0 but means the gauge's
    // own size.
    g.zero_size = given[2] && n[2] == 0;
    g.w = given[2] ? n[2] : 0;
    g.h = given[3] && !g.zero_size ? n[3] : 0;  // a height of 0 keeps the aspect, as one left out
    return true;
  }

  // A line's place in size_mm units onto the sheet's pixels.
  static void scale(const PanelWindow& window, PanelGauge& g) {
    // Leaves `written` empty, which tells the messages that the line's figures already are pixels.
    if (window.scale_x == 1 && window.scale_y == 1) return;
    g.written = figures(g.x, g.y, g.w, g.h, g.w > 0 && g.h > 0) + " in size_mm units";
    // The edges are scaled and the size is taken between them, so gauges that touch in units still
    // touch in pixels. At scale 1.4, x=1 and w=1 give edges 1 and 3, a width of 2, and the
    // neighbour at 2 starts at 3; scaling the width alone would give 1 and leave a gap.
    const int x0 = scale_length(g.x, window.scale_x), y0 = scale_length(g.y, window.scale_y);
    // Held to at least 1, because a width of 0 would read as a size left out.
    if (g.w > 0) g.w = std::max(1, scale_length(g.x + g.w, window.scale_x) - x0);
    if (g.h > 0) g.h = std::max(1, scale_length(g.y + g.h, window.scale_y) - y0);
    // Assigned last, since the edges above are computed from the unscaled x and y.
    g.x = x0, g.y = y0;
  }

  void read_gauges(const IniSection& section, CfgWindow& w) {
    std::vector<std::pair<int, PanelGauge>> gauges;
    std::map<int, const IniEntry*> by_number;
    int highest = -1;
    // Found in a pass of its own, so that the number advised for a duplicate is free even if
    // higher ones come further down.
    for (const IniEntry& e : section.entries) highest = std::max(highest, gauge_number(e.key));
    for (const IniEntry& e : section.entries) {
      const int n = gauge_number(e.key);
      if (n < 0) continue;
      // Without a comma this is npos, and the whole value is then taken as the name.
      const size_t comma = e.value.find(',');
      const std::string name(trim(std::string_view(e.value).substr(0, comma)));
      PanelGauge g;
      g.label = e.key;
      g.line = e.line;
      size_t cut = name.find('!');
      if (cut == std::string::npos) {
        // The older Module.Gauge form: the dot after any folder.
        const size_t slash = name.find_last_of("\\/");
        // Searching after the last separator keeps a dot in a folder name from being taken for the
        // one between module and gauge, as in "Old.set\PitotDial.PitotDial".
        cut = name.find('.', slash == std::string::npos ? 0 : slash + 1);
      }
      std::string module(trim(std::string_view(name).substr(0, cut)));
      // With no separator the gauge takes the module's text, folder included; it is set again
      // further down once the folder has been split off.
      g.gauge = cut == std::string::npos ? module : std::string(trim(std::string_view(name).substr(cut + 1)));
      // A module in a subfolder of the gauges folder: "Light\PitotDial".
      if (const size_t slash = module.find_last_of("\\/"); slash != std::string::npos)
        g.folder = module.substr(0, slash + 1), module = module.substr(slash + 1);
      g.module = module;
      if (g.module.empty()) {
        unread(e, "not Module!Gauge, x, y[, w[, h]]; skipped");
        continue;
      }
      // No comma means no numbers: read_place then reports the missing position, and the gauge is
      // kept at 0, 0 in its own size.
      const ValueNumbers v =
          read_numbers(comma == std::string::npos ? std::string_view() : std::string_view(e.value).substr(comma + 1), 4);
      if (!read_place(e, v, g)) continue;
      // A name given alone stands for both parts: "Light\PitotDial" becomes module PitotDial,
      // gauge PitotDial.
      if (cut == std::string::npos) g.gauge = g.module;
      const auto [it, fresh] = by_number.emplace(n, &e);
      if (!fresh) {
        add(e.line, Severity::kWarning,
            e.key + "=" + e.value + ": gauge number " + std::to_string(n) + " is taken by " + it->second->key +
                " at line " + std::to_string(it->second->line) + "; the first one counts, " + kFirstCounts +
                ", and this gauge is not drawn: number it gauge" + two_digits(highest + 1));
        // Gives the next duplicate a different number: with gauge05 the highest, the first is
        // advised gauge06 and the second gauge07.
        ++highest;
        continue;
      }
      check_name(e, g, name);
      // Gauges of size 0 skip the scaling and the bounds check but stay in the list, as they are
      // still to be read.
      if (!g.zero_size) {
        // Must precede the bounds check, which compares with the window's size in pixels.
        scale(w.layout, g);
        if (placement_known(w.layout, g)) {
          const std::string outside =
              outside_window(g, g.x, g.y, g.w, g.h, w.layout.name, w.layout.width, w.layout.height);
          if (!outside.empty()) add(e.line, Severity::kWarning, outside);
        }
      }
      gauges.emplace_back(n, g);
    }
    // Drawing order follows the gauge numbers, not the order of lines: gauge10 written above
    // gauge02 is still drawn after it, and so on top where they overlap.
    std::stable_sort(gauges.begin(), gauges.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [n, g] : gauges) w.layout.gauges.push_back(std::move(g));
  }

  const std::string& path_;
  const std::string dir_;
  const CfgOptions options_;
  std::vector<Note>& notes_;
  // Each window's ident, as read so far.
  struct Ident {
    // `window` is the layout name with its title, as the duplicate warning quotes it.
    std::string window, ident;
    int line;
  };
  std::vector<Ident> idents_;
};

// Returns null for the encodings that need no remark; the caller tests for that.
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

// Sheets are numbered separately, so the kind is compared too; otherwise Vcockpit00 could answer
// for Window00.
const CfgWindow* PanelCfg::window(int number) const {
  for (const CfgWindow& w : windows)
    if (w.kind == CfgWindow::Kind::kWindow && w.number == number) return &w;
  return nullptr;
}

// Prefers the first visible window that shows something, then takes the first entry of any kind
// that does, hidden windows and sheets included. A file with sheets alone therefore gives its
// first non-empty sheet.
const CfgWindow* PanelCfg::main_window() const {
  if (!cannot_draw.empty()) return nullptr;
  for (const CfgWindow& w : windows)
    if (w.kind == CfgWindow::Kind::kWindow && w.visible && w.empty.empty()) return &w;
  for (const CfgWindow& w : windows)
    if (w.empty.empty()) return &w;
  return nullptr;
}

std::string PanelCfg::empty_list() const {
  std::string s;
  for (const CfgWindow& w : windows)
    if (!w.empty.empty()) s += (s.empty() ? "" : ", ") + w.layout.name + " (" + w.empty + ")";
  return s;
}

WindowChoice PanelCfg::find_window(std::string_view what) const {
  const std::string_view t = trim(what);
  // The limit of three digits keeps std::stoi from overflowing; a longer run of digits is looked
  // up as a name instead.
  const bool number =
      !t.empty() && t.size() <= 3 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (number) {
    // Leading zeros make no difference: "7", "07" and "007" all ask for Window07. Titles are not
    // tried for such a number.
    if (const CfgWindow* w = window(std::stoi(std::string(t)))) return {w, ""};
  } else {
    // All labels are tried before any title, so a window titled "Window02" cannot hide the real
    // Window02.
    for (const CfgWindow& w : windows)
      if (same_name(w.label, t)) return {&w, ""};
    for (const CfgWindow& w : windows)
      if (!w.title.empty() && same_name(w.title, t)) return {&w, ""};
  }
  // Labels and titles both go in, so a misspelling of either can be matched in the suggestion.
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

PanelCfg parse_panel_cfg(const std::string& text, const std::string& path, const CfgOptions& options) {
  PanelCfg cfg;
  cfg.path = path;
  Reader r(path, options, cfg.findings);
  // The pointers to sections and entries used below point into `ini`, so it has to stay unchanged
  // until the function ends.
  const IniFile ini = parse_ini(text);
  if (const char* warning = encoding_warning(ini.encoding)) r.add(0, Severity::kWarning, warning);
  for (const IniEntry& e : ini.stray)
    r.add(e.line, Severity::kWarning, "\"" + e.value + "\" is no section or KEY=VALUE; skipped", true);

  // Sections given twice: the first is read.
  std::map<std::string, const IniSection*> first_of;
  for (const IniSection& s : ini.sections) {
    // Lower-case names make [window00] and [Window00] the same section; emplace keeps the first
    // one met.
    const auto [it, fresh] = first_of.emplace(lower(s.name), &s);
    if (!fresh && !s.name.empty())
      r.add(s.line, Severity::kWarning,
            "[" + s.name + "] is given again (first at line " + std::to_string(it->second->line) +
                "): the first one is read, " + kFirstCounts + ", and this one is ignored; merge the two");
  }

  // The windows: [Window Titles] from Window00 to the first gap.
  const IniSection* titles = ini.section("Window Titles");
  // Kept for the main panel check further down, which words its error by whether Window00 has a
  // title.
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
      // Only a missing title ends the run; a title without a section is passed over and the next
      // is still read. With titles 00, 01 and 03, the windows 00 and 01 are read and 03 is
      // reported below.
      if (title == nullptr) break;  // windows end at the first gap
      const IniSection* section = ini.section(key);
      if (section == nullptr) {
        // Window00 is left out here because its missing section gets its own error in the main
        // panel check.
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
      // The last test takes only the first copy of a title, as later copies have already been
      // reported as given again.
      if (run > 0 && n >= run && n < kMaxWindows && titles->find(e.key) == &e)
        r.add(e.line, Severity::kWarning, e.key + " comes after a gap in [Window Titles] and is not read");
    }
  }

  // [WindowNN] sections no title reaches.
  bool any_window_section = false;
  for (const auto& [name, section] : first_of) {
    const int n = numbered(section->name, "Window");
    if (n < 0) continue;
    // Set before the exceptions below, since the main panel check needs to know of any such
    // section, reported or not.
    any_window_section = true;
    // Left to other messages: a missing [Window Titles] and an untitled Window00 come under the
    // main panel error, and titled sections were handled above.
    if (titles == nullptr || n == 0 || titles->find(section->name) != nullptr) continue;
    r.add(section->line, Severity::kWarning,
          "[" + section->name + "] is not named in [Window Titles], so the simulator never opens it; add " +
              section->name + "=TITLE there");
  }

  // The virtual-cockpit sheets, in number order.
  for (int n = 0; n < kMaxSheets; ++n) {
    const IniSection* section = ini.section("Vcockpit" + two_digits(n));
    // Unlike windows, sheets may have gaps in their numbers, so the search goes on to the last
    // one.
    if (section == nullptr) continue;
    CfgWindow w;
    w.kind = CfgWindow::Kind::kVcockpit;
    w.number = n;
    w.label = "Vcockpit" + two_digits(n);
    r.read_section(*section, w);
    cfg.windows.push_back(std::move(w));
  }
  // Sheets are appended after the windows, so the last entry alone tells whether there is one.
  const bool any_sheet = !cfg.windows.empty() && cfg.windows.back().kind == CfgWindow::Kind::kVcockpit;

  // The main panel: without Window00 no window opens.
  if (cfg.window(0) == nullptr) {
    bool other_windows = any_window_section;
    if (titles)
      for (const IniEntry& e : titles->entries) other_windows = other_windows || numbered(e.key, "Window") >= 0;
    std::string why;
    int line = 0;
    // A title for Window00 without such a window can only mean that its section is missing. The
    // cases after it run from the most specific to the least.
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
    // Stays empty when the file has sheets and no trace of windows, which is a drawable file. In
    // the other cases cannot_draw is set even if sheets were read, and main_window() then returns
    // null.
    if (!why.empty()) {
      r.add(line, Severity::kError, why);
      cfg.cannot_draw = why;
    }
  }

  // Findings were added check by check; sorting puts them in file order, and the stable sort keeps
  // those of one line in the order they were made.
  std::stable_sort(cfg.findings.begin(), cfg.findings.end(),
                   [](const Note& a, const Note& b) { return a.line < b.line; });
  // Made after the sort, so the notes run in the same order as the findings.
  for (const Note& n : cfg.findings) cfg.notes.push_back(n.plain());
  return cfg;
}

std::string read_panel_cfg_bytes(const std::string& path) {
  // Binary mode passes the bytes on untouched, which parse_ini needs to recognise UTF-16; text
  // mode on Windows would alter line ends and could stop at a Ctrl-Z byte.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot open the panel configuration");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw std::runtime_error(path + ": cannot read the panel configuration");
  return text.str();
}

PanelCfg read_panel_cfg(const std::string& path, const CfgOptions& options) {
  return parse_panel_cfg(read_panel_cfg_bytes(path), path, options);
}

// Uses the layout names, titles included, as in: Window00 "Main Panel", Window01 "Radio".
std::string window_list(const PanelCfg& cfg) {
  std::string s;
  for (const CfgWindow& w : cfg.windows) s += (s.empty() ? "" : ", ") + w.layout.name;
  return s.empty() ? "no windows" : s;
}

std::string picture_file_name(const CfgWindow& window) {
  // The label comes first and is never cut, so two windows of one file get different names even
  // with equal titles. The title is cut by bytes, which may split a character, but bytes outside
  // ASCII are dropped below anyway.
  const std::string words = window.label + " " + window.title.substr(0, kMaxTitleInFileName);
  std::string name;
  bool gap = false;
  for (const char c : words) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!kept) {
      // Nothing is written yet: a run of dropped characters becomes one dash, and only if a kept
      // one follows. "Window01 Radio (NAV 1)" gives "window01-radio-nav-1.png", with no dash for
      // the closing bracket.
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
