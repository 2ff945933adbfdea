// panelhost install and uninstall on generated aircraft folders, the
// panel.cfg document they edit, and the writer under failing file systems.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_test_support.h"
#include "panel/cfg_document.h"
#include "panel/cfg_save.h"
#include "panel/file_writer.h"
#include "panel/install.h"
#include "panel/panel.h"
#include "panel/panel_cfg.h"
#include "tool_test_support.h"
#include "words/line_diff.h"

namespace install_testing {

using host::CfgDocument;
using host_testing::has;
using host_testing::modules_dir;
using tool_testing::Outcome;

// UTF-16 little or big endian bytes of the text, with the mark first.
std::string utf16(const std::u16string& text, bool big_endian = false) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t c : text) {
    const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  }
  return out;
}
std::string utf16_body(const std::u16string& text, bool big_endian = false) { return utf16(text, big_endian).substr(2); }

std::string read_bytes(const std::string& path) {
  const std::vector<uint8_t> b = host_testing::read_file(path);
  return std::string(b.begin(), b.end());
}

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

using Tree = host_testing::TempDir;

Outcome run(std::vector<std::string> args) {
  args.push_back("--modules");
  args.push_back(modules_dir());
  return tool_testing::run(args);
}

const char* const kMarkerStart = "// panelhost " PANELHOST_VERSION ": ";

// ---------------------------------------------------------------------------
// The document

// Whatever the bytes, the document gives them back; an insert and the remove
// of the same lines give them back too, and the lines inserted take the
// file's encoding and its most used line ending.
TEST(CfgDocument, KeepsEveryByteAndAddsInTheFilesOwnForm) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string added;  // the bytes "x=1" inserted before line 1 becomes
  };
  const std::vector<Case> cases = {
      {"ASCII, LF", "[A]\nk=1\n", "x=1\n"},
      {"CRLF, no newline at the end", "[A]\r\nk=1", "x=1\r\n"},
      {"mixed, more CRLF", "[A]\r\nk=1\r\nj=2\n", "x=1\r\n"},
      {"mixed, more LF", "[A]\nk=1\nj=2\r\n", "x=1\n"},
      {"UTF-8 with its mark", "\xEF\xBB\xBF[A]\r\nk=\xC3\x84\r\n", "x=1\r\n"},
      {"code page byte", "[A]\nk=caf\xE9  // \xE9t\xE9\n", "x=1\n"},
      {"UTF-16 LE", utf16(u"[A]\r\nk=\u00C4\U0001F600\r\n"), utf16_body(u"x=1\r\n")},
      {"UTF-16 BE", utf16(u"[A]\nk=1\n", true), utf16_body(u"x=1\n", true)},
      {"UTF-16 LE, a lone surrogate and an odd byte", utf16(u"[A]\r\nk=\xD800z\r\n") + "Q", utf16_body(u"x=1\r\n")},
      {"CR alone inside a line", "[A]\nk=a\rb\n", "x=1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CfgDocument d = CfgDocument::from_bytes(c.bytes);
    EXPECT_EQ(d.bytes(), c.bytes);
    CfgDocument edited = d;
    edited.insert(1, {"x=1"});
    const std::string after = edited.bytes();
    EXPECT_TRUE(has(after, c.added)) << "the inserted line is not in the file's own form";
    edited.remove(1, 1);
    EXPECT_EQ(edited.bytes(), c.bytes);
    // Appended at the end and removed again: a last line without its ending keeps going without.
    edited.insert(edited.size(), {"y=2", "z=3"});
    EXPECT_EQ(edited.view(edited.size() - 1), "z=3");
    EXPECT_EQ(edited.ended(edited.size() - 1), d.ended(d.size() - 1));
    edited.remove(edited.size() - 2, 2);
    EXPECT_EQ(edited.bytes(), c.bytes);
  }
}

// Moving a gauge changes the characters of the numbers that change and
// nothing else: spacing, remarks after a number, comments, parameters.
TEST(CfgDocument, AGaugeLineKeepsAllButTheNumbersThatChange) {
  struct Case {
    std::string line;
    int x, y, w, h;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"gauge03=RevDial!RevDial,   548,  48, 226, 226", 548, 60, 226, 226, "gauge03=RevDial!RevDial,   548,  60, 226, 226"},
      {"gauge03=RevDial!RevDial,548,48,226,226 // moved ,1,2", 5, 48, 1226, 226,
       "gauge03=RevDial!RevDial,5,48,1226,226 // moved ,1,2"},
      {"  Gauge10 = A!B ,\t10 ,\t20 ,30,40,param,more", 11, 20, 30, 40, "  Gauge10 = A!B ,\t11 ,\t20 ,30,40,param,more"},
      {"gauge00=A!A, 10, 20", 10, 20, 30, 40, "gauge00=A!A, 10, 20, 30, 40"},
      {"gauge00=A!A, 10, 20 // no size", 12, 20, 30, 0, "gauge00=A!A, 12, 20, 30 // no size"},
      {"gauge00=A!A, 10, 20, 30", 10, 20, 30, 0, "gauge00=A!A, 10, 20, 30"},
      {"gauge00=A!A, 40.5, 20.0px, 30, 40", 40, 21, 30, 40, "gauge00=A!A, 40.5, 21px, 30, 40"},
      {"gauge00=A!A, -5, +7, 30, 40", -5, 7, 31, 40, "gauge00=A!A, -5, +7, 31, 40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CfgDocument d = CfgDocument::from_bytes("[Window00]\r\n" + c.line + "\r\nnext=1\r\n");
    ASSERT_TRUE(d.set_gauge_rect(1, c.x, c.y, c.w, c.h));
    EXPECT_EQ(d.bytes(), "[Window00]\r\n" + c.expected + "\r\nnext=1\r\n");
  }
  // In UTF-16, with characters beyond ASCII before the numbers.
  CfgDocument d = CfgDocument::from_bytes(utf16(u"gauge00=Uhr\u00C4!Zeit, 10, 20, 30, 40 // \u00E9\r\n"));
  ASSERT_TRUE(d.set_gauge_rect(0, 100, 20, 30, 40));
  EXPECT_EQ(d.bytes(), utf16(u"gauge00=Uhr\u00C4!Zeit, 100, 20, 30, 40 // \u00E9\r\n"));
  for (const char* not_gauge : {"size_mm=10,20", "// gauge00=A!A, 1, 2", "gauge00=A!A", "gauge00=A!A, x, 2"}) {
    CfgDocument other = CfgDocument::from_bytes(not_gauge);
    EXPECT_FALSE(other.set_gauge_rect(0, 1, 2, 3, 4)) << not_gauge;
    EXPECT_EQ(other.bytes(), not_gauge);
  }
}

// Saving moved gauges: the reader's line numbers lead to the lines, only
// their numbers change, through the writer with its backup; a line that is
// no gauge line, or a file changed since it was read, writes nothing.
TEST(CfgSave, MovesGaugeLinesInPlace) {
  host_testing::TempDir dir;
  const std::u16string head = u"[Window Titles]\r\nWindow00=M\r\n[Window00]\r\nsize_mm=100,100\r\n// \u00C4rger\r\n";
  const std::string text = utf16(head + u"gauge00=A!A, 10, 20, 30, 40 // keep\r\ngauge01=B!B,5,5\r\n");
  const std::string path = dir.write("panel.cfg", text);
  const host::PanelCfg cfg = host::parse_panel_cfg(text, path);
  ASSERT_EQ(cfg.windows.size(), 1u);
  const std::vector<host::PanelGauge>& g = cfg.windows[0].layout.gauges;
  ASSERT_EQ(g.size(), 2u);
  host::WriteResult r = host::save_gauge_moves(host::system_file_system(), path, text,
                                               {{g[0].line, 11, 20, 30, 40}, {g[1].line, 5, 6, 7, 0}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(read_bytes(path), utf16(head + u"gauge00=A!A, 11, 20, 30, 40 // keep\r\ngauge01=B!B,5,6, 7\r\n"));
  EXPECT_EQ(read_bytes(r.backup), text);
  const std::string saved = read_bytes(path);
  r = host::save_gauge_moves(host::system_file_system(), path, saved, {{5, 1, 1, 1, 1}});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(has(r.error, ":5: no gauge line")) << r.error;
  r = host::save_gauge_moves(host::system_file_system(), path, text, {{g[0].line, 12, 20, 30, 40}});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(has(r.error, "changed on disk")) << r.error;
  EXPECT_EQ(read_bytes(path), saved);
}

TEST(LineDiff, PrintsHunksAsDiffDoes) {
  const std::vector<std::string> a = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
  std::vector<std::string> b = a;
  b.insert(b.begin() + 2, "new");
  b.erase(b.begin() + 11);  // "11"
  EXPECT_EQ(host::unified_diff(a, b, "a", "b"),
            "--- a\n+++ b\n@@ -1,5 +1,6 @@\n 1\n 2\n+new\n 3\n 4\n 5\n@@ -8,5 +9,4 @@\n 8\n 9\n 10\n-11\n 12\n");
  EXPECT_EQ(host::unified_diff(a, a, "a", "b"), "");
  EXPECT_EQ(host::unified_diff({}, {"x"}, "a", "b"), "--- a\n+++ b\n@@ -0,0 +1 @@\n+x\n");
  // Two changes far apart in a long file stay two small hunks.
  std::vector<std::string> long_a;
  for (int i = 0; i < 6000; ++i) long_a.push_back("line " + std::to_string(i));
  std::vector<std::string> long_b = long_a;
  long_b.insert(long_b.begin() + 5990, "late");
  long_b[10] = "changed";
  const std::string d = host::unified_diff(long_a, long_b, "a", "b");
  EXPECT_EQ(d, "--- a\n+++ b\n@@ -8,7 +8,7 @@\n line 7\n line 8\n line 9\n-line 10\n+changed\n line 11\n line 12\n line 13\n"
               "@@ -5988,6 +5988,7 @@\n line 5987\n line 5988\n line 5989\n+late\n line 5990\n line 5991\n line 5992\n");
}

// ---------------------------------------------------------------------------
// The writer

// The platform's file system, with one step made to fail, or the original
// changed behind the writer's back at that step.
class FailingFileSystem final : public host::FileSystem {
 public:
  enum class Step { kNone, kBackup, kTemporary, kReplace, kChangeOriginalAtTemporary };
  FailingFileSystem(Step step, std::string original) : step_(step), original_(std::move(original)) {}

  std::optional<std::string> read(const std::string& path, std::string& error) override {
    return real().read(path, error);
  }
  bool create(const std::string& path, std::string_view bytes, std::string& error) override {
    const bool backup = has(path, ".bak");
    if ((step_ == Step::kBackup && backup) || (step_ == Step::kTemporary && !backup)) {
      error = "There is not enough space on the disk";
      return false;
    }
    if (step_ == Step::kChangeOriginalAtTemporary && !backup) std::ofstream(original_, std::ios::binary) << "edited";
    return real().create(path, bytes, error);
  }
  bool replace(const std::string& from, const std::string& to, std::string& error) override {
    if (step_ == Step::kReplace && to == original_) {
      error = "Access is denied";
      return false;
    }
    return real().replace(from, to, error);
  }
  bool remove(const std::string& path, std::string& error) override { return real().remove(path, error); }
  bool exists(const std::string& path) override { return real().exists(path); }

 private:
  static host::FileSystem& real() { return host::system_file_system(); }
  Step step_;
  std::string original_;
};

TEST(FileWriter, AFailureAtAnyStepLeavesTheOriginal) {
  using Step = FailingFileSystem::Step;
  struct Case {
    Step step;
    bool ok;
    std::string original_after;  // "" for the original bytes
    bool backup_kept;
    const char* said;
  };
  const std::vector<Case> cases = {
      {Step::kNone, true, "new", true, ""},
      {Step::kBackup, false, "", false, "cannot write the backup"},
      {Step::kTemporary, false, "", true, "not enough space"},
      {Step::kReplace, false, "", true, "Access is denied"},
      {Step::kChangeOriginalAtTemporary, false, "edited", true, "changed on disk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    Tree tree;
    const std::string original = "[A]\r\nk=1\r\n";
    const std::string path = tree.write("panel.cfg", original);
    FailingFileSystem fs(c.step, path);
    const host::WriteResult r = host::write_replacing(fs, path, host::content_hash(original), "new");
    EXPECT_EQ(r.ok, c.ok) << r.error;
    EXPECT_EQ(read_bytes(path), c.original_after.empty() ? original : c.original_after);
    EXPECT_TRUE(has(r.error, c.said)) << r.error;
    if (!c.ok) EXPECT_TRUE(has(r.error, "unchanged") || has(r.error, "not overwritten")) << r.error;
    // Nothing is left behind but the file and its backup.
    std::vector<std::string> expected{"panel.cfg"};
    if (c.backup_kept) {
      ASSERT_FALSE(r.backup.empty());
      EXPECT_EQ(read_bytes(r.backup), original);
      expected.push_back(r.backup.substr(r.backup.find_last_of('\\') + 1));
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(tree.list(""), expected);
  }
  // A file that changed between reading it and the write is not touched at all.
  Tree tree;
  const std::string path = tree.write("panel.cfg", "theirs");
  const host::WriteResult r = host::write_replacing(host::system_file_system(), path, host::content_hash("mine"), "new");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(read_bytes(path), "theirs");
  EXPECT_EQ(tree.list(""), std::vector<std::string>{"panel.cfg"});
}

// ---------------------------------------------------------------------------
// Aircraft folders

// An aircraft whose variations all use panel.ifr (UTF-16, CRLF), beside an
// unused panel folder; its panel has Window00 to Window05 and a cockpit sheet.
struct IfrAircraft {
  Tree tree;
  std::string panel_cfg;
  std::string original;
  IfrAircraft() {
    tree.write("Plane\\aircraft.cfg",
               "[fltsim.0]\r\ntitle=Trainer\r\npanel=ifr\r\n\r\n[fltsim.1]\r\ntitle=Trainer Floats\r\npanel=ifr\r\n"
               "\r\n[General]\r\natc_type=Trainer\r\n");
    tree.write("Plane\\panel\\panel.cfg", "[Window Titles]\r\nWindow00=Unused\r\n[Window00]\r\nsize_mm=100\r\n");
    std::u16string text = u"// Trainer panel \u00A9 someone\r\n[Window Titles]\r\n";
    for (int i = 0; i < 6; ++i) text += u"Window0" + std::u16string(1, u'0' + i) + u"=Panel " + std::u16string(1, u'A' + i) + u"\r\n";
    text += u"\r\n";
    for (int i = 0; i < 6; ++i)
      text += u"[Window0" + std::u16string(1, u'0' + i) + u"]\r\nsize_mm=400,300\r\nident=" +
              std::u16string(1, u'1' + i) + u"0\r\ngauge00=Foreign!Clock,  10, 10, 50, 50  // \u00FCber\r\n\r\n";
    text += u"[Vcockpit01]\r\nBackground_color=0,0,0\r\nsize_mm=512,512\r\npixel_size=512,512\r\ntexture=$VC01\r\n"
            u"gauge00=Foreign!Radio, 0, 0, 200, 100\r\n\r\n[Views]\r\nVIEW_FORWARD_DIR=10,0,0\r\n";
    original = utf16(text);
    panel_cfg = tree.write("Plane\\panel.ifr\\panel.cfg", original);
  }
  std::string dir() const { return tree.file("Plane"); }
};

std::string u16_ascii(const std::string& s) { return utf16_body(std::u16string(s.begin(), s.end())); }

TEST(Install, IntoTheFolderAircraftCfgChoosesKeepingEveryOtherByte) {
  IfrAircraft a;
  // The dry run: the diff and the copies, nothing written.
  const Outcome dry = run({"install", a.dir(), "--dry-run"});
  ASSERT_EQ(dry.code, 0) << dry.all();
  EXPECT_HAS(dry.out, "panel folder panel.ifr");
  EXPECT_HAS(dry.out, "UTF-16 little endian");
  EXPECT_HAS(dry.out, "+Window06=Light Aircraft Gauges\n");
  EXPECT_HAS(dry.out, "+[Window06]\n");
  EXPECT_HAS(dry.out, "@@ -6,6 +6,8 @@\n Window03=Panel D\n");
  EXPECT_HAS(dry.out, "modules would copy to");
  EXPECT_EQ(read_bytes(a.panel_cfg), a.original);
  EXPECT_EQ(a.tree.list("Plane\\panel.ifr"), std::vector<std::string>{"panel.cfg"});

  const Outcome done = run({"install", a.dir()});
  ASSERT_EQ(done.code, 0) << done.all();
  const std::string after = read_bytes(a.panel_cfg);
  // The two blocks, found by their bytes; without them the file is the original.
  const std::string marker = std::string(kMarkerStart) + "our gauges, added by panelhost install; panelhost uninstall removes this block";
  const std::string title_block = u16_ascii(marker + "\r\nWindow06=Light Aircraft Gauges\r\n");
  std::string rest = after;
  const size_t title_at = rest.find(title_block);
  ASSERT_NE(title_at, std::string::npos);
  rest.erase(title_at, title_block.size());
  const size_t window_at = rest.find(u16_ascii(marker + "\r\n[Window06]\r\n"));
  ASSERT_NE(window_at, std::string::npos);
  EXPECT_TRUE(has(rest.substr(window_at), u16_ascii("visible=0\r\nident=17000\r\n")));
  EXPECT_TRUE(has(rest.substr(window_at), u16_ascii("gauge09=LampBank!LampBank,          740, 322, 250, 250\r\n")));
  EXPECT_EQ(rest.substr(0, window_at), a.original) << "bytes outside the marked blocks changed";
  const std::vector<std::string> files = a.tree.list("Plane\\panel.ifr");
  EXPECT_EQ(files.size(), 12u);  // panel.cfg, its backup, the ten modules
  for (const host::PanelSlot& s : host::panel_layout().slots)
    EXPECT_EQ(read_bytes(a.tree.file("Plane\\panel.ifr\\" + s.module + ".gau")), read_bytes(modules_dir() + "\\" + s.module + ".gau"));
  EXPECT_EQ(a.tree.list("Plane\\panel"), std::vector<std::string>{"panel.cfg"}) << "the unused folder is left alone";

  // Again: nothing changes, and it says so.
  const Outcome again = run({"install", a.dir()});
  ASSERT_EQ(again.code, 0) << again.all();
  EXPECT_HAS(again.out, "nothing to change");
  EXPECT_EQ(read_bytes(a.panel_cfg), after);
  EXPECT_EQ(a.tree.list("Plane\\panel.ifr").size(), 12u) << "no second backup";

  // Uninstall gives the original bytes back and takes the modules away.
  const Outcome undo = run({"uninstall", a.dir()});
  ASSERT_EQ(undo.code, 0) << undo.all();
  EXPECT_EQ(read_bytes(a.panel_cfg), a.original);
  EXPECT_EQ(a.tree.list("Plane\\panel.ifr").size(), 3u);  // panel.cfg and two backups
}

// A gap in the titles: our window follows the last title read, the gap is
// named; CRLF UTF-8 without a newline at the end stays so. The user's edit
// after the install survives the uninstall.
TEST(Install, AfterTheLastTitleReadWhereTheTitlesHaveAGap) {
  Tree tree;
  const std::string original =
      "[Window Titles]\r\nWindow00=Main\r\nWindow01=Radio\r\nWindow03=Lost\r\n\r\n[Window00]\r\nsize_mm=800,600\r\n\r\n"
      "[Window01]\r\nsize_mm=200,100\r\n\r\n[Window03]\r\nsize_mm=200,100\r\n\r\n[fltsim]\r\nnote=x";
  const std::string cfg = tree.write("Plane\\panel\\panel.cfg", original);
  tree.write("Plane\\aircraft.cfg", "[fltsim.0]\r\ntitle=Plane\r\n\r\n[fltsim.2]\r\ntitle=After a gap\r\npanel=vc\r\n");
  const Outcome r = run({"install", tree.file("Plane")});
  ASSERT_EQ(r.code, 0) << r.all();
  EXPECT_HAS(r.out, "[fltsim.2] comes after a gap");
  EXPECT_HAS(r.out, "gap at Window02 (Window03 after it is not read)");
  EXPECT_HAS(r.out, "Window02 \"Light Aircraft Gauges\"");
  const std::string after = read_bytes(cfg);
  EXPECT_TRUE(has(after, "Window01=Radio\r\n// panelhost " PANELHOST_VERSION ": our gauges")) << after;
  EXPECT_TRUE(has(after, "\r\nWindow02=Light Aircraft Gauges\r\nWindow03=Lost\r\n")) << after;
  EXPECT_TRUE(has(after, "note=x\r\n// panelhost")) << after;
  EXPECT_NE(after.back(), '\n') << "the file still ends without a newline";
  // The user edits a line of theirs; uninstall keeps it and takes ours out.
  std::string edited = after;
  edited.replace(edited.find("size_mm=800,600"), 15, "size_mm=900,600");
  tree.write("Plane\\panel\\panel.cfg", edited);
  const Outcome undo = run({"uninstall", tree.file("Plane")});
  ASSERT_EQ(undo.code, 0) << undo.all();
  std::string expected = original;
  expected.replace(expected.find("size_mm=800,600"), 15, "size_mm=900,600");
  EXPECT_EQ(read_bytes(cfg), expected);
}

// An aliased panel is followed inside the folder named and refused outside it.
TEST(Install, FollowsAnAliasInsideTheAircraftAndRefusesOneOutside) {
  Tree tree;
  tree.write("Plane\\aircraft.cfg", "[fltsim.0]\ntitle=Plane\n");
  tree.write("Plane\\panel\\panel.cfg", "[fltsim]\nalias=Plane\\panel.real\n");
  const std::string real = tree.write("Plane\\panel.real\\panel.cfg", "[Window Titles]\nWindow00=Main\n\n[Window00]\nsize_mm=1100,700\n");
  const Outcome r = run({"install", tree.file("Plane"), "--only", "pitotdial,RevDial"});
  ASSERT_EQ(r.code, 0) << r.all();
  EXPECT_HAS(r.out, "aliases Plane\\panel.real");
  EXPECT_EQ(tree.list("Plane\\panel.real").size(), 4u);  // panel.cfg, backup, two modules
  EXPECT_TRUE(has(read_bytes(real), "\ngauge00=PitotDial!PitotDial,") && has(read_bytes(real), "\ngauge01=RevDial!RevDial,"));

  tree.write("Other\\aircraft.cfg", "[fltsim.0]\ntitle=Other\n");
  const std::string other = tree.write("Other\\panel\\panel.cfg", "// shared\n[fltsim]\nalias=Plane\\panel.real\n");
  const Outcome refused = run({"install", tree.file("Other")});
  EXPECT_EQ(refused.code, 2) << refused.all();
  EXPECT_HAS(refused.err, "alias=Plane\\panel.real");
  EXPECT_HAS(refused.err, "another aircraft's panel");
  EXPECT_EQ(read_bytes(other), "// shared\n[fltsim]\nalias=Plane\\panel.real\n");
  EXPECT_EQ(tree.list("Other\\panel"), std::vector<std::string>{"panel.cfg"});
}

// --window adds our lines to a window, numbered on from its last gauge: at
// --at, or at the first place where they overlap nothing.
TEST(Install, IntoAWindowOfTheAircraft) {
  Tree tree;
  const std::string original =
      "[Window Titles]\nWindow00=Main\nWindow01=Overhead\n\n[Window00]\nsize_mm=1600,1200\ngauge00=Foreign!Clock, 0, 0, "
      "500, 400\ngauge07=Foreign!Radio, 0, 400, 1600, 100\n// end of the main panel\n\n[Window01]\nsize_mm=300,300\n";
  const std::string cfg = tree.write("Panel\\panel.cfg", original);
  const Outcome r = run({"install", tree.file("Panel"), "--window", "main", "--only", "MasterLamp,PitotDial"});
  ASSERT_EQ(r.code, 0) << r.all();
  const std::string after = read_bytes(cfg);
  // The layout's extent of the two is 40..324 x 48..534 (284 x 486): it fits
  // beside the clock, but reaches down into the radio's row, which spans the
  // window; the first free place on the 8-pixel grid is below the radio.
  EXPECT_TRUE(has(after, "gauge07=Foreign!Radio, 0, 400, 1600, 100\n// panelhost " PANELHOST_VERSION ": our gauges")) << after;
  EXPECT_TRUE(has(after, "\ngauge08=PitotDial!PitotDial,          0, 504, 226, 226\n")) << after;
  EXPECT_TRUE(has(after, "\ngauge09=MasterLamp!MasterLamp,      236, 942,  48,  48\n// end of the main panel\n")) << after;
  EXPECT_HAS(r.out, "at 0,504, numbered from gauge08");
  EXPECT_FALSE(has(r.out, "warning")) << r.out;
  const Outcome undo = run({"uninstall", tree.file("Panel")});
  ASSERT_EQ(undo.code, 0) << undo.all();
  EXPECT_EQ(read_bytes(cfg), original);

  // A cockpit sheet whose lines are in size_mm units, painted at half that in
  // pixels: the free place is found in the units the lines are written in.
  const std::string sheet = "[Vcockpit01]\nsize_mm=1024,1024\npixel_size=512,512\ntexture=$VC01\ngauge00=Foreign!Big, 0, 0, 1024, 400\n";
  const std::string sheet_cfg = tree.write("Sheet\\panel.cfg", sheet);
  const Outcome vc = run({"install", tree.file("Sheet"), "--window", "$VC01", "--only", "CrankLamp"});
  ASSERT_EQ(vc.code, 0) << vc.all();
  EXPECT_TRUE(has(read_bytes(sheet_cfg), "\ngauge01=CrankLamp!CrankLamp,          0, 400,  48,  48\n")) << read_bytes(sheet_cfg);

  const Outcome at = run({"install", tree.file("Panel"), "--window", "1", "--at", "10,20", "--only", "CrankLamp"});
  ASSERT_EQ(at.code, 0) << at.all();
  EXPECT_TRUE(has(read_bytes(cfg), "size_mm=300,300\n// panelhost " PANELHOST_VERSION ": our gauges, added by panelhost install; "
                                    "panelhost uninstall removes this block\ngauge00=CrankLamp!CrankLamp,         10,  20,  48,  48\n"))
      << read_bytes(cfg);
}

// A panel of cockpit sheets alone: our window becomes its main panel, with
// the [Window Titles] it lacked; again, nothing changes; uninstall leaves the
// sheets as they were.
TEST(Install, APanelWithoutWindowsGetsOursAsItsMainPanel) {
  Tree tree;
  const std::string original = "[Vcockpit01]\nsize_mm=512,512\ntexture=$VC01\n";
  const std::string cfg = tree.write("Panel\\panel.cfg", original);
  ASSERT_EQ(run({"install", tree.file("Panel"), "--only", "RevDial"}).code, 0);
  const std::string after = read_bytes(cfg);
  EXPECT_TRUE(has(after, "\n[Window Titles]\nWindow00=Light Aircraft Gauges\n// panelhost")) << after;
  EXPECT_TRUE(has(after, "\n[Window00]\nsize_mm=1060,610\nposition=7\nvisible=1\nident=MAIN_PANEL\n")) << after;
  const Outcome again = run({"install", tree.file("Panel"), "--only", "RevDial"});
  EXPECT_HAS(again.out, "nothing to change");
  EXPECT_EQ(read_bytes(cfg), after);
  ASSERT_EQ(run({"uninstall", tree.file("Panel")}).code, 0);
  EXPECT_EQ(read_bytes(cfg), original);
}

// A newer build: the marker of an older version is rewritten, a module that
// differs is replaced, the lines the block has are kept; uninstall keeps a
// module the user changed and says so.
TEST(Install, UpdatesAnOlderInstallAndKeepsChangedModulesOnUninstall) {
  Tree tree;
  const std::string cfg = tree.write("Panel\\panel.cfg", "[Window Titles]\nWindow00=Main\n\n[Window00]\nsize_mm=1100,700\n");
  ASSERT_EQ(run({"install", tree.file("Panel"), "--only", "RevDial"}).code, 0);
  std::string old = read_bytes(cfg);
  const std::string current = std::string("// panelhost ") + PANELHOST_VERSION + ":";
  for (size_t at = old.find(current); at != std::string::npos; at = old.find(current, at)) old.replace(at, current.size(), "// panelhost 0.9:");
  const std::string placed = "gauge00=RevDial!RevDial,            548,  48", moved = "gauge00=RevDial!RevDial,            500,  40";
  old.replace(old.find(placed), placed.size(), moved);
  tree.write("Panel\\panel.cfg", old);
  tree.write("Panel\\RevDial.gau", "an older build");
  const Outcome r = run({"install", tree.file("Panel"), "--only", "RevDial,TankDial"});
  ASSERT_EQ(r.code, 0) << r.all();
  EXPECT_HAS(r.out, "added by panelhost 0.9; marked as " PANELHOST_VERSION);
  EXPECT_HAS(r.out, "updated (a different file was there) in");
  const std::string after = read_bytes(cfg);
  EXPECT_FALSE(has(after, "0.9")) << after;
  EXPECT_TRUE(has(after, moved)) << "the moved gauge stays where it was moved\n" << after;
  EXPECT_TRUE(has(after, "\ngauge01=TankDial!TankDial,")) << after;
  EXPECT_EQ(read_bytes(tree.file("Panel\\RevDial.gau")), read_bytes(modules_dir() + "\\RevDial.gau"));

  tree.write("Panel\\TankDial.gau", "the user's own build");
  const Outcome undo = run({"uninstall", tree.file("Panel")});
  ASSERT_EQ(undo.code, 0) << undo.all();
  EXPECT_HAS(undo.out, "modules removed from");
  EXPECT_HAS(undo.out, "kept, as they differ from the modules in --modules, in");
  EXPECT_FALSE(exists(tree.file("Panel\\RevDial.gau")));
  EXPECT_EQ(read_bytes(tree.file("Panel\\TankDial.gau")), "the user's own build");
  EXPECT_EQ(read_bytes(cfg), "[Window Titles]\nWindow00=Main\n\n[Window00]\nsize_mm=1100,700\n");
}

// What stops the command before anything is written, and what it says.
TEST(Install, RefusesAndChangesNothing) {
  Tree tree;
  tree.write("Two\\aircraft.cfg", "[fltsim.0]\ntitle=Day\n[fltsim.1]\ntitle=Night\npanel=night\n");
  tree.write("Two\\panel\\panel.cfg", "[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=100,100\n");
  tree.folder("Two\\panel.night");
  tree.write("NoPanel\\aircraft.cfg", "[fltsim.0]\ntitle=Glider\n");
  tree.write("Empty\\aircraft.cfg", "[fltsim.0]\ntitle=Glider\n");
  tree.folder("Empty\\panel");
  const std::string gap_cfg = "[Window Titles]\nWindow00=Main\nWindow02=Lost\n[Window00]\nsize_mm=100,100\n";
  tree.write("Gap\\panel.cfg", gap_cfg);
  const std::string taken = "[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=100,100\n[Window01]\nsize_mm=5\n";
  tree.write("Taken\\panel.cfg", taken);
  const std::string ro = tree.write("ReadOnly\\panel.cfg", "[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=100,100\n");
  SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_READONLY);
  const std::string locked = tree.write("Locked\\panel.cfg", "[Window Titles]\n");
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* said;
  };
  const std::vector<Case> cases = {
      {{"install", tree.file("Two")}, 2, "use 2 panel folders; choose one with --panel NAME:\n  panel: [fltsim.0] \"Day\"\n  panel.night: [fltsim.1] \"Night\""},
      {{"install", tree.file("Two"), "--panel", "nigt"}, 2, "no [fltsim.N] entry uses panel.nigt; did you mean panel.night?"},
      {{"install", tree.file("Two"), "--panel", "night"}, 2, "has no panel.cfg: the aircraft has no panel"},
      {{"install", tree.file("NoPanel")}, 2, "has no folder panel"},
      {{"install", tree.file("Empty")}, 2, "has no panel.cfg"},
      {{"install", tree.file("Missing")}, 2, "no such folder"},
      {{"install", tree.file("Gap"), "--gauges", tree.file("Missing")}, 2, "no such folder (--gauges)"},
      {{"install", tree.file("Gap")}, 1, "names Window02 but there is no [Window02] section"},
      {{"install", tree.file("Taken")}, 2, "[Window01] exists but [Window Titles] does not name it"},
      {{"install", tree.file("Gap"), "--window", "Radio"}, 2, "has Window00 \"Main\""},
      {{"install", tree.file("Gap"), "--only", "RevDail"}, 2, "did you mean RevDial?"},
      {{"install", tree.file("Gap"), "--at", "1,2"}, 2, "--at goes with --window"},
      {{"install", tree.file("ReadOnly")}, 2, "is read-only: nothing was changed"},
      {{"install", tree.file("ReadOnly"), "--dry-run"}, 0, "is read-only: the command without --dry-run would change nothing"},
      {{"install", tree.file("Locked")}, 2, "cannot be read"},
  };
  // The locked file: opened here without sharing, so that panelhost cannot read it.
  HANDLE lock = CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : ""));
    const Outcome r = run(c.args);
    EXPECT_EQ(r.code, c.code) << r.all();
    EXPECT_HAS(r.all(), c.said);
  }
  CloseHandle(lock);
  EXPECT_EQ(read_bytes(tree.file("Gap\\panel.cfg")), gap_cfg);
  EXPECT_EQ(tree.list("Gap"), std::vector<std::string>{"panel.cfg"});
  EXPECT_EQ(read_bytes(tree.file("Taken\\panel.cfg")), taken);
  EXPECT_EQ(tree.list("ReadOnly"), std::vector<std::string>{"panel.cfg"});
  EXPECT_EQ(tree.list("Two\\panel"), std::vector<std::string>{"panel.cfg"});
}

// --json: the same report as one object; a failure between the backup and
// the rename leaves the original, and the report says so.
TEST(Install, ReportsAsJsonAndSurvivesAFailedRename) {
  Tree tree;
  const std::string original = "// Cockpit \xE9t\xE9\n[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=1100,700";
  const std::string cfg = tree.write("Panel\\panel.cfg", original);
  const Outcome r = run({"install", tree.file("Panel"), "--dry-run", "--json", "--only", "CrankLamp"});
  ASSERT_EQ(r.code, 0) << r.all();
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["command"], "install");
  EXPECT_EQ(j["dry_run"], true);
  EXPECT_EQ(j["changed"], true);
  EXPECT_EQ(j["wrote"], false);
  EXPECT_EQ(j["window"], "Window01 \"Light Aircraft Gauges\"");
  EXPECT_EQ(j["line_ending"], "LF");
  const std::string diff = j["diff"];
  EXPECT_TRUE(has(diff, "+gauge00=CrankLamp!CrankLamp,")) << diff;
  EXPECT_TRUE(has(diff, "-size_mm=1100,700\n\\ No newline at end of file\n+size_mm=1100,700\n")) << diff;
  EXPECT_TRUE(has(diff, "  48\n\\ No newline at end of file\n")) << diff;
  EXPECT_TRUE(has(diff, "\n+// panelhost")) << "a code page's bytes, not UTF-8, leave the rest readable";
  ASSERT_EQ(j["modules"].size(), 1u);
  EXPECT_EQ(j["modules"][0]["action"], "copy");
  EXPECT_EQ(read_bytes(cfg), original);

  host::InstallRequest request;
  request.target = tree.file("Panel");
  request.modules_dir = modules_dir();
  request.only = {"CrankLamp"};
  request.version = PANELHOST_VERSION;
  FailingFileSystem fs(FailingFileSystem::Step::kReplace, cfg);
  const host::InstallReport rep = host::install(request, fs);
  EXPECT_EQ(rep.exit_code(), 2);
  EXPECT_TRUE(has(rep.write_error, "cannot replace") && has(rep.write_error, "unchanged")) << rep.write_error;
  EXPECT_EQ(read_bytes(cfg), original);
  ASSERT_FALSE(rep.backup.empty());
  EXPECT_EQ(read_bytes(rep.backup), original);
}

}  // namespace install_testing

namespace install_testing {

// The README's dry run is what the tool prints for that aircraft.
TEST(Install, TheReadmeShowsTheDryRunAsPrinted) {
  Tree tree;
  tree.write("Trainer\\aircraft.cfg", "[fltsim.0]\r\ntitle=Trainer\r\npanel=\r\n");
  tree.write("Trainer\\panel\\panel.cfg",
             "// Trainer panel\r\n[Window Titles]\r\nWindow00=Main Panel\r\nWindow01=GPS\r\n\r\n[Window00]\r\n"
             "size_mm=1024,768\r\nident=MAIN_PANEL\r\ngauge00=Trainer!Altimeter,  10, 10, 100, 100\r\n\r\n[Window01]\r\n"
             "size_mm=300,200\r\nident=GPS_PANEL\r\ngauge00=GPS!GPS, 0, 0, 300, 200\r\n");
  const Outcome r = run({"install", tree.file("Trainer"), "--dry-run"});
  ASSERT_EQ(r.code, 0) << r.all();
  std::string shown = r.out;
  for (size_t at = shown.find(tree.path() + "\\"); at != std::string::npos; at = shown.find(tree.path() + "\\"))
    shown.erase(at, tree.path().size() + 1);
  std::replace(shown.begin(), shown.end(), '\\', '/');
  const std::string readme = read_bytes(README_FILE);
  EXPECT_HAS(readme, "```diff\n$ dist/panelhost install Trainer --dry-run\n" + shown + "```\n");
}

}  // namespace install_testing
