// The panelhost tool: each command on the shipped modules, its help and exit
// codes, and a clear message for every kind of bad input, proved with small
// malformed modules built for the purpose (fixtures/). Commands run
// in-process with captured streams; a few run the real program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

#include <fstream>

#include "host_test_support.h"
#include "live/session.h"
#include "panel/panel.h"
#include "tool_test_support.h"

namespace {

using host_testing::fixture_path;
using host_testing::modules_dir;
using host_testing::TempDir;
using nlohmann::json;
using testing_support::module_path;
using tool_testing::has;
using tool_testing::Outcome;
using tool_testing::run;
using tool_testing::run_json;

// The real program as a child process, its two streams captured in files.
Outcome run_program(const std::vector<std::string>& args) {
  // Holds the two capture files. It is declared first, so it is destroyed last, after the handles
  // are closed and both files have been read into the result.
  TempDir dir;
  // The TRUE marks the two file handles as inheritable. A child receives a handle when the handle
  // itself is inheritable and CreateProcessA is told to inherit, so this flag and the TRUE in that
  // call belong together.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Plain files rather than pipes take the output: a pipe's buffer can fill and block the child
  // while the parent waits for it to exit, and a file has no such limit.
  HANDLE out =
      CreateFileA(dir.file("out").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  HANDLE err =
      CreateFileA(dir.file("err").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  // Builds one command line with the program and each argument in double quotes, so that paths
  // with spaces stay whole. Nothing is escaped, so an argument must not hold a double quote or end
  // in a backslash.
  std::string command = "\"" + host_testing::panelhost_exe() + "\"";
  for (const std::string& a : args) command += " \"" + a + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  // Without this flag Windows ignores the three handles set below. Standard input is not captured;
  // the child gets the one the test process has.
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  // The code starts at -1 and keeps that value when the program cannot be started. No case expects
  // -1, so a failed start shows as a wrong exit code.
  Outcome r;
  // The TRUE lets the child inherit the capture handles. The command is passed through data()
  // because the parameter is a pointer to writable characters.
  if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    // Waits at most two minutes. If the child is still running after that, the exit code read next
    // is 259 (STILL_ACTIVE), which matches none of the expected 0, 1 or 2.
    WaitForSingleObject(pi.hProcess, 120000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    r.code = static_cast<int>(code);
    // CreateProcessA hands over both a thread and a process handle, and the caller owns the two of
    // them. The process handle has to stay open until the exit code has been read.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  // The parent's own handles are closed before the files are read back. They were opened without
  // FILE_SHARE_DELETE, so the files could not be deleted while these remain open.
  CloseHandle(out);
  CloseHandle(err);
  // Reads one capture file whole. Binary mode keeps the bytes as the child wrote them: the
  // line-end check in ExitCodesAndStreams and the PNG in PictureOnStandardOutput both depend on
  // that. A file that cannot be opened reads as an empty string.
  auto slurp = [&](const char* name) {
    std::ifstream f(dir.file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  r.out = slurp("out");
  r.err = slurp("err");
  return r;
}

// --- Help and usage ---

struct ArgsCase {
  // The arguments after the program name. An empty list stands for running the tool with no
  // command at all.
  std::vector<std::string> args;
  // The cases here expect 0 for success, 1 for lint violations, and 2 for bad usage or input that
  // cannot be read.
  int code;
  bool on_out;  // the fragment is on standard output, else on standard error
  // Looked for as a substring, so wording around it may change freely. In the Help test it also
  // has a second role: a fragment holding "no command" exempts its row from the check on the
  // two-line usage error.
  std::string fragment;
};

TEST(Help, TextsAndExitCodes) {
  const std::string pitot = module_path("PitotDial");
  const ArgsCase cases[] = {
      {{"--help"}, 0, true, "Commands:"},
      {{"help"}, 0, true, "Exit status: 0 done, 1"},
      {{"help", "render"}, 0, true, "--scale N"},
      {{"help", "panel"}, 0, true, "--state FILE"},
      {{"help", "lint"}, 0, true, "click functions that send one"},
      {{"help", "tokens"}, 0, true, "vertical-speed"},
      {{"render", "--help"}, 0, true, "Usage: panelhost render"},
      {{"--version"}, 0, true, "panelhost 1."},
      {{"--version", modules_dir()}, 0, true, "gauge modules 1.0.0.0 ("},
      {{}, 2, false, "Usage: panelhost COMMAND"},
      {{"help", "frobnicate"}, 2, false, "no command \"frobnicate\""},
      {{"frobnicate"}, 2, false, "no command \"frobnicate\""},
      {{"inspect"}, 2, false, "MODULE is required"},
      {{"inspect", pitot, "--bogus"}, 2, false, "not expected: --bogus"},
      {{"render", pitot, pitot, "-o", "x.png"}, 2, false, "with several modules, -o names the directory"},
      {{"render", pitot}, 2, false, "--output is required"},
      {{"render", pitot, "--set", "61", "-o", "x.png"}, 2, false, "--set 61: expected TOKEN=VALUE"},
      {{"render", pitot, "--set", "zz=1", "-o", "x.png"}, 2, false, "\"zz\" is not a token"},
      {{"render", pitot, "--set", "0x3D=fast", "-o", "x.png"}, 2, false, "\"fast\" is not a number"},
      {{"render", pitot, "--set", "airspeed=5fpm", "-o", "x.png"}, 2, false, "takes a plain number or one of kt"},
      {{"render", pitot, "--scale", "0", "-o", "x.png"}, 2, false, "--scale wants a number above 0"},
      {{"render", pitot, "--scale", "500", "-o", "x.png"}, 2, false, "larger than 8192"},
      {{"render", pitot, "--background", "1,2", "-o", "x.png"}, 2, false, "is not R,G,B"},
      {{"render", pitot, "-o", "x.bmp"}, 2, false, "-o x.bmp: the picture is written as PNG"},
      {{"render", pitot, "-o"}, 2, false, "-o"},
      {{"click", pitot, "10"}, 2, false, "At least 2 required"},
      {{"click", pitot, "10", "10", "20"}, 2, false, "X 20 has no Y"},
      {{"click", pitot, "ten", "10"}, 2, false, "X \"ten\" is not a whole number"},
      {{"click", pitot, "10", "1.5"}, 2, false, "Y \"1.5\" is not a whole number"},
      {{"lint"}, 2, false, "give MODULE files, or --cfg FILE for a panel.cfg"},
      {{"lint", pitot, "--cfg", "panel.cfg"}, 2, false, "give MODULE files or --cfg FILE, not both"},
      {{"lint", "--modules", modules_dir()}, 2, false, "--modules goes with --cfg FILE"},
      {{"pnael"}, 2, false, "no command \"pnael\"; did you mean panel?"},
      {{"Lint"}, 2, false, "no command \"Lint\"; did you mean lint?"},
      {{"help", "bnech"}, 2, false, "no command \"bnech\"; did you mean bench?"},
      {{"render", pitot, "--set", "airsped=1", "-o", "x.png"}, 2, false,
       "\"airsped\" is not a token; did you mean airspeed?"},
      {{"panel", modules_dir()}, 2, false, "--output is required"},
      {{"panel", modules_dir(), "--window", "1", "-o", "x.png"}, 2, false, "--window chooses a window of --cfg"},
      {{"bench", pitot, "--cycles", "0"}, 2, false, "--cycles: Value 0 not in range 1"},
      {{"bench", modules_dir(), "--sound", "no-such-dir"}, 2, false, "--sound no-such-dir: no such directory"},
      {{"bench", modules_dir(), "--sound", modules_dir()}, 2, false, "holds no GaugeSound.dll"},
      {{"bench", pitot, "--serve"}, 2, false, "--serve times the whole panel: give DIR"},
      {{"bench", pitot, "--sound", testing_support::sound_dir("full")}, 2, false, "give DIR, not module files"},
      {{"play", "engine-start", modules_dir()}, 2, false, "--output is required"},
      {{"play", "engine-start", modules_dir(), "--fps", "30", "-o", "x.gif"}, 2, false,
       "--fps: Value 30 not in range 0.1 to 18 (the panel's rate)"},
      {{"play", "engine-start", modules_dir(), "--fps", "0", "-o", "x.gif"}, 2, false, "--fps: Value 0 not in range"},
  };
  for (const ArgsCase& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_HAS(c.on_out ? r.out : r.err, c.fragment);
    // Bad usage: the one wrong line and where to read more, not the whole help.
    if (c.code == 2 && !c.args.empty() && c.args[0] != "help" && !has(c.fragment, "no command")) {
      EXPECT_HAS(r.err, "see panelhost help " + c.args[0]);
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    }
  }
}

// Every option a command's help lists is in its usage line, and the
// overview carries the same usage line.
TEST(Help, EveryOptionIsInItsSynopsis) {
  const std::string overview = run({"help"}).out;
  for (const char* command : {"inspect", "render", "click", "panel", "lint", "bench", "tokens", "serve", "play", "install",
                              "uninstall"}) {
    SCOPED_TRACE(command);
    const Outcome r = run({command, "--help"});
    ASSERT_EQ(r.code, 0);
    std::istringstream lines(r.out);
    std::string usage, line;
    std::getline(lines, usage);
    ASSERT_EQ(usage.rfind("Usage: panelhost ", 0), 0u) << usage;
    EXPECT_HAS(overview, "  " + usage.substr(std::string("Usage: panelhost ").size()) + "\n");
    int listed = 0;
    while (std::getline(lines, line)) {
      if (line.rfind("  --", 0) != 0 && line.rfind("  -o, --output", 0) != 0) continue;
      std::string option = line.substr(2, line.find(' ', 2) - 2);
      if (option == "-o,") option = "-o";
      if (option == "-h,") continue;
      EXPECT_HAS(usage, option);
      ++listed;
    }
    EXPECT_GT(listed, 0);
  }
  EXPECT_HAS(run({"help", "render"}).out, "[--background R,G,B]");
}

// --- Inputs that are no usable module ---

struct BadInput {
  // Used in the trace alone, to tell apart rows that run the same commands.
  std::string name;
  // Expected at the start of the message exactly as it was passed to the command, followed by a
  // colon and a space.
  std::string path;
  std::string problem;  // how the message names the problem
};

// Builds the table of unusable modules, from a path with no file, through files that do not load
// or lack an export, to wrong header values and broken element chains. Some rows name files inside
// dir, and the text file is written here, so dir must live as long as the returned paths are used.
std::vector<BadInput> bad_inputs(const TempDir& dir) {
  return {
      {"missing file", dir.file("Nowhere.gau"), "no such file"},
      // A path starting with a slash is an argument, not a Windows-style option.
      {"missing file written with slashes", "/nowhere/Nowhere.gau", "no such file"},
      {"text file", dir.write("Notes.gau", "not a library\n"), "not a 32-bit Windows library"},
      {"ordinary library", host_testing::plain_library_path(), "not a gauge module: no export named Linkage"},
      {"no Linkage", fixture_path("NoLinkage"), "not a gauge module: no export named Linkage"},
      {"no ImportTable", fixture_path("NoImportTable"), "not a gauge module: no export named ImportTable"},
      {"wrong module id", fixture_path("WrongId"), "Linkage: module id 0x12, expected 0x13"},
      {"wrong version", fixture_path("WrongVersion"), "Linkage: module version 0x700, expected 0x800"},
      {"cyclic chain", fixture_path("Cyclic"),
       "element 4: child 1 of element 3 (icon) is element 1 (static image) again: the element chain is cyclic"},
      {"element outside", fixture_path("Outside"),
       "element 2: child 1 of element 1 (static image) points outside the module image (0x00000010)"},
      {"unterminated child list", fixture_path("Unterminated"),
       "element 2 (needle): child list is not terminated: no null entry among its first 64"},
      {"calibration outside", fixture_path("Calibration"),
       "element 2 (needle): calibration table of 2 points lies outside the module image (0x00000020)"},
      {"callback in data", fixture_path("DataCallback"),
       "element 2 (needle): value callback points into data, not code"},
  };
}

// Every command that reads a module exits 2 with a message naming the file
// and its problem; none crashes.
TEST(BadInput, EveryCommandNamesTheProblem) {
  TempDir dir;
  for (const BadInput& input : bad_inputs(dir)) {
    // One call for each way of reading a module. The arguments besides the module are valid, so
    // that exit code 2 can be put down to the module itself.
    const std::vector<std::vector<std::string>> commands = {
        {"inspect", input.path},
        {"inspect", input.path, "--json"},
        {"render", input.path, "-o", dir.file("out.png")},
        {"click", input.path, "1", "1"},
        {"lint", input.path},
        {"bench", input.path, "--cycles", "1"},
    };
    for (const auto& command : commands) {
      SCOPED_TRACE(input.name + ": " + command[0]);
      const Outcome r = run(command);
      EXPECT_EQ(r.code, 2);
      // Both streams are searched together because the commands differ: lint reports a module it
      // cannot check on standard output, while inspect and render write the error to standard
      // error.
      EXPECT_HAS(r.all(), input.path + ": ");
      EXPECT_HAS(r.all(), input.problem);
    }
  }
}

// --- inspect ---

struct TextCase {
  // In the inspect test this is a module name. The click test stores the name and the click
  // position in it as one string, such as "CutoffLever 120 50".
  std::string module;
  std::vector<std::string> fragments;
};

// Compares pieces of the printed report. Several fragments are parts of table rows with their runs
// of spaces, so a change of column width fails here even when the values are right.
TEST(Inspect, ShowsTheDefinition) {
  const TextCase cases[] = {
      {"PitotDial",
       {"gauge \"PitotDial\"", "needle", "(77, 77)", "(5, 5) pivot", "airspeed 61 (0x3D)", "60x11", "151x151", "0x83",
        "tooltip: none", "1  93  25  0      17.1", "2  36  36  82     315.0  297.9"}},
      {"RevDial", {"11  404  103  5000   43.5   17.9", "512x512", "rpm 390 (0x186)"}},
      {"CutoffLever",
       {"4608/4609", "256x256/256x256", "fuel-lever 560 (0x230)", "mode 3, 2 images", "(70, 8, 98, 137)",
        "up arrow    0x20000000  fuel-on 65774 (0x100EE) value 0, returns FALSE",
        "down arrow  0x20000000  fuel-off 65778 (0x100F2) value 0, returns FALSE"}},
      {"LampBank",
       {"tooltip: \"Push For Strobe Light\"", "6400/6401", "(473, 730)", "beacon-lights 368 (0x170)",
        "beacon-lights-toggle 66239 (0x102BF) value 0, returns FALSE", "end of list"}},
      {"MasterButton", {"hand", "master 66241 (0x102C1)", "\"Master/battery/magnetos ON\""}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.module);
    const Outcome r = run({"inspect", module_path(c.module)});
    // ASSERT leaves the whole test, so the modules after a failing one are not tried. The
    // fragments would be pointless to compare without a report.
    ASSERT_EQ(r.code, 0) << r.err;
    for (const auto& f : c.fragments) EXPECT_HAS(r.out, f);
  }
}

// The JSON carries the same record as typed fields.
TEST(Inspect, JsonFieldsByType) {
  const json pitot = run_json({"inspect", module_path("PitotDial"), "--json"});
  EXPECT_EQ(pitot["gauge"], "PitotDial");
  EXPECT_TRUE(pitot["tooltip"].is_null());
  EXPECT_EQ(pitot["size_mm"]["width"].get<int>(), 100);
  // Index 1 is the needle, the second entry of PitotDial's element list. The token, position,
  // pivot and calibration checks below all read from it.
  const json& needle = pitot["elements"][1];
  EXPECT_EQ(needle["kind"], "needle");
  // Compares the whole object, so a missing, renamed or extra field fails as well as a wrong
  // value. The same holds for the other objects compared in this way.
  EXPECT_EQ(needle["token"], (json{{"id", 61}, {"name", "airspeed"}, {"unit", "kt"}}));
  EXPECT_EQ(needle["position"], (json{{"x", 77}, {"y", 77}}));
  EXPECT_EQ(needle["pivot"], (json{{"x", 5}, {"y", 5}}));
  EXPECT_EQ(needle["bitmaps"][0]["width"].get<int>(), 60);
  const json& first = needle["calibration"][0];
  EXPECT_EQ(first["x"].get<int>(), 93);
  // The angle runs clockwise from straight up, measured at the needle's position (77, 77). The
  // first point is (93, 25), which is 16 to the right and 52 above, and atan(16 / 52) is 17.10
  // degrees.
  EXPECT_NEAR(first["angle"].get<double>(), 17.10, 0.01);
  // The step is the turn from the point before, so the first point has none and the field is null,
  // not 0.
  EXPECT_TRUE(first["step"].is_null());
  // The second point (36, 36) lies 41 to the left of and 41 above the centre, which is 315
  // degrees. The step is 315.0 - 17.1 = 297.9.
  EXPECT_NEAR(needle["calibration"][1]["step"].get<double>(), 297.9, 0.05);

  const json lever = run_json({"inspect", module_path("CutoffLever"), "--json"});
  // The array counts from 0 and the printed records from 1, so entry 1 here is the "mouse record
  // 2" that the click test sees for the same area.
  const json& up = lever["mouse"][1];
  EXPECT_EQ(up["kind"], "click area");
  EXPECT_EQ(up["box"], (json{{"x", 70}, {"y", 8}, {"width", 98}, {"height", 137}}));
  EXPECT_EQ(up["cursor"], (json{{"id", 1}, {"name", "up arrow"}}));
  // Equality with an array of one element also proves that the click sends a single event.
  EXPECT_EQ(up["events"], (json::array({{{"id", 65774}, {"name", "fuel-on"}, {"value", 0}}})));
  EXPECT_EQ(up["returns"].get<int>(), 0);
  EXPECT_EQ(lever["mouse"][2]["events"][0]["name"], "fuel-off");

  // Goes through the modules in the shared list, so one added there is covered without a change
  // here. It relies on a gauge's name being the same as its module's name.
  for (const std::string& m : testing_support::gauge_modules()) {
    SCOPED_TRACE(m);
    const json j = run_json({"inspect", module_path(m), "--json"});
    EXPECT_EQ(j["gauge"], m);
    EXPECT_FALSE(j["elements"].empty());
  }
}

// Several modules: each report in turn, one that cannot be loaded named on
// standard error without stopping the rest, and exit status 2 for it.
TEST(Inspect, SeveralModulesOneAfterAnother) {
  const std::string pitot = module_path("PitotDial"), cyclic = fixture_path("Cyclic"), rev = module_path("RevDial");
  Outcome r = run({"inspect", pitot, cyclic, rev});
  EXPECT_EQ(r.code, 2);
  const size_t first = r.out.find(pitot + ": gauge \"PitotDial\"\n"), second = r.out.find(rev + ": gauge \"RevDial\"\n");
  ASSERT_NE(first, std::string::npos) << r.out;
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_LT(first, second);
  EXPECT_EQ(r.out.substr(second - 2, 2), "\n\n") << "a blank line between reports";
  EXPECT_HAS(r.err, "panelhost inspect: " + cyclic + ": ");
  EXPECT_HAS(r.err, "the element chain is cyclic");
  EXPECT_FALSE(has(r.out, cyclic)) << r.out;

  r = run({"inspect", pitot, rev});
  EXPECT_EQ(r.code, 0) << r.err;

  r = run({"inspect", pitot, cyclic, rev, "--json"});
  EXPECT_EQ(r.code, 2);
  const json j = json::parse(r.out);
  ASSERT_TRUE(j.is_array());
  ASSERT_EQ(j.size(), 3u);
  EXPECT_EQ(j[0]["gauge"], "PitotDial");
  EXPECT_EQ(j[1]["file"], cyclic);
  EXPECT_HAS(j[1]["error"].get<std::string>(), "the element chain is cyclic");
  EXPECT_EQ(j[2]["gauge"], "RevDial");
}

// --- render ---

// The file holds what the library draws for the same values.
TEST(Render, WritesTheGaugeAtTheGivenValues) {
  TempDir dir;
  const Outcome r = run({"render", module_path("PitotDial"), "--set", "airspeed=41", "--scale", "2", "--background",
                         "10,200,30", "-o", dir.file("pitot.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  // 41 is half of 82, the value at the second calibration point, so the needle stands halfway
  // between 17.1 and 315.0 degrees: 17.1 + 297.9 / 2 is about 166.05, printed as 166.1.
  EXPECT_HAS(r.out, "token airspeed 61 (0x3D) = 41 kt, shows 41 at 166.1 degrees");
  const host::Image png = host::read_png(dir.file("pitot.png"));

  // Draws the same gauge through the library directly, with the token given by its number 61 and
  // not by name. This checks that the tool passes on value, scale and background; it does not
  // judge the drawing, as both pictures come from the same library.
  auto m = host::Module::load(module_path("PitotDial"));
  m->set_token(61, 41.0);
  const host::GaugeRenderer renderer(*m);
  // The token has to be set before update() runs, because the result of update() is what the
  // renderer draws.
  const host::Image expected = renderer.render(2.0, m->update(), {10, 200, 30});
  // The gauge is 151 pixels wide and high, and --scale 2 doubles that to 302.
  EXPECT_EQ(png.width, 302);
  EXPECT_EQ(png.height, 302);
  EXPECT_TRUE(png.rgb == expected.rgb);
  // The gauge leaves its corner uncovered, so this pixel shows the background colour in the order
  // red, green, blue.
  EXPECT_EQ(host::pixel(png, 0, 0), (host::Rgb{10, 200, 30}));
}

// A value in feet per minute is the token's 1/256 m/s value the dial shows
// as that many feet per minute; name, number and unit all reach the gauge.
TEST(Render, VerticalSpeedInItsUnits) {
  TempDir dir;
  // Five ways to give one value. 500 ft/min is 500 x 0.3048 / 60 = 2.54 m/s, and 2.54 x 256 =
  // 650.24 in the token's own unit. A number without a unit is taken in that own unit, 65 and 0x41
  // are the same token, and neither capitals nor a space before the unit matter.
  const std::vector<std::string> spellings = {"vertical-speed=500fpm", "65=650.24", "0x41=650.24",
                                              "VERTICAL-SPEED=500 ft/min", "vertical-speed=2.54m/s"};
  for (const std::string& set : spellings) {
    SCOPED_TRACE(set);
    const json j = run_json({"render", module_path("ClimbDial"), "--set", set, "-o", dir.file("vs.png"), "--json"});
    // The needle comes first in ClimbDial's render report. Indexes from the inspect record, where
    // PitotDial's needle is second, do not carry over to this list.
    const json& needle = j["elements"][0];
    EXPECT_EQ(needle["token"]["name"], "vertical-speed");
    // The token value is what was set, in 1/256 m/s. The separate "value" field is what the
    // gauge's callback made of it, and that is the one the needle's angle follows.
    EXPECT_NEAR(needle["token_value"].get<double>(), 650.24, 0.01);
    EXPECT_NEAR(needle["value"].get<double>(), 500.0, 0.01);  // the callback's feet per minute
    EXPECT_NEAR(needle["angle"].get<double>(), 315.0, 0.05);
  }
  // The printed report gives the token's own value and adds the feet per minute in brackets.
  const Outcome r = run({"render", module_path("ClimbDial"), "--set", "vertical-speed=500fpm", "-o", dir.file("v.png")});
  EXPECT_HAS(r.out, "token vertical-speed 65 (0x41) = 650.24 1/256 m/s (500 fpm), shows 500 at 315.0 degrees");
}

TEST(Render, JsonReportsIconsAndTheOutput) {
  TempDir dir;
  const json j = run_json({"render", module_path("LampBank"), "--set", "strobe-lights=1", "-o", dir.file("l.png"),
                           "--json"});
  EXPECT_EQ(j["gauge"], "LampBank");
  EXPECT_EQ(j["width"].get<int>(), 900);
  EXPECT_EQ(j["output"], dir.file("l.png"));
  // The loop below would pass on an empty list, so the count is fixed first.
  ASSERT_EQ(j["elements"].size(), 8u);
  for (const json& e : j["elements"]) {
    // One lamp of the eight is switched on. The other seven must stay at picture 0, which shows
    // that a token reaches just the element that reads it.
    const bool strobe = e["token"]["name"] == "strobe-lights";
    EXPECT_EQ(e["kind"], "icon");
    EXPECT_EQ(e["icon_index"].get<int>(), strobe ? 1 : 0) << e;
    EXPECT_EQ(e["token_value"].get<double>(), strobe ? 1.0 : 0.0);
  }
}

// "-o -" puts the PNG on standard output and the report on standard error.
TEST(Render, PictureToStandardOutput) {
  const Outcome r = run({"render", module_path("CrankLamp"), "--set", "starter=1", "-o", "-"});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_GT(r.out.size(), 8u);
  // The first eight bytes of any PNG file. They hold a CR LF pair and a lone LF, so text mixed
  // into the stream or a changed line end would show here. The length is given explicitly, so the
  // string does not depend on a terminator.
  EXPECT_EQ(r.out.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // With the picture on standard output, the report has to go elsewhere, or it would corrupt the
  // image data.
  EXPECT_HAS(r.err, "written to standard output");
  EXPECT_HAS(r.err, "shows 1: picture 1");
}

// A known token that the gauge does not use is worth a note but is no error: the picture is still
// written and the exit code is 0. The lamp's own token was not set and therefore reads 0.
TEST(Render, NotesATokenNoElementReads) {
  TempDir dir;
  const Outcome r = run({"render", module_path("CrankLamp"), "--set", "battery=1", "-o", dir.file("lamp.png")});
  EXPECT_EQ(r.code, 0);
  EXPECT_HAS(r.err, "no element of CrankLamp reads token battery 364 (0x16C)");
  EXPECT_HAS(r.out, "token starter 563 (0x233) = 0, shows 0: picture 0, bitmap 4352");
}

TEST(Render, MissingPictureIsNamed) {
  TempDir dir;
  const Outcome r = run({"render", fixture_path("Sloppy"), "-o", dir.file("sloppy.png")});
  EXPECT_EQ(r.code, 2);
  EXPECT_HAS(r.err, fixture_path("Sloppy") + ": bitmap 4864: missing");
  // INVALID_FILE_ATTRIBUTES here means that the file does not exist: a failed render must not
  // leave a picture behind that looks like a result.
  EXPECT_EQ(GetFileAttributesA(dir.file("sloppy.png").c_str()), INVALID_FILE_ATTRIBUTES);
}

// Several modules: each picture under its module's name in the -o directory,
// the same pixels as drawn alone; one that cannot be drawn is named and the
// rest are still drawn.
TEST(Render, SeveralModulesIntoADirectory) {
  TempDir dir;
  const std::string pictures = dir.file("pictures");
  const Outcome r = run({"render", module_path("PitotDial"), fixture_path("Sloppy"), module_path("LampBank"), "--set",
                         "airspeed=41", "-o", pictures});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_HAS(r.err, fixture_path("Sloppy") + ": bitmap 4864: missing");
  EXPECT_HAS(r.out, module_path("PitotDial") + ":\n");
  EXPECT_HAS(r.out, module_path("LampBank") + ":\n");
  EXPECT_HAS(r.out, "shows 41 at 166.1 degrees");
  EXPECT_EQ(GetFileAttributesA((pictures + "\\Sloppy.png").c_str()), INVALID_FILE_ATTRIBUTES);
  for (const char* name : {"PitotDial", "LampBank"}) {
    SCOPED_TRACE(name);
    const Outcome alone = run({"render", module_path(name), "--set", "airspeed=41", "-o", dir.file("alone.png")});
    ASSERT_EQ(alone.code, 0) << alone.err;
    EXPECT_TRUE(host::read_png(pictures + "\\" + name + ".png").rgb == host::read_png(dir.file("alone.png")).rgb);
  }

  const json j = json::parse(
      run({"render", module_path("CrankLamp"), fixture_path("Sloppy"), "-o", pictures, "--json"}).out);
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["file"], module_path("CrankLamp"));
  EXPECT_EQ(j[0]["gauge"], "CrankLamp");
  EXPECT_EQ(j[1]["file"], fixture_path("Sloppy"));
  EXPECT_HAS(j[1]["error"].get<std::string>(), "bitmap 4864: missing");
  // One module and an existing directory: the same form.
  ASSERT_TRUE(DeleteFileA((pictures + "\\CrankLamp.png").c_str()));
  const Outcome one = run({"render", module_path("CrankLamp"), "-o", pictures});
  EXPECT_EQ(one.code, 0) << one.err;
  EXPECT_HAS(one.out, module_path("CrankLamp") + ":\n");
  EXPECT_NE(GetFileAttributesA((pictures + "\\CrankLamp.png").c_str()), INVALID_FILE_ATTRIBUTES);

  // Refused before anything is drawn: a picture's name for -o, and two
  // modules that would share one picture.
  TempDir other;
  const std::string copy = other.file("PitotDial.gau");
  ASSERT_TRUE(CopyFileA(module_path("PitotDial").c_str(), copy.c_str(), FALSE));
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"render", module_path("PitotDial"), module_path("LampBank"), "-o", dir.file("two.png")},
       "with several modules, -o names the directory"},
      {{"render", module_path("PitotDial"), module_path("LampBank"), "-o", "-"}, "with several modules"},
      {{"render", module_path("PitotDial"), copy, "-o", dir.file("same")}, "would both be drawn to"},
  };
  for (const auto& [args, message] : refused) {
    const Outcome bad = run(args);
    EXPECT_EQ(bad.code, 2);
    EXPECT_HAS(bad.err, message);
  }
  EXPECT_EQ(GetFileAttributesA(dir.file("same").c_str()), INVALID_FILE_ATTRIBUTES);
}

// --- click ---

TEST(Click, ReportsAreaCursorTooltipAndEvents) {
  // The positions are chosen around the click boxes. CutoffLever's upper box starts at y 8 and is
  // 137 high, so it ends at y 145: a click at y 50 hits it and one at y 146 misses. The misses on
  // LampBank and MasterButton still expect the tooltip, which does not depend on hitting a click
  // area.
  const TextCase cases[] = {
      {"CutoffLever 120 50",
       {"mouse record 2", "cursor: up arrow (1)", "sends: event fuel-on 65774 (0x100EE) value 0",
        "returned FALSE (0)", "tooltip: none"}},
      {"CutoffLever 120 250",
       {"mouse record 3", "cursor: down arrow (2)", "sends: event fuel-off 65778 (0x100F2) value 0"}},
      {"CutoffLever 120 146", {"area: none", "sends: nothing"}},
      {"LampBank 661 141", {"sends: event landing-lights-toggle 65751 (0x100D7)", "\"Push For Strobe Light\""}},
      {"LampBank 660 757", {"sends: event beacon-lights-toggle 66239 (0x102BF)"}},
      {"LampBank 502 139", {"area: none", "sends: nothing", "tooltip: \"Push For Strobe Light\""}},
      {"MasterButton 75 75",
       {"cursor: hand (5)", "sends: event master 66241 (0x102C1)", "\"Master/battery/magnetos ON\""}},
      {"MasterButton 1 1", {"area: none", "\"Master/battery/magnetos ON\""}},
      {"CrankButton 30 30", {"sends: event start 65931 (0x1018B) value 0"}},
      {"PitotDial 77 77", {"area: none", "sends: nothing"}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.module);
    // Splits "NAME X Y" at the spaces, so module names in this table must not contain any. The
    // coordinates stay text, as they would arrive on a command line.
    std::istringstream words(c.module);
    std::string name, x, y;
    words >> name >> x >> y;
    const Outcome r = run({"click", module_path(name), x, y});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const auto& f : c.fragments) EXPECT_HAS(r.out, f);
  }
}

// A sequence clicks in order; the JSON lists each click's events by name and
// number, and a miss as null area.
TEST(Click, SequenceAsJson) {
  TempDir dir;
  // Gives the gauge a fixed starting value, so that the sequence does not rest on a default.
  const std::string state = dir.write("state.txt", "fuel-lever=0\n");
  // Three clicks as X Y pairs: the lower area, the gap between the two areas, then the upper area.
  const json j =
      run_json({"click", module_path("CutoffLever"), "120", "250", "120", "146", "120", "50", "--state", state, "--json"});
  EXPECT_EQ(j["gauge"], "CutoffLever");
  ASSERT_EQ(j["clicks"].size(), 3u);
  const json& off = j["clicks"][0];
  EXPECT_EQ(off["x"].get<int>(), 120);
  // Counted from 1 like the printed records, so this is mouse[2] in the inspect JSON.
  EXPECT_EQ(off["area"]["record"].get<int>(), 3);
  EXPECT_EQ(off["cursor"], (json{{"id", 2}, {"name", "down arrow"}}));
  EXPECT_EQ(off["events"], (json::array({{{"id", 65778}, {"name", "fuel-off"}, {"value", 0}}})));
  EXPECT_TRUE(j["clicks"][1]["area"].is_null());
  EXPECT_TRUE(j["clicks"][1]["events"].empty());
  // A miss runs no click function, so there is no return value. Null keeps this apart from a
  // function that returned 0.
  EXPECT_TRUE(j["clicks"][1]["returns"].is_null());
  EXPECT_EQ(j["clicks"][2]["events"][0]["name"], "fuel-on");
}

// --- panel ---

host::Rgb slot_centre(const host::Image& panel, const std::string& module, int dx = 0, int dy = 0) {
  // Finds the module's slot in the built-in layout and reads the pixel at its centre. The slot
  // positions are those of the unscaled panel, so the picture must have been made without --scale.
  for (const auto& s : host::panel_layout().slots)
    if (s.module == module) return host::pixel(panel, s.x + s.w / 2 + dx, s.y + s.h / 2 + dy);
  // An unknown name records a failure and returns a default colour. ASSERT cannot be used here,
  // since it returns without a value and this function has to return one.
  ADD_FAILURE() << module << " is not on the panel";
  return {};
}

TEST(Panel, DefaultStateAndStateFile) {
  TempDir dir;
  Outcome r = run({"panel", modules_dir(), "-o", dir.file("panel.png"), "--write-cfg", dir.file("panel.cfg")});
  ASSERT_EQ(r.code, 0) << r.err;
  const host::PanelLayout& layout = host::panel_layout();
  const host::Image cruise = host::read_png(dir.file("panel.png"));
  // The size is settled before any pixel is read, because slot_centre takes its positions from the
  // layout and not from the picture.
  ASSERT_EQ(cruise.width, layout.width);
  ASSERT_EQ(cruise.height, layout.height);
  // Both lamps show (255, 0, 0) when lit and (120, 0, 0) when dark. Checking one of each proves
  // that the picture follows the state and is not one fixed image.
  EXPECT_EQ(slot_centre(cruise, "MasterLamp"), (host::Rgb{255, 0, 0}));  // battery on
  EXPECT_EQ(slot_centre(cruise, "CrankLamp"), (host::Rgb{120, 0, 0}));   // starter off

  // Tokens not in the file read 0: the battery lamp goes dark, the starter lamp lights.
  const std::string state = dir.write("state.txt", "# parked, starter engaged\n\n563 = 1   # starter\n0x26B=1\n");
  r = run({"panel", modules_dir(), "--state", state, "-o", dir.file("start.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  const host::Image start = host::read_png(dir.file("start.png"));
  EXPECT_EQ(slot_centre(start, "MasterLamp"), (host::Rgb{120, 0, 0}));
  EXPECT_EQ(slot_centre(start, "CrankLamp"), (host::Rgb{255, 0, 0}));
  // Catches a run in which --state is accepted but the default state is drawn.
  EXPECT_FALSE(start.rgb == cruise.rgb);
}

// The configuration section places each gauge where the picture has it.
TEST(Panel, ConfigurationMatchesTheLayout) {
  TempDir dir;
  ASSERT_EQ(run({"panel", modules_dir(), "-o", dir.file("p.png"), "--write-cfg", dir.file("panel.cfg")}).code, 0);
  std::ifstream cfg(dir.file("panel.cfg"));
  std::string line;
  bool in_window = false;
  std::vector<host::PanelSlot> placed;
  while (std::getline(cfg, line)) {
    // Each section header sets the flag anew, so gauge lines of any section other than Window00
    // are left out.
    if (line.rfind("[", 0) == 0) in_window = line == "[Window00]";
    if (!in_window || line.rfind("gauge", 0) != 0) continue;
    char name[64], gauge[64];
    int index, x, y, w, h;
    // Reads lines such as "gauge00=PitotDial!PitotDial, 10, 10, 200, 200". The width 63 leaves
    // room for the terminator in the 64-character buffers, and all seven fields must be read,
    // otherwise some variables would be used unset.
    ASSERT_EQ(std::sscanf(line.c_str(), "gauge%d=%63[^!]!%63[^,], %d, %d, %d, %d", &index, name, gauge, &x, &y, &w, &h),
              7)
        << line;
    // Gauge numbers must run from 0 without a gap or a repeat, in the order of the lines.
    EXPECT_EQ(index, static_cast<int>(placed.size()));
    EXPECT_STREQ(name, gauge);
    placed.push_back({name, x, y, w, h});
  }
  const auto& layout = host::panel_layout();
  // Has to hold before the loop, which pairs the gauges with the layout's slots by index.
  ASSERT_EQ(placed.size(), 10u);
  std::vector<std::string> names;
  for (size_t i = 0; i < placed.size(); ++i) {
    const auto& p = placed[i];
    const auto& s = layout.slots[i];
    EXPECT_EQ(p.module, s.module);
    // tie compares the four numbers in one step. The order of the slots therefore matters too, not
    // just the set of them.
    EXPECT_EQ(std::tie(p.x, p.y, p.w, p.h), std::tie(s.x, s.y, s.w, s.h)) << p.module;
    EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x + p.w <= layout.width && p.y + p.h <= layout.height) << p.module;
    for (size_t k = 0; k < i; ++k) {
      const auto& q = placed[k];
      // Two rectangles overlap when they do so on both axes at once. The strict comparisons let
      // neighbours share an edge: a gauge that starts at x 100 may follow one that ends there.
      // With k below i, each pair is compared once.
      EXPECT_FALSE(p.x < q.x + q.w && q.x < p.x + p.w && p.y < q.y + q.h && q.y < p.y + p.h)
          << p.module << " overlaps " << q.module;
    }
    names.push_back(p.module);
  }
  // The panel order and the order of the module list need not agree, so both are sorted. Equality
  // then means that each module is placed exactly once.
  std::sort(names.begin(), names.end());
  std::vector<std::string> built = testing_support::gauge_modules();
  std::sort(built.begin(), built.end());
  EXPECT_EQ(names, built);
}

// --set goes on top of the state, --only leaves the other gauges out (the
// backdrop shows), --scale sizes the whole picture.
TEST(Panel, SetOnlyAndScale) {
  TempDir dir;
  // Two tokens are changed from the default state, which has the battery on and the starter off,
  // so both lamps must swap their colours.
  Outcome r = run({"panel", modules_dir(), "--set", "battery=0", "--set", "starter=1", "-o", dir.file("a.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  const host::Image a = host::read_png(dir.file("a.png"));
  EXPECT_EQ(slot_centre(a, "MasterLamp"), (host::Rgb{120, 0, 0}));
  EXPECT_EQ(slot_centre(a, "CrankLamp"), (host::Rgb{255, 0, 0}));

  // The list may have a space after the comma, and the names are matched without regard to
  // capitals.
  r = run({"panel", modules_dir(), "--only", "MasterLamp, pitotdial", "-o", dir.file("only.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  const host::Image only = host::read_png(dir.file("only.png"));
  EXPECT_EQ(slot_centre(only, "MasterLamp"), (host::Rgb{255, 0, 0}));
  // The lamp's place must show neither its lit colour, taken from the earlier picture, nor its
  // dark one in the next check. Together they mean that the lamp was left out and not merely drawn
  // in another state.
  EXPECT_NE(slot_centre(only, "CrankLamp"), slot_centre(host::read_png(dir.file("a.png")), "CrankLamp"));
  EXPECT_NE(slot_centre(only, "CrankLamp"), (host::Rgb{120, 0, 0}));

  r = run({"panel", modules_dir(), "--scale", "0.5", "-o", dir.file("half.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  const host::Image half = host::read_png(dir.file("half.png"));
  EXPECT_EQ(half.width, host::panel_layout().width / 2);
  EXPECT_EQ(half.height, host::panel_layout().height / 2);

  // The message lists the gauges in the order of the panel. Altimeter is close to none of them, so
  // no suggestion is given.
  r = run({"panel", modules_dir(), "--only", "Altimeter", "-o", dir.file("x.png")});
  EXPECT_EQ(r.code, 2);
  EXPECT_HAS(r.err,
             "--only Altimeter: the panel has no such gauge (it has PitotDial, ClimbDial, RevDial, TankDial, "
             "CrankButton, CrankLamp, MasterButton, MasterLamp, CutoffLever, LampBank)");
  // One good name does not save the list: the wrong one is named alone, with the nearest gauge as
  // a suggestion.
  r = run({"panel", modules_dir(), "--only", "PitotDial,RevDail", "-o", dir.file("x.png")});
  EXPECT_EQ(r.code, 2);
  EXPECT_HAS(r.err, "--only RevDail: the panel has no such gauge; did you mean RevDial? (it has PitotDial, ");
}

TEST(Panel, BadStateOrDirectoryIsNamed) {
  // The second directory exists but holds no modules, which is a different error from a directory
  // that does not exist.
  TempDir dir, empty;
  const struct {
    std::string state;  // file text; empty: no state file
    std::string dir;
    std::string fragment;
  } cases[] = {
      {"61=60\n364\n", modules_dir(), "state.txt:2: expected TOKEN=VALUE, found \"364\""},
      {"speed=60\n", modules_dir(), "state.txt:1: \"speed\" is not a token"},
      {"# ok\n61=sixty\n", modules_dir(), "state.txt:2: \"sixty\" is not a number"},
      {"", dir.file("nowhere"), "nowhere: no such directory"},
      {"", empty.path(), "PitotDial.gau: no such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fragment);
    std::vector<std::string> args{"panel", c.dir, "-o", dir.file("p.png")};
    // The same state.txt is written again for each row that has one. Rows without state text leave
    // the option out altogether.
    if (!c.state.empty()) args.insert(args.end(), {"--state", dir.write("state.txt", c.state)});
    const Outcome r = run(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_HAS(r.err, c.fragment);
  }
  const Outcome r = run({"panel", modules_dir(), "--state", dir.file("absent.txt"), "-o", dir.file("p.png")});
  EXPECT_EQ(r.code, 2);
  EXPECT_HAS(r.err, "absent.txt: cannot open the state file");
}

// --- lint ---

TEST(Lint, ShippedModulesAndTheGoodFixturePass) {
  std::vector<std::string> args{"lint", fixture_path("Good")};
  for (const std::string& m : testing_support::gauge_modules()) args.push_back(module_path(m));
  const Outcome r = run(args);
  EXPECT_EQ(r.code, 0) << r.out;
  // Starts at 1 to skip the command word. The text ends at "ok" without a newline, so a module
  // that passes with warnings, printed as "ok, 2 warnings", is accepted as well.
  for (size_t i = 1; i < args.size(); ++i) EXPECT_HAS(r.out, args[i] + ": ok");
  // With the newline the line must end after "ok", so the good fixture has to pass without any
  // warnings.
  EXPECT_HAS(r.out, fixture_path("Good") + ": ok\n");
}

// Warnings leave the exit status at 0: a click box reaching outside the
// background, and one tooltip over several click areas.
TEST(Lint, WarningsOnTheFixture) {
  const std::string f = fixture_path("Warnings");
  const Outcome r = run({"lint", f});
  EXPECT_EQ(r.code, 0) << r.out;
  // The box starts at y 30 and is 40 high, so it reaches y 70 on a picture 60 high.
  EXPECT_HAS(r.out, f + ": warning: mouse record 4 (click area): box (0, 30, 60, 40) reaches outside the background "
                        "picture (60x60)");
  EXPECT_HAS(r.out, f + ": warning: mouse record 2 (tooltip): \"Fixture\" is the one tooltip of the gauge, shown "
                        "over all 2 click areas");
  EXPECT_FALSE(has(r.out, "mouse record 3 (click area): box")) << r.out;  // inside: no warning
  EXPECT_HAS(r.out, f + ": ok, 2 warnings");

  const json j = run_json({"lint", f, "--json"});
  ASSERT_EQ(j["modules"].size(), 1u);
  EXPECT_EQ(j["modules"][0]["warnings"].size(), 2u);
  // The findings follow the order of the checks and not the record numbers: record 4 comes before
  // the tooltip in record 2.
  EXPECT_EQ(j["modules"][0]["warnings"][0]["where"], "mouse record 4 (click area)");
  EXPECT_TRUE(j["modules"][0]["violations"].empty());
  EXPECT_EQ(j["exit_code"].get<int>(), 0);
}

TEST(Lint, JsonViolationsAndUnreadableModules) {
  // Uses run and not run_json, because run_json treats an exit code other than 0 as a failure.
  const Outcome r = run({"lint", fixture_path("Sloppy"), fixture_path("Cyclic"), "--json"});
  EXPECT_EQ(r.code, 2);
  const json j = json::parse(r.out);
  EXPECT_EQ(j["exit_code"].get<int>(), 2);
  const json& sloppy = j["modules"][0];
  // "checked" separates a module that was examined and has violations from one that could not be
  // read. The second kind carries an error text.
  EXPECT_TRUE(sloppy["checked"].get<bool>());
  EXPECT_EQ(sloppy["violations"].size(), 10u);
  EXPECT_EQ(sloppy["violations"][0]["where"], "gauge header");
  const json& cyclic = j["modules"][1];
  EXPECT_FALSE(cyclic["checked"].get<bool>());
  EXPECT_HAS(cyclic["error"].get<std::string>(), "the element chain is cyclic");
}

// The fixture breaks ten rules at once, and each must be reported: lint goes on after a finding.
// Violations alone give exit code 1.
TEST(Lint, ReportsEveryViolation) {
  const Outcome r = run({"lint", fixture_path("Sloppy")});
  EXPECT_EQ(r.code, 1);
  // Ten findings and the total. A new lint rule that the fixture also breaks changes the total
  // here and the count in the JSON test.
  const std::string expected[] = {
      "gauge header: header version is 700 (0x2BC), expected 800 (0x320)",
      "element 3 (icon): image flags is 129 (0x81), expected 131 (0x83)",
      "element 2 (needle): failure list is shared with another element",
      "element 3 (icon): bitmap 4864 (0x1300) is missing",
      "element 3 (icon), second picture of its pair: bitmap 4865 (0x1301) is missing",
      "bitmap 4608 (0x1200): no element uses it",
      "bitmap 4609 (0x1201): no element uses it",
      "mouse record 3 (tooltip): out of order",
      "mouse record 2 (click area): click function sent 2 events, expected one",
      "mouse record 2 (click area): click function returned 1, expected FALSE",
      "10 violations",
  };
  for (const auto& e : expected) EXPECT_HAS(r.out, fixture_path("Sloppy") + ": " + e);
}

// The module that cannot be read stands between one with violations and a good one. Its code 2
// outranks the 1 for violations, and the module after it is still checked.
TEST(Lint, UnreadableModuleWinsTheExitCode) {
  const Outcome r = run({"lint", fixture_path("Sloppy"), fixture_path("Cyclic"), module_path("PitotDial")});
  EXPECT_EQ(r.code, 2);
  EXPECT_HAS(r.out, fixture_path("Cyclic") + ": cannot be checked: ");
  EXPECT_HAS(r.out, module_path("PitotDial") + ": ok");
}

// lint --cfg: the panel.cfg's findings alone, one a line or as a JSON
// array; 1 for an error, 0 for warnings, 2 for a file that cannot be read.
TEST(Lint, PanelCfgFindingsAndExitCodes) {
  TempDir dir;
  const std::string head = "[Window Titles]\r\nWindow00=Main\r\n[Window00]\r\nsize_mm=400,300\r\n";
  const std::string clean = dir.write("clean.cfg", head + "gauge00=PitotDial!PitotDial, 10, 10, 200, 200\r\n");
  // The first gauge has a misspelt name. The second starts at 380 in a window 400 wide and gives
  // no size, so its size has to come from the module before lint can tell that it reaches over the
  // edge.
  const std::string warned = dir.write("warned.cfg", head +
                                                         "gauge00=RevDail!RevDail, 10, 10, 100, 100\r\n"
                                                         "gauge01=CrankLamp!CrankLamp, 380, 10\r\n");
  const std::string broken = dir.write("broken.cfg", "[Window Titles]\r\nWindow01=GPS\r\n[Window01]\r\n");
  const std::string modules = "--modules";

  Outcome r = run({"lint", "--cfg", clean, modules, modules_dir()});
  EXPECT_EQ(r.code, 0);
  // No findings means no output at all, unlike the module form of lint, which prints "ok".
  EXPECT_EQ(r.out, "");

  r = run({"lint", "--cfg", warned, modules, modules_dir()});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_HAS(r.out, warned +
                        ":5: warning: gauge00 RevDail!RevDail is not one of our gauges and is drawn as a "
                        "placeholder box; did you mean RevDial!RevDial?\n");
  // The lamp's size is its module's own: found through --modules.
  EXPECT_HAS(r.out, warned + ":6: warning: gauge01 CrankLamp!CrankLamp (380, 10, ");
  EXPECT_HAS(r.out, "the gauge's own size) reaches ");
  // One line for each finding, with no summary line after them.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;

  r = run({"lint", "--cfg", broken});
  EXPECT_EQ(r.code, 1);
  EXPECT_HAS(r.out, broken + ":1: error: [Window Titles] has no Window00");

  r = run({"lint", "--cfg", dir.file("absent.cfg")});
  EXPECT_EQ(r.code, 2);
  EXPECT_HAS(r.err, "absent.cfg: cannot open the panel configuration");

  r = run({"lint", "--cfg", warned, "--json", modules, modules_dir()});
  EXPECT_EQ(r.code, 0);
  const json j = json::parse(r.out);
  ASSERT_TRUE(j.is_array());
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["file"], warned);
  EXPECT_EQ(j[0]["line"], 5);
  EXPECT_EQ(j[0]["severity"], "warning");
  EXPECT_HAS(j[0]["text"].get<std::string>(), "did you mean RevDial!RevDial?");
  // An empty file is readable, so this is an error finding with code 1 and not the 2 for a file
  // that cannot be opened. No line can be blamed, so "line" is null.
  r = run({"lint", "--cfg", dir.write("empty.cfg", ""), "--json"});
  EXPECT_EQ(r.code, 1);
  const json e = json::parse(r.out);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_TRUE(e[0]["line"].is_null());
  EXPECT_EQ(e[0]["severity"], "error");
}

// --- bench ---

TEST(Bench, PrintsFiguresPerGaugeAndPanel) {
  // Two modules are timed by themselves first; the directory form further down adds the panel
  // figures. The low cycle counts keep the test short, as it checks that figures are printed and
  // not how large they are.
  Outcome r = run({"bench", module_path("PitotDial"), module_path("LampBank"), "--cycles", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* part : {"notify", "values", "PitotDial", "151x151", "226x226", "LampBank", "900x900"})
    EXPECT_HAS(r.out, part);
  r = run({"bench", modules_dir(), "--cycles", "1", "--quick"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_HAS(r.out, "ms per update and draw cycle");
  // Then the side-by-side figures; without --sound those with the library
  // present say they were skipped and how to have them.
  for (const char* part : {"The binding:", "Value callbacks:", "Module files:", "The whole panel:",
                           "GaugeSound absent: update", "give --sound DIR"})
    EXPECT_HAS(r.out, part);
  // Progress goes to standard error, which keeps standard output usable as a report or as JSON.
  EXPECT_HAS(r.err, "bench: the value callbacks");
}

// --json: one object on standard output with every figure, the library
// present through --sound and absent otherwise; progress stays on stderr.
TEST(Bench, JsonHasEverySection) {
  const std::string sound = testing_support::sound_dir("full");
  // One cycle with --quick gives timings that mean little, so the checks below ask for the type of
  // each figure and hardly ever for its size.
  json j = run_json({"bench", modules_dir(), "--cycles", "1", "--quick", "--json", "--sound", sound});
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j["cycles"], 1);
  ASSERT_EQ(j["gauges"].size(), 10u);
  EXPECT_EQ(j["gauges"][0]["gauge"], "PitotDial");
  EXPECT_EQ(j["gauges"][0]["own_size"], json({151, 151}));
  EXPECT_TRUE(j["panel"]["cycle_ms"].is_number());
  const json& f = j["figures"];
  for (const char* state : {"present", "absent"}) {
    SCOPED_TRACE(state);
    // "meets_target" is checked for being a boolean and not for being true, so a slow machine does
    // not fail the test.
    EXPECT_TRUE(f["binding"][state]["ratio"]["median"].is_number());
    EXPECT_TRUE(f["binding"][state]["meets_target"].is_boolean());
    // The key is put together from the state: "present_ms" and "absent_ms".
    EXPECT_TRUE(f["panel"][std::string(state) + "_ms"]["median"].is_number());
  }
  EXPECT_FALSE(f["callbacks"]["callbacks"].empty());
  EXPECT_TRUE(f["callbacks"]["worst_ratio"]["median"].is_number());
  ASSERT_EQ(f["files"].size(), 10u);
  EXPECT_GT(f["files"][0]["overhead"], 0);
  ASSERT_EQ(f["render"]["gauges"].size(), 10u);
  EXPECT_TRUE(f["render"]["gauges"][0]["kept"]["x4"]["ratio_per_pixel"]["median"].is_number());

  // Without --sound the present figures are null, the absent ones still taken.
  j = run_json({"bench", modules_dir(), "--cycles", "1", "--quick", "--json"});
  // Null rather than a missing section, so a reader of the JSON finds the same keys with and
  // without --sound.
  EXPECT_TRUE(j["figures"]["binding"]["present"].is_null());
  EXPECT_TRUE(j["figures"]["panel"]["present_ms"].is_null());
  EXPECT_TRUE(j["figures"]["binding"]["absent"].is_object());
}

TEST(Bench, ServeJsonHasEverySection) {
  const Outcome r =
      run({"bench", modules_dir(), "--serve", "--quick", "--json", "--sound", testing_support::sound_dir("full")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_HAS(r.err, "bench: the session's ticks, GaugeSound present");
  const json s = json::parse(r.out)["serve"];
  for (const char* state : {"absent", "present"}) {
    SCOPED_TRACE(state);
    const json& ticks = s["ticks"][state];
    for (const char* tick : {"quiet", "one_changed", "four_changed", "all_changed", "full_frame"})
      EXPECT_TRUE(ticks[tick]["median"].is_number()) << tick;
    EXPECT_EQ(ticks["one_changed"]["target_ms"], 5.0);
    EXPECT_TRUE(ticks["one_changed"]["meets_target"].is_boolean());
    EXPECT_TRUE(ticks["quiet"]["parts"]["update_ms"]["median"].is_number());
    const json& frame = s["panel_frame"][state];
    // The whole panel as one PNG both ways, judged against the one target.
    for (const char* way : {"draw_and_png", "session_tick_and_png"}) {
      EXPECT_EQ(frame[way]["target_ms"], 25.0) << way;
      EXPECT_TRUE(frame[way]["meets_target"].is_boolean()) << way;
    }
    for (const char* part : {"draw", "session_tick", "png_new_encoder", "png_kept_encoder"})
      EXPECT_TRUE(frame[part]["median"].is_number()) << part;
    EXPECT_GT(frame["png_bytes"].get<size_t>(), 1000u);
    EXPECT_TRUE(frame["first_tick"]["median"].is_number());
    // The panels of 10 and 200 gauges on one core, and on two and four where
    // the process may have them.
    for (const char* gauges : {"10", "200"}) {
      const json& row = s["scale"][state][gauges];
      EXPECT_TRUE(row["1_cores"]["median"].is_number()) << gauges;
      EXPECT_NEAR(row["1_cores"]["target_ms"].get<double>(), 1000.0 / 18, 1e-9);
      for (const char* cores : {"2_cores", "4_cores"})
        EXPECT_TRUE(row[cores].is_null() || row[cores]["median"].is_number()) << gauges << " " << cores;
    }
  }
  // Served by the real server to pages: each page's states a second, and a
  // larger panel's memory with where it went.
  const json& serving = s["serving"];
  for (const char* part : {"pages", "large"}) {
    EXPECT_GT(serving[part]["pages"].get<int>(), 0) << part;
    EXPECT_GT(serving[part]["states_per_second"]["min"].get<double>(), 0) << part;
    EXPECT_TRUE(serving[part]["meets_target"].is_boolean()) << part;
  }
  const json& memory = serving["large"]["memory_mib"];
  for (const char* k : {"working_set", "process_before", "panel_loaded", "draw_caches", "pictures", "tiles_kept", "rest"})
    EXPECT_TRUE(memory[k].is_number()) << k;
  EXPECT_GT(memory["working_set"].get<double>(), memory["process_before"].get<double>());
  EXPECT_EQ(memory["target"], 250);
  for (const char* tick : {"quiet", "one_changed", "all_changed"})
    EXPECT_TRUE(s["failed_loads"][tick]["share"].is_number()) << tick;
  for (const char* size : {"own", "x1_5", "x2", "reduced"}) EXPECT_TRUE(s["dial"][size]["median"].is_number()) << size;
  EXPECT_TRUE(s["play"].is_null()) << "--quick plays no scenario";
}

// --- The program itself ---

TEST(Program, ExitCodesAndStreams) {
  // A few rows in the real process, at least one for each exit code 0, 1 and 2. They cover what
  // in-process runs leave out: the program's own start, its real streams and the code it hands to
  // Windows.
  const ArgsCase cases[] = {
      {{"--help"}, 0, true, "Commands:"},
      {{"inspect", module_path("TankDial")}, 0, true, "9  263  36   2      358.0  21.7"},
      {{"lint", fixture_path("Sloppy")}, 1, true, "10 violations"},
      {{"inspect", fixture_path("Cyclic")}, 2, false, "the element chain is cyclic"},
      {{"render"}, 2, false, "MODULE is required"},
  };
  for (const ArgsCase& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Outcome r = run_program(c.args);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_HAS(c.on_out ? r.out : r.err, c.fragment);
    // A stream in Windows text mode would turn each newline into CR LF. run_program reads its
    // files in binary mode, so such a change is still visible here.
    EXPECT_FALSE(has(r.all(), "\r\n")) << "line ends";
  }
}

// The real program's standard output carries the PNG byte for byte (no line
// end translation), and it decodes to the gauge's size.
// The libraries the system loads at every start of the program, read from
// its import directory: the rest (windows, drawing, pictures, sound, the
// sockets) load on first use, since each start costs every one of them and
// a command that loads modules starts the program twice.
TEST(Program, StartsWithTheCoreLibrariesOnly) {
  const std::vector<uint8_t> b = host_testing::read_file(host_testing::panelhost_exe());
  auto at = [&](size_t offset, size_t size) {
    if (offset + size > b.size()) throw std::runtime_error("panelhost.exe is cut short");
    return b.data() + offset;
  };
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, at(0, sizeof dos), sizeof dos);
  IMAGE_NT_HEADERS32 nt;
  std::memcpy(&nt, at(dos.e_lfanew, sizeof nt), sizeof nt);
  const size_t table = dos.e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
  auto file_of = [&](uint32_t rva) -> size_t {
    for (unsigned i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER s;
      std::memcpy(&s, at(table + i * sizeof s, sizeof s), sizeof s);
      if (rva >= s.VirtualAddress && rva - s.VirtualAddress < s.SizeOfRawData) return s.PointerToRawData + rva - s.VirtualAddress;
    }
    throw std::runtime_error("RVA " + std::to_string(rva) + " lies in no section");
  };
  std::set<std::string> loaded;
  const IMAGE_DATA_DIRECTORY dir = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  ASSERT_NE(dir.Size, 0u);
  for (size_t d = file_of(dir.VirtualAddress);; d += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    IMAGE_IMPORT_DESCRIPTOR entry;
    std::memcpy(&entry, at(d, sizeof entry), sizeof entry);
    if (entry.Name == 0) break;
    std::string name(reinterpret_cast<const char*>(at(file_of(entry.Name), 1)));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    loaded.insert(name);
  }
  EXPECT_EQ(loaded, (std::set<std::string>{"kernel32.dll", "msvcrt.dll"}));
}

// The real program's standard output carries the PNG byte for byte (no line
// end translation), and it decodes to the gauge's size.
TEST(Program, PictureOnStandardOutput) {
  const Outcome r = run_program({"render", module_path("PitotDial"), "--set", "airspeed=41", "-o", "-"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_HAS(r.err, "shows 41 at 166.1 degrees");
  TempDir dir;
  // Decoding the captured bytes is the real proof: a single byte added by line-end translation
  // would damage the image data.
  const host::Image png = host::read_png(dir.write("out.png", r.out));
  // No --scale is given, so the picture has the gauge's own size of 151 x 151.
  EXPECT_EQ(png.width, 151);
  EXPECT_EQ(png.height, 151);
}

// The Unix path Wine maps a Windows one to: what a user of the launcher types.
std::string unix_path(const std::string& windows_path) {
  using ToUnix = char*(CDECL*)(LPCWSTR);
  const auto to_unix = reinterpret_cast<ToUnix>(GetProcAddress(GetModuleHandleA("kernel32"), "wine_get_unix_file_name"));
  if (to_unix == nullptr) return "";
  wchar_t wide[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, windows_path.c_str(), -1, wide, MAX_PATH);
  char* p = to_unix(wide);
  if (p == nullptr) return "";
  std::string s(p);
  HeapFree(GetProcessHeap(), 0, p);
  return s;
}

// Given the launcher's form of an absolute Unix path (Z: and the path as
// typed), every kind of message shows the path as the user typed it: the
// terminal's, lint's JSON and the page's notes, for the file itself and for
// files found beside it or in a directory the user named.
TEST(Program, MessagesShowThePathAsTyped) {
  TempDir dir;
  const std::string aircraft = dir.file("My Aircraft"), gauges = dir.file("My Gauges");
  ASSERT_TRUE(CreateDirectoryA(aircraft.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(gauges.c_str(), nullptr));
  std::ofstream(aircraft + "\\panel.cfg", std::ios::binary)
      << "[Window Titles]\r\nWindow00=Main\r\n[Window00]\r\nsize_mm=300,200\r\nfile=B767upper.bmp\r\n"
         "gauge00=PitotDial!PitotDial, 250, 10, 100, 100\r\n";
  const std::string root = unix_path(dir.path());
  ASSERT_FALSE(root.empty());
  const std::string typed = root + "/My Aircraft/panel.cfg", typed_gauges = root + "/My Gauges";
  SetEnvironmentVariableA("PANELHOST_UNIX_PATHS", "1");
  const std::vector<std::vector<std::string>> commands = {
      {"lint", "--cfg", "Z:" + typed, "--modules", "Z:" + typed_gauges},
      {"lint", "--cfg", "Z:" + typed, "--modules", "Z:" + typed_gauges, "--json"},
      {"panel", "Z:" + typed_gauges, "--cfg", "Z:" + typed, "-o", dir.file("p.png")},
      {"inspect", "Z:" + typed_gauges + "/Nowhere.gau"},
      {"panel", "Z:" + root + "/nothing-here", "-o", "x.png"},
  };
  std::string all;
  for (const auto& args : commands) all += run(args).all();
  host::live::SessionOptions o;
  o.dir = "Z:" + typed_gauges, o.cfg = "Z:" + typed, o.all_windows = true;
  const json hello = json::parse(host::live::Session(o).hello_json());
  SetEnvironmentVariableA("PANELHOST_UNIX_PATHS", nullptr);
  for (const json& n : hello["notes"]) all += n.get<std::string>() + "\n";
  EXPECT_FALSE(has(all, "Z:")) << all;
  EXPECT_HAS(all, typed + ":5: warning: file=B767upper.bmp: no such bitmap (" + root + "/My Aircraft/B767upper.bmp)");
  EXPECT_HAS(all, typed + ":6: warning: gauge00 PitotDial!PitotDial (250, 10, 100x100) reaches 50 px past the right");
  EXPECT_HAS(all, "\"file\": \"" + typed + "\"");
  EXPECT_HAS(all, "module missing: " + typed_gauges + "/PitotDial.gau");
  EXPECT_HAS(all, typed_gauges + "/Nowhere.gau: no such file");
  EXPECT_HAS(all, root + "/nothing-here: no such directory");
  // The page's notes: the file's findings and the panel's.
  EXPECT_HAS(hello["notes"].dump(), typed + ":5: file=B767upper.bmp");

  // A relative path is kept as typed, and so are the files found beside it.
  char cwd[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, cwd);
  SetCurrentDirectoryA(dir.path().c_str());
  const Outcome r = run({"lint", "--cfg", "My Aircraft/panel.cfg", "--modules", "My Gauges"});
  SetCurrentDirectoryA(cwd);
  EXPECT_HAS(r.out, "My Aircraft/panel.cfg:5: warning: file=B767upper.bmp: no such bitmap (My Aircraft/B767upper.bmp)");

  // Without the launcher, paths are the system's own.
  const Outcome plain = run({"inspect", "Z:\\home\\pat\\Nowhere.gau"});
  EXPECT_HAS(plain.err, "Z:\\home\\pat\\Nowhere.gau: no such file");
  DeleteFileA((aircraft + "\\panel.cfg").c_str());
  RemoveDirectoryA(aircraft.c_str());
  RemoveDirectoryA(gauges.c_str());
}

}  // namespace
