// `render`: gauges drawn at the given token values, and a report of what
// was drawn (each element's token value in, the value its callback gave back,
// the needle's angle or the icon's picture) as text or JSON.
#include <cmath>
#include <optional>
#include <sstream>

#include "module/module.h"
#include "module/module_error.h"
#include "module/names.h"
#include "panel/panel.h"
#include "tool/command.h"
#include "words/format.h"
#include "words/paths.h"
#include "words/text.h"
#include "tool/json_out.h"
#include "words/vocabulary.h"

namespace host::tool {

namespace {

// Draws gauge modules at given token values and reports what each token-reading element showed.
// render() checks the arguments and chooses between one picture and a directory of them; both ways
// go through render_one, which loads a module, runs one update cycle, writes the picture and
// returns a RenderReport. That report becomes text in print_text or JSON in report_json. For a
// single picture errors leave by exception, while render_several records module and input errors
// and carries on with the next module.
struct DrawnElement {
  size_t index = 0;  // from 1
  uint32_t kind = 0;
  uint32_t token = 0;
  double token_value = 0;  // what the element read
  double value = 0;        // what its callback gave back, which it shows
  double angle = 0;        // a needle's, degrees clockwise from straight up
  uint32_t icon_index = 0, bitmap = 0;  // an icon's picture
};

// The width and height are those of the written picture, after scaling.
struct RenderReport {
  std::string gauge, output;
  int width = 0, height = 0;
  std::vector<DrawnElement> elements;  // those that read a token
};

// Turns "255,128,0" into the three bytes 255, 128 and 0, and throws UsageError for text that does
// not fit.
Rgb parse_colour(const std::string& text) {
  int c[3];
  std::stringstream s(text);
  std::string part;
  for (int i = 0; i < 3; ++i) {
    if (!std::getline(s, part, ',')) throw UsageError("--background " + text + " is not R,G,B");
    try {
      size_t used = 0;
      c[i] = std::stoi(part, &used);
      // stoi stops at the first character that is no digit and reports how far it got: "12x" uses
      // 2 of 3 characters. The throw lands in the catch below, together with stoi's own errors for
      // empty or huge numbers.
      if (used != part.size()) throw std::invalid_argument(part);
    } catch (const std::exception&) {
      throw UsageError("--background " + text + ": \"" + part + "\" is not a whole number");
    }
    // Checked while the part is still an int; the cast to a byte below would wrap 256 to 0.
    if (c[i] < 0 || c[i] > 255) throw UsageError("--background " + text + ": each part lies from 0 to 255");
  }
  // Text left after the third part, such as the 4 of "1,2,3,4", means too many parts.
  if (std::getline(s, part)) throw UsageError("--background " + text + " is not R,G,B");
  return {static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2])};
}

// A needle adds its angle to one decimal place and an icon its picture and bitmap numbers; other
// kinds show the value alone.
std::string shows_text(const DrawnElement& e) {
  if (e.kind == ELEMENT_TYPE_NEEDLE) return readable(e.value) + " at " + fixed(e.angle, 1) + " degrees";
  if (e.kind == ELEMENT_TYPE_ICON)
    return readable(e.value) + ": picture " + std::to_string(e.icon_index) + ", bitmap " + std::to_string(e.bitmap);
  return readable(e.value);
}

void print_text(const RenderReport& r, std::ostream& out) {
  out << r.gauge << ": " << r.width << "x" << r.height << " written to "
      << (r.output == "-" ? "standard output" : shown(r.output)) << "\n";
  // DrawnElement counts from 1 while element_name is given a position from 0, hence the minus one.
  for (const DrawnElement& e : r.elements)
    out << "  " << element_name(e.index - 1, e.kind) << ": token " << token_label(e.token) << " = "
        << token_value_text(e.token, e.token_value) << ", shows " << shows_text(e) << "\n";
}

Json report_json(const RenderReport& r) {
  Json elements = Json::array();
  for (const DrawnElement& e : r.elements) {
    Json j = {{"index", e.index},
              {"kind", element_kind_name(e.kind)},
              {"token", token_json(e.token)},
              {"token_value", number_json(e.token_value)},
              {"value", number_json(e.value)}};
    // The extra keys exist just for their own kind, so a reader must not expect "angle" on an icon
    // or "bitmap" on a needle.
    if (e.kind == ELEMENT_TYPE_NEEDLE) j["angle"] = number_json(e.angle);
    if (e.kind == ELEMENT_TYPE_ICON) j["icon_index"] = e.icon_index, j["bitmap"] = e.bitmap;
    elements.push_back(j);
  }
  return {{"gauge", r.gauge},
          {"output", r.output == "-" ? Json(nullptr) : Json(shown(r.output))},
          {"width", r.width},
          {"height", r.height},
          {"elements", elements}};
}

struct RenderArgs {
  std::vector<std::string> modules;
  std::string output, background;
  std::vector<std::string> sets;
  double scale = 1.0;
  bool json = false;
};

// One module drawn and its picture written to `output`; what was drawn.
RenderReport render_one(const RenderArgs& a, const std::string& module, const std::string& output,
                        const FlightState& sets, Rgb background, Streams& io) {
  auto m = Module::load(module);
  // Declared after m and built on it, so it is destroyed before the module is.
  GaugeRenderer renderer(*m);
  const int w = GaugeRenderer::scaled(renderer.width(), a.scale), h = GaugeRenderer::scaled(renderer.height(), a.scale);
  // Tested on the scaled size, before the module's services are called or a picture is made.
  if (w > kMaxImageSide || h > kMaxImageSide)
    throw UsageError("--scale " + number(a.scale) + " would make the picture larger than " +
                     std::to_string(kMaxImageSide) + " pixels a side");
  const auto& elements = m->gauge().elements;
  for (const auto& [token, value] : sets) {
    // A token that no element reads still goes into the cycle, but a note tells the user that the
    // setting is not read by this gauge. Elements without a source do not count as readers.
    bool read = false;
    for (const ElementInfo& e : elements) read = read || (e.source && e.token == token);
    if (!read) io.err << "panelhost render: note: no element of " << m->gauge().name << " reads token "
                      << token_label(token) << "\n";
  }
  // The order matters: initialise, run the cycle that computes the values, draw with them, then
  // PRE_KILL once the picture is finished.
  m->service(PANEL_SERVICE_PRE_INITIALIZE);
  // The cycle takes a list of modules and gives back one list of values for each; with one module,
  // front() is its list. The values line up with the elements by position.
  const std::vector<double> values = panel_cycle({m.get()}, sets).front();
  const Image image = renderer.render(w, h, values, background);
  m->service(PANEL_SERVICE_PRE_KILL);
  write_picture(image, output, io.out);

  RenderReport report{m->gauge().name, output, w, h, {}};
  for (size_t i = 0; i < elements.size(); ++i) {
    const ElementInfo& e = elements[i];
    // Skipped elements still use up a number: if the first of three has no source, the report
    // lists elements 2 and 3, matching their places in the chain.
    if (!e.source) continue;
    // The token's value is read from the module after the cycle. Angle and icon fields stay 0
    // unless the element's kind fills them below.
    DrawnElement d{i + 1, e.kind, e.token, m->token(e.token), values[i]};
    if (e.is_needle()) d.angle = needle_angle(e, values[i]);
    // An icon's pictures have consecutive ids: resource id 300 with index 2 gives bitmap 302.
    if (e.is_icon()) d.icon_index = icon_index(e, values[i]), d.bitmap = e.resource_id + d.icon_index;
    report.elements.push_back(d);
  }
  return report;
}

// Into a directory: each picture in the -o directory under its module's name;
// a module that cannot be loaded or drawn is named on standard error and the
// rest are still drawn (the exit status is then 2).
int render_several(const RenderArgs& a, const FlightState& sets, Rgb background, Streams& io) {
  // A name ending in .png is taken as a sign that a single picture was meant, and is refused as a
  // directory.
  if (a.output == "-" || lower(a.output).ends_with(".png"))
    throw UsageError("-o " + shown(a.output) + ": with several modules, -o names the directory for their pictures");
  std::vector<std::string> outputs;
  for (size_t i = 0; i < a.modules.size(); ++i) {
    outputs.push_back(join_path(a.output, file_stem(a.modules[i]) + ".png"));
    // Compares each name with the ones before it, ignoring case as Windows file names do:
    // a/Dial.gau and b/dial.gau would share one picture. All pairs are tested before anything is
    // drawn.
    for (size_t j = 0; j < i; ++j)
      if (lower(outputs[j]) == lower(outputs[i]))
        throw UsageError(shown(a.modules[j]) + " and " + shown(a.modules[i]) + " would both be drawn to " +
                         shown(outputs[i]) + "; render them apart");
  }
  make_directory(a.output, "with several modules, -o names the directory for their pictures");
  int code = 0;
  Json all = Json::array();
  for (size_t i = 0; i < a.modules.size(); ++i) {
    const std::string& module = a.modules[i];
    // Stays empty when render_one throws, which is how the code after the try block knows to move
    // on.
    std::optional<RenderReport> report;
    // Captures by reference, so it sets the exit code and adds the JSON entry of the surrounding
    // function. Errors other than the two kinds caught below end the whole loop.
    auto failed = [&](const std::exception& e) {
      io.err << "panelhost render: " << shown(e.what()) << "\n";
      if (a.json) all.push_back({{"file", shown(module)}, {"error", shown(e.what())}});
      code = 2;
    };
    try {
      report = render_one(a, module, outputs[i], sets, background, io);
    } catch (const ModuleError& e) {
      failed(e);
    } catch (const InputError& e) {
      failed(e);
    }
    io.err.flush();
    if (!report) continue;
    if (a.json) {
      Json j = report_json(*report);
      // Added here so that reports and error entries can both be matched to their module by the
      // same key.
      j["file"] = shown(module);
      all.push_back(j);
      continue;
    }
    if (i > 0) io.out << "\n";
    io.out << shown(module) << ":\n";
    print_text(*report, io.out);
    // Out as each module is done, so that a later one that faults or hangs
    // (which ends the run) loses none of the reports.
    io.out.flush();
  }
  // Written once at the end, since the array is complete only when the last module is done.
  if (a.json) io.out << all.dump(2) << "\n";
  return code;
}

int render(const RenderArgs& a, Streams& io) {
  // Into a directory for several modules, or for one when -o names a
  // directory that exists.
  const bool into_directory = a.modules.size() > 1 || (a.output != "-" && is_directory(a.output));
  // In directory mode the picture names are made from the module names, so -o is not tested as a
  // PNG name.
  if (!into_directory) check_png_name(a.output);
  if (!(a.scale > 0) || !std::isfinite(a.scale)) throw UsageError("--scale wants a number above 0");
  const Rgb background = a.background.empty() ? panel_layout().colour : parse_colour(a.background);
  // Starts with no tokens set, so it holds just what --set gives; render_one goes through it to
  // find tokens that nothing reads.
  FlightState sets;
  apply_sets(a.sets, sets);
  if (into_directory) return render_several(a, sets, background, io);

  // front() relies on MODULE being declared required, which guarantees at least one entry.
  const RenderReport report = render_one(a, a.modules.front(), a.output, sets, background, io);
  // Asked for after the picture is written; with -o "-" the picture has gone to io.out, so the
  // report's stream is chosen by the output name.
  std::ostream& out = report_stream(a.output, io);
  if (a.json)
    out << report_json(report).dump(2) << "\n";
  else
    print_text(report, out);
  return 0;
}

}  // namespace

Command render_command() {
  return {"render", "draw gauges at the given token values",
          "Runs one update cycle with the given token values (tokens not set read 0) and\n"
          "draws the gauge as the host does: background, then each element of the chain;\n"
          "pure black is left undrawn, needles turn to the angle their calibration table\n"
          "gives, icons show the picture of their index. Writes a PNG and reports, for\n"
          "each element that reads a token, the token's value, the value its callback\n"
          "gave back and what it shows.\n"
          "\n"
          "Several modules, or one when -o names a directory that exists, are drawn one\n"
          "after another into that directory, each picture under its module's name\n"
          "(PitotDial.gau gives DIR/PitotDial.png) and each report beginning with its\n"
          "file's name (--json: an array of the reports, or of {\"file\", \"error\"} for a\n"
          "module that cannot be drawn). A module that cannot be loaded or drawn is named\n"
          "on standard error and the rest are still drawn; the exit status is then 2.\n"
          "\n"
          "TOKEN is a name (see panelhost tokens), decimal or 0x hexadecimal; VALUE is in\n"
          "the token's own unit, or carries another of its units: vertical-speed=500fpm.",
          [](Options& options) -> Runner {
            // Owned jointly with the runner returned below, so the parsed values outlast this
            // function.
            auto a = std::make_shared<RenderArgs>();
            options.add("MODULE", a->modules, "gauge module files (NAME.gau)").required();
            // Without the limit of one value, a module name following --set would be taken as
            // another setting.
            options.add("--set", a->sets, "a token's value; repeatable").type_name("TOKEN=VALUE")
                .one_value_each();
            options.add("--scale", a->scale, "size relative to the gauge's own pictures (default 1)")
                .type_name("N");
            options.add("--background", a->background,
                           "the colour where nothing is drawn (default the panel's)")
                .type_name("R,G,B");
            options.add("-o,--output", a->output, "the PNG file (- for standard output), or a directory")
                .required()
                .type_name("FILE.png|DIR");
            options.flag("--json", a->json, "report what was drawn as JSON");
            return [a](Streams& io) { return render(*a, io); };
          }};
}

}  // namespace host::tool
