/*
 * Turns a command line into one of the host's jobs on gauge modules: showing a definition,
 * drawing, clicking, checking, timing, serving or playing a scenario. run() picks the command by
 * name and hands the rest of the line to a cmd_ function through an Args cursor, which reads
 * options from left to right. The commands check their arguments first, then load modules and
 * write results to the stream they are given. Bad arguments travel as UsageError and unreadable
 * inputs as other exceptions; run() turns both into a message and an exit status. play goes
 * another way: it parses its own arguments and returns its status without Args.
 */
#include "tool.h"

#include <windows.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "bench_commands.h"
#include "lint.h"
#include "loaded_module.h"
#include "names.h"
#include "panel.h"
#include "render.h"

namespace host::tool {

namespace {

// --- Help ---

const char* const kOverview =
    "panelhost - the stand-in panel host for the gauge modules\n"
    "\n"
    "Usage: panelhost COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  inspect MODULE [--json]          show the gauge definition: elements, calibration,\n"
    "                                   mouse areas and the events they send, tooltip\n"
    "  render MODULE [--set TOKEN=VALUE]... [--scale N] -o FILE.png\n"
    "                                   draw the gauge at the given token values\n"
    "  click MODULE X Y                 click a point: area hit, cursor, tooltip, events sent\n"
    "  panel [DIR] [--state FILE] -o FILE.png [--cfg FILE]\n"
    "                                   draw the ten gauges of DIR as one panel\n"
    "  lint MODULE...                   check modules against the gauge conventions\n"
    "  bench [DIR | MODULE...] [--cycles N]\n"
    "                                   time update and draw cycles\n"
    "  serve [DIR] [--cfg FILE] [--port N] [--open]\n"
    "                                   the live bench: the panel in a browser, flown by a\n"
    "                                   stand-in aircraft\n"
    "  help [COMMAND]                   this text, or a command's\n"
    "\n"
    "MODULE is a gauge module file (NAME.gau). Tokens are decimal or 0x hexadecimal.\n"
    "\n"
    "Exit status: 0 done, 1 a check found violations, 2 a usage error or an input\n"
    "that cannot be read or loaded.\n";

// Besides holding the texts, the keys are the list of commands run() accepts: a name not found
// here is refused before dispatch. A new command therefore needs an entry here as well as a line
// in run(). The map is built on the first call and then shared.
const std::map<std::string, std::string>& command_help() {
  static const std::map<std::string, std::string> help = {
      {"inspect",
       "Usage: panelhost inspect MODULE [--json]\n"
       "\n"
       "Loads the module as the host does and shows its gauge definition: each element\n"
       "of the chain in drawing order (kind, bitmap ids and sizes, position, offset or\n"
       "pivot, image flags, source token, value callback), each needle's calibration\n"
       "points with the angle each gives (degrees clockwise from straight up) and the\n"
       "clockwise step from the point before, the mouse table with boxes, cursors and\n"
       "the events each click area sends (its click function is called to find out),\n"
       "and the tooltip.\n"
       "\n"
       "  --json   the same as one JSON object\n"},
      {"render",
       "Usage: panelhost render MODULE [--set TOKEN=VALUE]... [--scale N] -o FILE.png\n"
       "\n"
       "Runs one update cycle with the given token values (tokens not set read 0) and\n"
       "draws the gauge as the host does: background, then each element of the chain;\n"
       "pure black is left undrawn, needles turn to the angle their calibration table\n"
       "gives, icons show the picture of their index. Writes a PNG.\n"
       "\n"
       "  --set TOKEN=VALUE    a source token's value; TOKEN decimal or 0x hex; repeatable\n"
       "  --scale N            size relative to the gauge's own pictures (default 1)\n"
       "  --background R,G,B   the colour showing where nothing is drawn (default the\n"
       "                       panel's)\n"
       "  -o FILE.png          the output file\n"},
      {"click",
       "Usage: panelhost click MODULE X Y\n"
       "\n"
       "Hit-tests the point (X, Y), in the gauge's background pixels, against the click\n"
       "areas in table order and clicks it with the left button: shows the area hit,\n"
       "its cursor, the gauge's tooltip, the events the click function sent and what it\n"
       "returned.\n"},
      {"panel",
       "Usage: panelhost panel [DIR] [--state FILE] -o FILE.png [--cfg FILE]\n"
       "\n"
       "Loads the ten gauge modules of DIR (default: the directory of panelhost.exe) and\n"
       "draws them as one panel, each gauge stretched to its place.\n"
       "\n"
       "  --state FILE   token values, one TOKEN=VALUE a line, '#' starts a comment;\n"
       "                 tokens not listed read 0. Without it the panel shows cruise:\n"
       "                 airspeed 60, a gentle climb, 2400 rpm, 1.5 gallons, battery,\n"
       "                 navigation and beacon lights on, fuel on, starter off.\n"
       "  -o FILE.png    the output file\n"
       "  --cfg FILE     also write the layout as a panel configuration section\n"},
      {"lint",
       "Usage: panelhost lint MODULE...\n"
       "\n"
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
       "Exit status 1 when any module has a violation, 2 when one cannot be loaded.\n"},
      {"bench",
       "Usage: panelhost bench [DIR | MODULE...] [--cycles N]\n"
       "\n"
       "Times update and draw cycles and prints the mean per cycle: for each module\n"
       "given, or for each of the ten modules of DIR (default: the directory of\n"
       "panelhost.exe) and then for the whole panel.\n"
       "\n"
       "  --cycles N   cycles per measurement (default 100)\n"},
      {"serve",
       "Usage: panelhost serve [DIR] [--cfg FILE] [--port N] [--open]\n"
       "\n"
       "Runs the ten gauge modules of DIR (default: the directory of panelhost.exe) on\n"
       "a panel thread at 18 updates a second, answers their events with a stand-in\n"
       "aircraft and serves a page that shows the panel live, with every token, the\n"
       "events as they are sent and the scenarios. Prints the page's address; Ctrl-C or\n"
       "POST /quit ends it. The page and its socket protocol: docs/bench_protocol.md.\n"
       "\n"
       "  --cfg FILE     lay the panel out as a panel configuration says\n"
       "  --window N     the configuration's window (default the first)\n"
       "  --port N       the port on 127.0.0.1 (default 8018; 0 picks a free one)\n"
       "  --host ADDR    serve on another address: other machines can then reach the\n"
       "                 bench, which has no password\n"
       "  --open         open the page in the system's browser\n"
       "  --sound DIR    bind the GaugeSound.dll of DIR\n"
       "\n"
       "Exit status 2 when the port is in use or the modules cannot be loaded.\n"},
      {"help", "Usage: panelhost help [COMMAND]\n"},
  };
  return help;
}

// --- Errors ---

struct UsageError : std::runtime_error {
  // The command must be a key of command_help(), because run() looks up its usage text with at()
  // while it handles this exception.
  UsageError(const std::string& command, const std::string& message) : std::runtime_error(message), command(command) {}
  std::string command;
};

// An input that cannot be read; the message names it.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// --- Formatting ---

std::string box(PIXBOX b) {
  return "(" + std::to_string(b.x) + ", " + std::to_string(b.y) + ", " + std::to_string(b.width) + ", " +
         std::to_string(b.height) + ")";
}
// Rounds to the given number of decimals, so 12.345 with one digit gives "12.3". NaN and the
// infinities are spelled out first, which keeps the text the same whatever the C library would
// print for them.
std::string fixed(double v, int digits) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}
// Shortest form that reads back the same.
std::string number(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  // to_chars writes no terminating zero, so the string is built from the range it reports. 0.1
  // comes out as "0.1", not as a long row of digits.
  const auto result = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, result.ptr);
}

// Gives a code address as its distance from the module's image base, so the text doesn't change
// with the address the module was loaded at. With a base of 0x10000000, a callback at 0x10001234
// shows as "+0x1234".
std::string code_ref(const Module& m, const void* p) {
  if (p == nullptr) return "none";
  char buf[32];
  std::snprintf(buf, sizeof buf, "+0x%X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p) - m.image_base()));
  return buf;
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  // The bytes are read as unsigned: as signed char, a byte above 0x7F would be negative and land
  // in the control character branch below.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}
// JSON has no way to write NaN or an infinity, so these become null.
std::string json_number(double v) { return std::isfinite(v) ? number(v) : "null"; }
std::string json_point(PIXPOINT p) { return "[" + std::to_string(p.x) + ", " + std::to_string(p.y) + "]"; }

// Left-aligned columns, two spaces apart.
void print_table(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
  // Works in two passes: the first finds the widest cell of each column, the second pads to it.
  // Rows may differ in length; a short row just ends early.
  std::vector<size_t> width;
  for (const auto& row : rows)
    for (size_t i = 0; i < row.size(); ++i) {
      // One push is enough, since i rises by one and the columns before it already have a width.
      if (width.size() <= i) width.push_back(0);
      width[i] = std::max(width[i], row[i].size());
    }
  for (const auto& row : rows) {
    // This one space and the one put before each cell give the two-space indent.
    std::string line = " ";
    for (size_t i = 0; i < row.size(); ++i) {
      line += " " + row[i];
      // The padding has one space more than the column needs, and the next cell brings another,
      // which makes the gap of two. In a column 6 wide, a cell of 4 characters gets 3 spaces here.
      // The last cell of a row isn't padded.
      if (i + 1 < row.size()) line += std::string(width[i] - row[i].size() + 1, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  }
}

// --- Arguments ---

class Args {
 public:
  // A cursor over the arguments after the command name. The command is kept so that fail() can say
  // whose usage text to show.
  Args(std::string command, std::vector<std::string> args) : command_(std::move(command)), args_(std::move(args)) {}

  bool done() const { return next_ >= args_.size(); }
  const std::string& peek() const { return args_[next_]; }
  // Callers must have checked done() first; there is no range check here.
  std::string take() { return args_[next_++]; }
  // The next argument is taken as it stands, even if it begins with a dash. That is how "--port
  // -1" reaches the range check in cmd_serve instead of being reported as an unknown option.
  std::string value_of(const std::string& option) {
    if (done()) fail(option + " needs a value");
    return take();
  }
  // Being marked as not returning lets parse_int() and parse_set() end in a call to it without a
  // return statement.
  [[noreturn]] void fail(const std::string& message) const { throw UsageError(command_, message); }
  // The remaining arguments, none of which may be an option.
  std::vector<std::string> rest() {
    std::vector<std::string> out;
    while (!done()) {
      std::string a = take();
      if (is_option(a)) fail("unknown option " + a);
      out.push_back(std::move(a));
    }
    return out;
  }
  // A dash followed by a digit is a negative number, so "click MODULE -5 10" passes its
  // coordinates through rest(). A lone "-" isn't an option either. The cast is needed because
  // isdigit is undefined for negative char values.
  static bool is_option(const std::string& a) {
    return a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1]));
  }

 private:
  std::string command_;
  std::vector<std::string> args_;
  size_t next_ = 0;
};

// Reads a decimal whole number from -1000000 to 1000000, or ends the command with a usage error in
// which `what` names the argument.
int parse_int(Args& args, const std::string& text, const std::string& what) {
  try {
    size_t used = 0;
    const long v = std::stol(text, &used, 10);
    // The whole text must have been used: for "12x" stol returns 12 but has used 2 of 3
    // characters, so the text is refused.
    if (used == text.size() && v >= -1000000 && v <= 1000000) return static_cast<int>(v);
  } catch (const std::exception&) {
  }
  // Reached both when stol throws, for text without digits or a number too large for long, and
  // when the check above fails. Hence the empty catch.
  args.fail(what + " \"" + text + "\" is not a whole number");
}

// Gives the directory part of the running program's path, without the final slash. It is the
// default place to look for the modules in panel, bench and serve.
std::string exe_dir() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  const size_t slash = s.find_last_of("\\/");
  return slash == std::string::npos ? "." : s.substr(0, slash);
}

bool is_directory(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so a missing path has to be
  // ruled out before that bit is tested.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// --- inspect ---

struct Picture {
  uint32_t id;
  std::string size;  // "151x151", or why not
};

// An icon's pictures have consecutive ids from resource_id on: an icon with id 300 and 3 images
// gives 300, 301 and 302. Any other element has one picture.
std::vector<Picture> pictures_of(const Module& m, const ElementInfo& e) {
  std::vector<Picture> out;
  // The count comes from the module, so it is held to between 1 and kMaxIconImages. A wild value
  // can't make the loop run on, and a count of 0 still reports the first id.
  const uint32_t count = e.is_icon() ? std::clamp<uint32_t>(e.image_count, 1, kMaxIconImages) : 1;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t id = e.resource_id + i;
    Picture p{id, "missing"};
    if (m.has_bitmap(id)) {
      try {
        const Bitmap b = m.bitmap(id);
        p.size = std::to_string(b.width) + "x" + std::to_string(b.height);
      } catch (const ModuleError&) {
        // Caught here so that one damaged bitmap shows up in its own cell and the rest of the
        // definition is still printed.
        p.size = "unreadable";
      }
    }
    out.push_back(p);
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, const std::string& sep) {
  std::string s;
  for (size_t i = 0; i < parts.size(); ++i) s += (i ? sep : "") + parts[i];
  return s;
}

// Prints the definition as tables for a reader. It isn't a passive look at the data: the mouse
// table is filled in by running the module's own click functions.
void inspect_text(Module& m, std::ostream& out) {
  const GaugeInfo& g = m.gauge();
  const GAUGESLINKAGE* l = m.linkage();
  out << m.path() << ": gauge \"" << g.name << "\"\n";
  out << "  Linkage: module id " << hex(l->module_id) << ", version " << hex(l->version) << ", flags " << hex(l->flags)
      << ", priority " << l->priority << "\n";
  out << "  header version " << g.header_version << ", default size " << g.size_x_mm << " x " << g.size_y_mm
      << " mm, gauge service callback " << code_ref(m, reinterpret_cast<const void*>(g.service_callback)) << "\n";
  const auto tip = m.tooltip();
  out << "  tooltip: " << (tip ? "\"" + *tip + "\"" : "none") << "\n";

  out << "\nElements, in drawing order:\n";
  std::vector<std::vector<std::string>> rows{
      {"#", "kind", "bitmap", "size", "position", "offset", "flags", "token", "callback", "children", "icon"}};
  for (size_t i = 0; i < g.elements.size(); ++i) {
    const ElementInfo& e = g.elements[i];
    std::vector<std::string> ids, sizes;
    for (const Picture& p : pictures_of(m, e)) ids.push_back(std::to_string(p.id)), sizes.push_back(p.size);
    // Numbers are printed from 1, while the vectors count from 0. Token and callback are shown as
    // "-" for an element without a source, and the icon cell stays empty for other kinds.
    rows.push_back({std::to_string(i + 1), element_kind_name(e.kind), join(ids, "/"), join(sizes, "/"),
                    point_text(e.position), point_text(e.offset) + (e.is_needle() ? " pivot" : ""), hex(e.image_flags),
                    e.source ? number_and_hex(e.token) : "-", e.source ? code_ref(m, e.callback) : "-",
                    std::to_string(e.child_count),
                    e.is_icon()
                        ? "mode " + std::to_string(e.switch_mode) + ", " + std::to_string(e.image_count) + " images"
                        : ""});
  }
  print_table(out, rows);
  for (size_t i = 0; i < g.elements.size(); ++i) {
    const ElementInfo& e = g.elements[i];
    if (!e.is_needle()) continue;
    out << "\nCalibration of element " << i + 1 << " (needle, pivot " << point_text(e.position)
        << "; degrees clockwise from straight up):\n";
    std::vector<std::vector<std::string>> cal{{"#", "x", "y", "value", "angle", "step"}};
    for (size_t k = 0; k < e.calibration.size(); ++k) {
      const CalibrationPoint& p = e.calibration[k];
      // The angle is the bearing of the calibration point as seen from the element's position,
      // which is the needle's pivot in the gauge.
      const double a = bearing(e.position, p.x, p.y);
      std::string step;
      // The first point has nothing before it, so its step stays empty. For the others the earlier
      // point's bearing goes in first and this point's second; swapping them would measure the
      // turn the other way.
      if (k > 0) {
        const CalibrationPoint& q = e.calibration[k - 1];
        step = fixed(clockwise_step(bearing(e.position, q.x, q.y), a), 1);
      }
      cal.push_back(
          {std::to_string(k + 1), std::to_string(p.x), std::to_string(p.y), number(p.value), fixed(a, 1), step});
    }
    print_table(out, cal);
    out << "  max degrees per tick " << e.max_degrees_per_tick << "\n";
  }

  out << "\nMouse table:\n";
  std::vector<std::vector<std::string>> mouse{{"#", "kind", "box", "cursor", "flags", "sends"}};
  for (size_t i = 0; i < g.mouse.size(); ++i) {
    const MouseRectInfo& r = g.mouse[i];
    std::string sends;
    if (r.kind == MOUSE_RECT_USER) sends = "\"" + r.tooltip + "\"";
    if (r.kind == MOUSE_RECT_CHILD) {
      // What an area sends is found by pressing it, at the x and y of its own box so that the
      // point belongs to it. The area's own flags are used, and a left single click stands in when
      // it has none.
      const Module::ClickResult c = m.press(i, r.box.x, r.box.y, r.mouse_flags ? r.mouse_flags : MOUSE_LEFTSINGLE);
      std::vector<std::string> events;
      for (const KeyEvent& k : c.events)
        events.push_back(number_and_hex(k.event_id) + " value " + std::to_string(k.value));
      // Three cases are kept apart: no click function at all, a function that ran and sent
      // nothing, and one that sent events. For the latter two the returned value is added, with 0
      // shown as FALSE.
      sends = c.called ? (events.empty() ? "nothing" : join(events, ", ")) + ", returns " +
                             (c.result ? std::to_string(c.result) : "FALSE")
                       : "no click function";
    }
    mouse.push_back(
        {std::to_string(i + 1), mouse_kind_name(r.kind), box(r.box), cursor_name(r.cursor), hex(r.mouse_flags), sends});
  }
  // The table already holds its header row, so emptiness has to be judged by the gauge's records
  // and not by the rows.
  if (g.mouse.empty())
    out << "  none\n";
  else
    print_table(out, mouse);
}

// Writes the same facts as inspect_text() as one JSON object, piece by piece. Text from the module
// goes through json_string(), and the comma is written before each item but the first, so lists of
// any length, even empty ones, stay valid. Tokens, flags and event ids are plain decimal numbers,
// as JSON has no hexadecimal.
void inspect_json(Module& m, std::ostream& out) {
  const GaugeInfo& g = m.gauge();
  const GAUGESLINKAGE* l = m.linkage();
  const auto tip = m.tooltip();
  out << "{\n  \"file\": " << json_string(m.path()) << ",\n  \"gauge\": " << json_string(g.name)
      << ",\n  \"module_id\": " << l->module_id << ",\n  \"module_version\": " << l->version
      << ",\n  \"header_version\": " << g.header_version << ",\n  \"size_mm\": [" << g.size_x_mm << ", " << g.size_y_mm
      << "],\n  \"tooltip\": " << (tip ? json_string(*tip) : "null") << ",\n  \"elements\": [";
  for (size_t i = 0; i < g.elements.size(); ++i) {
    const ElementInfo& e = g.elements[i];
    out << (i ? "," : "") << "\n    {\"index\": " << i + 1 << ", \"kind\": " << json_string(element_kind_name(e.kind))
        << ", \"bitmaps\": [";
    const auto pics = pictures_of(m, e);
    for (size_t k = 0; k < pics.size(); ++k)
      out << (k ? ", " : "") << "{\"id\": " << pics[k].id << ", \"size\": " << json_string(pics[k].size) << "}";
    out << "], \"position\": " << json_point(e.position) << ", \"offset\": " << json_point(e.offset)
        << ", \"image_flags\": " << e.image_flags << ", \"children\": " << e.child_count;
    // The keys from here on depend on the element: without a source there is no token or callback
    // key at all, and the icon and needle keys appear just for their kind.
    if (e.source) out << ", \"token\": " << e.token << ", \"callback\": " << json_string(code_ref(m, e.callback));
    if (e.is_icon()) out << ", \"switch_mode\": " << e.switch_mode << ", \"images\": " << e.image_count;
    if (e.is_needle()) {
      out << ", \"max_degrees_per_tick\": " << e.max_degrees_per_tick << ", \"calibration\": [";
      for (size_t k = 0; k < e.calibration.size(); ++k) {
        const CalibrationPoint& p = e.calibration[k];
        out << (k ? ", " : "") << "{\"x\": " << p.x << ", \"y\": " << p.y << ", \"value\": " << json_number(p.value)
            << ", \"angle\": " << fixed(bearing(e.position, p.x, p.y), 2) << "}";
      }
      out << "]";
    }
    out << "}";
  }
  out << "\n  ],\n  \"mouse\": [";
  for (size_t i = 0; i < g.mouse.size(); ++i) {
    const MouseRectInfo& r = g.mouse[i];
    out << (i ? "," : "") << "\n    {\"index\": " << i + 1 << ", \"kind\": " << json_string(mouse_kind_name(r.kind))
        << ", \"box\": [" << r.box.x << ", " << r.box.y << ", " << r.box.width << ", " << r.box.height
        << "], \"cursor\": " << r.cursor << ", \"mouse_flags\": " << r.mouse_flags;
    if (r.kind == MOUSE_RECT_USER) out << ", \"tooltip\": " << json_string(r.tooltip);
    if (r.kind == MOUSE_RECT_CHILD) {
      // Pressed in the same way as in inspect_text(), so both outputs report the same click.
      const Module::ClickResult c = m.press(i, r.box.x, r.box.y, r.mouse_flags ? r.mouse_flags : MOUSE_LEFTSINGLE);
      out << ", \"events\": [";
      for (size_t k = 0; k < c.events.size(); ++k)
        out << (k ? ", " : "") << "{\"id\": " << c.events[k].event_id << ", \"value\": " << c.events[k].value << "}";
      // null means that no click function was called, which a reader couldn't tell from a function
      // that returned 0 if both were written as 0.
      out << "], \"returns\": " << (c.called ? std::to_string(c.result) : "null");
    }
    out << "}";
  }
  out << "\n  ]\n}\n";
}

// Options and the module path may come in any order. Loading waits until the whole line has been
// read, so a bad option is reported before any module code runs.
int cmd_inspect(Args& args, std::ostream& out) {
  std::string path;
  bool json = false;
  while (!args.done()) {
    const std::string a = args.take();
    if (a == "--json")
      json = true;
    else if (Args::is_option(a))
      args.fail("unknown option " + a);
    else if (path.empty())
      path = a;
    else
      args.fail("one module at a time");
  }
  if (path.empty()) args.fail("which module?");
  auto m = Module::load(path);
  if (json)
    inspect_json(*m, out);
  else
    inspect_text(*m, out);
  return kOk;
}

// --- render ---

Rgb parse_colour(Args& args, const std::string& text) {
  int c[3];
  std::stringstream s(text);
  std::string part;
  for (int i = 0; i < 3; ++i) {
    // getline fails once the text has run out, so "1,2" stops here in the third round.
    if (!std::getline(s, part, ',')) args.fail("colour \"" + text + "\" is not R,G,B");
    c[i] = parse_int(args, part, "colour part");
    if (c[i] < 0 || c[i] > 255) args.fail("colour \"" + text + "\": each part lies from 0 to 255");
  }
  // Text left after the third part means there were too many: "1,2,3,4" still has "4" to give.
  if (std::getline(s, part)) args.fail("colour \"" + text + "\" is not R,G,B");
  return {static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2])};
}

// The parse error is turned into a usage error so that run() prints the command's help with it;
// its general handler would show the message alone.
std::pair<uint32_t, double> parse_set(Args& args, const std::string& text) {
  try {
    return parse_assignment(text);
  } catch (const std::invalid_argument& e) {
    args.fail(std::string("--set: ") + e.what());
  }
}

// Succeeds only if the whole text is a number: in "1.5x" reading stops before the x and the result
// is false. from_chars ignores the locale, so the decimal sign is a point everywhere. It also
// reads "inf" and "nan", which callers have to exclude themselves.
bool parse_number(const std::string& text, double* value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

// What an element shows, for the summary line.
std::string shows(const ElementInfo& e, double value) {
  if (e.is_needle()) return number(value) + " at " + fixed(needle_angle(e, value), 1) + " degrees";
  if (e.is_icon()) {
    // The picture's bitmap follows from the index: an icon with id 300 showing picture 1 uses
    // bitmap 301.
    const uint32_t index = icon_index(e, value);
    return number(value) + ": picture " + std::to_string(index) + ", bitmap " + std::to_string(e.resource_id + index);
  }
  return "";
}

// Takes a gauge through one full cycle in the order a host would: token values, initialize,
// update, draw, kill. The picture and a line for each element with a source come from the same set
// of values.
int cmd_render(Args& args, std::ostream& out, std::ostream& err) {
  std::string path, output;
  // The assignments are kept until the module is loaded, which happens after the whole line is
  // read. They are then applied in the order given.
  std::vector<std::pair<uint32_t, double>> sets;
  double scale = 1.0;
  Rgb background = panel_layout().colour;
  while (!args.done()) {
    const std::string a = args.take();
    if (a == "--set")
      sets.push_back(parse_set(args, args.value_of(a)));
    else if (a == "--scale") {
      const std::string v = args.value_of(a);
      // Written as !(scale > 0) rather than scale <= 0 so that NaN is refused too, since every
      // ordered comparison with NaN is false. The finite check is for "inf", which parse_number()
      // accepts.
      if (!parse_number(v, &scale) || !(scale > 0) || !std::isfinite(scale))
        args.fail("--scale wants a number above 0, not \"" + v + "\"");
    } else if (a == "--background")
      background = parse_colour(args, args.value_of(a));
    else if (a == "-o" || a == "--output")
      output = args.value_of(a);
    else if (Args::is_option(a))
      args.fail("unknown option " + a);
    else if (path.empty())
      path = a;
    else
      args.fail("one module at a time");
  }
  if (path.empty()) args.fail("which module?");
  if (output.empty()) args.fail("where to? give -o FILE.png");
  auto m = Module::load(path);
  GaugeRenderer renderer(*m);
  const int w = GaugeRenderer::scaled(renderer.width(), scale), h = GaugeRenderer::scaled(renderer.height(), scale);
  // Checked before rendering, so an oversized scale ends in a usage message instead of an attempt
  // to make the picture.
  if (w > kMaxImageSide || h > kMaxImageSide)
    args.fail("--scale " + number(scale) + " would make the picture larger than " + std::to_string(kMaxImageSide) +
              " pixels a side");

  // Used as a set of the tokens the elements read. Setting another token is allowed: it brings a
  // note on the error stream, and the value is still passed to the module.
  std::map<uint32_t, bool> read;
  for (const ElementInfo& e : m->gauge().elements)
    if (e.source) read[e.token] = true;
  for (const auto& [token, value] : sets) {
    if (!read.count(token))
      err << "panelhost render: note: no element of " << m->gauge().name << " reads token " << number_and_hex(token)
          << "\n";
    m->set_token(token, value);
  }
  // The tokens are set before this notice and before the update, so the module's callbacks run
  // with the requested values in place.
  m->service(PANEL_SERVICE_PRE_INITIALIZE);
  const std::vector<double> values = update_cycle(*m);
  m->service(PANEL_SERVICE_PRE_DRAW);
  const Image image = renderer.render(w, h, values, background);
  // Sent before the file is written, so the module gets its closing notice even if write_png()
  // throws.
  m->service(PANEL_SERVICE_PRE_KILL);
  write_png(image, output);

  out << m->gauge().name << ": " << w << "x" << h << " written to " << output << "\n";
  // The values run parallel to the elements, one per index, so values[i] belongs to els[i].
  const auto& els = m->gauge().elements;
  for (size_t i = 0; i < els.size(); ++i)
    if (els[i].source)
      out << "  element " << i + 1 << " (" << element_kind_name(els[i].kind) << "): token "
          << number_and_hex(els[i].token) << " = " << number(m->token(els[i].token)) << ", shows "
          << shows(els[i], values[i]) << "\n";
  return kOk;
}

// --- click ---

int cmd_click(Args& args, std::ostream& out) {
  const std::vector<std::string> pos = args.rest();
  if (pos.size() != 3) args.fail("wants MODULE X Y");
  const int x = parse_int(args, pos[1], "X"), y = parse_int(args, pos[2], "Y");
  auto m = Module::load(pos[0]);
  // Read before the click, so the text shown is the one a user would see while pointing, not one
  // the click may have changed.
  const auto tip = m->tooltip();
  const Module::ClickResult c = m->click(x, y, MOUSE_LEFTSINGLE);
  out << m->gauge().name << " at (" << x << ", " << y << "):\n";
  if (!c.area) {
    out << "  area: none\n  cursor: none\n";
  } else {
    // The area is an index into the mouse table counted from 0; the line below prints it from 1,
    // which matches the numbers inspect shows.
    const MouseRectInfo& r = m->gauge().mouse[*c.area];
    out << "  area: mouse record " << *c.area + 1 << ", click area " << box(r.box) << "\n";
    out << "  cursor: " << cursor_name(r.cursor) << " (" << r.cursor << ")\n";
  }
  out << "  tooltip: " << (tip ? "\"" + *tip + "\"" : "none") << "\n";
  if (c.events.empty()) out << "  sends: nothing\n";
  for (const KeyEvent& k : c.events)
    out << "  sends: event " << number_and_hex(k.event_id) << " value " << k.value << "\n";
  // An area can be hit without its function being called, which is why there is a second branch.
  // With no area, neither line is printed, as "area: none" has already said it.
  if (c.called)
    out << "  click function returned " << (c.result ? std::to_string(c.result) : "FALSE (0)") << "\n";
  else if (c.area)
    out << "  the area does not take a left single click\n";
  return kOk;
}

// --- panel ---

void write_text(const std::string& path, const std::string& text) {
  // Binary mode keeps each line end as a single newline; text mode on Windows would write two
  // characters.
  std::ofstream f(path, std::ios::binary);
  f << text;
  // A file that could not be opened and a write that failed both leave the stream in a failed
  // state. Flushing first brings out errors that would otherwise appear when the file closes,
  // where nobody would see them.
  if (!f.flush()) throw InputError("cannot write " + path);
}

// Draws the whole panel once. The output and the directory are checked before any module is
// loaded, so simple mistakes are reported at once.
int cmd_panel(Args& args, std::ostream& out) {
  std::string dir, state_file, output, cfg;
  while (!args.done()) {
    const std::string a = args.take();
    if (a == "--state")
      state_file = args.value_of(a);
    else if (a == "-o" || a == "--output")
      output = args.value_of(a);
    else if (a == "--cfg")
      cfg = args.value_of(a);
    else if (Args::is_option(a))
      args.fail("unknown option " + a);
    else if (dir.empty())
      dir = a;
    else
      args.fail("one directory at a time");
  }
  if (output.empty()) args.fail("where to? give -o FILE.png");
  if (dir.empty()) dir = exe_dir();
  if (!is_directory(dir)) throw InputError(dir + ": no such directory");
  FlightState state = default_flight_state();
  if (!state_file.empty()) {
    try {
      // The file's state replaces the cruise state as a whole; it isn't laid over it. A token the
      // file leaves out doesn't keep its cruise value.
      state = read_state_file(state_file);
    } catch (const std::runtime_error& e) {
      throw InputError(e.what());
    }
  }
  Panel panel(dir);
  const Image image = panel.draw(state);
  write_png(image, output);
  out << "panel of " << panel.modules().size() << " gauges from " << dir << ": " << image.width << "x" << image.height
      << " written to " << output << "\n";
  // The layout is written after the picture, so if this fails the PNG is already there.
  if (!cfg.empty()) {
    write_text(cfg, Panel::config_text());
    out << "layout written to " << cfg << "\n";
  }
  return kOk;
}

// --- lint ---

int cmd_lint(Args& args, std::ostream& out) {
  // Goes through all the files even when some fail, and returns the worst result. A module that
  // can't be loaded outranks one with violations.
  const std::vector<std::string> files = args.rest();
  if (files.empty()) args.fail("which modules?");
  int code = kOk;
  for (const std::string& f : files) {
    std::unique_ptr<Module> m;
    try {
      m = Module::load(f);
    } catch (const ModuleError& e) {
      out << f << ": cannot be checked: " << e.what() << "\n";
      code = kUsage;
      // One unreadable file doesn't end the run; the files after it are still checked.
      continue;
    }
    const std::vector<Violation> found = lint(*m);
    for (const Violation& v : found) out << f << ": " << v.where << ": " << v.problem << "\n";
    if (found.empty()) {
      out << f << ": ok\n";
    } else {
      out << f << ": " << found.size() << (found.size() == 1 ? " violation\n" : " violations\n");
      // max keeps an earlier, graver status. If the first file can't be loaded (2) and the second
      // has violations (1), max(2, 1) leaves 2, where a plain assignment would lower it to 1.
      code = std::max<int>(code, kCheckFailed);
    }
  }
  return code;
}

// --- bench ---

double now_ms() {
  // The counter's frequency is fixed while the system runs, so it is asked for once. The result
  // counts from an arbitrary start, and just the difference of two calls means something: at 10
  // MHz, 25000 ticks are 2.5 ms.
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Moves every needle across its table and flips every icon, cycle by cycle.
void vary(Module& m, int cycle) {
  for (const ElementInfo& e : m.gauge().elements) {
    if (!e.source) continue;
    if (e.is_needle() && !e.calibration.empty()) {
      const double lo = e.calibration.front().value, hi = e.calibration.back().value;
      // Runs from the first calibration value to the last in 101 steps and then starts over. For a
      // table from 0 to 200, cycle 25 gives 50, cycle 100 gives 200 and cycle 101 is back at 0.
      m.set_token(e.token, lo + (hi - lo) * (cycle % 101) / 100.0);
    } else {
      // Alternates 0 and 1. A needle with an empty calibration table gets this too, as it has no
      // range to sweep.
      m.set_token(e.token, cycle % 2);
    }
  }
}

// Times one gauge and adds its row to the table. Notify, update and the two draws are summed
// separately over the same cycles, then divided by the number of cycles.
void bench_module(Module& m, int cycles, std::ostream& out, std::vector<std::vector<std::string>>& rows) {
  GaugeRenderer renderer(m);
  // Stays null for a module whose gauge name isn't in the panel layout. The draw at panel size is
  // then skipped, and its two cells show "-".
  const PanelSlot* slot = nullptr;
  for (const PanelSlot& s : panel_layout().slots)
    if (s.module == m.gauge().name) slot = &s;
  // Both pictures are made once, before the loop, so that allocating them isn't counted as
  // drawing.
  Image own = make_image(renderer.width(), renderer.height(), panel_layout().colour);
  Image small = slot ? make_image(slot->w, slot->h, panel_layout().colour) : Image{};
  m.service(PANEL_SERVICE_PRE_INITIALIZE);
  double notify = 0, update = 0, draw = 0, draw_small = 0;
  // The pass with k = -1 does all the work but isn't added to the sums, so first-time costs stay
  // out of the mean. With 100 cycles the loop runs 101 times and the sums are divided by 100.
  for (int k = -1; k < cycles; ++k) {  // one cycle to warm up
    vary(m, k + 1);
    const double t0 = now_ms();
    m.service(PANEL_SERVICE_PRE_UPDATE);
    const double t1 = now_ms();
    const std::vector<double> values = m.update();
    const double t2 = now_ms();
    // The draw notice falls between t2 and t3, so its cost is part of the draw at the gauge's own
    // size and not of the one at panel size.
    m.service(PANEL_SERVICE_PRE_DRAW);
    renderer.draw(own, 0, 0, own.width, own.height, values);
    const double t3 = now_ms();
    if (slot) renderer.draw(small, 0, 0, small.width, small.height, values);
    const double t4 = now_ms();
    if (k < 0) continue;
    notify += t1 - t0, update += t2 - t1, draw += t3 - t2, draw_small += t4 - t3;
  }
  m.service(PANEL_SERVICE_PRE_KILL);
  rows.push_back({m.gauge().name, fixed(notify / cycles, 3), fixed(update / cycles, 3),
                  std::to_string(own.width) + "x" + std::to_string(own.height), fixed(draw / cycles, 3),
                  slot ? std::to_string(small.width) + "x" + std::to_string(small.height) : "-",
                  slot ? fixed(draw_small / cycles, 3) : "-"});
  (void)out;
}

// Has two modes: with module files it times just those; with a directory, or with nothing, it
// times the directory's gauges one by one and then the panel as a whole.
int cmd_bench(Args& args, std::ostream& out) {
  std::vector<std::string> inputs;
  int cycles = 100;
  while (!args.done()) {
    const std::string a = args.take();
    if (a == "--cycles") {
      cycles = parse_int(args, args.value_of(a), "--cycles");
      if (cycles < 1) args.fail("--cycles wants at least 1");
    } else if (Args::is_option(a))
      args.fail("unknown option " + a);
    else
      inputs.push_back(a);
  }
  // A single argument may be a directory or a module, and this test on the disk decides. Two or
  // more arguments are all taken as module files.
  const bool whole_panel = inputs.empty() || (inputs.size() == 1 && is_directory(inputs[0]));
  std::string dir = inputs.empty() ? exe_dir() : inputs[0];
  std::vector<std::unique_ptr<Module>> modules;
  if (whole_panel) {
    modules = load_panel_modules(dir);
  } else {
    for (const std::string& f : inputs) modules.push_back(Module::load(f));
  }
  out << "Mean of " << cycles << " cycles, in milliseconds. notify: the update notification to the gauge\n"
      << "service callback; values: every element's value through its callback; draw: the\n"
      << "whole chain at the gauge's own size, and at its size on the panel.\n\n";
  std::vector<std::vector<std::string>> rows{{"gauge", "notify", "values", "own size", "draw", "panel size", "draw"}};
  for (auto& m : modules) bench_module(*m, cycles, out, rows);
  print_table(out, rows);
  if (!whole_panel) return kOk;

  // The gauges loaded for the single timings are let go first, so that the panel is timed without
  // a second set of modules in the process.
  modules.clear();
  Panel panel(dir);
  FlightState state = default_flight_state();
  double total = 0;
  Image image;
  for (int k = -1; k < cycles; ++k) {
    // Two tokens sweep from 0 to their top value in 101 steps, so no two frames in a row have the
    // same state. At k = 49 the factor is 50/100, which gives 41 and 2500. The other tokens keep
    // their default values.
    state[0x3D] = 82.0 * ((k + 1) % 101) / 100.0;
    state[0x186] = 5000.0 * ((k + 1) % 101) / 100.0;
    const double t0 = now_ms();
    image = panel.draw(state);
    // As in bench_module(), the pass with k = -1 is a warm-up and isn't counted.
    if (k >= 0) total += now_ms() - t0;
  }
  char path[MAX_PATH], file[MAX_PATH];
  GetTempPathA(MAX_PATH, path);
  // With 0 as its third argument this call picks a free name and also creates the file, which is
  // why it has to be deleted below.
  GetTempFileNameA(path, "png", 0, file);
  const double t0 = now_ms();
  // The last panel picture is encoded once. The time includes writing the temporary file, not the
  // encoding alone.
  write_png(image, file);
  const double png = now_ms() - t0;
  DeleteFileA(file);
  out << "\npanel " << image.width << "x" << image.height << ", ten gauges: " << fixed(total / cycles, 2)
      << " ms per update and draw cycle; PNG encoding " << fixed(png, 1) << " ms\n";
  return kOk;
}

// --- serve ---

int cmd_serve(Args& args, std::ostream& out, std::ostream& err) {
  bench::ServeOptions options;
  while (!args.done()) {
    const std::string a = args.take();
    if (a == "--cfg")
      options.cfg = args.value_of(a);
    else if (a == "--window")
      options.window = parse_int(args, args.value_of(a), "--window");
    else if (a == "--port") {
      options.port = parse_int(args, args.value_of(a), "--port");
      // Port 0 is let through on purpose: it asks for any free port.
      if (options.port < 0 || options.port > 65535) args.fail("--port wants 0 to 65535");
    } else if (a == "--host")
      options.host = args.value_of(a);
    else if (a == "--open")
      options.open = true;
    else if (a == "--sound")
      options.sound_dir = args.value_of(a);
    else if (Args::is_option(a))
      args.fail("unknown option " + a);
    else if (options.dir.empty())
      options.dir = a;
    else
      args.fail("one directory at a time");
  }
  if (options.dir.empty()) options.dir = exe_dir();
  if (!is_directory(options.dir)) throw InputError(options.dir + ": no such directory");
  return bench::serve(options, out, err);
}

// --- dispatch ---

int help(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    out << kOverview;
    return kOk;
  }
  const auto it = command_help().find(args[0]);
  // Extra words are refused as well as unknown names. args[0] exists here because the empty case
  // has returned above.
  if (it == command_help().end() || args.size() > 1) {
    err << "panelhost help: no command \"" << args[0] << "\"\n\n" << kOverview;
    return kUsage;
  }
  out << it->second;
  return kOk;
}

// Temporary until the command line is rebuilt: play SCENARIO [DIR] [-o FILE.gif]
// [--fps N] [--frames DIR] [--sound DIR].
int play_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  bench::PlayOptions o;
  std::vector<std::string> positional;
  // Index-based because an option with a value uses two arguments: the ++i in the branches below
  // steps over the value.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool valued = a == "-o" || a == "--fps" || a == "--frames" || a == "--sound";
    // Checked before the branches, so each args[++i] below stays within the list. The error is
    // returned, not thrown, because run() calls this function outside its try block.
    if (valued && i + 1 >= args.size()) {
      err << "panelhost play: " << a << " needs a value\n";
      return kUsage;
    }
    if (a == "-o") o.output = args[++i];
    else if (a == "--fps") o.fps = std::atof(args[++i].c_str());
    else if (a == "--frames") o.frames_dir = args[++i];
    else if (a == "--sound") o.sound_dir = args[++i];
    else positional.push_back(a);
  }
  if (positional.empty() || positional.size() > 2) {
    err << "Usage: panelhost play SCENARIO [DIR] -o FILE.gif [--fps N] [--frames DIR] [--sound DIR]\n";
    return kUsage;
  }
  o.scenario = positional[0];
  // Without a second word the directory keeps the default of PlayOptions.
  if (positional.size() > 1) o.dir = positional[1];
  return bench::play(o, out, err);
}

}  // namespace

// The entry point: returns the exit status and sends errors to `err`. An empty line is a usage
// error, so the overview goes to `err` there, whereas a request for help prints it to `out`.
int run(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  if (argv.empty()) {
    err << kOverview;
    return kUsage;
  }
  const std::string command = argv[0];
  std::vector<std::string> rest(argv.begin() + 1, argv.end());
  // help and play are dealt with before the lookup below. play has no entry in command_help() and
  // would be refused there; help has one, but no line in the dispatch.
  if (command == "help" || command == "--help" || command == "-h") return help(rest, out, err);
  if (command == "play") return play_command(rest, out, err);
  if (!command_help().count(command)) {
    err << "panelhost: no command \"" << command << "\"; see panelhost --help\n";
    return kUsage;
  }
  // A request for help wins wherever it stands in the line, and nothing else is read or loaded,
  // even if the other arguments are wrong.
  if (std::find(rest.begin(), rest.end(), "--help") != rest.end() ||
      std::find(rest.begin(), rest.end(), "-h") != rest.end()) {
    out << command_help().at(command);
    return kOk;
  }
  Args args(command, rest);
  // The order of the handlers matters: UsageError and bad_alloc both derive from std::exception,
  // so they must come before it or their own messages would not be reached.
  try {
    if (command == "inspect") return cmd_inspect(args, out);
    if (command == "render") return cmd_render(args, out, err);
    if (command == "click") return cmd_click(args, out);
    if (command == "panel") return cmd_panel(args, out);
    if (command == "lint") return cmd_lint(args, out);
    if (command == "bench") return cmd_bench(args, out);
    if (command == "serve") return cmd_serve(args, out, err);
  } catch (const UsageError& e) {
    err << "panelhost " << e.command << ": " << e.what() << "\n" << command_help().at(e.command);
    return kUsage;
  } catch (const std::bad_alloc&) {
    err << "panelhost " << command << ": not enough memory\n";
    return kUsage;
  } catch (const std::exception& e) {
    // ModuleError, InputError, a picture that cannot be written: all name their input.
    err << "panelhost " << command << ": " << e.what() << "\n";
    return kUsage;
  }
  // Reached when a name is in command_help() but none of the lines above dispatches it.
  return kUsage;
}

}  // namespace host::tool
