// The user's panel.cfg: the INI dialect, the windows and gauge lines read as
// the simulator reads them, and the panel drawn from one with gauges that are
// not ours or whose module is missing.
#include <gtest/gtest.h>

#include <windows.h>

#include "host_test_support.h"
#include "module/module.h"
#include "words/ini.h"
#include "panel/panel.h"
#include "panel/panel_cfg.h"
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
  EXPECT_EQ(w->find("FILE")->value, "c:\\panels\\a//b.bmp");  // "//" inside a value stays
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
  const int row = (w * 3 + 3) / 4 * 4;
  std::string data(54 + static_cast<size_t>(row) * h, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<char>(v >> (8 * i));
  };
  data[0] = 'B', data[1] = 'M';
  put32(2, static_cast<uint32_t>(data.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  data[26] = 1, data[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t at = 54 + static_cast<size_t>(y) * row + x * 3;
      data[at] = static_cast<char>(c.b), data[at + 1] = static_cast<char>(c.g), data[at + 2] = static_cast<char>(c.r);
    }
  std::ofstream(path, std::ios::binary) << data;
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
  ASSERT_EQ(main.layout.gauges.size(), 5u);
  EXPECT_EQ(main.layout.gauges[1].module, "ClimbDial");
  EXPECT_EQ(main.layout.gauges[1].gauge, "ClimbDial");
  EXPECT_EQ(main.layout.gauges[1].w, 150);
  EXPECT_EQ(main.layout.gauges[1].h, 0);
  EXPECT_EQ(main.layout.gauges[2].gauge, "Altimeter");
  EXPECT_EQ(cfg.windows[1].layout.backdrop, dir.file("stack.bmp"));
  std::string notes;
  for (const std::string& n : cfg.notes) notes += n + "\n";
  EXPECT_HAS(notes, "panel.cfg:15: gauge05=broken line: not Module!Gauge, x, y[, w[, h]]; skipped");
  EXPECT_HAS(notes, "Window03 comes after a gap in [Window Titles] and is not read");
}

TEST(PanelCfg, PlacementsOfTheMainWindow) {
  TempDir dir;
  copy_modules(dir, {"PitotDial", "ClimbDial", "CrankLamp", "LampBank"});
  const host::PanelCfg cfg = host::parse_panel_cfg(kPanelCfg, dir.file("panel.cfg"));
  host::Panel panel(dir.path(), cfg.windows[0].layout);
  EXPECT_EQ(panel.width(), 640);
  EXPECT_EQ(panel.height(), 640);  // no bitmap: as high as wide

  auto lamp = host::Module::load(dir.file("CrankLamp.gau"));
  const host::GaugeRenderer lamp_size(*lamp);
  const Placement expected[] = {
      {"gauge00", "PitotDial", 10, 20, 200, 200, false},
      {"gauge01", "ClimbDial", 220, 20, 150, 150, false},  // the dial is square
      {"gauge02", "Altimeter", 400, 20, 120, 120, true},
      {"gauge03", "CrankLamp", 10, 300, lamp_size.width(), lamp_size.height(), false},
      {"gauge04", "RevDial", 300, 300, 100, 100, true},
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
  EXPECT_EQ(host::pixel(image, 630, 630), (host::Rgb{10, 20, 30}));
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
  EXPECT_HAS(r.out, "Window00 \"Main Panel\" of " + cfg + ": 640x640, 3 gauges and 2 placeholders");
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

}  // namespace
