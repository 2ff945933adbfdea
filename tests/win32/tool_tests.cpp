// The panelhost tool: each command on the shipped modules, its help and exit
// codes, and a clear message for every kind of bad input, proved with small
// malformed modules built for the purpose (fixtures/). Commands run
// in-process with captured streams; a few run the real program.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#include "host_test_support.h"
#include "panel.h"
#include "tool.h"

namespace {

using host_testing::fixture_path;
using host_testing::modules_dir;
using host_testing::TempDir;
using testing_support::module_path;

struct Outcome {
  int code = -1;
  std::string out, err;
  std::string all() const { return out + err; }
};

Outcome run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  Outcome r;
  r.code = host::tool::run(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

#define EXPECT_HAS(text, part) EXPECT_TRUE(has(text, part)) << "no \"" << (part) << "\" in:\n" << (text)

// The real program as a child process, its two streams captured in files.
Outcome run_program(const std::vector<std::string>& args) {
  TempDir dir;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out =
      CreateFileA(dir.file("out").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  HANDLE err =
      CreateFileA(dir.file("err").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  std::string command = "\"" + host_testing::panelhost_exe() + "\"";
  for (const std::string& a : args) command += " \"" + a + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  Outcome r;
  if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    WaitForSingleObject(pi.hProcess, 120000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    r.code = static_cast<int>(code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(out);
  CloseHandle(err);
  auto slurp = [&](const char* name) {
    std::ifstream f(dir.file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  r.out = slurp("out");
  r.err = slurp("err");
  return r;
}

// A strict reader of JSON text: true when the whole text is one value.
class JsonCheck {
 public:
  explicit JsonCheck(const std::string& s) : s_(s) {}
  bool valid() {
    ws();
    if (!value()) return false;
    ws();
    return i_ == s_.size();
  }

 private:
  void ws() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  bool eat(char c) {
    ws();
    if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
    return false;
  }
  bool string() {
    if (!eat('"')) return false;
    while (i_ < s_.size() && s_[i_] != '"') {
      if (static_cast<unsigned char>(s_[i_]) < 0x20) return false;
      if (s_[i_] == '\\') ++i_;
      ++i_;
    }
    return i_++ < s_.size();
  }
  bool value() {
    ws();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '{') {
      ++i_;
      if (eat('}')) return true;
      do
        if (!string() || !eat(':') || !value()) return false;
      while (eat(','));
      return eat('}');
    }
    if (c == '[') {
      ++i_;
      if (eat(']')) return true;
      do
        if (!value()) return false;
      while (eat(','));
      return eat(']');
    }
    if (c == '"') return string();
    for (const char* word : {"true", "false", "null"})
      if (s_.compare(i_, std::strlen(word), word) == 0) return i_ += std::strlen(word), true;
    const size_t start = i_;
    if (s_[i_] == '-') ++i_;
    while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.' || s_[i_] == 'e' ||
                              s_[i_] == 'E' || s_[i_] == '+' || s_[i_] == '-'))
      ++i_;
    return i_ > start && std::isdigit(static_cast<unsigned char>(s_[i_ - 1]));
  }
  const std::string& s_;
  size_t i_ = 0;
};

// --- Help and usage ---

struct ArgsCase {
  std::vector<std::string> args;
  int code;
  bool on_out;  // the fragment is on standard output, else on standard error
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
      {{"render", "--help"}, 0, true, "Usage: panelhost render"},
      {{}, 2, false, "Usage: panelhost COMMAND"},
      {{"help", "frobnicate"}, 2, false, "no command \"frobnicate\""},
      {{"frobnicate"}, 2, false, "no command \"frobnicate\""},
      {{"inspect"}, 2, false, "which module?"},
      {{"inspect", pitot, "--bogus"}, 2, false, "unknown option --bogus"},
      {{"inspect", pitot, pitot}, 2, false, "one module at a time"},
      {{"render", pitot}, 2, false, "give -o FILE.png"},
      {{"render", pitot, "--set", "61", "-o", "x.png"}, 2, false, "TOKEN=VALUE"},
      {{"render", pitot, "--set", "zz=1", "-o", "x.png"}, 2, false, "\"zz\" is not a token"},
      {{"render", pitot, "--set", "0x3D=fast", "-o", "x.png"}, 2, false, "\"fast\" is not a number"},
      {{"render", pitot, "--scale", "0", "-o", "x.png"}, 2, false, "--scale wants a number above 0"},
      {{"render", pitot, "--scale", "500", "-o", "x.png"}, 2, false, "larger than 8192"},
      {{"render", pitot, "--background", "1,2", "-o", "x.png"}, 2, false, "is not R,G,B"},
      {{"render", pitot, "-o"}, 2, false, "-o needs a value"},
      {{"click", pitot, "10"}, 2, false, "wants MODULE X Y"},
      {{"click", pitot, "ten", "10"}, 2, false, "X \"ten\" is not a whole number"},
      {{"lint"}, 2, false, "which modules?"},
      {{"panel", modules_dir()}, 2, false, "give -o FILE.png"},
      {{"bench", pitot, "--cycles", "0"}, 2, false, "--cycles wants at least 1"},
  };
  for (const ArgsCase& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_HAS(c.on_out ? r.out : r.err, c.fragment);
  }
}

// --- Inputs that are no usable module ---

struct BadInput {
  std::string name;
  std::string path;
  std::string problem;  // how the message names the problem
};

std::vector<BadInput> bad_inputs(const TempDir& dir) {
  return {
      {"missing file", dir.file("Nowhere.gau"), "no such file"},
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
      EXPECT_HAS(r.all(), input.path + ": ");
      EXPECT_HAS(r.all(), input.problem);
    }
  }
}

// --- inspect ---

struct TextCase {
  std::string module;
  std::vector<std::string> fragments;
};

TEST(Inspect, ShowsTheDefinition) {
  const TextCase cases[] = {
      {"PitotDial",
       {"gauge \"PitotDial\"", "needle", "(77, 77)", "(5, 5) pivot", "61 (0x3D)", "60x11", "151x151", "0x83",
        "tooltip: none", "1  93  25  0      17.1", "2  36  36  82     315.0  297.9"}},
      {"RevDial", {"11  404  103  5000   43.5   17.9", "512x512"}},
      {"CutoffLever",
       {"4608/4609", "256x256/256x256", "560 (0x230)", "mode 3, 2 images", "(70, 8, 98, 137)",
        "up arrow    0x20000000  65774 (0x100EE) value 0, returns FALSE",
        "down arrow  0x20000000  65778 (0x100F2) value 0, returns FALSE"}},
      {"LampBank",
       {"tooltip: \"Push For Strobe Light\"", "6400/6401", "(473, 730)", "368 (0x170)",
        "66239 (0x102BF) value 0, returns FALSE", "end of list"}},
      {"MasterButton", {"hand", "66241 (0x102C1)", "\"Master/battery/magnetos ON\""}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.module);
    const Outcome r = run({"inspect", module_path(c.module)});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const auto& f : c.fragments) EXPECT_HAS(r.out, f);
  }
}

TEST(Inspect, JsonIsValidAndComplete) {
  const TextCase cases[] = {
      {"PitotDial",
       {"\"gauge\": \"PitotDial\"", "\"kind\": \"needle\"", "\"token\": 61", "\"position\": [77, 77]",
        "{\"x\": 93, \"y\": 25, \"value\": 0, \"angle\": 17.10}", "\"tooltip\": null"}},
      {"CutoffLever",
       {"\"events\": [{\"id\": 65774, \"value\": 0}], \"returns\": 0",
        "\"events\": [{\"id\": 65778, \"value\": 0}], \"returns\": 0", "\"bitmaps\": [{\"id\": 4608"}},
      {"MasterButton", {"\"tooltip\": \"Master/battery/magnetos ON\"", "\"cursor\": 5"}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.module);
    const Outcome r = run({"inspect", module_path(c.module), "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(JsonCheck(r.out).valid()) << r.out;
    for (const auto& f : c.fragments) EXPECT_HAS(r.out, f);
  }
  for (const std::string& m : testing_support::gauge_modules()) {
    const Outcome r = run({"inspect", module_path(m), "--json"});
    EXPECT_TRUE(JsonCheck(r.out).valid()) << m << ":\n" << r.out;
  }
}

// --- render ---

// The file holds what the library draws for the same values.
TEST(Render, WritesTheGaugeAtTheGivenValues) {
  TempDir dir;
  const Outcome r = run({"render", module_path("PitotDial"), "--set", "0x3D=41", "--scale", "2", "--background",
                         "10,200,30", "-o", dir.file("pitot.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_HAS(r.out, "token 61 (0x3D) = 41, shows 41 at 166.1 degrees");
  const host::Image png = host::read_png(dir.file("pitot.png"));

  auto m = host::Module::load(module_path("PitotDial"));
  m->set_token(61, 41.0);
  const host::GaugeRenderer renderer(*m);
  const host::Image expected = renderer.render(2.0, m->update(), {10, 200, 30});
  EXPECT_EQ(png.width, 302);
  EXPECT_EQ(png.height, 302);
  EXPECT_TRUE(png.rgb == expected.rgb);
  EXPECT_EQ(host::pixel(png, 0, 0), (host::Rgb{10, 200, 30}));
}

TEST(Render, NotesATokenNoElementReads) {
  TempDir dir;
  const Outcome r = run({"render", module_path("CrankLamp"), "--set", "364=1", "-o", dir.file("lamp.png")});
  EXPECT_EQ(r.code, 0);
  EXPECT_HAS(r.err, "no element of CrankLamp reads token 364 (0x16C)");
  EXPECT_HAS(r.out, "token 563 (0x233) = 0, shows 0: picture 0, bitmap 4352");
}

TEST(Render, MissingPictureIsNamed) {
  TempDir dir;
  const Outcome r = run({"render", fixture_path("Sloppy"), "-o", dir.file("sloppy.png")});
  EXPECT_EQ(r.code, 2);
  EXPECT_HAS(r.err, fixture_path("Sloppy") + ": bitmap 4864: missing");
  EXPECT_EQ(GetFileAttributesA(dir.file("sloppy.png").c_str()), INVALID_FILE_ATTRIBUTES);
}

// --- click ---

TEST(Click, ReportsAreaCursorTooltipAndEvents) {
  const TextCase cases[] = {
      {"CutoffLever 120 50",
       {"mouse record 2", "cursor: up arrow (1)", "sends: event 65774 (0x100EE) value 0", "returned FALSE (0)",
        "tooltip: none"}},
      {"CutoffLever 120 250", {"mouse record 3", "cursor: down arrow (2)", "sends: event 65778 (0x100F2) value 0"}},
      {"CutoffLever 120 146", {"area: none", "sends: nothing"}},
      {"LampBank 661 141", {"sends: event 65751 (0x100D7)", "tooltip: \"Push For Strobe Light\""}},
      {"LampBank 660 757", {"sends: event 66239 (0x102BF)"}},
      {"LampBank 502 139", {"area: none", "sends: nothing", "tooltip: \"Push For Strobe Light\""}},
      {"MasterButton 75 75", {"cursor: hand (5)", "sends: event 66241 (0x102C1)", "\"Master/battery/magnetos ON\""}},
      {"MasterButton 1 1", {"area: none", "\"Master/battery/magnetos ON\""}},
      {"CrankButton 30 30", {"sends: event 65931 (0x1018B) value 0"}},
      {"PitotDial 77 77", {"area: none", "sends: nothing"}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.module);
    std::istringstream words(c.module);
    std::string name, x, y;
    words >> name >> x >> y;
    const Outcome r = run({"click", module_path(name), x, y});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const auto& f : c.fragments) EXPECT_HAS(r.out, f);
  }
}

// --- panel ---

host::Rgb slot_centre(const host::Image& panel, const std::string& module, int dx = 0, int dy = 0) {
  for (const auto& s : host::panel_layout().slots)
    if (s.module == module) return host::pixel(panel, s.x + s.w / 2 + dx, s.y + s.h / 2 + dy);
  ADD_FAILURE() << module << " is not on the panel";
  return {};
}

TEST(Panel, DefaultStateAndStateFile) {
  TempDir dir;
  Outcome r = run({"panel", modules_dir(), "-o", dir.file("panel.png"), "--cfg", dir.file("panel.cfg")});
  ASSERT_EQ(r.code, 0) << r.err;
  const host::PanelLayout& layout = host::panel_layout();
  const host::Image cruise = host::read_png(dir.file("panel.png"));
  ASSERT_EQ(cruise.width, layout.width);
  ASSERT_EQ(cruise.height, layout.height);
  EXPECT_EQ(slot_centre(cruise, "MasterLamp"), (host::Rgb{255, 0, 0}));  // battery on
  EXPECT_EQ(slot_centre(cruise, "CrankLamp"), (host::Rgb{120, 0, 0}));   // starter off

  // Tokens not in the file read 0: the battery lamp goes dark, the starter lamp lights.
  const std::string state = dir.write("state.txt", "# parked, starter engaged\n\n563 = 1   # starter\n0x26B=1\n");
  r = run({"panel", modules_dir(), "--state", state, "-o", dir.file("start.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  const host::Image start = host::read_png(dir.file("start.png"));
  EXPECT_EQ(slot_centre(start, "MasterLamp"), (host::Rgb{120, 0, 0}));
  EXPECT_EQ(slot_centre(start, "CrankLamp"), (host::Rgb{255, 0, 0}));
  EXPECT_FALSE(start.rgb == cruise.rgb);
}

// The configuration section places each gauge where the picture has it.
TEST(Panel, ConfigurationMatchesTheLayout) {
  TempDir dir;
  ASSERT_EQ(run({"panel", modules_dir(), "-o", dir.file("p.png"), "--cfg", dir.file("panel.cfg")}).code, 0);
  std::ifstream cfg(dir.file("panel.cfg"));
  std::string line;
  bool in_window = false;
  std::vector<host::PanelSlot> placed;
  while (std::getline(cfg, line)) {
    if (line.rfind("[", 0) == 0) in_window = line == "[Window00]";
    if (!in_window || line.rfind("gauge", 0) != 0) continue;
    char name[64], gauge[64];
    int index, x, y, w, h;
    ASSERT_EQ(std::sscanf(line.c_str(), "gauge%d=%63[^!]!%63[^,], %d, %d, %d, %d", &index, name, gauge, &x, &y, &w, &h),
              7)
        << line;
    EXPECT_EQ(index, static_cast<int>(placed.size()));
    EXPECT_STREQ(name, gauge);
    placed.push_back({name, x, y, w, h});
  }
  const auto& layout = host::panel_layout();
  ASSERT_EQ(placed.size(), 10u);
  std::vector<std::string> names;
  for (size_t i = 0; i < placed.size(); ++i) {
    const auto& p = placed[i];
    const auto& s = layout.slots[i];
    EXPECT_EQ(p.module, s.module);
    EXPECT_EQ(std::tie(p.x, p.y, p.w, p.h), std::tie(s.x, s.y, s.w, s.h)) << p.module;
    EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x + p.w <= layout.width && p.y + p.h <= layout.height) << p.module;
    for (size_t k = 0; k < i; ++k) {
      const auto& q = placed[k];
      EXPECT_FALSE(p.x < q.x + q.w && q.x < p.x + p.w && p.y < q.y + q.h && q.y < p.y + p.h)
          << p.module << " overlaps " << q.module;
    }
    names.push_back(p.module);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> built = testing_support::gauge_modules();
  std::sort(built.begin(), built.end());
  EXPECT_EQ(names, built);
}

TEST(Panel, BadStateOrDirectoryIsNamed) {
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
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), static_cast<long>(args.size() - 1)) << r.out;
  EXPECT_HAS(r.out, fixture_path("Good") + ": ok");
}

TEST(Lint, ReportsEveryViolation) {
  const Outcome r = run({"lint", fixture_path("Sloppy")});
  EXPECT_EQ(r.code, 1);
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

TEST(Lint, UnreadableModuleWinsTheExitCode) {
  const Outcome r = run({"lint", fixture_path("Sloppy"), fixture_path("Cyclic"), module_path("PitotDial")});
  EXPECT_EQ(r.code, 2);
  EXPECT_HAS(r.out, fixture_path("Cyclic") + ": cannot be checked: ");
  EXPECT_HAS(r.out, module_path("PitotDial") + ": ok");
}

// --- bench ---

TEST(Bench, PrintsFiguresPerGaugeAndPanel) {
  Outcome r = run({"bench", module_path("PitotDial"), module_path("LampBank"), "--cycles", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* part : {"notify", "values", "PitotDial", "151x151", "226x226", "LampBank", "900x900"})
    EXPECT_HAS(r.out, part);
  r = run({"bench", modules_dir(), "--cycles", "1"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_HAS(r.out, "ms per update and draw cycle");
}

// --- The program itself ---

TEST(Program, ExitCodesAndStreams) {
  const ArgsCase cases[] = {
      {{"--help"}, 0, true, "Commands:"},
      {{"inspect", module_path("TankDial")}, 0, true, "9  263  36   2      358.0  21.7"},
      {{"lint", fixture_path("Sloppy")}, 1, true, "10 violations"},
      {{"inspect", fixture_path("Cyclic")}, 2, false, "the element chain is cyclic"},
      {{"render"}, 2, false, "which module?"},
  };
  for (const ArgsCase& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Outcome r = run_program(c.args);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_HAS(c.on_out ? r.out : r.err, c.fragment);
    EXPECT_FALSE(has(r.all(), "\r\n")) << "line ends";
  }
}

}  // namespace
