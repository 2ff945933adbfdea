/*
 * Turns a page's JSON text into one typed Request or a one-line refusal, and builds the JSON and
 * binary messages that go back. On the way in, parse_message runs the cheap checks on the raw text
 * first, builds the JSON, then picks a command function by the message's type. Those functions
 * read fields through small typed getters, which throw Refused with the reply's wording;
 * parse_message catches it and stores it as the error. On the way out, each builder takes plain
 * listings or values and returns a finished string. The code keeps no state of its own between
 * calls.
 */
#include "live/protocol.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>
#include <type_traits>
#include <vector>

#include "live/aircraft.h"
#include "module/names.h"
#include "words/text.h"
#include "words/vocabulary.h"

namespace host::live {

namespace {

using nlohmann::json;

// A message's own fault, answered with an error reply.
struct Refused {
  // Worded for the user as it stands: parse_message copies it unchanged into ParsedMessage::error.
  std::string message;
};

// How a value's kind reads in a message: "got a number".
std::string kind_of(const json& v) {
  // The library has separate kinds for signed, unsigned and floating numbers; all three fall to
  // the default.
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    case json::value_t::binary:
      return "binary data";
    case json::value_t::discarded:
      return "nothing";
    default:
      return "a number";
  }
}

// The deepest nesting of objects and arrays in the text, read byte by byte
// (strings skipped, escapes honoured), so that no parser or walk ever sees a
// deeper message. Stops counting once past `limit`.
int nesting_depth(std::string_view text, int limit) {
  // Brackets are counted, not matched: a text whose brackets do not pair is left for json::parse
  // to refuse. For example {"a": [1]} reaches depth 2.
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Steps over the escaped character too, so that \" does not end the string and brackets
      // after it are still taken as text.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      // One past the limit is all the caller needs to refuse, so the rest of a deep message is not
      // read.
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// Every number in the message finite, walked with a stack of our own.
bool all_finite(const json& message) {
  // The pointers lead into `message` itself, which stays unchanged during the walk, so nothing is
  // copied.
  std::vector<const json*> pending{&message};
  while (!pending.empty()) {
    const json* j = pending.back();
    pending.pop_back();
    // Only the floating kind can hold an infinity or a NaN; integers pass without a test.
    if (j->is_number_float() && !std::isfinite(j->get<double>())) return false;
    if (j->is_structured())
      for (const json& v : *j) pending.push_back(&v);
  }
  return true;
}

// Returns a reference into `m`, good only as long as `m` lives. `where` is put before the wording,
// so a click without "x" reads: click: "x" missing.
const json& field(const json& m, const char* key, const std::string& where) {
  const auto it = m.find(key);
  if (it == m.end()) throw Refused{where + "\"" + key + "\" missing"};
  return *it;
}

std::string string_field(const json& m, const char* key, const std::string& where) {
  const json& v = field(m, key, where);
  if (!v.is_string()) throw Refused{where + "\"" + key + "\" must be a string, got " + kind_of(v)};
  return v.get<std::string>();
}

// Takes whole and fractional numbers alike, as a double; callers that need a whole number test for
// it themselves.
double number_field(const json& m, const char* key, const std::string& where) {
  const json& v = field(m, key, where);
  if (!v.is_number()) throw Refused{where + "\"" + key + "\" must be a number, got " + kind_of(v)};
  return v.get<double>();
}

// Shared by set and release. The requests keep the address of the entry returned here, not a copy,
// so the entry has to outlive them.
const BenchInput& input_field(const json& m) {
  const std::string name = string_field(m, "name", "");
  const BenchInput* in = find_bench_input(name);
  if (in == nullptr) throw Refused{"unknown input \"" + name + "\""};
  return *in;
}

// A plain number is taken to be in the input's listed unit already; a text goes through
// parse_bench_value, whose own error becomes the refusal.
SetInput set_command(const json& m) {
  const BenchInput& in = input_field(m);
  const json& v = field(m, "value", "");
  double value = 0;
  if (v.is_number()) {
    value = v.get<double>();
  } else if (v.is_string()) {
    std::string error;
    const std::optional<double> d = parse_bench_value(in, v.get<std::string>(), &error);
    if (!d) throw Refused{error};
    value = *d;
  } else {
    throw Refused{"\"value\" must be a number or a number with a unit, got " + kind_of(v)};
  }
  // The earlier walk over the message saw only JSON numbers; this also covers a value that came
  // out of a text.
  if (!std::isfinite(value)) throw Refused{in.name + ": the value must be finite"};
  return {&in, value};
}

// One message type gives two requests: with "gauge" the point belongs to that gauge and "window"
// is not looked at; without it the point is on a window, 0 by default.
Request click_command(const json& m) {
  auto coordinate = [&](const char* key) {
    const double v = number_field(m, key, "click: ");
    // Has to come before the cast: converting a double that does not fit an int is undefined.
    if (std::fabs(v) > 1e6) throw Refused{std::string("click: \"") + key + "\" out of range"};
    // Floor, not truncation: 12.7 is pixel 12, and -0.5 is -1, outside the edge, where a plain
    // cast would put it on pixel 0.
    return static_cast<int>(std::floor(v));
  };
  const int x = coordinate("x"), y = coordinate("y");
  if (m.contains("gauge")) return ClickGauge{string_field(m, "gauge", "click: "), x, y};
  int window = 0;
  if (m.contains("window")) {
    const double w = number_field(m, "window", "click: ");
    // Only the form is checked, a whole number from 0 to 255; 1.5 is refused. Whether the panel
    // has that window cannot be told from the message.
    if (w < 0 || w > 255 || w != std::floor(w)) throw Refused{"click: \"window\" must be a window's number"};
    window = static_cast<int>(w);
  }
  return ClickPanel{x, y, window};
}

Request scenario_command(const json& m) {
  const std::string action = string_field(m, "action", "scenario: ");
  // Loading carries a name instead of a number, so it becomes its own request type and leaves
  // before the table of player actions.
  if (action == "load") return LoadScenario{string_field(m, "name", "scenario load: ")};
  static const std::pair<const char*, PlayerAction::Kind> kActions[] = {
      {"play", PlayerAction::Kind::kPlay}, {"pause", PlayerAction::Kind::kPause}, {"stop", PlayerAction::Kind::kStop},
      {"step", PlayerAction::Kind::kStep}, {"seek", PlayerAction::Kind::kSeek},   {"speed", PlayerAction::Kind::kSpeed},
  };
  for (const auto& [name, kind] : kActions) {
    if (action != name) continue;
    // The value stays 0 for play, pause, stop and step, which read no number from the message.
    PlayerAction a{kind, 0};
    if (kind == PlayerAction::Kind::kSeek) {
      a.value = number_field(m, "t", "scenario seek: ");
      // Only the lower end is tested; the upper one depends on the loaded scenario's length, and
      // the player refuses a seek past it.
      if (a.value < 0) throw Refused{"scenario seek: t must not be negative"};
    } else if (kind == PlayerAction::Kind::kSpeed) {
      a.value = number_field(m, "value", "scenario speed: ");
      // Both ends are allowed. The refusal spells the range out as text, so a change to kMinSpeed
      // or kMaxSpeed needs that text changed too.
      if (a.value < kMinSpeed || a.value > kMaxSpeed)
        throw Refused{"scenario speed: " + json(a.value).dump() + " is outside 0.5 to 8"};
    }
    return a;
  }
  throw Refused{"scenario: unknown action \"" + action + "\""};
}

MoveGauge move_command(const json& m) {
  MoveGauge move;
  const double w = number_field(m, "window", "move: ");
  if (w < 0 || w > 255 || w != std::floor(w)) throw Refused{"move: \"window\" must be a window's number"};
  move.window = static_cast<int>(w);
  move.line = string_field(m, "gauge", "move: ");
  // gaugeNN, the label of a gauge line: no other text reaches the panel thread.
  const bool label = move.line.size() > 5 && move.line.size() <= 10 && lower(move.line.substr(0, 5)) == "gauge" &&
                     move.line.find_first_not_of("0123456789", 5) == std::string::npos;
  // The length test leaves one to five digits after the word: "gauge7" and "Gauge00012" pass,
  // "gauge" and "gauge123456" do not. The case is ignored for the test only; the label is kept as
  // the page wrote it.
  if (!label) throw Refused{"move: \"gauge\" must be a gauge line's label, such as \"gauge07\""};
  // Each key is paired with the address of its field in `move`, so one loop checks and fills all
  // four. A key the message lacks leaves its field empty, which means the line's number is kept.
  const std::pair<const char*, std::optional<int>*> numbers[] = {
      {"x", &move.x}, {"y", &move.y}, {"w", &move.w}, {"h", &move.h}};
  for (const auto& [key, to] : numbers) {
    if (!m.contains(key)) continue;
    const double v = number_field(m, key, "move: ");
    const bool size = key[0] == 'w' || key[0] == 'h';
    // A size must be at least 1, while a position may be negative: "w": 0 is refused, "x": -20 is
    // taken.
    const int low = size ? 1 : -kMaxLineCoordinate, high = size ? kMaxLineSize : kMaxLineCoordinate;
    if (v != std::floor(v) || v < low || v > high) {
      // A stream prints the number briefly, 2.5 as "2.5", where std::to_string would give
      // "2.500000".
      std::ostringstream got;
      got << v;
      throw Refused{std::string("move: \"") + key + "\" must be a whole number from " + std::to_string(low) + " to " +
                    std::to_string(high) + ", got " + got.str()};
    }
    *to = static_cast<int>(v);
  }
  // A move with no numbers would change nothing, so it is refused.
  if (!move.x && !move.y && !move.w && !move.h) throw Refused{"move: give any of \"x\", \"y\", \"w\" and \"h\""};
  return move;
}

EditAction save_command(const json& m) {
  EditAction a{EditAction::Kind::kSave, false};
  // The test must come first: indexing a const JSON object with a key it lacks is undefined.
  // Without the key, the save does not rebase.
  if (m.contains("rebase")) {
    const json& v = m["rebase"];
    if (!v.is_boolean()) throw Refused{"save: \"rebase\" must be true or false, got " + kind_of(v)};
    a.rebase = v.get<bool>();
  }
  return a;
}

// Appends the lowest byte first by shifting, so the result does not depend on the machine's byte
// order: 0x01020304 goes out as 04 03 02 01.
void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// nlohmann's messages start with "[json.exception.parse_error.101] ": the
// user needs only what follows.
std::string plain_json_error(const std::string& what) {
  // The prefix is cut only when the text starts with the library's marker, so any other wording,
  // even one with "] " in it, comes back whole.
  const size_t close = what.find("] ");
  return what.rfind("[json.exception", 0) == 0 && close != std::string::npos ? what.substr(close + 2) : what;
}

}  // namespace

ParsedMessage parse_message(std::string_view text) {
  ParsedMessage out;
  try {
    // Size and depth are tested before parsing, so an oversized or deeply nested text never costs
    // a JSON tree.
    if (text.size() > kMaxMessageBytes)
      throw Refused{"message of " + std::to_string(text.size()) + " bytes is over the limit of " +
                    std::to_string(kMaxMessageBytes) + " bytes"};
    if (nesting_depth(text, kMaxMessageDepth) > kMaxMessageDepth)
      throw Refused{"the message nests deeper than " + std::to_string(kMaxMessageDepth) + " levels"};
    json m;
    try {
      m = json::parse(text);
    } catch (const json::exception& e) {
      throw Refused{"malformed JSON: " + plain_json_error(e.what())};
    }
    if (!m.is_object()) throw Refused{"a message is a JSON object with a \"type\", got " + kind_of(m)};
    // Stored before the remaining checks, so that a refusal from any of them can still name the
    // request it answers.
    out.type = string_field(m, "type", "");
    if (!all_finite(m)) throw Refused{"values must be finite numbers"};
    if (out.type == SetInput::kType) {
      out.command = set_command(m);
    } else if (out.type == ReleaseInput::kType) {
      out.command = ReleaseInput{&input_field(m)};
    } else if (out.type == ClickGauge::kType) {
      out.command = click_command(m);
    } else if (out.type == LoadScenario::kType) {
      out.command = scenario_command(m);
    } else if (out.type == MoveGauge::kType) {
      out.command = move_command(m);
    } else if (out.type == "undo") {
      out.command = EditAction{EditAction::Kind::kUndo};
    } else if (out.type == "redo") {
      out.command = EditAction{EditAction::Kind::kRedo};
    } else if (out.type == "save") {
      out.command = save_command(m);
    } else if (out.type == "revert") {
      out.command = EditAction{EditAction::Kind::kRevert};
    } else {
      throw Refused{"unknown message type \"" + out.type + "\""};
    }
  } catch (const Refused& r) {
    // A refused message never carries a command, so callers can test `command` alone.
    out.command.reset();
    out.error = r.message;
  }
  return out;
}

const char* message_type(const Request& command) {
  return std::visit(
      [](const auto& c) -> const char* {
        // EditAction stands for four message types and has no kType, so its text is chosen at run
        // time from its kind.
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, EditAction>)
          return c.type();
        else
          return c.kType;
      },
      command);
}

const char* EditAction::type() const {
  switch (kind) {
    case Kind::kUndo:
      return "undo";
    case Kind::kRedo:
      return "redo";
    case Kind::kSave:
      return "save";
    // Stands for kRevert; a kind added to the enum needs a case of its own, or it would be
    // reported as "revert".
    default:
      return "revert";
  }
}

std::string error_json(const std::string& message, const std::string& request) {
  // A parse error may quote what it read, which need not be UTF-8: replaced,
  // not thrown; and cut short, so that a reply never carries a page's message back.
  constexpr size_t kMostShown = 300;
  // The cut counts bytes and may split a UTF-8 character; the replace handler at the dump turns
  // the broken piece into a replacement character.
  const std::string shown = message.size() > kMostShown ? message.substr(0, kMostShown) + "..." : message;
  const std::string type = request.size() > 64 ? request.substr(0, 64) + "..." : request;
  return json{{"type", "error"}, {"message", shown}, {"request", type.empty() ? json(nullptr) : json(type)}}
      .dump(-1, ' ', false, json::error_handler_t::replace);
}

// For example 1.23456 becomes 1235 thousandths and comes back as 1.235.
double ms_round(double t) { return std::round(t * 1000.0) / 1000.0; }

std::string scenario_status_json(const PlayerStatus& p) {
  return json{{"type", "scenario"},
              {"name", p.name.empty() ? json(nullptr) : json(p.name)},
              {"state", p.state},
              {"t", ms_round(p.t)},
              {"duration", p.duration},
              {"speed", p.speed},
              {"caption", p.caption}}
      .dump();
}

json edit_json(const EditListing& e) {
  // When the mode is off the other keys are left out, so a reader has to look at "on" first.
  if (!e.on) return json{{"on", false}};
  return json{{"on", true}, {"unsaved", e.unsaved}, {"undo", e.undo}, {"redo", e.redo}};
}

std::string hello_json(const std::vector<WindowListing>& windows, const std::vector<std::string>& notes,
                       const std::vector<ScenarioListing>& scenarios, const EditListing& edit) {
  // A window's id is its index in `windows`, the same number that clicks, moves and tiles carry.
  // The first entry must be the main window, since its layout is repeated at the top.
  json ws = json::array();
  for (size_t v = 0; v < windows.size(); ++v) {
    const WindowListing& w = windows[v];
    json gs = json::array();
    for (const GaugeListing& g : w.gauges) {
      json areas = json::array();
      for (const AreaListing& a : g.areas) {
        json area{{"box", {a.x, a.y, a.w, a.h}}, {"cursor", cursor_name(a.cursor)}, {"cursor_id", a.cursor}};
        if (a.event) {
          // An event without a known role still goes out with its id, under an empty name.
          const EventRole* role = event_role(*a.event);
          area["event"] = {{"id", *a.event}, {"name", role ? role->name : ""}};
        }
        areas.push_back(area);
      }
      gs.push_back({{"name", g.name},
                    {"x", g.x},
                    {"y", g.y},
                    {"w", g.w},
                    {"h", g.h},
                    {"own", {g.own_w, g.own_h}},
                    {"areas", areas},
                    {"tooltip", g.tooltip},
                    {"line", g.line}});
    }
    json boxes = json::array();
    for (const PlaceholderListing& p : w.placeholders)
      boxes.push_back({{"label", p.label}, {"x", p.x}, {"y", p.y}, {"w", p.w}, {"h", p.h}, {"line", p.line}});
    ws.push_back(json{{"id", v},
                      {"label", w.label},
                      {"title", w.title},
                      {"kind", w.kind},
                      {"visible", w.visible},
                      {"panel",
                       {{"width", w.width},
                        {"height", w.height},
                        {"background", {w.background.r, w.background.g, w.background.b}}}},
                      {"gauges", gs},
                      {"placeholders", boxes}});
  }
  json inputs = json::array();
  for (const BenchInput& in : bench_inputs()) {
    json i{{"name", in.name}, {"unit", in.unit}, {"min", in.min}, {"max", in.max}};
    // Inputs backed by a token also give its number; the others are known by name alone, and
    // "kind" tells the two apart.
    if (in.token) i["token"] = *in.token;
    i["kind"] = in.token ? "token" : "input";
    inputs.push_back(i);
  }
  json list = json::array();
  for (const ScenarioListing& s : scenarios)
    list.push_back({{"name", s.name}, {"title", s.title}, {"duration", s.duration}});
  // The main window's layout at the top, as a page that shows one window reads it.
  return json{{"type", "hello"},
              {"version", 2},
              {"rate", kPanelRate},
              {"panel", ws[0]["panel"]},
              {"gauges", ws[0]["gauges"]},
              {"placeholders", ws[0]["placeholders"]},
              {"windows", ws},
              {"notes", notes},
              {"inputs", inputs},
              {"scenarios", list},
              {"edit", edit_json(edit)}}
      .dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string layout_json(const std::string& hello, const std::string& reason) {
  // Read back from the finished hello, so the two messages cannot describe the panel differently.
  const json h = json::parse(hello);
  json layout{{"type", "layout"}, {"reason", reason}};
  // Each key here must be one that hello_json writes: `h` is const, and indexing it with an absent
  // key is undefined.
  for (const char* key : {"panel", "gauges", "placeholders", "windows", "notes", "inputs", "edit"}) layout[key] = h[key];
  return layout.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string notes_json(const std::vector<std::string>& notes) {
  return json{{"type", "notes"}, {"notes", notes}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string problems_json(const std::vector<std::string>& problems) {
  return json{{"type", "problems"}, {"problems", problems}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string saved_json(const std::string& file, const std::string& backup, const std::vector<std::string>& lines) {
  return json{{"type", "saved"}, {"file", file}, {"backup", backup}, {"lines", lines}}.dump(
      -1, ' ', false, json::error_handler_t::replace);
}

std::string state_json(uint64_t tick, double t, const Aircraft& aircraft) {
  json values = json::object();
  // Token values are converted to the input's listed unit; inputs without a token are read by name
  // and sent as the aircraft gives them.
  for (const BenchInput& in : bench_inputs())
    values[in.name] = in.token ? to_listed_unit(in, aircraft.token(*in.token)) : aircraft.input(in.name);
  // Only inputs with a token can appear here, in the order of the bench's list.
  json pinned = json::array();
  for (const BenchInput& in : bench_inputs())
    if (in.token && aircraft.pinned(*in.token)) pinned.push_back(in.name);
  return json{{"type", "state"}, {"tick", tick}, {"t", ms_round(t)}, {"values", values}, {"pinned", pinned}}.dump();
}

std::string event_json(uint32_t id, const std::string& gauge, double t) {
  const EventRole* role = event_role(id);
  return json{{"type", "event"}, {"id", id}, {"name", role ? role->name : ""}, {"gauge", gauge}, {"t", ms_round(t)}}
      .dump();
}

std::string encode_frame(uint64_t tick, const std::vector<const Tile*>& tiles) {
  // The header is 12 bytes (mark, tick, count) and each tile adds six 4-byte numbers before its
  // PNG: one tile with a 100-byte PNG makes 12 + 24 + 100 = 136. A change to the layout below must
  // change these sums, which size the reservation.
  size_t size = 12;
  for (const Tile* t : tiles) size += 24 + t->png.size();
  std::string out;
  out.reserve(size);
  out += "PNL2";
  // Only the low 32 bits of the tick are sent, so the number a page sees wraps to 0 after
  // 4294967295.
  put32(out, static_cast<uint32_t>(tick));
  put32(out, static_cast<uint32_t>(tiles.size()));
  // Tiles keep the order given, which matters where they overlap: a backdrop has to come before
  // the gauges laid over it.
  for (const Tile* t : tiles) {
    // Negative numbers go out in two's complement, -1 as FF FF FF FF, so a reader must take them
    // as signed.
    for (int v : {t->window, t->x, t->y, t->w, t->h}) put32(out, static_cast<uint32_t>(v));
    put32(out, static_cast<uint32_t>(t->png.size()));
    out.append(reinterpret_cast<const char*>(t->png.data()), t->png.size());
  }
  return out;
}

}  // namespace host::live
