// Drawing the shipped modules as the host does: needles at the angles their
// calibration tables give, icons showing the picture of their value, the
// chain composed in order with pure black left undrawn, and PNG output.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host_test_support.h"
#include "panel/panel.h"

namespace {

using host::GaugeRenderer;
using host::Image;
using host::Module;
using host::Rgb;
using host_testing::angle_apart;
using testing_support::module_path;

// A colour no picture of the set uses, so every pixel showing it is undrawn.
constexpr Rgb kPanel{0, 120, 255};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Sets every token the gauge reads to the value and runs one update cycle.
std::vector<double> update_all(Module& m, double value) {
  for (const auto& e : m.gauge().elements)
    if (e.source) m.set_token(e.token, value);
  return m.update();
}

size_t needle_index(const Module& m) {
  const auto& els = m.gauge().elements;
  for (size_t i = 0; i < els.size(); ++i)
    if (els[i].is_needle()) return i;
  ADD_FAILURE() << m.gauge().name << " has no needle";
  return 0;
}

// --- Needles ---

struct NeedleCase {
  const char* module;
  double source;  // the source token's value, before the value callback
  double angle;   // degrees clockwise from straight up
  int tip;        // the needle picture's tip, pixels from its pivot
};

std::ostream& operator<<(std::ostream& o, const NeedleCase& c) {
  return o << c.module << " at " << c.source << " -> " << c.angle;
}

const NeedleCase kNeedleCases[] = {
    {"PitotDial", 0, 17.1, 50},      {"PitotDial", 41, 166.1, 50},    {"PitotDial", 80, 307.7, 50},
    {"PitotDial", 82, 315.0, 50},    {"PitotDial", 100, 315.0, 50},   {"PitotDial", -5, 17.1, 50},
    {"PitotDial", kNaN, 17.1, 50},   {"ClimbDial", 0, 270.0, 50},     {"ClimbDial", 256, 287.7, 50},
    {"ClimbDial", -256, 251.6, 50},  {"ClimbDial", 1300, 359.97, 50}, {"ClimbDial", 2560, 0.0, 50},
    {"ClimbDial", -kInf, 176.6, 50}, {"RevDial", 0, 176.4, 205},      {"RevDial", 1000, 226.0, 205},
    {"RevDial", 2250, 281.6, 205},   {"RevDial", 5000, 43.5, 205},    {"RevDial", 7000, 43.5, 205},
    {"TankDial", 0, 182.3, 178},     {"TankDial", 0.125, 193.5, 178}, {"TankDial", 1.1, 277.8, 178},
    {"TankDial", 2.0, 358.0, 178},   {"TankDial", 2.5, 358.0, 178},   {"TankDial", kNaN, 182.3, 178},
};

class Needle : public ::testing::TestWithParam<NeedleCase> {
 protected:
  void SetUp() override {
    module_ = Module::load(module_path(GetParam().module));
    index_ = needle_index(*module_);
    values_ = update_all(*module_, GetParam().source);
  }
  std::unique_ptr<Module> module_;
  size_t index_ = 0;
  std::vector<double> values_;
};

TEST_P(Needle, TableGivesTheAngle) {
  const double angle = host::needle_angle(module_->gauge().elements[index_], values_[index_]);
  EXPECT_LE(angle_apart(angle, GetParam().angle), 0.06) << "angle " << angle;
  EXPECT_GE(angle, 0.0);
  EXPECT_LT(angle, 360.0);
}

// The needle drawn alone over the panel colour: its farthest pixels from the
// pivot lie where the angle and the picture's tip length put them.
TEST_P(Needle, TipIsDrawnWhereTheAnglePointsIt) {
  const auto& needle = module_->gauge().elements[index_];
  GaugeRenderer renderer(*module_);
  GaugeRenderer::Layers only_needle(module_->gauge().elements.size(), false);
  only_needle[index_] = true;
  const Image image = renderer.render(1.0, values_, kPanel, only_needle);

  const double px = needle.position.x, py = needle.position.y;
  double farthest = -1;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (!(host::pixel(image, x, y) == kPanel)) farthest = std::max(farthest, std::hypot(x - px, y - py));
  ASSERT_GE(farthest, 0) << "nothing of the needle was drawn";
  // Centre of the pixels within two of the farthest: on the needle's axis.
  double sx = 0, sy = 0;
  int count = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (!(host::pixel(image, x, y) == kPanel) && std::hypot(x - px, y - py) >= farthest - 2)
        sx += x, sy += y, ++count;
  sx /= count, sy /= count;

  const double rad = GetParam().angle * 3.14159265358979323846 / 180.0;
  const double tx = px + GetParam().tip * std::sin(rad), ty = py - GetParam().tip * std::cos(rad);
  EXPECT_NEAR(farthest, GetParam().tip, 2.0);
  EXPECT_LE(std::hypot(sx - tx, sy - ty), 2.0)
      << "tip drawn near (" << sx << ", " << sy << "), expected (" << tx << ", " << ty << ")";
}

INSTANTIATE_TEST_SUITE_P(Dials, Needle, ::testing::ValuesIn(kNeedleCases));

TEST(NeedleAngle, TurnsClockwiseFromEachPointToTheNext) {
  // Two points 270 degrees apart clockwise (90 the other way): the midpoint
  // value lies at 135 degrees past the first point, not 45 before it.
  host::ElementInfo needle;
  needle.kind = ELEMENT_TYPE_NEEDLE;
  needle.position = {100, 100};
  needle.calibration = {{100, 50, 0.0, 0}, {50, 100, 10.0, 0}};  // up (0), left (270)
  EXPECT_NEAR(host::needle_angle(needle, 5.0), 135.0, 1e-9);
  EXPECT_NEAR(host::needle_angle(needle, 2.5), 67.5, 1e-9);
  // Across the seam: left (270) to right (90) clockwise passes straight up.
  needle.calibration = {{50, 100, 0.0, 0}, {150, 100, 1.0, 0}};
  EXPECT_NEAR(host::needle_angle(needle, 0.5), 0.0, 1e-9);
  // No table: the picture as drawn, pointing right.
  needle.calibration.clear();
  EXPECT_EQ(host::needle_angle(needle, 3.0), 90.0);
}

TEST(Trigonometry, MatchesTheLibraryClosely) {
  for (double d = -725.0; d <= 725.0; d += 0.37) {
    double s, c;
    host::det_sincos_deg(d, &s, &c);
    const double r = d * 3.14159265358979323846 / 180.0;
    ASSERT_NEAR(s, std::sin(r), 1e-14) << d;
    ASSERT_NEAR(c, std::cos(r), 1e-14) << d;
  }
  for (int y = -7; y <= 7; ++y)
    for (int x = -7; x <= 7; ++x) {
      if (x == 0 && y == 0) continue;
      ASSERT_NEAR(host::det_atan2_deg(y, x), std::atan2(y, x) * 180.0 / 3.14159265358979323846, 1e-12) << x << "," << y;
    }
  double s, c;
  host::det_sincos_deg(90.0, &s, &c);
  EXPECT_EQ(s, 1.0);
  EXPECT_EQ(c, 0.0);
}

// --- Icons ---

TEST(IconIndex, NearestValidPicture) {
  host::ElementInfo icon;
  icon.kind = ELEMENT_TYPE_ICON;
  icon.image_count = 2;
  const struct {
    double value;
    uint32_t index;
  } cases[] = {{0, 0},  {1, 1},    {0.4, 0},   {0.5, 1},  {0.6, 1}, {5, 1},
               {-3, 0}, {kInf, 1}, {-kInf, 0}, {kNaN, 0}, {-0.0, 0}};
  for (const auto& c : cases) EXPECT_EQ(host::icon_index(icon, c.value), c.index) << c.value;
}

struct LampCase {
  const char* module;
  uint32_t token;
  PIXPOINT centre;  // of the lamp, in background pixels
};

const LampCase kLamps[] = {
    {"CrankLamp", 0x233, {30, 30}},  {"MasterLamp", 0x16C, {30, 30}}, {"LampBank", 0xE, {502, 139}},
    {"LampBank", 0x26B, {507, 343}}, {"LampBank", 0xB, {505, 545}},   {"LampBank", 0x170, {503, 760}},
};
constexpr Rgb kDark{120, 0, 0}, kLit{255, 0, 0};

class Lamp : public ::testing::TestWithParam<LampCase> {};

// Only the lamp's own token lights it; every other lamp of the gauge stays dark.
TEST_P(Lamp, LitByItsOwnTokenOnly) {
  const LampCase& lamp = GetParam();
  auto m = Module::load(module_path(lamp.module));
  GaugeRenderer renderer(*m);
  for (double v : {0.0, 1.0}) {
    update_all(*m, 0.0);
    m->set_token(lamp.token, v);
    const Image image = renderer.render(1.0, m->update(), kPanel);
    for (const LampCase& other : kLamps) {
      if (std::string(other.module) != lamp.module) continue;
      const bool lit = other.token == lamp.token && v == 1.0;
      EXPECT_EQ(host::pixel(image, other.centre.x, other.centre.y), lit ? kLit : kDark)
          << "lamp of token " << other.token << " with token " << lamp.token << " = " << v;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lamps, Lamp, ::testing::ValuesIn(kLamps));

// The panel's painted red discs lie a pixel or two off the dark lamps drawn
// over them, so a crescent of bright red shows beside each: in the lamp's
// transparent corners and along the disc's edge. (Where the offset is a
// single pixel, only the painted disc's anti-aliased rim shows, so bright red
// here is red well above the dark lamp's 120, not only 255.)
TEST(LampBank, DarkLampsShowACrescentOfThePaintedDisc) {
  auto m = Module::load(module_path("LampBank"));
  GaugeRenderer renderer(*m);
  const Image image = renderer.render(1.0, update_all(*m, 0.0), kPanel);
  const int disc_y[] = {110, 314, 516, 728};
  for (int row = 0; row < 4; ++row) {
    int red = 0;
    for (int y = disc_y[row] - 2; y < disc_y[row] + 62; ++y)
      for (int x = 472; x < 536; ++x) {
        const Rgb c = host::pixel(image, x, y);
        red += c.r >= 160 && c.g <= 16 && c.b <= 16;
      }
    EXPECT_GE(red, 20) << "row " << row + 1;
    const LampCase& lamp = kLamps[2 + row];
    EXPECT_EQ(host::pixel(image, lamp.centre.x, lamp.centre.y), kDark) << "row " << row + 1;
  }
}

// A push button's image pair holds the same picture twice: whatever value its
// token has, the button's pixels stay those of the value 0.
struct ButtonCase {
  const char* module;
  uint32_t token;
  PIXBOX area;  // the button's picture on the background
};

const ButtonCase kButtons[] = {
    {"CrankButton", 0x1018B, {0, 0, 60, 60}}, {"MasterButton", 0x16C, {0, 0, 150, 150}},
    {"LampBank", 0xE, {586, 66, 150, 150}},   {"LampBank", 0x26B, {586, 262, 150, 150}},
    {"LampBank", 0xB, {586, 474, 150, 150}},  {"LampBank", 0x170, {585, 682, 150, 150}},
};

class Button : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(Button, LooksTheSameForEveryValue) {
  const ButtonCase& b = GetParam();
  auto m = Module::load(module_path(b.module));
  GaugeRenderer renderer(*m);
  update_all(*m, 0.0);
  const Image off = renderer.render(1.0, m->update(), kPanel);
  for (double v : {1.0, 0.5, 2.0, -1.0, 65931.0, kInf, kNaN}) {
    m->set_token(b.token, v);
    const Image image = renderer.render(1.0, m->update(), kPanel);
    int differing = 0;
    for (int y = b.area.y; y < b.area.y + b.area.height; ++y)
      for (int x = b.area.x; x < b.area.x + b.area.width; ++x)
        differing += !(host::pixel(image, x, y) == host::pixel(off, x, y));
    EXPECT_EQ(differing, 0) << "token " << b.token << " = " << v;
  }
}

INSTANTIATE_TEST_SUITE_P(Buttons, Button, ::testing::ValuesIn(kButtons));

// --- Composition ---

class EveryModule : public ::testing::TestWithParam<std::string> {};

// Every unturned element over the ones before it, at the gauge's own size:
// each pixel shows the last element in chain order whose picture is not pure
// black there, else the panel. Needles are left out (see Needle above).
TEST_P(EveryModule, ChainIsComposedInOrderWithPureBlackUndrawn) {
  auto m = Module::load(module_path(GetParam()));
  GaugeRenderer renderer(*m);
  const auto& els = m->gauge().elements;
  GaugeRenderer::Layers unturned(els.size());
  for (size_t i = 0; i < els.size(); ++i) unturned[i] = !els[i].is_needle();
  for (double v : {0.0, 1.0}) {
    const std::vector<double> values = update_all(*m, v);
    const Image drawn = renderer.render(1.0, values, kPanel, unturned);

    Image expected = host::make_image(renderer.width(), renderer.height(), kPanel);
    for (size_t i = 0; i < els.size(); ++i) {
      if (els[i].is_needle()) continue;
      const host::Bitmap pic = m->bitmap(els[i].resource_id + (els[i].is_icon() && values[i] >= 0.5 ? 1 : 0));
      for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) {
          const uint8_t* c = pic.at(x, y);
          const int ex = els[i].position.x + x, ey = els[i].position.y + y;
          if ((c[0] | c[1] | c[2]) == 0 || ex >= expected.width || ey >= expected.height) continue;
          std::copy(c, c + 3, expected.at(ex, ey));
        }
    }
    ASSERT_EQ(drawn.width, expected.width);
    ASSERT_EQ(drawn.height, expected.height);
    int wrong = 0;
    for (int y = 0; y < drawn.height; ++y)
      for (int x = 0; x < drawn.width; ++x)
        if (!(host::pixel(drawn, x, y) == host::pixel(expected, x, y)) && wrong++ < 3)
          ADD_FAILURE() << "at (" << x << ", " << y << ") with tokens " << v << ": drawn " << host::pixel(drawn, x, y)
                        << ", expected " << host::pixel(expected, x, y);
    EXPECT_EQ(wrong, 0);
  }
}

// The whole gauge, needles included, at its own size and at its panel size:
// no pure-black pixel is ever drawn, and where a background's corner is pure
// black the panel shows through.
TEST_P(EveryModule, PureBlackNeverDrawnAtAnySize) {
  auto m = Module::load(module_path(GetParam()));
  GaugeRenderer renderer(*m);
  const host::Bitmap background = m->bitmap(0x100);
  const uint8_t* corner = background.at(0, 0);
  const bool corner_black = (corner[0] | corner[1] | corner[2]) == 0;
  const std::vector<double> values = update_all(*m, 0.5);
  std::vector<std::pair<int, int>> sizes{{renderer.width(), renderer.height()}};
  for (const auto& slot : host::panel_layout().slots)
    if (slot.module == GetParam()) sizes.push_back({slot.w, slot.h});
  for (const auto& [w, h] : sizes) {
    const Image image = renderer.render(w, h, values, kPanel);
    int black = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) black += host::pixel(image, x, y) == Rgb{0, 0, 0};
    EXPECT_EQ(black, 0) << w << "x" << h;
    if (corner_black) {
      EXPECT_EQ(host::pixel(image, 0, 0), kPanel) << w << "x" << h;
      EXPECT_EQ(host::pixel(image, w - 1, h - 1), kPanel) << w << "x" << h;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, EveryModule, ::testing::ValuesIn(testing_support::gauge_modules()));

// --- Scaling ---

// Stretched to other sizes, the pictures keep their places: a lamp's centre
// at a third of the light panel's size, a needle's tip at twice the dial's.
TEST(Scaled, GeometryFollowsTheScale) {
  {
    auto m = Module::load(module_path("LampBank"));
    GaugeRenderer renderer(*m);
    update_all(*m, 0.0);
    m->set_token(0x26B, 1.0);
    const Image third = renderer.render(300, 300, m->update(), kPanel);
    EXPECT_EQ(host::pixel(third, 502 / 3, 139 / 3), kDark);
    EXPECT_EQ(host::pixel(third, 507 / 3, 343 / 3), kLit);
  }
  auto m = Module::load(module_path("PitotDial"));
  GaugeRenderer renderer(*m);
  GaugeRenderer::Layers only_needle{false, true};
  const Image twice = renderer.render(2.0, update_all(*m, 41.0), kPanel, only_needle);
  ASSERT_EQ(twice.width, 302);
  ASSERT_EQ(twice.height, 302);
  double farthest = 0;
  int fx = 0, fy = 0;
  for (int y = 0; y < twice.height; ++y)
    for (int x = 0; x < twice.width; ++x) {
      const double d = std::hypot(x + 0.5 - 155, y + 0.5 - 155);
      if (!(host::pixel(twice, x, y) == kPanel) && d > farthest) farthest = d, fx = x, fy = y;
    }
  EXPECT_NEAR(farthest, 100, 3);
  EXPECT_LE(angle_apart(host::bearing({155, 155}, fx, fy), 166.1), 2.0);
}

// A renderer keeps its static pictures' samples between draws: what it draws
// must stay the same as drawing every layer afresh (an explicit layer list
// takes that path), as values move, the size changes back and forth and the
// gauge hangs over the canvas's edge onto a patterned canvas.
TEST(Scaled, KeptSamplesDrawTheSameAsAFreshDraw) {
  for (const char* name : {"PitotDial", "RevDial", "LampBank"}) {
    auto m = Module::load(module_path(name));
    GaugeRenderer renderer(*m);
    const GaugeRenderer::Layers all(m->gauge().elements.size(), true);
    for (const int size : {renderer.width(), 226, 100, 226}) {
      for (const double value : {0.0, 30.0, 1.0, 61.0}) {
        const std::vector<double> values = update_all(*m, value);
        Image kept = host::make_image(300, 300, kPanel), fresh = kept;
        for (int y = 0; y < 300; ++y)
          for (int x = 0; x < 300; x += 7) kept.at(x, y)[0] = fresh.at(x, y)[0] = static_cast<uint8_t>(y);
        renderer.draw(kept, 150, -20, size, size, values);
        renderer.draw(fresh, 150, -20, size, size, values, all);
        EXPECT_EQ(kept.rgb, fresh.rgb) << name << " at " << size << " px, value " << value;
      }
    }
  }
}

// --- PNG ---

TEST(Png, WrittenAndReadBackThroughTheCodecs) {
  Image image = host::make_image(37, 23, {});
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      uint8_t* p = image.at(x, y);
      p[0] = static_cast<uint8_t>(x * 7), p[1] = static_cast<uint8_t>(y * 11), p[2] = static_cast<uint8_t>(x ^ y);
    }
  host_testing::TempDir dir;
  host::write_png(image, dir.file("out.png"));
  const Image back = host::read_png(dir.file("out.png"));
  EXPECT_EQ(back.width, image.width);
  EXPECT_EQ(back.height, image.height);
  EXPECT_EQ(back.rgb, image.rgb);
}

TEST(Png, UnwritablePathIsNamed) {
  host_testing::TempDir dir;
  const std::string path = dir.file("no_such_dir\\out.png");
  try {
    host::write_png(host::make_image(4, 4, kPanel), path);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
}

}  // namespace
