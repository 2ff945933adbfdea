// The panel maker's loop: the watcher's settling, the modules' private
// copies, and a session that lays its panel out again when its panel.cfg
// changes and swaps in a module whose file was replaced, keeping the aircraft.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "live/protocol.h"
#include "live/session.h"
#include "live/watcher.h"
#include "module/copies.h"

namespace {

using host::live::Watcher;
using host_testing::TempDir;
using nlohmann::json;
using namespace std::chrono_literals;

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(Watcher, ReportsAChangeOnceItHasSettled) {
  TempDir dir;
  const std::string f = dir.write("panel.cfg", "a");
  Watcher w(200ms);
  w.watch_files({f});
  auto t = Watcher::Clock::now();
  EXPECT_TRUE(w.poll(t).empty());
  dir.write("panel.cfg", "ab");
  EXPECT_TRUE(w.poll(t += 10ms).empty()) << "reported before it settled";
  EXPECT_TRUE(w.settling());
  EXPECT_TRUE(w.poll(t += 150ms).empty());
  EXPECT_EQ(w.poll(t += 60ms), std::vector<std::string>{f});
  EXPECT_TRUE(w.poll(t += 300ms).empty()) << "reported twice";
  EXPECT_FALSE(w.settling());
}

TEST(Watcher, AFileThatKeepsChangingWaitsUntilItStaysStill) {
  TempDir dir;
  const std::string f = dir.write("panel.cfg", "");
  Watcher w(200ms);
  w.watch_files({f});
  auto t = Watcher::Clock::now();
  std::string text;
  for (int i = 0; i < 10; ++i) {  // written every 100 ms for a second
    dir.write("panel.cfg", text += "x");
    EXPECT_TRUE(w.poll(t += 100ms).empty()) << "read while still being written, at write " << i;
  }
  EXPECT_TRUE(w.poll(t += 100ms).empty());
  EXPECT_EQ(w.poll(t += 100ms).size(), 1u);
}

TEST(Watcher, SeesAFolderFilesMadeChangedAndRemoved) {
  TempDir dir;
  const std::string a = dir.write("RevDial.gau", "1");
  dir.write("notes.txt", "");
  Watcher w(0ms);
  w.watch_folder(dir.path(), "*.gau");
  auto t = Watcher::Clock::now();
  EXPECT_TRUE(w.poll(t).empty());
  const std::string b = dir.write("TankDial.gau", "new");
  dir.write("notes.txt", "not watched");
  EXPECT_EQ(w.poll(t += 1ms), std::vector<std::string>{b});
  dir.write("RevDial.gau", "12");
  DeleteFileA(b.c_str());
  EXPECT_EQ(w.poll(t += 1ms), (std::vector<std::string>{a, b}));
}

TEST(ModuleCopies, CopiesApartAndRemovesThemAllAtTheEnd) {
  TempDir dir;
  const std::string f = dir.write("RevDial.gau", "first");
  std::string folder, one, two;
  {
    host::ModuleCopies copies;
    folder = copies.folder();
    one = copies.copy(f);
    dir.write("RevDial.gau", "second");
    two = copies.copy(f);
    EXPECT_NE(one, two);
    EXPECT_EQ(one.substr(one.size() - 11), "RevDial.gau") << "the module's file name is kept";
    EXPECT_EQ(host_testing::read_file(one), (std::vector<uint8_t>{'f', 'i', 'r', 's', 't'}));
    EXPECT_EQ(host_testing::read_file(two).size(), 6u);
    try {
      copies.copy(dir.file("Missing.gau"));
      ADD_FAILURE() << "a missing file was copied";
    } catch (const host::ModuleError& e) {
      EXPECT_EQ(e.file, dir.file("Missing.gau"));
    }
  }
  EXPECT_FALSE(exists(one) || exists(two) || exists(folder));
}

TEST(ModuleCopies, TheFoldersOfEndedProcessesAreRemoved) {
  // What a process that crashed past its guard, or was killed, left behind.
  const std::string left = host::copies_folder(0x7FFFFFF0);
  CreateDirectoryA(left.c_str(), nullptr);
  CreateDirectoryA((left + "\\1").c_str(), nullptr);
  std::ofstream(left + "\\1\\RevDial.gau") << "x";
  ASSERT_TRUE(exists(left + "\\1\\RevDial.gau"));
  host::ModuleCopies copies;
  EXPECT_FALSE(exists(left));
  // And the guard's parent removes its child's when the child ends.
  const std::string child = host::copies_folder(0x7FFFFFF4);
  CreateDirectoryA(child.c_str(), nullptr);
  host::remove_copies(0x7FFFFFF4);
  EXPECT_FALSE(exists(child));
}

// A session over a panel.cfg and a modules folder of its own, watching both.
class Loop : public ::testing::Test {
 protected:
  void SetUp() override {
    start({"PitotDial", "RevDial", "TankDial"}, "gauge01=RevDial!RevDial, 340, 10, 280, 280\n",
          [](host::live::SessionOptions& o) {
            o.watch = true;
            o.settle = 0ms;
          });
  }
  void TearDown() override { session.reset(); }

  // The modules copied in, the file written, and a session over them.
  void start(const std::vector<std::string>& modules, const std::string& lines,
             const std::function<void(host::live::SessionOptions&)>& mode) {
    testing_support::use_sound("full");
    for (const std::string& m : modules)
      CopyFileA(testing_support::module_path(m).c_str(), dir.file(m + ".gau").c_str(), FALSE);
    write_cfg(lines);
    host::live::SessionOptions o;
    o.dir = dir.path();
    o.cfg = dir.file("panel.cfg");
    o.all_windows = true;
    mode(o);
    session = std::make_unique<host::live::Session>(o);
    session->tick();
  }

  void write_cfg(const std::string& more) {
    dir.write("panel.cfg",
              "[Window Titles]\r\nWindow00=Main\r\n\r\n[Window00]\r\nsize_mm=640,300\r\n"
              "gauge00=PitotDial!PitotDial, 10, 10, 280, 280\r\n" +
                  more);
    // The file's time moves on even where the clock's steps are coarse.
    FILETIME later;
    GetSystemTimeAsFileTime(&later);
    reinterpret_cast<ULARGE_INTEGER&>(later).QuadPart += 10'000'000ull * ++writes;
    HANDLE h = CreateFileA(dir.file("panel.cfg").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    SetFileTime(h, nullptr, nullptr, &later);
    CloseHandle(h);
  }
  // Ticks until one says something about the layout (a bounded number).
  host::live::TickOutput tick_until_news() {
    for (int i = 0; i < 40; ++i) {
      host::live::TickOutput o = session->tick();
      if (!o.layout_json.empty() || !o.problems_json.empty() || !o.notes_json.empty()) return o;
      Sleep(5);
    }
    ADD_FAILURE() << "no news of the layout";
    return {};
  }
  json gauges() { return json::parse(session->hello_json())["windows"][0]["gauges"]; }

  TempDir dir;
  std::unique_ptr<host::live::Session> session;
  int writes = 0;
};

TEST_F(Loop, AChangedLineMovesTheGaugeAndTheAircraftGoesOn) {
  const host::live::ParsedMessage pin = host::live::parse_message(R"({"type":"set","name":"rpm","value":3100})");
  session->post(*pin.command);
  session->tick();
  write_cfg("gauge01=RevDial!RevDial, 300, 12, 200, 200\r\ngauge02=TankDial!TankDial, 520, 10, 100, 100\r\n");
  const host::live::TickOutput o = tick_until_news();
  const json layout = json::parse(o.layout_json);
  EXPECT_EQ(layout["type"], "layout");
  EXPECT_EQ(layout["reason"], dir.file("panel.cfg"));
  const json g = layout["windows"][0]["gauges"];
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[1]["x"], 300);
  EXPECT_EQ(g[1]["w"], 200);
  EXPECT_EQ(g[2]["name"], "TankDial");
  EXPECT_EQ(json::parse(o.hello_json)["windows"], layout["windows"]) << "pages that join later see the new layout";
  // The tick sends the new layout whole: the backdrop and every gauge.
  std::set<std::string> drawn;
  for (const auto& t : o.tiles) drawn.insert(t.gauge);
  EXPECT_EQ(drawn, (std::set<std::string>{"", "PitotDial", "RevDial", "TankDial"}));
  const json state = json::parse(o.state_json);
  EXPECT_EQ(state["values"]["rpm"], 3100);
  EXPECT_EQ(state["pinned"], json::array({"rpm"}));
}

TEST_F(Loop, ASlipKeepsTheLastGoodLayoutUntilTheFileReadsAgain) {
  const json before = gauges();
  // A save caught half way: the line ends before its y.
  write_cfg("gauge01=RevDial!RevDial, 34");
  const host::live::TickOutput bad = tick_until_news();
  EXPECT_TRUE(bad.layout_json.empty());
  const json problems = json::parse(bad.problems_json)["problems"];
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_TRUE(host_testing::has(problems[0], "panel.cfg:7:")) << problems[0];
  EXPECT_TRUE(host_testing::has(problems[0], "the last good layout goes on")) << problems[0];
  EXPECT_EQ(gauges(), before);
  EXPECT_EQ(json::parse(session->problems_json())["problems"], problems) << "for a page that joins now";
  write_cfg("gauge01=RevDial!RevDial, 340, 10, 280, 280\r\n// a remark\r\n");
  const host::live::TickOutput good = tick_until_news();
  EXPECT_EQ(json::parse(good.problems_json)["problems"], json::array());
  EXPECT_TRUE(good.layout_json.empty()) << "nothing the page shows has changed";
}

TEST_F(Loop, AReplacedModuleIsSwappedInAndABrokenOneRefused) {
  const std::string rev = dir.file("RevDial.gau");
  const json before = gauges();
  // Another gauge's module under this name: refused, the old one goes on.
  ASSERT_TRUE(CopyFileA(testing_support::module_path("TankDial").c_str(), rev.c_str(), FALSE));
  host::live::TickOutput o = tick_until_news();
  ASSERT_FALSE(o.problems_json.empty());
  const std::string refused = json::parse(o.problems_json)["problems"][0];
  EXPECT_TRUE(host_testing::has(refused, "RevDial.gau is refused")) << refused;
  EXPECT_TRUE(o.layout_json.empty());
  EXPECT_EQ(gauges(), before);
  // The file the build wrote last is a good RevDial: its gauges run it.
  ASSERT_TRUE(CopyFileA(testing_support::module_path("RevDial").c_str(), rev.c_str(), FALSE));
  o = tick_until_news();
  ASSERT_FALSE(o.layout_json.empty());
  EXPECT_EQ(json::parse(o.layout_json)["reason"], rev);
  EXPECT_EQ(json::parse(o.problems_json)["problems"], json::array());
  bool drawn = false;
  for (const auto& t : o.tiles) drawn = drawn || t.gauge == "RevDial";
  EXPECT_TRUE(drawn);
  // The user's file was never loaded: it can be replaced again at once.
  EXPECT_TRUE(DeleteFileA(rev.c_str()));
}

}  // namespace

namespace {

// The edit mode's messages: checked at the edge like every other message.
TEST(EditMessages, AreCheckedBeforeTheyReachThePanel) {
  struct Case {
    const char* text;
    const char* error;  // empty: read
  };
  const Case cases[] = {
      {R"({"type":"move","window":0,"gauge":"gauge07","x":12})", ""},
      {R"({"type":"move","window":1,"gauge":"GAUGE12","w":30,"h":40})", ""},
      {R"({"type":"undo"})", ""},
      {R"({"type":"save","rebase":true})", ""},
      {R"({"type":"move","window":0,"gauge":"gauge07"})", "give any of"},
      {R"({"type":"move","gauge":"gauge07","x":1})", "\"window\" missing"},
      {R"({"type":"move","window":-1,"gauge":"gauge07","x":1})", "window's number"},
      {R"({"type":"move","window":0,"gauge":"..\\panel.cfg","x":1})", "gauge line's label"},
      {R"({"type":"move","window":0,"gauge":7,"x":1})", "must be a string, got a number"},
      {R"({"type":"move","window":0,"gauge":"gauge07","x":1.5})", "whole number"},
      {R"({"type":"move","window":0,"gauge":"gauge07","w":0})", "from 1 to 8192"},
      {R"({"type":"move","window":0,"gauge":"gauge07","y":40000})", "from -32767 to 32767"},
      {R"({"type":"move","window":0,"gauge":"gauge07","x":"12"})", "must be a number, got a string"},
      {R"({"type":"save","rebase":"yes"})", "true or false"},
  };
  for (const Case& c : cases) {
    const host::live::ParsedMessage m = host::live::parse_message(c.text);
    if (*c.error == '\0') {
      EXPECT_TRUE(m.command.has_value()) << c.text << ": " << m.error;
    } else {
      EXPECT_FALSE(m.command.has_value()) << c.text;
      EXPECT_TRUE(host_testing::has(m.error, c.error)) << c.text << ": " << m.error;
    }
  }
}

void post(host::live::Session& s, const std::string& text) {
  const host::live::ParsedMessage m = host::live::parse_message(text);
  ASSERT_TRUE(m.command) << text << ": " << m.error;
  s.post(*m.command, 7);
}

std::vector<std::string> errors(const host::live::TickOutput& o) {
  std::vector<std::string> e;
  for (const std::string& j : o.errors_json) e.push_back(json::parse(j)["message"]);
  return e;
}

TEST_F(Loop, EditsAreRefusedWithoutTheEditMode) {
  post(*session, R"({"type":"move","window":0,"gauge":"gauge01","x":12})");
  post(*session, R"({"type":"save"})");
  const host::live::TickOutput o = session->tick();
  ASSERT_EQ(o.errors_json.size(), 2u);
  EXPECT_TRUE(host_testing::has(errors(o)[0], "move: the edit mode is off; start the bench with serve DIR --cfg FILE --edit"));
  EXPECT_EQ(json::parse(o.errors_json[1])["request"], "save");
  EXPECT_TRUE(o.layout_json.empty());
  EXPECT_EQ(json::parse(session->hello_json())["edit"], json({{"on", false}}));
}

class Editing : public Loop {
 protected:
  void SetUp() override {
    start({"PitotDial", "RevDial"}, "gauge01=RevDial!RevDial, 340, 10, 280, 280\r\ngauge02=Foreign!Clock, 300, 200, 30, 30\r\n",
          [](host::live::SessionOptions& o) { o.edit = true; });
  }
  json edit() { return json::parse(session->hello_json())["edit"]; }
};

TEST_F(Editing, AMoveLaysThePanelOutAgainAndUndoAndRedoWalkTheSteps) {
  post(*session, R"({"type":"move","window":0,"gauge":"gauge01","x":300,"y":20})");
  host::live::TickOutput o = session->tick();
  ASSERT_FALSE(o.layout_json.empty()) << (o.errors_json.empty() ? "" : o.errors_json[0]);
  EXPECT_EQ(json::parse(o.layout_json)["reason"], "edit");
  EXPECT_EQ(gauges()[1]["x"], 300);
  EXPECT_EQ(gauges()[1]["line"], "gauge01");
  bool drawn = false;
  for (const auto& t : o.tiles) drawn = drawn || (t.gauge == "RevDial" && t.x == 300 && t.y == 20);
  EXPECT_TRUE(drawn) << "the module draws at its new place on the same tick";
  EXPECT_EQ(edit()["unsaved"], json::array({"Window00 gauge01"}));
  // A placeholder's line moves too; and a second move of it within the step's
  // time is the same step.
  post(*session, R"({"type":"move","window":0,"gauge":"gauge02","w":40})");
  post(*session, R"({"type":"move","window":0,"gauge":"gauge02","w":50,"h":60})");
  session->tick();
  const json box = json::parse(session->hello_json())["windows"][0]["placeholders"][0];
  EXPECT_EQ(box["w"], 50);
  EXPECT_EQ(box["h"], 60);
  post(*session, R"({"type":"undo"})");
  session->tick();
  EXPECT_EQ(json::parse(session->hello_json())["windows"][0]["placeholders"][0]["w"], 30);
  post(*session, R"({"type":"undo"})");
  session->tick();
  EXPECT_EQ(gauges()[1]["x"], 340);
  EXPECT_EQ(edit()["unsaved"], json::array());
  EXPECT_EQ(edit()["redo"], true);
  post(*session, R"({"type":"undo"})");
  post(*session, R"({"type":"redo"})");
  o = session->tick();
  EXPECT_EQ(errors(o), std::vector<std::string>{"undo: nothing to undo"});
  EXPECT_EQ(gauges()[1]["x"], 300);
}

TEST_F(Editing, AMoveNamesAWindowAndALineThatExist) {
  post(*session, R"({"type":"move","window":3,"gauge":"gauge01","x":1})");
  post(*session, R"({"type":"move","window":0,"gauge":"gauge09","x":1})");
  const host::live::TickOutput o = session->tick();
  EXPECT_EQ(errors(o), (std::vector<std::string>{"move: the panel has no window 3 (it has 1, from 0)",
                                                 "move: Window00 has no gauge line gauge09"}));
  EXPECT_EQ(o.error_senders, (std::vector<uint64_t>{7, 7}));
  EXPECT_TRUE(o.layout_json.empty());
}

}  // namespace
