// The user's panel.cfg: the INI dialect, the windows and gauge lines read as
// the simulator reads them, the panel drawn from one with gauges that are
// not ours or whose module is missing, and its backdrops: BMPs of the
// formats the simulator reads, and ones that cannot be read.
#include <gtest/gtest.h>

#include <windows.h>

#include "bmp_fixtures.h"
#include "host_test_support.h"
#include "live/session.h"
#include "module/module.h"
#include "words/ini.h"
#include "panel/panel.h"
#include "panel/panel_cfg.h"
#include "picture/win_error.h"
#include "tool_test_support.h"

namespace {

using host_testing::modules_dir;
using host_testing::TempDir;
using tool_testing::has;
using tool_testing::Outcome;
using tool_testing::run;

TEST(Ini, TheDialect) {
  const host::IniFile ini = host::parse_ini(
      "\xEF\xBB\xBF// a comment line\r\n"
      "[Window Titles]\r\n"
      "  Window00 = Main Panel   \r\n"
      "; another comment\r\n"
      "[window00]\r\n"
      "SIZE_MM=640,480 // trailing comment\r\n"
      "file=c:\\panels\\a//b.bmp\r\n"
      "gauge00=A!B, 1, 2\r\n"
      "gauge00=C!D, 3, 4\r\n"
      "this line has no equals sign\r\n"
      "[Empty]");
  ASSERT_EQ(ini.sections.size(), 3u);
  const host::IniSection* titles = ini.section("WINDOW TITLES");
  ASSERT_NE(titles, nullptr);
  ASSERT_NE(titles->find("window00"), nullptr);
  EXPECT_EQ(titles->find("window00")->value, "Main Panel");
  const host::IniSection* w = ini.section("Window00");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->find("size_mm")->value, "640,480");
  EXPECT_EQ(w->find("FILE")->value, "c:\\panels\\a");  // "//" starts a remark wherever it stands
  ASSERT_EQ(w->entries.size(), 4u);                          // repeated keys all kept, in order
  EXPECT_EQ(w->find("gauge00")->value, "A!B, 1, 2");
  EXPECT_EQ(w->entries[3].value, "C!D, 3, 4");
  EXPECT_EQ(w->entries[3].line, 9);
  ASSERT_EQ(ini.stray.size(), 1u);
  EXPECT_EQ(ini.stray[0].line, 10);
  EXPECT_TRUE(ini.section("Empty")->entries.empty());
}

// A 24-bit BMP of one colour, as panel makers keep their backdrops.
void write_bmp(const std::string& path, int w, int h, host::Rgb c) {
  bmp_fixtures::write_file(path, bmp_fixtures::solid_bmp(w, h, c));
}

// An aircraft's panel.cfg of the usual shape: a main panel with our gauges,
// a foreign one, one whose module is missing and lines without sizes; a radio
// stack window with its own bitmap; a title after a gap.
const char* const kPanelCfg =
    "// Test aircraft panel\r\n"
    "[Window Titles]\r\n"
    "Window00=Main Panel\r\n"
    "window01=Radio Stack\r\n"
    "Window03=Never read, it comes after a gap\r\n"
    "\r\n"
    "[WINDOW00]\r\n"
    "Background_Color=10,20,30\r\n"
    "size_mm=640                                 // the width alone\r\n"
    "gauge00=PitotDial!PitotDial, 10, 20, 200, 200\r\n"
    "gauge01=ClimbDial.ClimbDial, 220, 20, 150   // older form, width alone\r\n"
    "gauge02=Cessna172!Altimeter, 400, 20, 120, 120\r\n"
    "gauge03=CrankLamp!CrankLamp, 10, 300\r\n"
    "gauge04=RevDial!RevDial, 300, 300, 100, 100\r\n"
    "gauge05=broken line\r\n"
    "gauge06=Hud!Hud, 0, 0, 0, 0\r\n"  // a logic gauge: read, never drawn
    "\r\n"
    "[Window01]\r\n"
    "file=stack.bmp\r\n"
    "size_mm=300\r\n"
    "gauge00=LampBank!LampBank, 0, 0, 100, 100\r\n";

struct Placement {
  std::string label, name;
  int x, y, w, h;
  bool placeholder;
};

// A modules directory with some of our modules: RevDial is missing.
void copy_modules(const TempDir& dir, const std::vector<std::string>& names) {
  for (const std::string& n : names)
    ASSERT_TRUE(CopyFileA(testing_support::module_path(n).c_str(), dir.file(n + ".gau").c_str(), FALSE)) << n;
}

TEST(PanelCfg, WindowsAndGaugeLines) {
  TempDir dir;
  const host::PanelCfg cfg = host::parse_panel_cfg(kPanelCfg, dir.file("panel.cfg"));
  ASSERT_EQ(cfg.windows.size(), 2u);
  const host::CfgWindow& main = cfg.windows[0];
  EXPECT_EQ(main.title, "Main Panel");
  EXPECT_EQ(main.layout.width, 640);
  EXPECT_EQ(main.layout.height, 0);  // left to the bitmap, or the width
  EXPECT_EQ(main.layout.colour, (host::Rgb{10, 20, 30}));
  ASSERT_EQ(main.layout.gauges.size(), 7u);
  EXPECT_EQ(main.layout.gauges[1].module, "ClimbDial");
  EXPECT_EQ(main.layout.gauges[1].gauge, "ClimbDial");
  EXPECT_EQ(main.layout.gauges[1].w, 150);
  EXPECT_EQ(main.layout.gauges[1].h, 0);
  EXPECT_EQ(main.layout.gauges[2].gauge, "Altimeter");
  EXPECT_TRUE(main.layout.gauges[6].zero_size);
  EXPECT_EQ(cfg.windows[1].layout.backdrop, dir.file("stack.bmp"));
  std::string notes;
  for (const std::string& n : cfg.notes) notes += n + "\n";
  // Read as the simulator's number reading takes it: at 0, 0.
  EXPECT_HAS(notes,
             "panel.cfg:15: gauge05=broken line: no position (x, y); read as 0, as the simulator's number reading "
             "gives it");
  EXPECT_FALSE(has(notes, "gauge06")) << notes;  // a foreign gauge of size 0 is a logic gauge: no note
  EXPECT_HAS(notes, "Window03 comes after a gap in [Window Titles] and is not read");
}

TEST(PanelCfg, PlacementsOfTheMainWindow) {
  TempDir dir;
  copy_modules(dir, {"PitotDial", "ClimbDial", "CrankLamp", "LampBank"});
  const host::PanelCfg cfg = host::parse_panel_cfg(kPanelCfg, dir.file("panel.cfg"));
  host::Panel panel(dir.path(), cfg.windows[0].layout);
  EXPECT_EQ(panel.width(), 640);
  EXPECT_EQ(panel.height(), 640);  // no bitmap: the height unknown, assumed as high as wide
  EXPECT_TRUE(panel.height_assumed());

  auto lamp = host::Module::load(dir.file("CrankLamp.gau"));
  const host::GaugeRenderer lamp_size(*lamp);
  const Placement expected[] = {
      {"gauge00", "PitotDial", 10, 20, 200, 200, false},
      {"gauge01", "ClimbDial", 220, 20, 150, 150, false},  // the dial is square
      {"gauge02", "Altimeter", 400, 20, 120, 120, true},
      {"gauge03", "CrankLamp", 10, 300, lamp_size.width(), lamp_size.height(), false},
      {"gauge04", "RevDial", 300, 300, 100, 100, true},
      {"gauge05", "broken line", 0, 0, 100, 100, true},
      // gauge06, of size 0, is not drawn.
  };
  ASSERT_EQ(panel.items().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Placement& e = expected[i];
    const host::PanelItem& item = panel.items()[i];
    SCOPED_TRACE(e.label);
    EXPECT_EQ(item.line.label, e.label);
    EXPECT_EQ(item.line.gauge, e.name);
    EXPECT_EQ(std::tie(item.x, item.y, item.w, item.h), std::tie(e.x, e.y, e.w, e.h));
    EXPECT_EQ(item.module < 0, e.placeholder);
  }
  EXPECT_EQ(panel.items()[2].why, "not one of our gauges");
  EXPECT_HAS(panel.items()[4].why, "module missing: ");

  // Placeholders are boxes with a border; the rest shows the window's colour.
  const host::Image image = panel.draw(host::default_flight_state());
  EXPECT_EQ(host::pixel(image, 630, 600), (host::Rgb{10, 20, 30}));
  EXPECT_NE(host::pixel(image, 630, 630), (host::Rgb{10, 20, 30}));  // the caption: the height is assumed
  EXPECT_EQ(host::pixel(image, 400, 20), (host::Rgb{222, 180, 70}));
  EXPECT_EQ(host::pixel(image, 300, 399), (host::Rgb{222, 180, 70}));
  EXPECT_NE(host::pixel(image, 110, 120), (host::Rgb{10, 20, 30}));  // the airspeed dial
}

// The command draws the window asked for, says what it put in boxes, and
// names the windows there are when the one asked for is not.
TEST(PanelCfg, TheCommand) {
  TempDir dir;
  copy_modules(dir, {"PitotDial", "ClimbDial", "CrankLamp", "LampBank"});
  const std::string cfg = dir.write("panel.cfg", kPanelCfg);
  write_bmp(dir.file("stack.bmp"), 60, 20, {0, 90, 160});

  Outcome r = run({"panel", dir.path(), "--cfg", cfg, "-o", dir.file("main.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_HAS(r.out, "Window00 \"Main Panel\" of " + cfg +
                        ": 640x640 (the height assumed: it is unknown), 3 gauges and 3 placeholders");
  EXPECT_HAS(r.err, "note: gauge02 Cessna172!Altimeter: not one of our gauges; drawn as a placeholder box 120x120");
  EXPECT_HAS(r.err, "note: gauge04 RevDial!RevDial: module missing: " + dir.file("RevDial.gau"));
  EXPECT_HAS(r.err, "note: gauge03 CrankLamp!CrankLamp: no size given; drawn at the gauge's own");
  EXPECT_EQ(host::read_png(dir.file("main.png")).width, 640);

  // The radio stack: its bitmap as backdrop, the height following its aspect.
  r = run({"panel", dir.path(), "--cfg", cfg, "--window", "1", "-o", dir.file("stack.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  const host::Image stack = host::read_png(dir.file("stack.png"));
  EXPECT_EQ(stack.width, 300);
  EXPECT_EQ(stack.height, 100);
  EXPECT_EQ(host::pixel(stack, 250, 50), (host::Rgb{0, 90, 160}));

  r = run({"panel", dir.path(), "--cfg", cfg, "--window", "3", "-o", dir.file("x.png")});
  EXPECT_EQ(r.code, 2);
  EXPECT_HAS(r.err, "--window 3: " + cfg + " has Window00 \"Main Panel\", Window01 \"Radio Stack\"");

  r = run({"panel", dir.path(), "--cfg", dir.file("absent.cfg"), "-o", dir.file("x.png")});
  EXPECT_EQ(r.code, 2);
  EXPECT_HAS(r.err, "absent.cfg: cannot open the panel configuration");
}

// A 300x200 start screen of 8-bit palette entries, RLE8 compressed as
// panel makers' paint programs write it: each row one run per colour band.
// The file's rows 0-99 (the bottom half) entry 1, the rest entry 2, a
// stripe of entry 3 in the middle of each row.
bmp_fixtures::Bytes start_screen_rle8() {
  bmp_fixtures::Header h;
  h.width = 300, h.height = 200, h.bits = 8, h.compression = 1;
  h.palette = bmp_fixtures::colour_palette(256);
  bmp_fixtures::Bytes data;
  for (int row = 0; row < 200; ++row) {
    const uint8_t band = row < 100 ? 1 : 2;
    for (const auto& [n, index] : {std::pair<uint8_t, uint8_t>{140, band}, {20, 3}, {140, band}})
      data.push_back(n), data.push_back(index);
    data.push_back(0), data.push_back(0);
  }
  data.push_back(0), data.push_back(1);
  return bmp_fixtures::bmp_file(h, data);
}

const char* const kStartCfg =
    "[Window Titles]\r\n"
    "Window00=Start\r\n"
    "[Window00]\r\n"
    "file=start_8bit.bmp\r\n"
    "background_color=10,20,30\r\n"
    "gauge00=CrankLamp!CrankLamp, 10, 10, 40, 40\r\n";

// Backdrops in the formats the simulator reads, 8-bit palette and RLE8
// among them, give the window their size and their pixels.
TEST(PanelCfg, BackdropsOfEveryBmpFormat) {
  TempDir dir;
  copy_modules(dir, {"CrankLamp"});
  const std::string cfg = dir.write("panel.cfg", kStartCfg);
  const std::vector<host::Rgb> palette = bmp_fixtures::colour_palette(256);
  bmp_fixtures::write_file(dir.file("start_8bit.bmp"), start_screen_rle8());
  {
    const host::Panel panel(dir.path(), host::read_panel_cfg(cfg).windows[0].layout);
    EXPECT_EQ(panel.width(), 300);
    EXPECT_EQ(panel.height(), 200);
    EXPECT_TRUE(panel.notes().empty()) << panel.notes().front();
    const host::Image& b = panel.backdrop_image();
    EXPECT_EQ(host::pixel(b, 0, 199), palette[1]);  // the bottom row comes first in the file
    EXPECT_EQ(host::pixel(b, 299, 0), palette[2]);
    EXPECT_EQ(host::pixel(b, 150, 0), palette[3]);
    EXPECT_EQ(host::pixel(b, 139, 150), palette[1]);
    EXPECT_EQ(host::pixel(b, 140, 150), palette[3]);
    EXPECT_EQ(host::pixel(b, 160, 150), palette[1]);
  }

  // The same picture uncompressed, 8-bit, then 1-bit with two colours.
  for (const int bits : {8, 1}) {
    SCOPED_TRACE(std::to_string(bits) + "-bit");
    bmp_fixtures::Header h;
    h.width = 300, h.height = 200, h.bits = bits;
    h.palette = bits == 8 ? palette : std::vector<host::Rgb>{palette[1], palette[2]};
    auto index = [&](int x, int y) -> uint32_t {
      if (bits == 1) return y < 100;
      return x >= 140 && x < 160 ? 3 : y < 100 ? 2 : 1;
    };
    bmp_fixtures::write_file(dir.file("start_8bit.bmp"),
                             bmp_fixtures::bmp_file(h, bmp_fixtures::pack_rows(300, 200, bits, false, index)));
    const host::Panel panel(dir.path(), host::read_panel_cfg(cfg).windows[0].layout);
    EXPECT_EQ(std::tuple(panel.width(), panel.height()), std::tuple(300, 200));
    EXPECT_TRUE(panel.notes().empty()) << panel.notes().front();
    for (const auto& [x, y] : {std::pair{0, 0}, {150, 0}, {299, 199}, {145, 120}, {20, 99}, {20, 100}})
      EXPECT_EQ(host::pixel(panel.backdrop_image(), x, y), h.palette[index(x, y)]) << x << ", " << y;
  }
}

// A backdrop whose header can be read but whose pixels cannot still gives
// the window its size; the note names the file as panel.cfg has it, its
// format, why, and what to do.
TEST(PanelCfg, AnUnreadableBackdropGivesItsSizeAndANote) {
  TempDir dir;
  copy_modules(dir, {"CrankLamp"});
  const std::string cfg = dir.write("panel.cfg", kStartCfg);
  const bmp_fixtures::Bytes whole = start_screen_rle8();
  bmp_fixtures::write_file(dir.file("start_8bit.bmp"), bmp_fixtures::Bytes(whole.begin(), whole.end() - 600));
  const host::Panel panel(dir.path(), host::read_panel_cfg(cfg).windows[0].layout);
  EXPECT_EQ(panel.width(), 300);
  EXPECT_EQ(panel.height(), 200);  // not 300x300, as it was when only the pixels told the size
  ASSERT_EQ(panel.notes().size(), 1u);
  EXPECT_EQ(panel.notes()[0],
            "Window00 \"Start\": backdrop start_8bit.bmp (8-bit palette, RLE8): cannot be read: its RLE data ends "
            "before its end-of-bitmap escape: the header gives " + std::to_string(whole.size() - 1078) +
                " bytes from byte 1078 but the file ends at byte " + std::to_string(whole.size() - 600) +
                "; the window takes 300x200 from its header and is drawn in the background colour; save it as "
                "24-bit BMP");
  EXPECT_EQ(host::pixel(panel.backdrop_image(), 250, 150), (host::Rgb{10, 20, 30}));

  // The width given, the height follows the header's aspect.
  const std::string wide = dir.write("wide.cfg", std::string(kStartCfg) + "size_mm=600\r\n");
  const host::Panel stretched(dir.path(), host::read_panel_cfg(wide).windows[0].layout);
  EXPECT_EQ(std::tuple(stretched.width(), stretched.height()), std::tuple(600, 400));
  EXPECT_HAS(stretched.notes().at(0), "; the window's height, 400, follows the 300x200 of its header; drawn in the "
                                      "background colour; save it as 24-bit BMP");

  // Both sides given: the header gives nothing.
  const std::string sized = dir.write("sized.cfg", std::string(kStartCfg) + "size_mm=320,240\r\n");
  const host::Panel fixed(dir.path(), host::read_panel_cfg(sized).windows[0].layout);
  EXPECT_EQ(std::tuple(fixed.width(), fixed.height()), std::tuple(320, 240));
  EXPECT_HAS(fixed.notes().at(0), "(8-bit palette, RLE8): cannot be read: its RLE data ends");
  EXPECT_HAS(fixed.notes().at(0), "; drawn in the background colour; save it as 24-bit BMP");

  // A format the host does not read, and a file in a folder beside panel.cfg.
  CreateDirectoryA(dir.file("art").c_str(), nullptr);
  bmp_fixtures::Header jpeg;
  jpeg.width = 300, jpeg.height = 200, jpeg.bits = 0, jpeg.compression = 4;
  bmp_fixtures::write_file(dir.file("art\\start.bmp"), bmp_fixtures::bmp_file(jpeg, bmp_fixtures::Bytes(100, 0)));
  const std::string art = dir.write("art.cfg",
                                    "[Window Titles]\r\nWindow00=Start\r\n[Window00]\r\nfile=art\\start.bmp\r\n"
                                    "gauge00=CrankLamp!CrankLamp, 10, 10, 40, 40\r\n");
  const host::Panel in_art(dir.path(), host::read_panel_cfg(art).windows[0].layout);
  EXPECT_EQ(std::tuple(in_art.width(), in_art.height()), std::tuple(300, 200));
  ASSERT_EQ(in_art.notes().size(), 1u);
  EXPECT_EQ(in_art.notes()[0],
            "Window00 \"Start\": backdrop art\\start.bmp (JPEG): cannot be read: the format JPEG is not one the host "
            "reads; the window takes 300x200 from its header and is drawn in the background colour; save it as 24-bit "
            "BMP");
  DeleteFileA(dir.file("art\\start.bmp").c_str());
  RemoveDirectoryA(dir.file("art").c_str());
}

// Backdrops without a usable header: the window's size from its gauges; a
// missing file keeps the note it always had.
TEST(PanelCfg, BackdropsWithoutAHeader) {
  TempDir dir;
  copy_modules(dir, {"CrankLamp"});
  const std::string cfg = dir.write("panel.cfg", kStartCfg);
  const std::string file = dir.file("start_8bit.bmp");
  struct Case {
    std::string bytes, note;
  };
  const Case cases[] = {
      {std::string("BM\x10\0\0\0", 6), "backdrop start_8bit.bmp (BMP): cannot be read: the file ends inside its header (6 bytes)"},
      {"start screen, to be drawn", "backdrop start_8bit.bmp: cannot be read: neither a BMP nor a picture the "
                                    "platform's codecs know ("},
      {"\x89PNG\r\n\x1a\n", "backdrop start_8bit.bmp (PNG): cannot be read: the platform's codecs: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    dir.write("start_8bit.bmp", c.bytes);
    const host::Panel panel(dir.path(), host::read_panel_cfg(cfg).windows[0].layout);
    EXPECT_EQ(std::tuple(panel.width(), panel.height()), std::tuple(50, 50));  // the lamp's box
    ASSERT_EQ(panel.notes().size(), 1u);
    EXPECT_HAS(panel.notes()[0], "Window00 \"Start\": " + c.note);
    EXPECT_HAS(panel.notes()[0], "; drawn in the background colour; save it as 24-bit BMP");
  }
  DeleteFileA(file.c_str());
  const host::Panel panel(dir.path(), host::read_panel_cfg(cfg).windows[0].layout);
  ASSERT_EQ(panel.notes().size(), 1u);
  EXPECT_EQ(panel.notes()[0], "Window00 \"Start\": backdrop " + file + " cannot be read (cannot read " + file +
                                  ": " + host::hresult_message(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) +
                                  "); drawn in the background colour");
}

// The command draws the window at its header's size and says why its
// backdrop is not there, naming the file as panel.cfg has it.
TEST(PanelCfg, TheCommandWithAnUnreadableBackdrop) {
  TempDir dir;
  copy_modules(dir, {"CrankLamp"});
  const std::string cfg = dir.write("panel.cfg", kStartCfg);
  const bmp_fixtures::Bytes whole = start_screen_rle8();
  bmp_fixtures::write_file(dir.file("start_8bit.bmp"), bmp_fixtures::Bytes(whole.begin(), whole.end() - 600));
  Outcome r = run({"panel", dir.path(), "--cfg", cfg, "-o", dir.file("start.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_HAS(r.out, "Window00 \"Start\" of " + cfg + ": 300x200, 1 gauge");
  EXPECT_HAS(r.err, "panelhost panel: note: Window00 \"Start\": backdrop start_8bit.bmp (8-bit palette, RLE8): cannot "
                    "be read: its RLE data ends before its end-of-bitmap escape");
  EXPECT_HAS(r.err, "save it as 24-bit BMP\n");
  const host::Image image = host::read_png(dir.file("start.png"));
  EXPECT_EQ(std::tuple(image.width, image.height), std::tuple(300, 200));

  bmp_fixtures::write_file(dir.file("start_8bit.bmp"), whole);
  r = run({"panel", dir.path(), "--cfg", cfg, "-o", dir.file("start.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(has(r.err, "backdrop")) << r.err;
  EXPECT_EQ(host::pixel(host::read_png(dir.file("start.png")), 250, 150),
            bmp_fixtures::colour_palette(256)[1]);  // the bottom half
}

// An aircraft's panel.cfg of the shape panel makers ship: four windows, one
// of them hidden at first, CRLF and "//" comments, the FS98 Module.Gauge
// form, a foreign gauge, the airspeed dial on the main panel and again as a
// standby, and a virtual-cockpit sheet whose gauges also sit in a window.
const char* const kAircraftCfg =
    "// Trainer panel\r\n"
    "[Window Titles]\r\n"
    "Window00=Main Panel\r\n"
    "Window01=Radio Stack\r\n"
    "Window02=Engine Start\r\n"
    "Window03=Standby Airspeed\r\n"
    "\r\n"
    "[Window00]\r\n"
    "file=main.bmp\r\n"
    "size_mm=1024,600\r\n"
    "position=7\r\n"
    "visible=1\r\n"
    "ident=MAIN_PANEL\r\n"
    "gauge00=PitotDial!PitotDial, 20, 40, 220, 220      // airspeed\r\n"
    "gauge01=ClimbDial.ClimbDial, 260, 40, 220          // FS98 form, width alone\r\n"
    "gauge02=Cessna172!Altimeter, 500, 40, 220, 220     // not ours\r\n"
    "gauge03=RevDial!RevDial, 760, 40, 220, 220\r\n"
    "\r\n"
    "[Window01]\r\n"
    "size_mm=400,200\r\n"
    "background_color=20,20,20\r\n"
    "gauge00=LampBank!LampBank, 10, 10, 180, 180\r\n"
    "\r\n"
    "[Window02]\r\n"
    "size_mm=300,150\r\n"
    "gauge00=CrankButton!CrankButton, 10, 20, 100, 100\r\n"
    "gauge01=CrankLamp!CrankLamp, 150, 40, 48, 48\r\n"
    "\r\n"
    "[Window03]\r\n"
    "size_mm=200,200\r\n"
    "visible=0\r\n"
    "gauge00=PitotDial!PitotDial, 0, 0, 200, 200        // the standby\r\n"
    "\r\n"
    "[Views]\r\n"
    "VIEW_FORWARD_WINDOWS=MAIN_PANEL\r\n"
    "\r\n"
    "[Vcockpit01]\r\n"
    "Background_color=0,0,0\r\n"
    "size_mm=1024,1024\r\n"
    "pixel_size=512,512\r\n"
    "texture=$VC01\r\n"
    "gauge00=RevDial!RevDial, 0, 0, 256, 256\r\n"
    "gauge01=CrankLamp!CrankLamp, 300, 300\r\n";

TEST(PanelCfg, EveryWindowAndSheet) {
  TempDir dir;
  write_bmp(dir.file("main.bmp"), 64, 32, {50, 50, 60});
  const host::PanelCfg cfg = host::parse_panel_cfg(kAircraftCfg, dir.file("panel.cfg"));
  // A panel of the usual shape reads without a single note.
  EXPECT_TRUE(cfg.notes.empty()) << cfg.notes.front();
  EXPECT_TRUE(cfg.cannot_draw.empty());
  using Kind = host::CfgWindow::Kind;
  const struct {
    Kind kind;
    int number;
    std::string label, title, name;
    bool visible;
    int width, height;
    size_t gauges;
  } expected[] = {
      {Kind::kWindow, 0, "Window00", "Main Panel", "Window00 \"Main Panel\"", true, 1024, 600, 4},
      {Kind::kWindow, 1, "Window01", "Radio Stack", "Window01 \"Radio Stack\"", true, 400, 200, 1},
      {Kind::kWindow, 2, "Window02", "Engine Start", "Window02 \"Engine Start\"", true, 300, 150, 2},
      {Kind::kWindow, 3, "Window03", "Standby Airspeed", "Window03 \"Standby Airspeed\"", false, 200, 200, 1},
      {Kind::kVcockpit, 1, "Vcockpit01", "$VC01", "Vcockpit01 \"$VC01\"", true, 512, 512, 2},  // pixel_size wins
  };
  ASSERT_EQ(cfg.windows.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto& e = expected[i];
    const host::CfgWindow& w = cfg.windows[i];
    SCOPED_TRACE(e.label);
    EXPECT_EQ(w.kind, e.kind);
    EXPECT_EQ(w.number, e.number);
    EXPECT_EQ(w.label, e.label);
    EXPECT_EQ(w.title, e.title);
    EXPECT_EQ(w.layout.name, e.name);
    EXPECT_EQ(w.visible, e.visible);
    EXPECT_EQ(std::tie(w.layout.width, w.layout.height), std::tie(e.width, e.height));
    EXPECT_EQ(w.layout.gauges.size(), e.gauges);
  }
  EXPECT_EQ(cfg.windows[0].layout.backdrop, dir.file("main.bmp"));
  EXPECT_EQ(cfg.windows[4].layout.colour, (host::Rgb{0, 0, 0}));
  EXPECT_EQ(cfg.windows[0].layout.gauges[1].gauge, "ClimbDial");
  EXPECT_EQ(cfg.windows[3].layout.gauges[0].module, "PitotDial");  // the standby
  EXPECT_EQ(cfg.windows[4].layout.gauges[0].line, 42);
  // window(N) finds windows only; the main window is Window00.
  EXPECT_EQ(cfg.window(1), &cfg.windows[1]);
  EXPECT_EQ(cfg.window(4), nullptr);
  EXPECT_EQ(cfg.main_window(), &cfg.windows[0]);
}

// --window's lookup: a number, a label or a title, in any case; else what
// the file has and the nearest.
TEST(PanelCfg, WindowsByNumberLabelOrTitle) {
  const host::PanelCfg cfg = host::parse_panel_cfg(kAircraftCfg, "panel.cfg");
  const struct {
    std::string asked;
    std::string label;  // found; empty: not found
    std::string error;  // a part of the message when not found
  } cases[] = {
      {"0", "Window00", ""},
      {"3", "Window03", ""},
      {"WINDOW02", "Window02", ""},
      {"radio stack", "Window01", ""},
      {"vcockpit01", "Vcockpit01", ""},
      {"$vc01", "Vcockpit01", ""},
      {"7", "",
       "panel.cfg has Window00 \"Main Panel\", Window01 \"Radio Stack\", Window02 \"Engine Start\", "
       "Window03 \"Standby Airspeed\", Vcockpit01 \"$VC01\""},
      {"Main Panle", "", "; did you mean Main Panel?"},
      {"Vcockpit1", "", "; did you mean Vcockpit01?"},
      {"Cockpit", "", "Vcockpit01 \"$VC01\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    const host::WindowChoice found = cfg.find_window(c.asked);
    if (c.label.empty()) {
      EXPECT_EQ(found.window, nullptr);
      EXPECT_HAS(found.error, c.error);
      if (c.asked == "Cockpit") EXPECT_FALSE(has(found.error, "did you mean")) << found.error;
    } else {
      ASSERT_NE(found.window, nullptr) << found.error;
      EXPECT_EQ(found.window->label, c.label);
    }
  }
}

std::string utf16(const std::string& ascii, bool big_endian, bool mark) {
  std::string out = mark ? (big_endian ? "\xFE\xFF" : "\xFF\xFE") : "";
  for (const char c : ascii) {
    out += big_endian ? '\0' : c;
    out += big_endian ? c : '\0';
  }
  return out;
}

// What the checker says about each kind of mistake, with its line. Each case
// is a whole panel.cfg; `note` is the one finding it must produce (empty: the
// file reads clean), `width` Window00's width as read (0: no Window00).
struct CheckerCase {
  std::string name;
  std::string text;
  std::string note;  // "LINE: severity: text", after "panel.cfg:"
  int width;
};

const std::string kMain = "[Window Titles]\r\nWindow00=Main Panel\r\n[Window00]\r\n";  // lines 1 to 3

std::vector<CheckerCase> checker_cases() {
  const std::string plain = kMain + "size_mm=400,300\r\ngauge00=PitotDial!PitotDial, 10, 10, 200, 200\r\n";
  return {
      {"no window", "// a panel still to be made\r\n[Views]\r\n", " error: no window: there is no [Window Titles]", 0},
      {"no Window00 while others exist", "[Window Titles]\r\nWindow01=GPS\r\n[Window01]\r\nsize_mm=200,200\r\n",
       "1: error: [Window Titles] has no Window00", 0},
      {"Window00 titled without its section",
       "[Window Titles]\r\nWindow00=Main\r\nWindow01=GPS\r\n[Window01]\r\nsize_mm=200,200\r\n",
       "2: error: [Window Titles] names Window00 but there is no [Window00] section", 0},
      {"windows without a [Window Titles]", "[Window00]\r\nsize_mm=200,200\r\n",
       " error: there is no [Window Titles] section", 0},
      {"a later window without its section",
       "[Window Titles]\r\nWindow00=Main Panel\r\nWindow01=GPS\r\n[Window00]\r\nsize_mm=400,300\r\n",
       "3: error: [Window Titles] names Window01 but there is no [Window01] section: the window cannot be opened", 400},
      {"partly outside", kMain + "size_mm=400,300\r\ngauge00=PitotDial!PitotDial, 350, 250, 100, 100\r\n",
       "5: warning: gauge00 PitotDial!PitotDial (350, 250, 100x100) reaches 50 px past the right edge and 50 px past "
       "the bottom edge of Window00 \"Main Panel\" (400x300): that part is cut off",
       400},
      {"past the top left", kMain + "size_mm=400,300\r\ngauge00=PitotDial!PitotDial, -20, -5, 100, 100\r\n",
       "5: warning: gauge00 PitotDial!PitotDial (-20, -5, 100x100) reaches 20 px past the left edge and 5 px past the "
       "top edge",
       400},
      {"wholly outside", kMain + "size_mm=400,300\r\ngauge00=PitotDial!PitotDial, 450, 10, 100, 100\r\n",
       "5: warning: gauge00 PitotDial!PitotDial (450, 10, 100x100) lies wholly outside Window00 \"Main Panel\" "
       "(400x300), 50 px past the right edge: it is never seen",
       400},
      {"a section twice", plain + "[Window00]\r\nsize_mm=800,600\r\n",
       "6: warning: [Window00] is given again (first at line 3): the first one is read, as GetPrivateProfileString "
       "reads the file, and this one is ignored",
       400},
      {"a key twice", kMain + "size_mm=400,300\r\nsize_mm=800,600\r\n",
       "5: warning: size_mm is given again in [Window00] (first at line 4): the first one (size_mm=400,300) counts, "
       "as GetPrivateProfileString reads the file",
       400},
      {"a title twice", "[Window Titles]\r\nWindow00=Main Panel\r\nwindow00=Other\r\n[Window00]\r\nsize_mm=400,300\r\n",
       "3: warning: window00 is given again in [Window Titles] (first at line 2): the first title counts", 400},
      {"a gauge number twice",
       plain + "gauge1=ClimbDial!ClimbDial, 210, 10, 100, 100\r\ngauge01=RevDial!RevDial, 310, 10, 50, 50\r\n",
       "7: warning: gauge01=RevDial!RevDial, 310, 10, 50, 50: gauge number 1 is taken by gauge1 at line 6; the first "
       "one counts",
       400},
      {"a misspelt gauge", kMain + "size_mm=400,300\r\ngauge00=RevDail!RevDail, 10, 10, 100, 100\r\n",
       "5: warning: gauge00 RevDail!RevDail is not one of our gauges and is drawn as a placeholder box; did you mean "
       "RevDial!RevDial?",
       400},
      {"a misspelt module, FS98 form", kMain + "size_mm=400,300\r\ngauge00=LampBnak.LampBank, 10, 10, 100, 100\r\n",
       "5: warning: gauge00 LampBnak.LampBank is not one of our gauges and is drawn as a placeholder box; did you mean "
       "LampBank.LampBank?",
       400},
      {"our module, a gauge it lacks", kMain + "size_mm=400,300\r\ngauge00=RevDial!RevDail, 10, 10, 100, 100\r\n",
       "5: warning: gauge00 RevDial!RevDail: module RevDial holds one gauge, RevDial, and no \"RevDail\"", 400},
      {"a foreign gauge far from ours", kMain + "size_mm=400,300\r\ngauge00=Cessna172!Altimeter, 10, 10\r\n", "", 400},
      {"a window no title names", plain + "[Window02]\r\nsize_mm=100,100\r\n",
       "6: warning: [Window02] is not named in [Window Titles], so the simulator never opens it", 400},
      {"a sheet without a texture", plain + "[VCOCKPIT02]\r\npixel_size=256,256\r\n",
       "6: warning: [VCOCKPIT02] has no texture=", 400},
      {"a sheet alone", "[Vcockpit01]\r\ntexture=$VC01\r\npixel_size=256,256\r\n", "", 0},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + plain, "", 400},
      {"UTF-16 LE with its mark", utf16(plain, false, true), "", 400},
      {"UTF-16 BE with its mark", utf16(plain, true, true), "", 400},
      {"UTF-16 with its mark, the UTF-8 mark kept inside", "\xFF\xFE\xFF\xFE" + utf16(plain, false, false),
       "", 400},
      {"UTF-16 without a mark", utf16(plain, false, false),
       " warning: the file is UTF-16 text without a byte order mark", 400},

      // Remarks: "//" passes silently wherever it stands; other text after
      // the numbers is passed over with a note.
      {"// right after the numbers", kMain + "size_mm=400,300\r\ngauge00=PitotDial!PitotDial, 0, 0, 200, 200// HUD\r\n",
       "", 400},
      {"// after a blank", kMain + "size_mm=400,300 // main\r\ngauge00=PitotDial!PitotDial,0,0,200,200 // HUD\r\n", "",
       400},
      {"a ; remark", kMain + "size_mm=400,300 ; main\r\n",
       "4: note: size_mm=400,300 ; main: \"; main\" after the numbers is not read", 400},
      {"a # remark on a sheet", kMain + "size_mm=400,300\r\n[Vcockpit01]\r\ntexture=$VC01\r\npixel_size = 1280,1280 #note\r\n",
       "7: note: pixel_size=1280,1280 #note: \"#note\" after the numbers is not read", 400},
      {"words after a gauge's height", kMain + "size_mm=400,300\r\ngauge00=PitotDial!PitotDial, 0, 0, 200, 200 left\r\n",
       "5: note: gauge00=PitotDial!PitotDial, 0, 0, 200, 200 left: \"left\" after the numbers is not read", 400},
      {"a comma after the numbers, or a field too many",
       kMain + "size_mm=400,300,\r\nbackground_color=10,20,30,\r\n[Vcockpit01]\r\ntexture=$VC01\r\npixel_size=256,256,32\r\n",
       "8: note: pixel_size=256,256,32: \",32\" after the numbers is not read", 400},
      {"a remark after a colour", kMain + "size_mm=400,300\r\nbackground_color=10,20,30 grey\r\n",
       "5: note: background_color=10,20,30 grey: \"grey\" after the numbers is not read", 400},
      {"tabs and a decimal part", kMain + "size_mm=400,300\r\ngauge00=PitotDial!PitotDial,\t10.5,\t10,\t200,\t200\r\n", "",
       400},
      {"a parameter after the size", kMain + "size_mm=400,300\r\ngauge00=Cessna172!Radio, 10, 10, 100, 100,,FO\r\n"
       "gauge01=Cessna172!Gps, 120, 10, 100, 100, C:\\gps\\data.bin\r\n", "", 400},
      {"visible=0 with a remark", kMain + "size_mm=400,300\r\nvisible=0 // hidden at first\r\n", "", 400},
      {"visible as a word", kMain + "size_mm=400,300\r\nvisible=yes\r\n", "5: warning: visible=yes: not 0 or 1", 400},

      // Sizes of 0 and lines without a place.
      {"a foreign logic gauge of size 0", kMain + "size_mm=400,300\r\ngauge11=Tactical!SMS, 0, 0, 0, 0\r\n", "", 400},
      {"ours of size 0", kMain + "size_mm=400,300\r\ngauge00=PitotDial!PitotDial, 0, 0, 0, 0\r\n",
       "5: note: gauge00 PitotDial!PitotDial: of size 0, so it is read but draws nothing", 400},
      {"a window of size 0", kMain + "size_mm=0,0\r\ngauge00=Tactical!SMS, 0, 0, 0, 0\r\n", "", 0},
      {"no position", kMain + "size_mm=400,300\r\ngauge00=Cessna172!Clock\r\n",
       "5: warning: gauge00=Cessna172!Clock: no position (x, y); read as 0, as the simulator's number reading gives it",
       400},
      {"no y", kMain + "size_mm=400,300\r\ngauge00=Cessna172!Clock, 20\r\n",
       "5: warning: gauge00=Cessna172!Clock, 20: no y; read as 0", 400},
      {"a word for x", kMain + "size_mm=400,300\r\ngauge00=Cessna172!Clock, left, 20\r\n",
       "5: warning: gauge00=Cessna172!Clock, left, 20: the x \"left\" is no number; read as 0", 400},
      {"a width below 0", kMain + "size_mm=400,300\r\ngauge00=PitotDial!PitotDial, 10, 10, -100, 100\r\n",
       "5: warning: gauge00=PitotDial!PitotDial, 10, 10, -100, 100: a width below 0; the gauge is not drawn", 400},
      {"the width alone, no backdrop", kMain + "size_mm=558\r\ngauge00=PitotDial!PitotDial, 10, 764, 100, 100\r\n", "",
       558},  // the panel says the height is unknown; nothing about the bottom edge

      // Cockpit sheets: lines in size_mm units, checked at pixel_size.
      {"a sheet at half scale",
       kMain + "size_mm=400,300\r\n[Vcockpit01]\r\ntexture=$VC01\r\nsize_mm=1024,1024\r\npixel_size=512\r\n"
               "gauge00=PitotDial!PitotDial, 10, 100, 1024, 1050\r\n",
       "9: warning: gauge00 PitotDial!PitotDial (10, 100, 1024x1050 in size_mm units, that is 5, 50, 512x525 px) "
       "reaches 5 px past the right edge and 63 px past the bottom edge of Vcockpit01 \"$VC01\" (512x512)",
       400},
      {"a sheet of numbers past every bound",
       kMain + "size_mm=400,300\r\n[Vcockpit01]\r\ntexture=$VC01\r\nsize_mm=1\r\npixel_size=99999999999\r\n"
               "gauge00=PitotDial!PitotDial, 99999999999, 5, 99999999999, 99999999999\r\n",
       "9: warning: gauge00 PitotDial!PitotDial (1000000, 5, 1000000x1000000 in size_mm units, that is 1000000, 1000000, "
       "1x1 px) lies wholly outside Vcockpit01 \"$VC01\" (1000000x1000000), just past the right edge and just past the "
       "bottom edge",
       400},
      {"a sheet at double scale, inside",
       kMain + "size_mm=400,300\r\n[Vcockpit01]\r\ntexture=$VC01\r\nsize_mm=512,512\r\npixel_size=1024,1024\r\n"
               "gauge00=PitotDial!PitotDial, 256,256,256,256\r\n",
       "", 400},

      // Windows sharing one ident.
      {"one ident twice",
       "[Window Titles]\r\nWindow00=Main Panel\r\nWindow01=Radio\r\n[Window00]\r\nsize_mm=400,300\r\nident=MAIN_PANEL\r\n"
       "[Window01]\r\nsize_mm=100,100\r\nident=main_panel\r\n",
       "9: warning: ident=main_panel: the ident is also Window00 \"Main Panel\"'s (line 6): Window01 \"Radio\" and "
       "Window00 \"Main Panel\" share one ident",
       400},
  };
}

TEST(PanelCfg, TheCheckersNotes) {
  for (const CheckerCase& c : checker_cases()) {
    SCOPED_TRACE(c.name);
    const host::PanelCfg cfg = host::parse_panel_cfg(c.text, "panel.cfg");
    std::string notes;
    for (const host::Note& n : cfg.findings) notes += n.labelled() + "\n";
    if (c.note.empty()) {
      EXPECT_EQ(notes, "");
    } else {
      EXPECT_HAS(notes, "panel.cfg:" + c.note);
      EXPECT_EQ(cfg.findings.size(), 1u) << notes;
    }
    // The plain lines for the terminal say the same, in the same order.
    ASSERT_EQ(cfg.notes.size(), cfg.findings.size());
    for (size_t i = 0; i < cfg.notes.size(); ++i) EXPECT_EQ(cfg.notes[i], cfg.findings[i].plain());
    const host::CfgWindow* main = cfg.window(0);
    EXPECT_EQ(main ? main->layout.width : 0, c.width);
    if (main) EXPECT_EQ(main->title, "Main Panel");
  }
}

// Where a gauge's size (or the window's) comes from a module or a bitmap,
// the panel makes the check once it knows, with the gauge line's number.
TEST(PanelCfg, ThePanelChecksWhatOnlyTheModulesTell) {
  TempDir dir;
  copy_modules(dir, {"CrankLamp", "PitotDial"});
  const host::PanelCfg cfg =
      host::parse_panel_cfg(kMain +
                                "size_mm=300,300\r\n"
                                "gauge00=CrankLamp!CrankLamp, 280, 10\r\n"           // the lamp's own size
                                "gauge01=PitotDial!PitotDial, 10, 250, 100\r\n"      // square, as the dial is
                                "gauge02=PitotDial!PitotDial, 10, 10, 100, 100\r\n"  // inside
                                "gauge03=Cessna172!Altimeter, 290, 290\r\n",         // a placeholder of no known size
                            dir.file("panel.cfg"));
  EXPECT_TRUE(cfg.findings.empty()) << cfg.notes.front();
  const host::Panel panel(dir.path(), cfg.windows[0].layout);
  auto lamp = host::Module::load(dir.file("CrankLamp.gau"));
  const int lamp_w = host::GaugeRenderer(*lamp).width();
  ASSERT_EQ(panel.findings().size(), 2u);
  const host::Note& a = panel.findings()[0];
  EXPECT_EQ(a.where(), dir.file("panel.cfg") + ":5");
  EXPECT_HAS(a.text, "gauge00 CrankLamp!CrankLamp (280, 10, " + std::to_string(lamp_w) + "x");
  EXPECT_HAS(a.text, ", the gauge's own size) reaches " + std::to_string(280 + lamp_w - 300) +
                         " px past the right edge of Window00 \"Main Panel\" (300x300)");
  EXPECT_EQ(panel.findings()[1].where(), dir.file("panel.cfg") + ":6");
  EXPECT_HAS(panel.findings()[1].text, "(10, 250, 100x100, kept to the gauge's aspect) reaches 50 px past the bottom");
  // The findings are among the notes the terminal hears.
  for (const host::Note& n : panel.findings())
    EXPECT_NE(std::find(panel.notes().begin(), panel.notes().end(), n.plain()), panel.notes().end());
}

// --window all: one picture a window and sheet, named by label and title,
// into a directory made for them; the user's files are never written over.
TEST(PanelCfg, EveryWindowToADirectory) {
  TempDir dir;
  copy_modules(dir, {"PitotDial", "ClimbDial", "RevDial", "LampBank", "CrankButton", "CrankLamp"});
  write_bmp(dir.file("main.bmp"), 64, 32, {50, 50, 60});
  const std::string cfg = dir.write("panel.cfg", kAircraftCfg);
  const std::string out = dir.file("pictures");
  const Outcome r = run({"panel", dir.path(), "--cfg", cfg, "--window", "all", "-o", out});
  const struct {
    std::string file;
    int width, height;
  } written[] = {
      {"window00-main-panel.png", 1024, 600},  {"window01-radio-stack.png", 400, 200},
      {"window02-engine-start.png", 300, 150}, {"window03-standby-airspeed.png", 200, 200},
      {"vcockpit01-vc01.png", 512, 512},
  };
  EXPECT_EQ(r.code, 0) << r.err;
  for (const auto& w : written) {
    SCOPED_TRACE(w.file);
    const std::string path = out + "\\" + w.file;
    EXPECT_HAS(r.out, "written to " + path + "\n");
    const host::Image image = host::read_png(path);
    EXPECT_EQ(std::tie(image.width, image.height), std::tie(w.width, w.height));
    DeleteFileA(path.c_str());
  }
  EXPECT_HAS(r.out, "Window03 \"Standby Airspeed\" of " + cfg + " (visible=0): 200x200, 1 gauge");
  EXPECT_HAS(r.err, "note: Vcockpit01: gauge01 CrankLamp!CrankLamp: no size given");
  EXPECT_TRUE(RemoveDirectoryA(out.c_str())) << "only the five pictures were written";

  // A picture never replaces the panel's own files.
  const std::string bitmap = dir.write("radio.png", "not to be lost");
  dir.write("radio.cfg", "[Window Titles]\r\nWindow00=Radio\r\n[Window00]\r\nfile=radio.png\r\n");
  const Outcome onto = run({"panel", dir.path(), "--cfg", dir.file("radio.cfg"), "-o", bitmap});
  EXPECT_EQ(onto.code, 2);
  EXPECT_HAS(onto.err, "that is one of the panel's own files");
  std::ifstream kept(bitmap, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not to be lost");
}

// A panel with nothing to draw is an error, never a tiny picture.
TEST(PanelCfg, NothingToDrawExitsTwo) {
  TempDir dir;
  const struct {
    std::string text, window, says;
  } cases[] = {
      {"// nothing yet\r\n", "", "the panel cannot be drawn: no window"},
      {"[Window Titles]\r\nWindow01=GPS\r\n[Window01]\r\n", "", "[Window Titles] has no Window00"},
      {"[Window Titles]\r\nWindow01=GPS\r\n[Window01]\r\n", "all", "[Window Titles] has no Window00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + c.window);
    const std::string cfg = dir.write("panel.cfg", c.text);
    std::vector<std::string> args{"panel", modules_dir(), "--cfg",
                                  cfg,     "-o",          dir.file(c.window.empty() ? "p.png" : "all")};
    if (!c.window.empty()) args.insert(args.end(), {"--window", c.window});
    const Outcome r = run(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_HAS(r.err, c.says);
    EXPECT_EQ(GetFileAttributesA(dir.file("p.png").c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

// The example our tool writes reads back as our own layout.
TEST(PanelCfg, TheExampleReadsBackAsOurLayout) {
  const host::PanelCfg cfg = host::parse_panel_cfg(host::Panel::config_text(), "panel.cfg.example");
  ASSERT_EQ(cfg.windows.size(), 1u);
  EXPECT_TRUE(cfg.notes.empty());
  const host::PanelLayout& ours = host::panel_layout();
  const host::PanelWindow& w = cfg.windows[0].layout;
  EXPECT_EQ(std::tie(w.width, w.height), std::tie(ours.width, ours.height));
  ASSERT_EQ(w.gauges.size(), ours.slots.size());
  for (size_t i = 0; i < w.gauges.size(); ++i) {
    const host::PanelSlot& s = ours.slots[i];
    const host::PanelGauge& g = w.gauges[i];
    EXPECT_EQ(std::tie(g.module, g.x, g.y, g.w, g.h), std::tie(s.module, s.x, s.y, s.w, s.h));
  }
}

// The README shows the example file as it is written.
TEST(PanelCfg, TheReadmeShowsTheExample) {
  std::ifstream in(README_FILE, std::ios::binary);
  ASSERT_TRUE(in) << README_FILE;
  const std::string readme{std::istreambuf_iterator<char>(in), {}};
  EXPECT_HAS(readme, "```ini\n" + host::Panel::config_text() + "```\n");
}

// The simulator draws a window's gauges in the order of their numbers, not
// in the order the lines stand in the file.
TEST(PanelCfg, GaugesAreDrawnInTheOrderOfTheirNumbers) {
  const host::PanelCfg cfg = host::parse_panel_cfg(
      "[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=400,300\n"
      "gauge02=MasterLamp!MasterLamp, 200, 0\ngauge00=PitotDial!PitotDial, 0, 0\ngauge01=RevDial!RevDial, 100, 0, 80\n",
      "panel.cfg");
  ASSERT_EQ(cfg.windows.size(), 1u);
  std::vector<std::string> order;
  for (const host::PanelGauge& g : cfg.windows[0].layout.gauges) order.push_back(g.label + " " + g.module);
  EXPECT_EQ(order, (std::vector<std::string>{"gauge00 PitotDial", "gauge01 RevDial", "gauge02 MasterLamp"}));
  host::Panel panel(modules_dir(), cfg.windows[0].layout);
  ASSERT_EQ(panel.items().size(), 3u);
  EXPECT_EQ(panel.items()[0].line.module, "PitotDial");
  EXPECT_EQ(panel.items()[2].line.module, "MasterLamp");
}

// A line with a width only keeps the picture's aspect, whichever way the
// gauge is longer.
TEST(PanelCfg, AWidthAloneKeepsTheGaugesAspect) {
  const std::string fixtures = testing_support::program_dir() + "fixtures";
  const host::PanelCfg cfg = host::parse_panel_cfg(
      "[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=400,300\n"
      "gauge00=Wide!Wide, 0, 0, 120\ngauge01=Tall!Tall, 200, 0, 40\ngauge02=Tall!Tall, 300, 0\n",
      "panel.cfg");
  host::Panel panel(fixtures, cfg.windows[0].layout, {"Wide", "Tall"});
  ASSERT_EQ(panel.items().size(), 3u);
  const struct {
    int w, h;
  } expected[] = {{120, 22}, {40, 100}, {20, 50}};
  for (size_t i = 0; i < 3; ++i) {
    const host::PanelItem& item = panel.items()[i];
    EXPECT_GE(item.module, 0) << item.why;
    EXPECT_EQ(item.w, expected[i].w) << item.line.label;
    EXPECT_EQ(item.h, expected[i].h) << item.line.label;
  }
}

// A click reaches the click function as a point inside its click area, and a
// point on the panel reaches the gauge in the gauge's own pixels, whatever
// size the window draws it at.
TEST(PanelCfg, AClickArrivesRelativeToItsArea) {
  auto point = host::Module::load(host_testing::fixture_path("Point"));
  const host::Module::ClickResult c = point->click(25, 30);
  ASSERT_EQ(c.events.size(), 1u);
  EXPECT_EQ(c.events[0].event_id, 0x7F000u);
  EXPECT_EQ(c.events[0].value, 15u * 1000 + 20);  // the area starts at (10, 10)

  const host::PanelCfg cfg = host::parse_panel_cfg(
      "[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=400,300\ngauge00=Point!Point, 100, 50, 120, 120\n",
      "panel.cfg");
  host::Panel panel(testing_support::program_dir() + "fixtures", cfg.windows[0].layout, {"Point"});
  const auto hit = host::item_at(panel.items(), 150, 110, [](size_t) { return std::pair{60, 60}; });
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->x, 25);
  EXPECT_EQ(hit->y, 30);
  EXPECT_FALSE(host::item_at(panel.items(), 99, 110, [](size_t) { return std::pair{60, 60}; }).has_value());
}

// The numbers of a value as the simulator's reader takes them: atoi's
// reading of each comma field, what is left over, and the parameter after.
TEST(Ini, NumbersAsTheSimulatorReadsThem) {
  const struct {
    std::string value;
    size_t count;
    std::vector<int> values;
    std::vector<bool> numbers;
    std::string remark, rest;
  } cases[] = {
      {"640,480", 2, {640, 480}, {true, true}, "", ""},
      {" \t10 ,\t-20 ", 2, {10, -20}, {true, true}, "", ""},
      {"+7", 2, {7}, {true}, "", ""},
      {"1280,1280 #note", 2, {1280, 1280}, {true, true}, "#note", ""},
      {"400,300 ; main", 2, {400, 300}, {true, true}, "; main", ""},
      {"10.5,10.", 2, {10, 10}, {true, true}, "", ""},                  // a decimal part is dropped
      {"1e3", 1, {1}, {true}, "e3", ""},                                // no exponent
      {"0x10", 1, {0}, {true}, "x10", ""},                              // no hexadecimal
      {"left,20", 2, {0, 20}, {false, true}, "left", ""},                // no digits: 0
      {",20", 2, {0, 20}, {false, true}, "", ""},                        // a blank field
      {"", 2, {}, {}, "", ""},                                           // no fields at all
      {"99999999999", 1, {1000000}, {true}, "", ""},                     // held at the bound
      {"-99999999999", 1, {-1000000}, {true}, "", ""},
      {"10,20,30,40,,FO", 4, {10, 20, 30, 40}, {true, true, true, true}, "", ",FO"},  // the parameter stays
      {"1,2,3,4, C:\\gps\\a b.bin", 4, {1, 2, 3, 4}, {true, true, true, true}, "", " C:\\gps\\a b.bin"},
      {"64,68,74,", 3, {64, 68, 74}, {true, true, true}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const host::ValueNumbers v = host::read_numbers(c.value, c.count);
    std::vector<int> values;
    std::vector<bool> numbers;
    for (const host::NumberField& f : v.fields) values.push_back(f.value), numbers.push_back(f.number);
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(numbers, c.numbers);
    EXPECT_EQ(v.remark(), c.remark);
    EXPECT_EQ(v.rest, c.rest);
  }
}

// Sheets at both ratios: drawn, checked and clicked at the scaled place.
TEST(PanelCfg, SheetsAtTheirTrueScale) {
  TempDir dir;
  copy_modules(dir, {"PitotDial"});
  const struct {
    std::string size_mm, pixel_size, gauge;
    int x, y, w, h;  // the gauge on the sheet, in pixels
  } cases[] = {
      {"512,512", "1024,1024", "256,256,256,256", 512, 512, 512, 512},
      {"1024", "512", "10, 100, 1024, 1050", 5, 50, 512, 525},
      {"200,100", "400,400", "50, 25, 100, 50", 100, 100, 200, 200},  // each axis by its own ratio
      {"", "300,300", "10, 10, 100, 100", 10, 10, 100, 100},         // no size_mm: lines in pixels
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size_mm + " to " + c.pixel_size);
    const std::string text = "[Vcockpit01]\r\ntexture=$VC01\r\nbackground_color=0,0,0\r\n" +
                             (c.size_mm.empty() ? "" : "size_mm=" + c.size_mm + "\r\n") + "pixel_size=" + c.pixel_size +
                             "\r\ngauge00=PitotDial!PitotDial, " + c.gauge + "\r\n";
    const host::PanelCfg cfg = host::parse_panel_cfg(text, dir.file("panel.cfg"));
    ASSERT_EQ(cfg.windows.size(), 1u);
    host::Panel panel(dir.path(), cfg.windows[0].layout);
    ASSERT_EQ(panel.items().size(), 1u);
    const host::PanelItem& item = panel.items()[0];
    EXPECT_EQ(std::tie(item.x, item.y, item.w, item.h), std::tie(c.x, c.y, c.w, c.h));
    const host::Image image = panel.draw(host::default_flight_state());
    // The dial's face at the middle of its scaled place; black just before it.
    const int cx = std::min(c.x + c.w / 2, image.width - 1), cy = std::min(c.y + c.h / 2, image.height - 1);
    EXPECT_NE(host::pixel(image, cx, cy), (host::Rgb{0, 0, 0}));
    if (c.x > 2) EXPECT_EQ(host::pixel(image, c.x - 2, cy), (host::Rgb{0, 0, 0}));
  }

  // A line without a size: the gauge's own size, in the sheet's units too.
  {
    const host::PanelCfg cfg = host::parse_panel_cfg(
        "[Vcockpit01]\ntexture=$VC01\nsize_mm=256,256\npixel_size=512,1024\ngauge00=PitotDial!PitotDial, 10, 10\n",
        dir.file("panel.cfg"));
    host::Panel panel(dir.path(), cfg.windows[0].layout);
    auto dial = host::Module::load(dir.file("PitotDial.gau"));
    const host::GaugeRenderer own(*dial);
    ASSERT_EQ(panel.items().size(), 1u);
    const host::PanelItem& item = panel.items()[0];
    EXPECT_EQ(std::tie(item.x, item.y, item.w, item.h), std::make_tuple(20, 40, own.width() * 2, own.height() * 4));
  }

  // A click at the scaled place reaches the gauge at its own pixel.
  const host::PanelCfg cfg = host::parse_panel_cfg(
      "[Vcockpit01]\ntexture=$VC01\nsize_mm=200,200\npixel_size=400,400\ngauge00=Point!Point, 50, 25, 60, 60\n",
      "panel.cfg");
  host::Panel panel(testing_support::program_dir() + "fixtures", cfg.windows[0].layout, {"Point"});
  const auto own = [](size_t) { return std::pair{60, 60}; };
  const auto hit = host::item_at(panel.items(), 100 + 50, 50 + 60, own);  // (25, 30) of the gauge, doubled
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(std::pair(hit->x, hit->y), std::pair(25, 30));
  EXPECT_FALSE(host::item_at(panel.items(), 60, 30, own).has_value());  // where the unscaled line would be
}

// The width alone and no backdrop to give the height: said once, the
// bottom edge left unchecked, the other edges still checked.
TEST(PanelCfg, AnUnknownHeightIsSaidNotGuessed) {
  TempDir dir;
  copy_modules(dir, {"PitotDial"});
  const struct {
    std::string backdrop, why;
  } cases[] = {
      {"", "there is no file= backdrop to take it from"},
      {"file=B767upper.bmp\r\n", "the backdrop B767upper.bmp is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const host::PanelCfg cfg = host::parse_panel_cfg(kMain + "size_mm=558\r\n" + c.backdrop +
                                                         "gauge00=PitotDial!PitotDial, 10, 764, 100, 100\r\n"
                                                         "gauge01=PitotDial!PitotDial, 500, 10, 100, 100\r\n",
                                                     dir.file("panel.cfg"));
    const host::Panel panel(dir.path(), cfg.windows[0].layout);
    EXPECT_TRUE(panel.height_assumed());
    std::string findings;
    for (const host::Note& n : panel.findings()) findings += n.labelled() + "\n";
    EXPECT_HAS(findings, "panel.cfg:4: warning: Window00 \"Main Panel\": height unknown: size_mm gives the width alone "
                         "(558) and " + c.why + "; drawn 558x558, the height assumed");
    EXPECT_FALSE(has(findings, "gauge00")) << findings;  // y = 764: below a height nobody knows
    EXPECT_HAS(findings, "gauge01 PitotDial!PitotDial (500, 10, 100x100) reaches 42 px past the right edge of "
                         "Window00 \"Main Panel\" (558 wide)");
  }
  // The command's line about the picture says so too.
  const std::string cfg = dir.write("panel.cfg", kMain + "size_mm=558\r\n");
  const Outcome r = run({"panel", dir.path(), "--cfg", cfg, "-o", dir.file("p.png")});
  EXPECT_HAS(r.out, ": 558x558 (the height assumed: it is unknown)");
}

// file_1024= as the simulator picks it, file= on request, night pictures named.
TEST(PanelCfg, BackdropsAsTheSimulatorPicksThem) {
  TempDir dir;
  write_bmp(dir.file("day.bmp"), 100, 50, {200, 0, 0});
  write_bmp(dir.file("day_1024.bmp"), 200, 50, {0, 0, 200});
  const host::Rgb red{200, 0, 0}, blue{0, 0, 200};
  const struct {
    std::string lines;
    host::BackdropChoice choice;
    host::Rgb colour;
    int height;  // the width of 400 and the picture's aspect
  } cases[] = {
      {"file=day.bmp\r\nfile_1024=day_1024.bmp\r\n", host::BackdropChoice::kLarge, blue, 100},
      {"file=day.bmp\r\nfile_1024=day_1024.bmp\r\n", host::BackdropChoice::kFile, red, 200},
      {"file_1024=day_1024.bmp\r\n", host::BackdropChoice::kFile, blue, 100},  // alone: whatever is asked
      {"file=day.bmp\r\n", host::BackdropChoice::kLarge, red, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    const host::PanelCfg cfg =
        host::parse_panel_cfg(kMain + "size_mm=400\r\n" + c.lines, dir.file("panel.cfg"), {c.choice});
    host::Panel panel(dir.path(), cfg.windows[0].layout);
    EXPECT_EQ(panel.height(), c.height);
    EXPECT_EQ(host::pixel(panel.draw(host::default_flight_state()), 200, c.height / 2), c.colour);
  }
  const std::string cfg = dir.write("panel.cfg", kMain + "size_mm=400\r\nfile=day.bmp\r\nfile_1024=day_1024.bmp\r\n"
                                                         "file_night=night.bmp\r\nfile_1024_night=night_1024.bmp\r\n");
  Outcome r = run({"panel", dir.path(), "--cfg", cfg, "--backdrop", "file", "-o", dir.file("p.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(host::pixel(host::read_png(dir.file("p.png")), 200, 100), red);
  EXPECT_HAS(r.err, "panel.cfg:7: note: file_night=night.bmp: the night backdrop is not drawn here");
  EXPECT_HAS(r.err, "panel.cfg:8: note: file_1024_night=night_1024.bmp: the night backdrop is not drawn here");
  r = run({"panel", dir.path(), "--cfg", cfg, "--backdrop", "night", "-o", dir.file("p.png")});
  EXPECT_EQ(r.code, 2);
  EXPECT_HAS(r.err, "--backdrop night: give file or file_1024");
}

// Our gauges in a subfolder of the gauges folder, written with either slash.
TEST(PanelCfg, OurGaugesInASubfolder) {
  TempDir dir;
  const std::string light = dir.file("Light");
  ASSERT_TRUE(CreateDirectoryA(light.c_str(), nullptr));
  ASSERT_TRUE(CopyFileA(testing_support::module_path("PitotDial").c_str(), (light + "\\PitotDial.gau").c_str(), FALSE));
  copy_modules(dir, {"ClimbDial"});
  {
    const host::PanelCfg cfg = host::parse_panel_cfg(kMain +
                                                         "size_mm=600,300\r\n"
                                                         "gauge00=Light\\PitotDial!PitotDial, 10, 10, 200, 200\r\n"
                                                         "gauge01=Light/ClimbDial!ClimbDial, 300, 10, 200, 200\r\n",
                                                     dir.file("panel.cfg"));
    EXPECT_TRUE(cfg.findings.empty()) << cfg.notes.front();
    ASSERT_EQ(cfg.windows[0].layout.gauges.size(), 2u);
    EXPECT_EQ(cfg.windows[0].layout.gauges[0].folder, "Light\\");
    host::Panel panel(dir.path(), cfg.windows[0].layout);
    ASSERT_EQ(panel.items().size(), 2u);
    EXPECT_GE(panel.items()[0].module, 0) << panel.items()[0].why;  // from Light\PitotDial.gau: there is no other
    EXPECT_GE(panel.items()[1].module, 0) << panel.items()[1].why;  // from the directory itself, with a note
    std::string notes;
    for (const std::string& n : panel.notes()) notes += n + "\n";
    EXPECT_HAS(notes, "gauge01 Light/ClimbDial!ClimbDial: there is no " + dir.path() +
                          "\\Light\\ClimbDial.gau; the module is taken from " + dir.file("ClimbDial.gau"));
    EXPECT_FALSE(has(notes, "gauge00")) << notes;
  }
  DeleteFileA((light + "\\PitotDial.gau").c_str());
  RemoveDirectoryA(light.c_str());
}

// Empty windows and sheets are listed, never drawn; visible=0 holds for
// Window00 when the main window is chosen.
TEST(PanelCfg, EmptyWindowsAndTheMainOne) {
  TempDir dir;
  copy_modules(dir, {"PitotDial"});
  const std::string text =
      "[Window Titles]\r\nWindow00=Main Panel\r\nWindow01=Logic\r\nWindow02=Nothing\r\nWindow03=GPS\r\n"
      "[Window00]\r\nsize_mm=300,300\r\nvisible=0\r\ngauge00=PitotDial!PitotDial, 0, 0, 100, 100\r\n"
      "[Window01]\r\nsize_mm=0,0\r\nvisible=0\r\ngauge00=Tactical!SMS, 0, 0, 0, 0\r\n"
      "[Window02]\r\n"
      "[Window03]\r\nsize_mm=200,100\r\n"
      "[Vcockpit01]\r\ntexture=$VC01\r\npixel_size=0,0\r\n";
  const host::PanelCfg cfg = host::parse_panel_cfg(text, dir.file("panel.cfg"));
  ASSERT_EQ(cfg.windows.size(), 5u);
  EXPECT_EQ(cfg.windows[1].empty, "size_mm=0,0: of size 0");
  EXPECT_EQ(cfg.windows[2].empty, "no size, no backdrop and no gauges");
  EXPECT_EQ(cfg.windows[4].empty, "pixel_size=0,0: of size 0");
  EXPECT_TRUE(cfg.windows[0].empty.empty());
  EXPECT_EQ(cfg.main_window(), &cfg.windows[3]);  // Window00 is hidden at first

  const std::string path = dir.write("panel.cfg", text);
  const std::string out = dir.file("pictures");
  Outcome r = run({"panel", dir.path(), "--cfg", path, "--window", "all", "-o", out});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_HAS(r.out, "skipped, as empty: Window01 \"Logic\" (size_mm=0,0: of size 0), Window02 \"Nothing\" (no size, "
                    "no backdrop and no gauges), Vcockpit01 \"$VC01\" (pixel_size=0,0: of size 0)");
  EXPECT_NE(GetFileAttributesA((out + "\\window00-main-panel.png").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA((out + "\\window01-logic.png").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA((out + "\\vcockpit01-vc01.png").c_str()), INVALID_FILE_ATTRIBUTES);
  for (const char* f : {"window00-main-panel.png", "window03-gps.png"}) DeleteFileA((out + "\\" + f).c_str());
  RemoveDirectoryA(out.c_str());
  r = run({"panel", dir.path(), "--cfg", path, "--window", "Logic", "-o", dir.file("x.png")});
  EXPECT_EQ(r.code, 2);
  EXPECT_HAS(r.err, "Window01 \"Logic\" is empty (size_mm=0,0: of size 0): there is nothing to draw");
  // No window named: the first one shown at first.
  r = run({"panel", dir.path(), "--cfg", path, "-o", dir.file("main.png")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_HAS(r.out, "Window03 \"GPS\" of ");
}

// The bench serves the panel as the simulator opens it: the first window
// shown at first leads, visible=0 holds for Window00, empty windows are not
// served, and a sheet's gauges sit at their scaled places.
TEST(PanelCfg, TheBenchOpensTheFirstVisibleWindow) {
  TempDir dir;
  const std::string cfg = dir.write(
      "panel.cfg",
      "[Window Titles]\r\nWindow00=Main Panel\r\nWindow01=Logic\r\nWindow02=Radio\r\n"
      "[Window00]\r\nsize_mm=300,200\r\nvisible=0\r\ngauge00=PitotDial!PitotDial, 10, 10, 100, 100\r\n"
      "[Window01]\r\nsize_mm=0,0\r\ngauge00=Tactical!SMS, 0, 0, 0, 0\r\n"
      "[Window02]\r\nsize_mm=300,200\r\ngauge00=ClimbDial!ClimbDial, 10, 10, 100, 100\r\n"
      "[Vcockpit01]\r\ntexture=$VC01\r\nsize_mm=512,512\r\npixel_size=1024,1024\r\n"
      "gauge00=PitotDial!PitotDial, 256, 256, 256, 256\r\n");
  host::live::SessionOptions o;
  o.dir = host_testing::modules_dir(), o.cfg = cfg, o.all_windows = true;
  const nlohmann::json hello = nlohmann::json::parse(host::live::Session(o).hello_json());
  std::vector<std::pair<std::string, bool>> windows;
  for (const nlohmann::json& w : hello["windows"]) windows.emplace_back(w["label"], w["visible"]);
  const std::vector<std::pair<std::string, bool>> expected = {
      {"Window02", true}, {"Window00", false}, {"Vcockpit01", true}};
  EXPECT_EQ(windows, expected);
  const nlohmann::json& sheet = hello["windows"][2]["gauges"][0];
  EXPECT_EQ(std::vector<int>({sheet["x"], sheet["y"], sheet["w"], sheet["h"]}), std::vector<int>({512, 512, 512, 512}));
  EXPECT_HAS(hello["notes"].dump(), "not served, as empty: Window01 \\\"Logic\\\" (size_mm=0,0: of size 0)");
}

}  // namespace
