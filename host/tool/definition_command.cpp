// `inspect`: the gauge definition as text or JSON, both printed from one
// inspection record.
#include "module/module.h"
#include "module/names.h"
#include "tool/command.h"
#include "words/format.h"
#include "panel/definition_report.h"
#include "tool/json_out.h"
#include "words/vocabulary.h"

namespace host::tool {

namespace {

// A picture with a problem shows that text where its size would stand, so the table row keeps its
// shape.
std::string picture_size(const PictureReport& p) {
  return p.problem.empty() ? std::to_string(p.width) + "x" + std::to_string(p.height) : p.problem;
}

// Builds the last cell of a mouse row by the record's kind: a quoted tooltip for a user record,
// the events and return value for a child record, and nothing for other kinds. A child that sent
// no events and returned 0 reads "nothing, returns FALSE".
std::string sends_text(const MouseReport& r) {
  if (r.kind == MOUSE_RECT_USER) return "\"" + r.tooltip + "\"";
  if (r.kind != MOUSE_RECT_CHILD) return "";
  // Has to come before the events are looked at: with no click function, an empty event list would
  // otherwise read as a function that sent nothing.
  if (!r.click_function) return "no click function";
  std::vector<std::string> events;
  for (const KeyEvent& k : r.events) events.push_back(event_label(k.event_id) + " value " + std::to_string(k.value));
  return (events.empty() ? "nothing" : join(events, ", ")) + ", returns " +
         (r.returns ? std::to_string(r.returns) : "FALSE");
}

// Prints in a fixed order: linkage and header, the element table, one calibration table per
// needle, then the mouse table. It works from the record alone, so the module need not be loaded
// any more.
void print_text(const GaugeInspection& g, std::ostream& out) {
  out << shown(g.file) << ": gauge \"" << g.gauge << "\"\n";
  out << "  Linkage: module id " << hex(g.module_id) << ", version " << hex(g.module_version) << ", flags "
      << hex(g.linkage_flags) << ", priority " << g.priority << "\n";
  out << "  header version " << g.header_version << ", default size " << g.size_x_mm << " x " << g.size_y_mm
      << " mm, gauge service callback " << g.service_callback << "\n";
  out << "  tooltip: " << (g.tooltip ? "\"" + *g.tooltip + "\"" : "none") << "\n";

  out << "\nElements, in drawing order:\n";
  // The first row holds the headings. The rows pushed below must give their eleven cells in this
  // same order.
  std::vector<std::vector<std::string>> rows{
      {"#", "kind", "bitmap", "size", "position", "offset", "flags", "token", "callback", "children", "icon"}};
  for (const ElementReport& e : g.elements) {
    std::vector<std::string> ids, sizes;
    // Both lists grow in step, so after joining with "/" the second size belongs to the second id.
    for (const PictureReport& p : e.pictures) ids.push_back(std::to_string(p.id)), sizes.push_back(picture_size(p));
    // One column serves offset and pivot, with " pivot" added to tell them apart. An element
    // without a token shows "-" for both token and callback, whatever e.callback holds.
    rows.push_back({std::to_string(e.index), element_kind_name(e.kind), join(ids, "/"), join(sizes, "/"),
                    point_text(e.position), point_text(e.offset) + (e.pivot ? " pivot" : ""), hex(e.image_flags),
                    e.token ? token_label(*e.token) : "-", e.token ? e.callback : "-", std::to_string(e.children),
                    e.kind == ELEMENT_TYPE_ICON ? "mode " + std::to_string(e.switch_mode) + ", " +
                                                      std::to_string(e.image_count) + " images"
                                                : ""});
  }
  print_table(out, rows);
  for (const ElementReport& e : g.elements) {
    // A second pass over the elements, so that the calibration tables follow the finished element
    // table instead of breaking it up.
    if (e.kind != ELEMENT_TYPE_NEEDLE) continue;
    // The report's index is one higher than the one element_name takes, so element 1 is passed as
    // 0.
    out << "\nCalibration of " << element_name(e.index - 1, e.kind) << ", pivot " << point_text(e.position)
        << "; degrees clockwise from straight up:\n";
    std::vector<std::vector<std::string>> cal{{"#", "x", "y", "value", "angle", "step"}};
    for (size_t k = 0; k < e.calibration.size(); ++k) {
      const CalibrationReport& p = e.calibration[k];
      // The step cell stays empty for a point that has no step, such as the first, which has no
      // point before it.
      cal.push_back({std::to_string(k + 1), std::to_string(p.x), std::to_string(p.y), number(p.value),
                     fixed(p.angle, 1), p.step ? fixed(*p.step, 1) : ""});
    }
    print_table(out, cal);
    out << "  max degrees per tick " << e.max_degrees_per_tick << "\n";
  }

  out << "\nMouse table:\n";
  // Returning here skips only the mouse rows, because this is the last section. A section added
  // after it would need this return changed.
  if (g.mouse.empty()) {
    out << "  none\n";
    return;
  }
  std::vector<std::vector<std::string>> mouse{{"#", "kind", "box", "cursor", "flags", "sends"}};
  for (const MouseReport& r : g.mouse)
    mouse.push_back({std::to_string(r.index), mouse_kind_name(r.kind), box_text(r.box), cursor_name(r.cursor),
                     hex(r.mouse_flags), sends_text(r)});
  print_table(out, mouse);
}

// Takes the same record as print_text but keeps flags and module ids as plain numbers where the
// text shows hex. Keys that apply only to some kinds are left out for the others, so a reader has
// to test for them.
Json inspection_json(const GaugeInspection& g) {
  Json elements = Json::array();
  for (const ElementReport& e : g.elements) {
    Json pictures = Json::array();
    for (const PictureReport& p : e.pictures) {
      Json pj = {{"id", p.id}};
      // A picture object has either width and height or problem, never both.
      if (p.problem.empty())
        pj["width"] = p.width, pj["height"] = p.height;
      else
        pj["problem"] = p.problem;
      pictures.push_back(pj);
    }
    // The key itself tells the meaning of the point: the same e.offset is stored under "pivot" or
    // "offset", and only one of the two is present.
    Json j = {{"index", e.index},
              {"kind", element_kind_name(e.kind)},
              {"bitmaps", pictures},
              {"position", point_json(e.position)},
              {e.pivot ? "pivot" : "offset", point_json(e.offset)},
              {"image_flags", e.image_flags},
              {"children", e.children}};
    // Elements without a token lack both keys, where the text table shows "-".
    if (e.token) j["token"] = token_json(*e.token), j["callback"] = e.callback;
    if (e.kind == ELEMENT_TYPE_ICON) j["switch_mode"] = e.switch_mode, j["images"] = e.image_count;
    if (e.kind == ELEMENT_TYPE_NEEDLE) {
      Json cal = Json::array();
      for (const CalibrationReport& p : e.calibration) {
        // The value goes through number_json, because JSON has no form for nan or inf.
        Json c = {{"x", p.x}, {"y", p.y}, {"value", number_json(p.value)}, {"angle", p.angle}};
        c["step"] = p.step ? Json(*p.step) : Json(nullptr);
        cal.push_back(c);
      }
      j["max_degrees_per_tick"] = e.max_degrees_per_tick;
      j["calibration"] = cal;
    }
    elements.push_back(j);
  }
  Json mouse = Json::array();
  for (const MouseReport& r : g.mouse) {
    Json j = {{"index", r.index},
              {"kind", mouse_kind_name(r.kind)},
              {"box", box_json(r.box)},
              {"cursor", cursor_json(r.cursor)},
              {"mouse_flags", r.mouse_flags}};
    if (r.kind == MOUSE_RECT_USER) j["tooltip"] = r.tooltip;
    if (r.kind == MOUSE_RECT_CHILD) {
      Json events = Json::array();
      for (const KeyEvent& k : r.events) events.push_back(event_json(k));
      j["events"] = events;
      // Null means there was no click function to call; 0 means it was called and returned FALSE.
      j["returns"] = r.click_function ? Json(r.returns) : Json(nullptr);
    }
    mouse.push_back(j);
  }
  return {{"file", shown(g.file)},
          {"gauge", g.gauge},
          {"module_id", g.module_id},
          {"module_version", g.module_version},
          {"linkage_flags", g.linkage_flags},
          {"priority", g.priority},
          {"header_version", g.header_version},
          {"size_mm", {{"width", g.size_x_mm}, {"height", g.size_y_mm}}},
          {"service_callback", g.service_callback},
          {"tooltip", g.tooltip ? Json(*g.tooltip) : Json(nullptr)},
          {"elements", elements},
          {"mouse", mouse}};
}

}  // namespace

// The returned runner has two paths: one module gives a single report and lets its error go to the
// caller, while several are reported in turn and a load error only marks the run as failed.
Command inspect_command() {
  return {"inspect", "show gauges' definitions: elements, calibration, mouse areas and their events",
          "Loads each module as the host does and shows its gauge definition: each element\n"
          "of the chain in drawing order (kind, bitmap ids and sizes, position, offset or\n"
          "pivot, image flags, source token by name and number, value callback), each\n"
          "needle's calibration points with the angle each gives (degrees clockwise from\n"
          "straight up) and the clockwise step from the point before, the mouse table with\n"
          "boxes, cursors and the events each click area sends (its click function is\n"
          "called to find out), and the tooltip.\n"
          "\n"
          "Several modules are shown one after another, each report beginning with its\n"
          "file's name (--json: an array of the objects, or of {\"file\", \"error\"} for a\n"
          "module that cannot be loaded). A module that cannot be loaded is named on\n"
          "standard error and the rest are still shown; the exit status is then 2.",
          [](Options& options) -> Runner {
            // Held by shared pointers because the options write into them after this function
            // returns, and the runner reads them later.
            auto paths = std::make_shared<std::vector<std::string>>();
            auto json = std::make_shared<bool>(false);
            options.add("MODULE", *paths, "gauge module files (NAME.gau)").required();
            options.flag("--json", *json, "the same as JSON");
            return [paths, json](Streams& io) {
              // One module: its report, or its error as the command's.
              auto inspect_one = [](const std::string& path) {
                // Unloaded before anything is printed: a report printed is a
                // module done with, even when the next one ends the run.
                auto m = Module::load(path);
                // The module goes away as this returns, so the record must own what it holds and
                // keep no pointers into the module.
                return inspect_gauge(*m);
              };
              // The number of paths also decides the JSON shape: one path gives a bare object, two
              // or more give an array, even if just one of them loads.
              if (paths->size() == 1) {
                const GaugeInspection record = inspect_one(paths->front());
                if (*json)
                  io.out << inspection_json(record).dump(2) << "\n";
                else
                  print_text(record, io.out);
                return 0;
              }
              // Set to 2 by the first module that fails to load and not reset by later ones that
              // succeed.
              int code = 0;
              Json all = Json::array();
              for (const std::string& path : *paths) {
                // Optional so that it can be declared outside the try and filled inside it; past
                // the catch, which continues the loop, it is always set.
                std::optional<GaugeInspection> record;
                try {
                  record = inspect_one(path);
                } catch (const ModuleError& e) {
                  io.err << "panelhost inspect: " << shown(e.what()) << "\n";
                  // Flushed before the next module is loaded, so the message is already out if
                  // that one ends the run.
                  io.err.flush();
                  if (*json) all.push_back({{"file", shown(path)}, {"error", shown(e.what())}});
                  code = 2;
                  continue;
                }
                if (*json) {
                  // JSON is only collected here, since the array is one document and can't be
                  // printed until its last entry is known.
                  all.push_back(inspection_json(*record));
                  continue;
                }
                // Compares addresses and not text, so a file named twice still gets its separating
                // blank line.
                if (&path != &paths->front()) io.out << "\n";
                print_text(*record, io.out);
                // Out as each module is done, so that a later one that faults
                // or hangs (which ends the run) loses none of the reports.
                io.out.flush();
              }
              if (*json) io.out << all.dump(2) << "\n";
              return code;
            };
          }};
}

}  // namespace host::tool
