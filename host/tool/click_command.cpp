// `click`: one point or a sequence of points clicked on a gauge, each with
// the area hit, its cursor, the tooltip and every event sent, by name and
// number.
#include <charconv>

#include "module/module.h"
#include "module/names.h"
#include "panel/panel.h"
#include "tool/command.h"
#include "tool/json_out.h"
#include "words/vocabulary.h"

namespace host::tool {

namespace {

// One clicked point, filled by click() and read by both printers. While record is empty, box and
// cursor hold only their defaults and neither printer reads them. The called flag keeps a click
// function that returned 0 apart from no call at all.
struct ClickReport {
  int x = 0, y = 0;
  std::optional<size_t> record;  // mouse record hit, from 1
  PIXBOX box{};
  int32_t cursor = CURSOR_NONE;
  bool called = false;
  GAUGE_BOOL returns = 0;
  std::vector<KeyEvent> events;
};

void print_text(const std::string& gauge, const std::optional<std::string>& tooltip,
                const std::vector<ClickReport>& clicks, std::ostream& out) {
  for (const ClickReport& c : clicks) {
    out << gauge << " at (" << c.x << ", " << c.y << "):\n";
    if (!c.record) {
      out << "  area: none\n  cursor: none\n";
    } else {
      out << "  area: mouse record " << *c.record << ", click area " << box_text(c.box) << "\n";
      out << "  cursor: " << cursor_name(c.cursor) << " (" << c.cursor << ")\n";
    }
    // The tooltip belongs to the gauge and not to a point, so the same text is repeated under each
    // one.
    out << "  tooltip: " << (tooltip ? "\"" + *tooltip + "\"" : "none") << "\n";
    if (c.events.empty()) out << "  sends: nothing\n";
    for (const KeyEvent& k : c.events) out << "  sends: event " << event_label(k.event_id) << " value " << k.value << "\n";
    // Tests called before the value, since a returned 0 is a real answer. A point outside the
    // click areas gets neither line.
    if (c.called)
      out << "  click function returned " << (c.returns ? std::to_string(c.returns) : "FALSE (0)") << "\n";
    else if (c.record)
      out << "  the area does not take a left single click\n";
  }
}

Json clicks_json(const std::string& gauge, const std::optional<std::string>& tooltip,
                 const std::vector<ClickReport>& clicks) {
  Json list = Json::array();
  for (const ClickReport& c : clicks) {
    Json j = {{"x", c.x}, {"y", c.y}};
    if (c.record) {
      j["area"] = {{"record", *c.record}, {"box", box_json(c.box)}};
      j["cursor"] = cursor_json(c.cursor);
    } else {
      // The keys stay in place as null, so a reader finds area and cursor in each click object,
      // hit or miss.
      j["area"] = nullptr;
      j["cursor"] = nullptr;
    }
    Json events = Json::array();
    for (const KeyEvent& k : c.events) events.push_back(event_json(k));
    j["events"] = events;
    j["returns"] = c.called ? Json(c.returns) : Json(nullptr);
    list.push_back(j);
  }
  return {{"gauge", gauge}, {"tooltip", tooltip ? Json(*tooltip) : Json(nullptr)}, {"clicks", list}};
}

struct ClickArgs {
  std::string module, state_file;
  std::vector<std::string> points;
  bool json = false;
};

int click(const ClickArgs& a, Streams& io) {
  // An odd count means the last value is an X without a partner: 10 20 30 is refused, naming 30.
  // An empty list has an even count, so back() is not reached on it.
  if (a.points.size() % 2 != 0) throw UsageError("X " + a.points.back() + " has no Y: give the points as X Y pairs");
  std::vector<int> xy;
  for (size_t i = 0; i < a.points.size(); ++i) {
    const std::string& t = a.points[i];
    int v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars stops at the first character it can't use without reporting an error, so end must
    // also be compared with the end of the text: "12px" gives 12 but stops two characters early.
    // The ec test catches empty text and int overflow. Negative values pass.
    if (ec != std::errc() || end != t.data() + t.size() || v < -1000000 || v > 1000000)
      throw UsageError(std::string(i % 2 ? "Y" : "X") + " \"" + t + "\" is not a whole number");
    xy.push_back(v);
  }
  // The points are parsed before this, so a bad one is reported without loading the module.
  auto m = Module::load(a.module);
  // Without --state no tokens are set and no cycle runs. With it, the tokens must be fed before
  // the pre-initialize service and the update cycle, so that both can see them.
  if (!a.state_file.empty()) {
    const FlightState state = load_state(a.state_file);
    feed_tokens(*m, state);
    m->service(PANEL_SERVICE_PRE_INITIALIZE);
    update_cycle(*m);
  }
  std::vector<ClickReport> clicks;
  for (size_t i = 0; i + 1 < xy.size(); i += 2) {
    ClickReport r{xy[i], xy[i + 1]};
    const Module::ClickResult c = m->click(r.x, r.y, MOUSE_LEFTSINGLE);
    if (c.area) {
      // c.area counts from 0 to index the mouse table, while the report counts from 1: area 0 is
      // shown as mouse record 1.
      const MouseRectInfo& rect = m->gauge().mouse[*c.area];
      r.record = *c.area + 1, r.box = rect.box, r.cursor = rect.cursor;
    }
    r.called = c.called, r.returns = c.result, r.events = c.events;
    clicks.push_back(r);
  }
  // Read once after the last click, so it reflects the module as the whole sequence left it.
  const auto tooltip = m->tooltip();
  if (a.json)
    io.out << clicks_json(m->gauge().name, tooltip, clicks).dump(2) << "\n";
  else
    print_text(m->gauge().name, tooltip, clicks, io.out);
  return 0;
}

}  // namespace

Command click_command() {
  return {"click", "click points of a gauge: area hit, cursor, tooltip, events sent",
          "Hit-tests each point (X, Y) against the click areas in table order and clicks\n"
          "it with the left button, in the order given: shows the area hit, its cursor,\n"
          "the gauge's tooltip, the events the click function sent, by name and number,\n"
          "and what it returned. X and Y are pixels of the gauge's own background\n"
          "picture (as inspect lists its size), whatever size the gauge has on a panel.",
          [](Options& options) -> Runner {
            // Parsing fills these fields after this function has returned, and the runner reads
            // them later still, so the runner's captured pointer has to keep them alive.
            auto a = std::make_shared<ClickArgs>();
            options.add("MODULE", a->module, "a gauge module file (NAME.gau)").required();
            // Asks for at least two values; that they come in pairs is checked in click().
            options.add("POINTS", a->points, "a point in the gauge's picture pixels; repeatable")
                .required()
                .values(2, -1)
                .shown_as("X Y [X Y ...]");
            options.add("--state", a->state_file, "token values to set first (TOKEN=VALUE lines)")
                .type_name("FILE");
            options.flag("--json", a->json, "the clicks as JSON");
            return [a](Streams& io) { return click(*a, io); };
          }};
}

}  // namespace host::tool
