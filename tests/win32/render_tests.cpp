// Drawing the shipped modules as the host does: needles at the angles their
// calibration tables give, icons showing the picture of their value, the
// chain composed in order with pure black left undrawn, and PNG output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <thread>

#include "host_test_support.h"
#include "panel/panel.h"
#include "picture/png.h"
#include "words/flight_state.h"

namespace {

using host::GaugeRenderer;
using host::Image;
using host::Module;
using host::Rgb;
using host_testing::angle_apart;
using testing_support::module_path;

// A colour no picture of the set uses, so every pixel showing it is undrawn.
constexpr Rgb kPanel{0, 120, 255};
// Stands for a token without a usable number. The cases below expect it to behave like the low
// end: a needle rests at the start of its table and an icon shows picture 0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Used with both signs, to check that a value far out of range is held at the nearest end and does
// not spoil the arithmetic.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Sets every token the gauge reads to the value and runs one update cycle.
std::vector<double> update_all(Module& m, double value) {
  // Elements without a source have no token to set and are passed over. Every token gets the same
  // value, so a test that wants one token to differ must set it after this call and run the update
  // again.
  for (const auto& e : m.gauge().elements)
    if (e.source) m.set_token(e.token, value);
  // The result holds one displayed value per element, in chain order, so it is indexed with the
  // same number as the gauge's elements.
  return m.update();
}

// Finds the first needle in chain order. A gauge without one records a failure and yields 0, so
// the caller goes on with element 0 and the test is already marked as failed.
size_t needle_index(const Module& m) {
  const auto& els = m.gauge().elements;
  for (size_t i = 0; i < els.size(); ++i)
    if (els[i].is_needle()) return i;
  // A non-fatal failure is used because gtest's fatal assertions return without a value and so
  // cannot stand in a function that returns one.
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

// gtest picks this up to print the parameter of a failing case; without it the struct would be
// shown as raw bytes.
std::ostream& operator<<(std::ostream& o, const NeedleCase& c) {
  return o << c.module << " at " << c.source << " -> " << c.angle;
}

// Besides points along each table, the cases cover both ends and what lies beyond them. PitotDial
// gives 315.0 for 82 and for 100, and 17.1 for 0, for -5 and for NaN, so values are held at the
// ends. RevDial runs from 281.6 at 2250 to 43.5 at 5000, so its needle crosses straight up, where
// the angle starts again from 0.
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

// Holds one module, already updated with the case's source value. gtest builds a new fixture for
// every test and case, so no token value passes from one case to the next.
class Needle : public ::testing::TestWithParam<NeedleCase> {
 protected:
  // The order matters: the needle can be looked up only once the module is loaded, and both tests
  // then read the values of this single update at that index.
  void SetUp() override {
    module_ = Module::load(module_path(GetParam().module));
    index_ = needle_index(*module_);
    values_ = update_all(*module_, GetParam().source);
  }
  // The renderers made in the tests are built from this module, and the fixture outlives them.
  std::unique_ptr<Module> module_;
  size_t index_ = 0;
  // Displayed values, one per element, as they stand after the module's own callbacks; the source
  // value itself is in the parameter.
  std::vector<double> values_;
};

// Follows the value through callback and table only, with nothing drawn, so a failure here points
// at the numbers and not at the renderer.
TEST_P(Needle, TableGivesTheAngle) {
  const double angle = host::needle_angle(module_->gauge().elements[index_], values_[index_]);
  // The expected angles are mostly written to one decimal, so up to 0.05 of the difference is
  // rounding. The comparison goes around the circle: a result of 359.99 is close to an expected
  // 0.0.
  EXPECT_LE(angle_apart(angle, GetParam().angle), 0.06) << "angle " << angle;
  // The range is checked apart from the distance, because 360.0 and 0.0 are the same direction and
  // only one of them lies in the half-open range the function must keep to.
  EXPECT_GE(angle, 0.0);
  EXPECT_LT(angle, 360.0);
}

// The needle drawn alone over the panel colour: its farthest pixels from the
// pivot lie where the angle and the picture's tip length put them.
TEST_P(Needle, TipIsDrawnWhereTheAnglePointsIt) {
  // Its position is the pivot, in background pixels. Drawing at scale 1.0 keeps those coordinates
  // valid in the image without any conversion.
  const auto& needle = module_->gauge().elements[index_];
  GaugeRenderer renderer(*module_);
  // One flag per element, all off. With the background and icons left out, every pixel that is not
  // the panel colour belongs to the needle.
  GaugeRenderer::Layers only_needle(module_->gauge().elements.size(), false);
  only_needle[index_] = true;
  const Image image = renderer.render(1.0, values_, kPanel, only_needle);

  const double px = needle.position.x, py = needle.position.y;
  // Starts below any real distance, so the assertion after the loop can tell a blank image from a
  // needle that covers just its pivot, at distance 0.
  double farthest = -1;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (!(host::pixel(image, x, y) == kPanel)) farthest = std::max(farthest, std::hypot(x - px, y - py));
  // Must be fatal: with nothing drawn, the count below would stay 0 and the averages would be
  // divided by it.
  ASSERT_GE(farthest, 0) << "nothing of the needle was drawn";
  // Centre of the pixels within two of the farthest: on the needle's axis.
  double sx = 0, sy = 0;
  // Cannot stay 0 past the assertion above, since the farthest pixel itself lies within two pixels
  // of the farthest distance.
  int count = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (!(host::pixel(image, x, y) == kPanel) && std::hypot(x - px, y - py) >= farthest - 2)
        sx += x, sy += y, ++count;
  // Averaging both sides of the tip brings the point back to the needle's axis; a single farthest
  // pixel could be at either corner of a blunt tip.
  sx /= count, sy /= count;

  // The expected angle is used here and not the computed one, so this test does not depend on
  // needle_angle agreeing with itself.
  const double rad = GetParam().angle * 3.14159265358979323846 / 180.0;
  // Angles run clockwise from straight up while y grows downwards, hence sine for x and minus
  // cosine for y. At 270 degrees with a tip of 50 this gives (px - 50, py), straight left of the
  // pivot.
  const double tx = px + GetParam().tip * std::sin(rad), ty = py - GetParam().tip * std::cos(rad);
  // Length and place are checked separately: a needle of the right length turned the wrong way
  // passes this line and fails the next.
  EXPECT_NEAR(farthest, GetParam().tip, 2.0);
  EXPECT_LE(std::hypot(sx - tx, sy - ty), 2.0)
      << "tip drawn near (" << sx << ", " << sy << "), expected (" << tx << ", " << ty << ")";
}

// Runs both needle tests for every row, so a row added to the table needs no further change.
INSTANTIATE_TEST_SUITE_P(Dials, Needle, ::testing::ValuesIn(kNeedleCases));

// Builds elements by hand, without a module, so that each rule of the interpolation is tested on
// round numbers.
TEST(NeedleAngle, TurnsClockwiseFromEachPointToTheNext) {
  // Two points 270 degrees apart clockwise (90 the other way): the midpoint
  // value lies at 135 degrees past the first point, not 45 before it.
  host::ElementInfo needle;
  needle.kind = ELEMENT_TYPE_NEEDLE;
  // The pivot. Calibration points are positions around it, and it is the direction from here to a
  // point that gives the point's angle.
  needle.position = {100, 100};
  needle.calibration = {{100, 50, 0.0, 0}, {50, 100, 10.0, 0}};  // up (0), left (270)
  // Value 5 is halfway from 0 to 10, so half of the 270 degrees is added to the first point's
  // angle of 0. Taking the shorter way round would give -45, which is 315.
  EXPECT_NEAR(host::needle_angle(needle, 5.0), 135.0, 1e-9);
  // A quarter of the way gives 0.25 * 270 = 67.5, which shows that the turn is linear in the value
  // between two points.
  EXPECT_NEAR(host::needle_angle(needle, 2.5), 67.5, 1e-9);
  // Across the seam: left (270) to right (90) clockwise passes straight up.
  needle.calibration = {{50, 100, 0.0, 0}, {150, 100, 1.0, 0}};
  // Half of the 180 degree turn added to 270 makes 360, which must come back as 0. This comparison
  // is plain and not around the circle, so a result left at 360 fails.
  EXPECT_NEAR(host::needle_angle(needle, 0.5), 0.0, 1e-9);
  // No table: the picture as drawn, pointing right.
  needle.calibration.clear();
  // Exact equality is fair here because no arithmetic on a table is involved; the value 3.0 must
  // have no effect at all.
  EXPECT_EQ(host::needle_angle(needle, 3.0), 90.0);
}

// Compares the project's own trigonometry with the standard library's, then asks for exact results
// at a right angle, where the library's route through radians cannot give them.
TEST(Trigonometry, MatchesTheLibraryClosely) {
  // Covers a little more than two full turns each way, so the reduction to one turn is exercised
  // for both signs. The step of 0.37 lands on ever different fractions of a degree.
  for (double d = -725.0; d <= 725.0; d += 0.37) {
    double s, c;
    host::det_sincos_deg(d, &s, &c);
    // The conversion rounds too, so the reference is itself slightly off; the tolerance of 1e-14
    // leaves room for that at angles near 12.6 radians.
    const double r = d * 3.14159265358979323846 / 180.0;
    ASSERT_NEAR(s, std::sin(r), 1e-14) << d;
    ASSERT_NEAR(c, std::cos(r), 1e-14) << d;
  }
  // The small grid takes in all four quadrants, the axes and the diagonals, where a quadrant
  // mistake would show.
  for (int y = -7; y <= 7; ++y)
    for (int x = -7; x <= 7; ++x) {
      // The origin has no direction, so no answer is asked for it.
      if (x == 0 && y == 0) continue;
      // Since y is an integer, its zero has no minus sign, and points on the negative x axis must
      // give +180 and not -180.
      ASSERT_NEAR(host::det_atan2_deg(y, x), std::atan2(y, x) * 180.0 / 3.14159265358979323846, 1e-12) << x << "," << y;
    }
  double s, c;
  host::det_sincos_deg(90.0, &s, &c);
  // Exact on purpose. Half of pi cannot be held exactly in a double, so std::cos of it leaves
  // about 6e-17; a cosine of exactly 0 keeps an upright or level picture free of such a remainder.
  EXPECT_EQ(s, 1.0);
  EXPECT_EQ(c, 0.0);
}

// --- Icons ---

TEST(IconIndex, NearestValidPicture) {
  // Only the kind and the number of pictures are set, so the choice is tested without a module or
  // any bitmap.
  host::ElementInfo icon;
  icon.kind = ELEMENT_TYPE_ICON;
  // With two pictures the valid indices are 0 and 1, so the cases 5 and +infinity must be held at
  // 1 and -3 and -infinity at 0.
  icon.image_count = 2;
  // The halfway value 0.5 belongs to the upper picture, while 0.4 still shows the lower one. NaN
  // has no nearest picture and must give 0.
  const struct {
    double value;
    uint32_t index;
  } cases[] = {{0, 0},  {1, 1},    {0.4, 0},   {0.5, 1},  {0.6, 1}, {5, 1},
               {-3, 0}, {kInf, 1}, {-kInf, 0}, {kNaN, 0}, {-0.0, 0}};
  for (const auto& c : cases) EXPECT_EQ(host::icon_index(icon, c.value), c.index) << c.value;
}

// One lamp: the module it sits in, the token that lights it and a point to sample. A module may
// have several rows, as LampBank does.
struct LampCase {
  const char* module;
  uint32_t token;
  PIXPOINT centre;  // of the lamp, in background pixels
};

// The order is relied on: the LampBank rows must stay together from index 2 on, top to bottom,
// because the crescent test below pairs them with its list of painted discs.
const LampCase kLamps[] = {
    {"CrankLamp", 0x233, {30, 30}},  {"MasterLamp", 0x16C, {30, 30}}, {"LampBank", 0xE, {502, 139}},
    {"LampBank", 0x26B, {507, 343}}, {"LampBank", 0xB, {505, 545}},   {"LampBank", 0x170, {503, 760}},
};
// The exact colours at the centre of a lamp in its two states. The centres are compared without
// tolerance, so these must match the pictures to the last unit.
constexpr Rgb kDark{120, 0, 0}, kLit{255, 0, 0};

class Lamp : public ::testing::TestWithParam<LampCase> {};

// Only the lamp's own token lights it; every other lamp of the gauge stays dark.
TEST_P(Lamp, LitByItsOwnTokenOnly) {
  // For a lamp of LampBank the test also samples the other three lamps, so a lamp wired to a
  // neighbour's token fails whichever of the two is the parameter.
  const LampCase& lamp = GetParam();
  auto m = Module::load(module_path(lamp.module));
  GaugeRenderer renderer(*m);
  // One module and one renderer serve both values, so the lit picture is drawn after a dark one
  // and anything the renderer kept from the first draw would show.
  for (double v : {0.0, 1.0}) {
    // Clears all tokens first, so that the one set on the next line is the only one that can be
    // non-zero.
    update_all(*m, 0.0);
    m->set_token(lamp.token, v);
    // The update inside update_all ran before this token was set, so a second one is needed to
    // bring the new value to the picture.
    const Image image = renderer.render(1.0, m->update(), kPanel);
    for (const LampCase& other : kLamps) {
      // Turned into a string so that the names are compared by their text; two char pointers would
      // be compared by address.
      if (std::string(other.module) != lamp.module) continue;
      // With the value 0 no lamp may be lit, not even the one under test.
      const bool lit = other.token == lamp.token && v == 1.0;
      EXPECT_EQ(host::pixel(image, other.centre.x, other.centre.y), lit ? kLit : kDark)
          << "lamp of token " << other.token << " with token " << lamp.token << " = " << v;
    }
  }
}

// The same table supplies the parameters and the list of neighbours that each test walks through.
INSTANTIATE_TEST_SUITE_P(Lamps, Lamp, ::testing::ValuesIn(kLamps));

// The panel's painted red discs lie a pixel or two off the dark lamps drawn
// over them, so a crescent of bright red shows beside each: in the lamp's
// transparent corners and along the disc's edge. (Where the offset is a
// single pixel, only the painted disc's anti-aliased rim shows, so bright red
// here is red well above the dark lamp's 120, not only 255.)
TEST(LampBank, DarkLampsShowACrescentOfThePaintedDisc) {
  // All tokens are 0 here, so the four lamps show their dark picture and any bright red must come
  // from the background beneath.
  auto m = Module::load(module_path("LampBank"));
  GaugeRenderer renderer(*m);
  const Image image = renderer.render(1.0, update_all(*m, 0.0), kPanel);
  // The top of each painted disc, in background pixels, one per row from top to bottom.
  const int disc_y[] = {110, 314, 516, 728};
  for (int row = 0; row < 4; ++row) {
    // Counted afresh for every row, so one broad crescent cannot make up for a missing one
    // elsewhere.
    int red = 0;
    // The window is 64 pixels each way and starts two above the disc's top, which leaves a small
    // margin around a 60-pixel picture.
    for (int y = disc_y[row] - 2; y < disc_y[row] + 62; ++y)
      for (int x = 472; x < 536; ++x) {
        const Rgb c = host::pixel(image, x, y);
        // Adds 1 for each bright red pixel. The limit of 160 lies above the dark lamp's 120, so
        // the lamp's own face is not counted; the limits on green and blue leave out white and
        // grey.
        red += c.r >= 160 && c.g <= 16 && c.b <= 16;
      }
    // A minimum and not an exact count, since the crescents differ in width from row to row.
    EXPECT_GE(red, 20) << "row " << row + 1;
    // The first two rows of the table belong to CrankLamp and MasterLamp, hence the offset of 2.
    const LampCase& lamp = kLamps[2 + row];
    // Ensures that the lamp really was drawn over the disc; without it, the red counted above
    // could be a bare disc.
    EXPECT_EQ(host::pixel(image, lamp.centre.x, lamp.centre.y), kDark) << "row " << row + 1;
  }
}

// A push button's image pair holds the same picture twice: whatever value its
// token has, the button's pixels stay those of the value 0.
struct ButtonCase {
  // A button's row names its module, its token and the part of the image to compare.
  const char* module;
  uint32_t token;
  PIXBOX area;  // the button's picture on the background
};

// The LampBank tokens are the same four that light its lamps. That is why each button has its own
// area: on the whole image, the change of the lamp would count as a change of the button.
const ButtonCase kButtons[] = {
    {"CrankButton", 0x1018B, {0, 0, 60, 60}}, {"MasterButton", 0x16C, {0, 0, 150, 150}},
    {"LampBank", 0xE, {586, 66, 150, 150}},   {"LampBank", 0x26B, {586, 262, 150, 150}},
    {"LampBank", 0xB, {586, 474, 150, 150}},  {"LampBank", 0x170, {585, 682, 150, 150}},
};

class Button : public ::testing::TestWithParam<ButtonCase> {};

// Draws once with every token at 0, then compares the button's area after each new value, pixel by
// pixel.
TEST_P(Button, LooksTheSameForEveryValue) {
  const ButtonCase& b = GetParam();
  auto m = Module::load(module_path(b.module));
  GaugeRenderer renderer(*m);
  update_all(*m, 0.0);
  // The reference picture. The renderer and module stay the same for the draws that follow, so the
  // comparison also covers whatever the renderer keeps between draws.
  const Image off = renderer.render(1.0, m->update(), kPanel);
  // Takes in the second picture, the halfway value, values out of range on both sides and those
  // that are no ordinary number. 65931 is 0x1018B, the number of CrankButton's own token.
  for (double v : {1.0, 0.5, 2.0, -1.0, 65931.0, kInf, kNaN}) {
    m->set_token(b.token, v);
    const Image image = renderer.render(1.0, m->update(), kPanel);
    // Mismatches are counted and checked once per value, so a wholly wrong button gives one
    // failure and not thousands.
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
  // Works by comparing the renderer with a second, much plainer one written out here: copy each
  // picture over the last, skipping pure black. It must stay this simple to be of use as a
  // reference.
  auto m = Module::load(module_path(GetParam()));
  GaugeRenderer renderer(*m);
  const auto& els = m->gauge().elements;
  // Needles are switched off in the renderer and skipped in the reference below; the two choices
  // must agree or every needle pixel would count as wrong.
  GaugeRenderer::Layers unturned(els.size());
  for (size_t i = 0; i < els.size(); ++i) unturned[i] = !els[i].is_needle();
  // The two values show both pictures of an icon pair.
  for (double v : {0.0, 1.0}) {
    const std::vector<double> values = update_all(*m, v);
    const Image drawn = renderer.render(1.0, values, kPanel, unturned);

    // Begins as bare panel colour, so a place that no picture covers must still show it at the
    // end.
    Image expected = host::make_image(renderer.width(), renderer.height(), kPanel);
    for (size_t i = 0; i < els.size(); ++i) {
      if (els[i].is_needle()) continue;
      // An icon's pictures have consecutive resource ids, so the second is one above the element's
      // own. The limit of 0.5 is the rule the icon index test sets for a pair. Other elements use
      // their single picture whatever the value.
      const host::Bitmap pic = m->bitmap(els[i].resource_id + (els[i].is_icon() && values[i] >= 0.5 ? 1 : 0));
      for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) {
          const uint8_t* c = pic.at(x, y);
          const int ex = els[i].position.x + x, ey = els[i].position.y + y;
          // Pure black is recognised by joining the three channels: the result is 0 only when all
          // of them are. Pictures may run past the right or bottom edge, and what lies outside is
          // dropped here.
          if ((c[0] | c[1] | c[2]) == 0 || ex >= expected.width || ey >= expected.height) continue;
          // Overwrites whatever earlier elements left, which is what makes the last element in
          // chain order win.
          std::copy(c, c + 3, expected.at(ex, ey));
        }
    }
    // Fatal, because the loops below use the drawn image's size to index both images.
    ASSERT_EQ(drawn.width, expected.width);
    ASSERT_EQ(drawn.height, expected.height);
    // Counts all wrong pixels but describes just the first three: the counter is advanced only for
    // a pixel that differs, and only while it is below 3 is a message added.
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
  // Read straight from the module, so that the test learns from the picture itself whether the
  // corners are meant to be see-through.
  const host::Bitmap background = m->bitmap(0x100);
  const uint8_t* corner = background.at(0, 0);
  // The top-left corner decides for both corners checked below; for a background without black
  // there, nothing is asked of the corners.
  const bool corner_black = (corner[0] | corner[1] | corner[2]) == 0;
  const std::vector<double> values = update_all(*m, 0.5);
  // The gauge's own size comes first, then each slot the panel layout gives this module. At the
  // slot sizes several source pixels may fall into one, and black ones among them must not darken
  // the result to black.
  std::vector<std::pair<int, int>> sizes{{renderer.width(), renderer.height()}};
  for (const auto& slot : host::panel_layout().slots)
    if (slot.module == GetParam()) sizes.push_back({slot.w, slot.h});
  for (const auto& [w, h] : sizes) {
    const Image image = renderer.render(w, h, values, kPanel);
    // The panel colour is not black, so a black pixel in the image can only have come from a
    // picture.
    int black = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) black += host::pixel(image, x, y) == Rgb{0, 0, 0};
    EXPECT_EQ(black, 0) << w << "x" << h;
    // Opposite corners are taken, so a picture shifted or stretched by a pixel at either end is
    // noticed.
    if (corner_black) {
      EXPECT_EQ(host::pixel(image, 0, 0), kPanel) << w << "x" << h;
      EXPECT_EQ(host::pixel(image, w - 1, h - 1), kPanel) << w << "x" << h;
    }
  }
}

// Each module of the set goes through both composition tests.
INSTANTIATE_TEST_SUITE_P(Modules, EveryModule, ::testing::ValuesIn(testing_support::gauge_modules()));

// --- Scaling ---

// Stretched to other sizes, the pictures keep their places: a lamp's centre
// at a third of the light panel's size, a needle's tip at twice the dial's.
TEST(Scaled, GeometryFollowsTheScale) {
  {
    // In a block of its own, so the names m and renderer are free for the dial below.
    auto m = Module::load(module_path("LampBank"));
    GaugeRenderer renderer(*m);
    update_all(*m, 0.0);
    // Lights just the second lamp. One dark and one lit lamp are then sampled, so a picture of the
    // wrong place cannot pass by showing one colour throughout.
    m->set_token(0x26B, 1.0);
    const Image third = renderer.render(300, 300, m->update(), kPanel);
    // The gauge is 900 pixels wide, so positions are divided by 3: (502, 139) becomes (167, 46).
    // The colours are still compared exactly, which needs every source pixel averaged there to be
    // of the lamp's flat centre.
    EXPECT_EQ(host::pixel(third, 502 / 3, 139 / 3), kDark);
    EXPECT_EQ(host::pixel(third, 507 / 3, 343 / 3), kLit);
  }
  auto m = Module::load(module_path("PitotDial"));
  GaugeRenderer renderer(*m);
  // This gauge has two elements, the background and then the needle; the list must have one flag
  // for each.
  GaugeRenderer::Layers only_needle{false, true};
  const Image twice = renderer.render(2.0, update_all(*m, 41.0), kPanel, only_needle);
  // Twice the dial's own 151 pixels. The pivot used below holds for this size only, so a different
  // one ends the test here.
  ASSERT_EQ(twice.width, 302);
  ASSERT_EQ(twice.height, 302);
  double farthest = 0;
  int fx = 0, fy = 0;
  for (int y = 0; y < twice.height; ++y)
    for (int x = 0; x < twice.width; ++x) {
      // (155, 155) is the pivot at twice the size. Adding 0.5 measures from the pixel's centre,
      // since at this scale the pivot is given as a point on the canvas and not as a pixel's
      // index.
      const double d = std::hypot(x + 0.5 - 155, y + 0.5 - 155);
      // Keeps the position along with the distance, as the direction is checked too. Among equally
      // distant pixels the first one met stays.
      if (!(host::pixel(twice, x, y) == kPanel) && d > farthest) farthest = d, fx = x, fy = y;
    }
  // The tip is 50 pixels from the pivot at the dial's own size, so 100 here; the margin covers the
  // blurred edge of the magnified picture.
  EXPECT_NEAR(farthest, 100, 3);
  // 166.1 is the angle the needle table expects for 41. The tolerance is wider than there because
  // a single pixel at a distance of 100 fixes the direction only to about a degree.
  EXPECT_LE(angle_apart(host::bearing({155, 155}, fx, fy), 166.1), 2.0);
}

// A renderer keeps its static pictures' samples between draws: what it draws
// must stay the same as drawing every layer afresh (an explicit layer list
// takes that path), as values move, the size changes back and forth and the
// gauge hangs over the canvas's edge onto a patterned canvas.
TEST(Scaled, KeptSamplesDrawTheSameAsAFreshDraw) {
  // Two dials, where static pictures lie under a moving needle, and a bank of icons, where a
  // picture changes in place.
  for (const char* name : {"PitotDial", "RevDial", "LampBank"}) {
    auto m = Module::load(module_path(name));
    GaugeRenderer renderer(*m);
    // Every layer is switched on, so the picture asked for is the same one; only the way of
    // drawing it differs.
    const GaugeRenderer::Layers all(m->gauge().elements.size(), true);
    // Size 226 comes back after 100, so samples kept for one size and wrongly reused for another
    // would be seen in either direction.
    for (const int size : {renderer.width(), 226, 100, 226}) {
      for (const double value : {0.0, 30.0, 1.0, 61.0}) {
        const std::vector<double> values = update_all(*m, value);
        // Both canvases start as equal copies, so any difference at the end comes from the
        // drawing.
        Image kept = host::make_image(300, 300, kPanel), fresh = kept;
        // Every seventh column gets a red that changes from row to row. Undrawn and half-covered
        // pixels must show it through, so samples with an earlier canvas mixed into them would
        // give themselves away.
        for (int y = 0; y < 300; ++y)
          for (int x = 0; x < 300; x += 7) kept.at(x, y)[0] = fresh.at(x, y)[0] = static_cast<uint8_t>(y);
        // Placed 20 pixels above the top edge. At 226 the gauge spans columns 150 to 375 and is
        // cut at the right of the 300 as well; at 100 it fits in width and only the top is cut.
        renderer.draw(kept, 150, -20, size, size, values);
        renderer.draw(fresh, 150, -20, size, size, values, all);
        // Compares the whole canvas, so pixels written outside the gauge's rectangle are caught
        // too.
        EXPECT_EQ(kept.rgb, fresh.rgb) << name << " at " << size << " px, value " << value;
      }
    }
  }
}

// --- Pixels at every size ---

// Every gauge at many sizes and values, drawn afresh, through one placement's
// cache kept from draw to draw and size to size, and layer by layer, must give
// exactly the pixels of the table below: a hash of each picture as the
// renderer drew it when the table was made. Any change to how a pixel is
// sampled or averaged shows here as a changed hash.
struct PixelCase {
  // The name, width and height together are the key by which the test finds a row; the order of
  // rows has no meaning.
  const char* module;
  int w, h;
  // The gauge alone over the panel colour for the four value sets of
  // value_set(); the same for set 1 hanging over the edges of a patterned
  // canvas; and set 1 with every layer but the background.
  uint64_t alone[4], over, no_background;
};

// Declared ahead of the tests so the long table can stand below them. The bound is unknown at this
// point, so code up here cannot ask the array for its size and uses the count declared next.
extern const PixelCase kPixelCases[];
extern const size_t kPixelCaseCount;

uint64_t picture_hash(const Image& image) {
  // The result is stored in the table, so the start value, the multiplier and the order of the
  // bytes fed in are all part of the recorded data; changing one makes every row wrong.
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  auto add = [&](uint8_t byte) { hash = (hash ^ byte) * 1099511628211ull; };
  // The sides are hashed before the pixels, so two images with the same bytes but another shape,
  // such as 2 x 8 and 4 x 4, get different hashes. Each side is taken apart by shifts, lowest byte
  // first, which does not depend on the machine's byte order.
  for (const int side : {image.width, image.height})
    for (int k = 0; k < 4; ++k) add(static_cast<uint8_t>(side >> (8 * k)));
  for (const uint8_t byte : image.rgb) add(byte);
  return hash;
}

// Displayed values by element: needles at the start of their table, part-way
// along it and beyond its end; icons off, on, in alternation.
std::vector<double> value_set(const Module& m, int set) {
  std::vector<double> values;
  const auto& els = m.gauge().elements;
  for (size_t e = 0; e < els.size(); ++e) {
    // Stays 0 for elements that show no value, and for a needle without a table, which has no
    // range to move in.
    double v = 0;
    if (els[e].is_needle() && !els[e].calibration.empty()) {
      // The first and last points give the table's range; the code takes them as its ends without
      // looking at the points between.
      const double lo = els[e].calibration.front().value, hi = els[e].calibration.back().value;
      // Fractions of that range. For a table from 0 to 10 the four sets give 0, 4.3, 9.1 and 12,
      // the last one past the end.
      const double along[] = {0.0, 0.43, 0.91, 1.2};
      v = lo + (hi - lo) * along[set];
    } else if (els[e].is_icon()) {
      // Set 1 turns on the icons with an odd index and set 2 those with an even one, so neighbours
      // differ. A gauge whose one icon is element 1, such as CrankLamp, therefore has equal hashes
      // for sets 0 and 2 and for sets 1 and 3. Set 3's value of 5 lies beyond a pair and must show
      // its last picture.
      const double shown[] = {0.0, static_cast<double>(e % 2), static_cast<double>((e + 1) % 2), 5.0};
      v = shown[set];
    }
    // Done for every element, static ones included, so that the values stay in step with the
    // chain's indices.
    values.push_back(v);
  }
  return values;
}

// The canvas a gauge of w x h hangs over: a pattern, the gauge drawn at
// (-w / 4, h / 3) so that it overhangs the left, right and bottom edges.
Image patterned_canvas(int w, int h) {
  // For a 60 x 60 gauge the canvas is 40 x 47. Drawn at (-15, 20), the gauge loses 15 columns on
  // the left, 5 on the right and 33 rows at the bottom. The lower limit of 1 keeps the canvas from
  // vanishing when w is 1.
  Image canvas = host::make_image(std::max(1, w * 2 / 3), std::max(1, h * 2 / 3 + 7), kPanel);
  for (int y = 0; y < canvas.height; ++y)
    for (int x = 0; x < canvas.width; ++x) {
      uint8_t* p = canvas.at(x, y);
      // The casts wrap at 256, so the pattern goes on changing on large canvases. Each channel
      // follows its own rule, which makes a shift by a pixel or a swap of channels visible.
      p[0] = static_cast<uint8_t>(x * 7 ^ y * 3), p[1] = static_cast<uint8_t>(y * 5), p[2] = static_cast<uint8_t>(x + y);
    }
  return canvas;
}

// The sizes a gauge is drawn at: reduced, its own, magnified, stretched
// unevenly, a single pixel, and its size on the panel.
std::vector<std::pair<int, int>> pixel_case_sizes(const GaugeRenderer& r, const std::string& module) {
  std::vector<std::pair<int, int>> sizes;
  // Drops repeated sizes, for instance when a panel slot has a size that one of the scales already
  // gave.
  auto add = [&](int w, int h) {
    if (std::find(sizes.begin(), sizes.end(), std::make_pair(w, h)) == sizes.end()) sizes.push_back({w, h});
  };
  // The scaled sizes are whole pixels. For a side of 151, the scale 0.37 gives 56 and 0.5 gives
  // 76, and those are the numbers the table must hold. A scale changed or added here needs rows of
  // its own for every module.
  for (const double s : {0.37, 0.5, 1.0, 1.3, 2.0, 3.0, 4.0})
    add(GaugeRenderer::scaled(r.width(), s), GaugeRenderer::scaled(r.height(), s));
  add(GaugeRenderer::scaled(r.width(), 1.7), GaugeRenderer::scaled(r.height(), 0.6));
  add(GaugeRenderer::scaled(r.width(), 0.45), GaugeRenderer::scaled(r.height(), 2.2));
  // Magnified one way and reduced the other by 4 and by 8: bilinear with
  // 4 x 4 and 8 x 8 samples a pixel.
  add(GaugeRenderer::scaled(r.width(), 0.3), GaugeRenderer::scaled(r.height(), 2.0));
  add(GaugeRenderer::scaled(r.width(), 2.5), GaugeRenderer::scaled(r.height(), 0.14));
  // The extreme case: the whole gauge is averaged into one pixel.
  add(1, 1);
  add(3, 2);
  // A module without a slot simply adds nothing, which is the case for a test module that the
  // layout does not name.
  for (const auto& slot : host::panel_layout().slots)
    if (slot.module == module) add(slot.w, slot.h);
  return sizes;
}

// The ten modules, and a test module whose icon lies over its needle.
std::vector<std::string> pixel_case_modules() {
  // Copied, so adding the test module here does not bring it into the other suites.
  std::vector<std::string> names = testing_support::gauge_modules();
  names.push_back("Good");
  return names;
}

class PixelsAtEverySize : public ::testing::TestWithParam<std::string> {};

// Where `drawn` first differs from `reference`, for a failure's message.
std::string first_difference(const Image& drawn, const Image& reference) {
  // Must come first: the search below walks both buffers by the length of the first and would run
  // past the end of a shorter second one.
  if (drawn.width != reference.width || drawn.height != reference.height) return "another size";
  const auto at = std::mismatch(drawn.rgb.begin(), drawn.rgb.end(), reference.rgb.begin()).first - drawn.rgb.begin();
  // Three bytes make a pixel, and rows follow each other without gaps. With a width of 100, byte
  // 1234 lies in pixel 411, which is (11, 4).
  const auto pixel = at / 3;
  return "first at (" + std::to_string(pixel % drawn.width) + ", " + std::to_string(pixel / drawn.width) + ")";
}

// For each size the pictures are first drawn without a cache and hashed against the table. Those
// same pictures then serve as references for the other ways of drawing: through one long-lived
// cache, through an explicit layer list and through caches of limited budget. A wrong table hash
// alone thus means that sampling changed, while a wrong comparison means that one path strays from
// the others.
TEST_P(PixelsAtEverySize, MatchTheTable) {
  // The extra test module is kept with the fixtures and not among the panel's modules, so its path
  // is found differently.
  auto m = Module::load(GetParam() == "Good" ? host_testing::fixture_path("Good") : module_path(GetParam()));
  GaugeRenderer renderer(*m);
  const size_t count = m->gauge().elements.size();
  const GaugeRenderer::Layers all(count, true);
  GaugeRenderer::Layers no_background(count, true);
  // Element 0 is taken to be the background.
  no_background[0] = false;
  host::DrawCache cache;  // one placement's, kept across every size and value
  Image canvas;           // every draw's, below
  for (const auto& [w, h] : pixel_case_sizes(renderer, GetParam())) {
    // Stays null when no row fits the name and both sides; that case is reported further down,
    // after the hashes have been worked out.
    const PixelCase* expected = nullptr;
    for (size_t k = 0; k < kPixelCaseCount; ++k)
      if (GetParam() == kPixelCases[k].module && kPixelCases[k].w == w && kPixelCases[k].h == h)
        expected = &kPixelCases[k];
    // The two canvases, made once a size and copied for each draw into one
    // working canvas (its memory kept from draw to draw: fresh memory for
    // every draw of the largest sizes cost a fifth of the suite's time).
    const Image blank = host::make_image(w, h, kPanel), pattern = patterned_canvas(w, h);
    // Returns a reference to the one working canvas, so the result holds only until the next draw
    // by this lambda or the next one. Callers must hash, compare or copy it before drawing again.
    auto alone = [&](int set, const GaugeRenderer::Layers& layers, host::DrawCache* c) -> const Image& {
      canvas = blank;
      renderer.draw(canvas, 0, 0, w, h, value_set(*m, set), layers, c);
      return canvas;
    };
    auto over = [&](host::DrawCache* c) -> const Image& {
      canvas = pattern;
      // An empty layer list stands for the whole gauge drawn the usual way. The divisions are in
      // integers and drop the fraction toward zero, so a width of 151 starts at column -37.
      renderer.draw(canvas, -w / 4, h / 3, w, h, value_set(*m, 1), {}, c);
      return canvas;
    };
    // The pictures drawn afresh are hashed against the table; every other way
    // of drawing them must give the same pixels, compared byte for byte.
    Image fresh[4];
    // Assigning to the array copies each picture out of the working canvas, which the following
    // draw overwrites.
    for (int set = 0; set < 4; ++set) fresh[set] = alone(set, {}, nullptr);
    const Image fresh_over = over(nullptr);
    // The name is left null because only the hashes are read from this record; messages take the
    // name from the parameter.
    const PixelCase got{nullptr, w, h,
                        {picture_hash(fresh[0]), picture_hash(fresh[1]), picture_hash(fresh[2]), picture_hash(fresh[3])},
                        picture_hash(fresh_over), picture_hash(alone(1, no_background, nullptr))};
    // A missing row counts as a failure but prints the row as source text, ready for the table.
    // The sides are written before the switch to hexadecimal and so stay decimal.
    if (expected == nullptr) {
      ADD_FAILURE() << "no table entry; as drawn now:\n    {\"" << GetParam() << "\", " << w << ", " << h << ", {"
                    << std::hex << std::showbase << got.alone[0] << ", " << got.alone[1] << ", " << got.alone[2]
                    << ", " << got.alone[3] << "}, " << got.over << ", " << got.no_background << "},";
      // Goes on to the next size, so one run prints every missing row of a module. The remaining
      // comparisons of this size are left out.
      continue;
    }
    const std::string at = GetParam() + " at " + std::to_string(w) + "x" + std::to_string(h);
    // Gives a verdict with a short message of its own, so that a failure names the first differing
    // pixel and does not print the image bytes. The search for that pixel runs only when the
    // pictures differ.
    auto same = [&](const Image& drawn, const Image& reference) {
      return drawn.rgb == reference.rgb ? ::testing::AssertionSuccess()
                                        : ::testing::AssertionFailure() << "differs from the picture drawn afresh, "
                                                                        << first_difference(drawn, reference);
    };
    for (int set = 0; set < 4; ++set) {
      EXPECT_EQ(got.alone[set], expected->alone[set]) << at << ", values " << set << ", afresh";
      // The cache has by now seen the other value sets and, after the first size, other sizes too.
      // Anything it fails to renew when these change appears as a difference here.
      EXPECT_TRUE(same(alone(set, {}, &cache), fresh[set])) << at << ", values " << set << ", kept";
      EXPECT_TRUE(same(alone(set, all, nullptr), fresh[set])) << at << ", values " << set << ", by layers";
    }
    EXPECT_EQ(got.over, expected->over) << at << ", over a canvas's edges, afresh";
    EXPECT_TRUE(same(over(&cache), fresh_over)) << at << ", over a canvas's edges, kept";
    EXPECT_EQ(got.no_background, expected->no_background) << at << ", without the background";
    // Caches of smaller budgets keep less (nothing; the static pictures
    // averaged and what else fits; not the samples under a needle), within
    // their budget, and draw the same.
    const size_t pixels = static_cast<size_t>(w) * h;
    // Budgets in bytes, chosen per pixel so that the same things fit or fail to fit at every size.
    // At 226 x 226, which is 51076 pixels, they are 0, 255380 and 612912.
    for (const size_t budget : {size_t{0}, 5 * pixels, 12 * pixels}) {
      // A new cache for each budget, so nothing kept under a larger or smaller limit is carried
      // over.
      host::DrawCache small(budget);
      for (int set = 0; set < 4; ++set)
        EXPECT_TRUE(same(alone(set, {}, &small), fresh[set])) << at << ", values " << set << ", kept in " << budget;
      EXPECT_TRUE(same(over(&small), fresh_over)) << at << ", over a canvas's edges, kept in " << budget;
      // Checked after all draws, when the cache has had every chance to grow. With a budget of 0
      // it must hold nothing at all.
      EXPECT_LE(small.bytes(), budget) << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, PixelsAtEverySize, ::testing::ValuesIn(pixel_case_modules()));

// Recorded from the renderer that sampled every layer of every pixel n x n on
// every draw (the sizes stretched 0.3 x 2.0 and 2.5 x 0.14: from the one that
// still blended every sample of a pixel on its own); the faster ways of
// drawing must give the same pictures.
const PixelCase kPixelCases[] = {
    {"PitotDial", 56, 56, {0x13256c2626c04462, 0xa26f989b3948f232, 0x6df92e2cdd21edad, 0x3aa512e3357f0248}, 0x153c72358361229f, 0x6cf4d690a8660150},
    {"PitotDial", 76, 76, {0xb78fe0b9ec3737c5, 0x368a6df9b409b238, 0xf11b93cab5d00437, 0x4025e8015f727c89}, 0x9a93057ca13a8786, 0x2a01d1e1319d42},
    {"PitotDial", 151, 151, {0x982cbfb9d9fd8b7b, 0x7edd89801d2fe673, 0x498737797b3091c7, 0x1f6d9accef95e3da}, 0x63c095425803c8b0, 0xdc211ee2c2eccfbb},
    {"PitotDial", 196, 196, {0x4b8bcbdd168b7c67, 0x1366c82a5adb633e, 0x37884f253ea0583f, 0xeb2bdf1bfd454e64}, 0xea162b6417ea6a05, 0xacf2996857ceefbd},
    {"PitotDial", 302, 302, {0xbada8c8da54c7b50, 0xee14192d9040a76, 0x66ccdb402f96e1a9, 0xbcbc82db026f6f4d}, 0x259aa2e5e3fb14fb, 0x3301aa63194a9b9a},
    {"PitotDial", 453, 453, {0xef9d104e7bf0387, 0xca9deb77957db2c, 0x3f3dea2e4fd08848, 0xcfe9f89b1cb9c1a1}, 0x3e6405d7a38d8956, 0xcfe7c7479a77ce7f},
    {"PitotDial", 604, 604, {0x2354bba90710de07, 0x775195ddd9404f71, 0x6689fb000cfbab9, 0x2bc8e5dc38f0b33c}, 0x74fbb91faabd995f, 0xdb5fa094f1dcdaea},
    {"PitotDial", 257, 91, {0xd0b13c51e56d5f59, 0x14035846925a64da, 0x11eeb5102d20643b, 0xd950ce8f69468af4}, 0xca84c7995aea7025, 0xaf95eb4b8e92e834},
    {"PitotDial", 68, 332, {0xff4fc65520eeae0a, 0xeaa2fcdf2b50c0a3, 0x348bc41c8af3ae61, 0xd716599d19c18c1f}, 0x9ad78b008175f712, 0x62146bef1f593c54},
    {"PitotDial", 45, 302, {0x6bc6a21fea1bc8a0, 0x13b5c254ae726611, 0x1f929fb27a8ee971, 0xa992fb4f1ca5f266}, 0xc55cd5ee60104028, 0xe291cfe498e53ee6},
    {"PitotDial", 378, 21, {0x2398f96fe74fea7, 0x57aadbff5ce1f6b5, 0x4fabeeb1f65cbbe3, 0xebe41ad63cd39525}, 0x923e9ad8536fbd7d, 0xf660de1747fa0c64},
    {"PitotDial", 1, 1, {0xbc29c86d47c294ce, 0xbc29c86d47c294ce, 0xbc29c86d47c294ce, 0xc6ccd06d4e576733}, 0x694b97b18677adfd, 0x3a56476e20848c2c},
    {"PitotDial", 3, 2, {0xeefaaa0812f4033d, 0x10c08093b22107e0, 0x9ff499dd2a8c53d3, 0xe1b6ad7b4a249b6d}, 0xf838e275008e1c4f, 0xd44942e3e819bbf3},
    {"PitotDial", 226, 226, {0x4e694f08912a069b, 0x20e18c48f218331, 0xd2bfd7fbee4bea9c, 0x6ad2524184bdac80}, 0x6035a82c1517b3b5, 0x67da80991e83df15},
    {"ClimbDial", 51, 51, {0xd555feb6761cab6a, 0xcd95e9f510f26000, 0x2e9b7abe27aa71c9, 0xe10daca807a68e81}, 0x22351ce3b65ba4e8, 0xe762c86fe0e95f8},
    {"ClimbDial", 70, 70, {0x15903de9c181cb68, 0xe3bac1fbd4823aee, 0xc379942d6c822159, 0xb146ec7be49f0c33}, 0x3d2f3eb01000bb61, 0x84db0194e05a3c84},
    {"ClimbDial", 139, 139, {0x7924ab5b3d0a9eb8, 0x41d49eb598168e42, 0xf313c25e0ed598d0, 0x66c8b80b8a682c05}, 0xba64646b9b8717b1, 0x4b307864aea5d9fa},
    {"ClimbDial", 181, 181, {0xda4fbf9634413fae, 0x63aac0c40a876fab, 0x4cc3623ff114875d, 0x3fa3acfe273ca435}, 0xcd7c3dc258ed6779, 0xac81120ad1627e39},
    {"ClimbDial", 278, 278, {0xa2cbeb71eebc04e5, 0xc2ef98b9103a9ead, 0x2ce1952a4d6d8b9c, 0xd0482ccb42215162}, 0x40cfa2d8b73c62cb, 0x614b650c31cd16f7},
    {"ClimbDial", 417, 417, {0xf515d7614e1e408e, 0xd5158b0cc98176af, 0x78e34cf27a3c6ec4, 0xf7152c5e30b1cb}, 0xc57e4c8a28fa644e, 0xeaffbaa4b87be3bf},
    {"ClimbDial", 556, 556, {0x7e8095862fd62ad5, 0xce8f3e3da4cbc071, 0xec3f9657de4fddfa, 0x310525b90bcf10d9}, 0x8c0a0aa80f6fa45, 0x6ec38c10823e5d36},
    {"ClimbDial", 236, 83, {0xeea4dadad11f5155, 0x5f110858fef98b75, 0x3980b5964bfbb95f, 0xacfff1ea4f3d3102}, 0x4f2975888bd1c448, 0x9aaea13fbf5ed3f2},
    {"ClimbDial", 63, 306, {0x18ec6ed486301096, 0x4bb69cd25d1340be, 0x4ef77749cbefe629, 0x8c609f4a1d62c7ba}, 0xb4ee4b8f533e8423, 0x5e6e00f49a379343},
    {"ClimbDial", 42, 278, {0xc6cf37ee34d8a4f1, 0x9e3e2bbe4dbc0dde, 0xae0264abb769f442, 0x214d9bf088bab2e6}, 0x8471dc22ab1ea2bd, 0xc2c59361ef5072bf},
    {"ClimbDial", 348, 19, {0xd908cbefff47c020, 0x4529129f535acdf7, 0xfcbf1c1e9209fdc5, 0xdec70248055bbdb0}, 0xcc43259b75217204, 0xdd45ba6a785b0e},
    {"ClimbDial", 1, 1, {0x766c16e03f64500, 0x5a11986da1c2912c, 0x5a11986da1c2912c, 0x766c16e03f64500}, 0x2d9f9fa6bdb0e7e8, 0x3a56476e20848c2c},
    {"ClimbDial", 3, 2, {0x7814afdc498a42ff, 0xf90962fac93e3758, 0xfa0db64571c9c836, 0x74b3c531a41e694a}, 0x9e9ab9e8fc34cbca, 0x6a5394f9f1f61358},
    {"ClimbDial", 226, 226, {0x470411698e311213, 0x72a6020e7bd5ea0b, 0xda25270820269b36, 0x2bad0eb5a66447a4}, 0xb56adeeb6c1677d4, 0xac0c4787206cc383},
    {"RevDial", 189, 189, {0xe24ef46292acafe1, 0xc4221187e4059a0d, 0x155b6f0f7ad76d4f, 0xd1f271bda4f7fc92}, 0xc863212cbea7d5d2, 0x30b87bcd0ed3be42},
    {"RevDial", 256, 256, {0xee6fa21cb1a96254, 0x1b09ce787e291385, 0xde5cde1b06de17ed, 0x8b5ec600c2322121}, 0x241dd727dd3b34ec, 0xa248e37218e0f9ad},
    {"RevDial", 512, 512, {0x2266add335a3db2, 0xd9c0a596b7331986, 0x262ce7f745a7707b, 0xe1b7b13b990f574}, 0xdd4545f12e9cf399, 0x6b950ffa719be4b0},
    {"RevDial", 666, 666, {0x97bfb5091f3647cc, 0xc082ab563f73cbaf, 0xddeb86f7def2d722, 0xdd4fc160c159b3d3}, 0x1fcd9e60c744bf43, 0xf6369e17d63bed10},
    {"RevDial", 1024, 1024, {0x4fad489bfe4abaa4, 0xa799adca70ae22af, 0xc22017cefcea756f, 0x47d1c01edca6b898}, 0x741d15bfeb5133ba, 0xf521aebfb1639f6},
    {"RevDial", 1536, 1536, {0xb909cc86567275b2, 0xf6be4336bece19ca, 0x40950e4070dd492c, 0xa6e2e9bacc84a2fc}, 0xa82f70044315dcc3, 0xb75cf62921feea1b},
    {"RevDial", 2048, 2048, {0x29faadad2aa2968a, 0xad12fbb9a8897557, 0xe52e349f7f24f61b, 0x7a4480ca6a5058e8}, 0xa998dbfc7ab5354d, 0x260aeec32748c809},
    {"RevDial", 870, 307, {0x3f7a0f2ab417357e, 0x997e8499566bae8c, 0x27055417b7c21f49, 0xdffc9e1cf328fb67}, 0x2509f04807b62e4e, 0xbe1d09bdc03255e0},
    {"RevDial", 230, 1126, {0xb7b91e0808419de4, 0x570dc7b8cf23bebf, 0x183b9948a510f6e3, 0xec265f34ace6ae17}, 0xfceaf8e617664194, 0xde9dbce295d40275},
    {"RevDial", 154, 1024, {0x80ce530499111dcf, 0xd468b474a6ecddcf, 0x4ea9367bafedd7e6, 0xa21ef5f64c9a182c}, 0x1fa7967996b310bb, 0xe640d06c7c59b903},
    {"RevDial", 1280, 72, {0xaeaae0e61922a77b, 0x5235a1c2ec85ad2b, 0x136d80423ad0f66d, 0x597aff9f427de8da}, 0xb07dba3ae119f426, 0xf8c442f609a0cef8},
    {"RevDial", 1, 1, {0xb7bf586dd65e4a1b, 0x218ce06e12d26dbf, 0xfcc3d96dfd61a8fb, 0xfcc3d96dfd61a8fb}, 0xfeb2ad1e93293d3d, 0x3a56476e20848c2c},
    {"RevDial", 3, 2, {0x75c09a126317d7cd, 0xeb6a3141aeaa5df8, 0x3c9b5aa7f53b5858, 0xfcde15da1c7b587a}, 0x1926638cdce2af19, 0x69776ba427d228c8},
    {"RevDial", 226, 226, {0xc1dc1a7f9a4edb82, 0x867d139fc22e6ca0, 0x54629bf79306cd1f, 0x1784f59b772a1ce1}, 0xf13a4204b348e38a, 0x97d59b28a1e8fd52},
    {"TankDial", 189, 189, {0x72c79be4f73a3cea, 0x995482b42cced59a, 0x7cf79dd3c8e98db4, 0x9cf15068beecd044}, 0xfd9c05e59837c0c5, 0x9258a31872764d0c},
    {"TankDial", 256, 256, {0x33979b7f2d476457, 0x1c7c4e53c51f9fb1, 0x68da9fcb9854c2a7, 0x4b9a1ec40d6ed775}, 0xdfac29a460f8b9b6, 0x17f0f1e9746f3f98},
    {"TankDial", 512, 512, {0xf931bd2f4444aba6, 0xe7696bd746108973, 0x4076c83c3beec93c, 0xd30902a50d831222}, 0x4ce6d2c425f199d7, 0x297615c645607707},
    {"TankDial", 666, 666, {0x44120a796aa962ee, 0x686bf36866d15846, 0x245ef5ac21a07f55, 0xe3813cd3e4d44af}, 0xb1fe1f90ad5dd127, 0xac2b3d7d075112ee},
    {"TankDial", 1024, 1024, {0x6088cd5c395095d5, 0xf547dbf51b0160c8, 0x7938b221c6d78688, 0x4e6d6e3fa44098a9}, 0xb21885b87a3b0e01, 0x1f94648d6ccf36d6},
    {"TankDial", 1536, 1536, {0x15f49b247d56a4fe, 0xa4c41982fdb02b10, 0x62207267bbc07cb6, 0x1f4de6382eb3da29}, 0xceff36375ba28b57, 0x83209fc1cab57bc0},
    {"TankDial", 2048, 2048, {0x99a3614af208eda7, 0xeda3ac5e819cde7b, 0x7ab8a005f9ca1846, 0x1e64e9f34f01e12d}, 0x17cc25dca9a7e131, 0x99a8d13371957e80},
    {"TankDial", 870, 307, {0x1dfa0732b9b7347e, 0xa0b0df82a00cf061, 0x76a47767306c382e, 0xac8131fbe38704ac}, 0xd0ae4025f91d3186, 0x4692d25a2d7e3820},
    {"TankDial", 230, 1126, {0x85402bca174eebe5, 0xe458b2e1c7110547, 0x40106280cdcc1f20, 0x5773e5c6f0f2cacf}, 0x749fdc4bf1009123, 0x3db62dd23cdfb824},
    {"TankDial", 154, 1024, {0xa87bcafcbc59169c, 0xddce4c2727ebc399, 0xa1e0efabeec123e8, 0xbd709431f5451276}, 0x92b8ec9afbd3f11b, 0x6be7c9a6d616fdfd},
    {"TankDial", 1280, 72, {0xf893e6f7628462ed, 0x5c7c1cb8855d090a, 0x129a24257d24f1e1, 0x5c11ddddd2c0816f}, 0xe1da2c5d5c619120, 0xb2f0bc5116869c05},
    {"TankDial", 1, 1, {0x7f73906f69e16d94, 0x6e3f1b6f602b4900, 0x86c2986f6da33d2c, 0x998f0e6f78b4303b}, 0xb980f8be403e9c5b, 0xa2fc2f6e5bfd8ddf},
    {"TankDial", 3, 2, {0xacb657e1c3d95512, 0xaa378bad9baae52a, 0x789f9312e72aa85e, 0x789f9312e72aa85e}, 0xd8bb4b3793c5545d, 0xca924d9e74b71f0c},
    {"TankDial", 226, 226, {0xb37706f93c6d4d12, 0xc5a1dbc39dc56d4a, 0x4531d4bd863fe8b5, 0xedb01eac8b0decf1}, 0x8e6794f87b913b03, 0x3d3bbdb814881dae},
    {"CrankButton", 22, 22, {0x23f87e00b1a42106, 0x23f87e00b1a42106, 0x23f87e00b1a42106, 0x23f87e00b1a42106}, 0x5830c092c57946e, 0x23f87e00b1a42106},
    {"CrankButton", 30, 30, {0x638e6d88fafddedf, 0x638e6d88fafddedf, 0x638e6d88fafddedf, 0x638e6d88fafddedf}, 0x31b1e5f87f584f10, 0x638e6d88fafddedf},
    {"CrankButton", 60, 60, {0x101d57832537ba72, 0x101d57832537ba72, 0x101d57832537ba72, 0x101d57832537ba72}, 0xd88587aedb167334, 0x101d57832537ba72},
    {"CrankButton", 78, 78, {0x86e91eb75322e9a6, 0x86e91eb75322e9a6, 0x86e91eb75322e9a6, 0x86e91eb75322e9a6}, 0x59d5956f67f316bc, 0x86e91eb75322e9a6},
    {"CrankButton", 120, 120, {0x53298c988348fbf2, 0x53298c988348fbf2, 0x53298c988348fbf2, 0x53298c988348fbf2}, 0xf6ec508637c886ef, 0x53298c988348fbf2},
    {"CrankButton", 180, 180, {0x6395314c84799dc1, 0x6395314c84799dc1, 0x6395314c84799dc1, 0x6395314c84799dc1}, 0x75a20c840dd07f7e, 0x6395314c84799dc1},
    {"CrankButton", 240, 240, {0x569ba62c55f5175d, 0x569ba62c55f5175d, 0x569ba62c55f5175d, 0x569ba62c55f5175d}, 0x54b052e1bc2be484, 0x569ba62c55f5175d},
    {"CrankButton", 102, 36, {0x74148e344ee3af96, 0x74148e344ee3af96, 0x74148e344ee3af96, 0x74148e344ee3af96}, 0x8b3e21e33ccabc77, 0x74148e344ee3af96},
    {"CrankButton", 27, 132, {0xfca41314573c2aa9, 0xfca41314573c2aa9, 0xfca41314573c2aa9, 0xfca41314573c2aa9}, 0x9050b1208fcfd48e, 0xfca41314573c2aa9},
    {"CrankButton", 18, 120, {0xfd029ed6de04e0e, 0xfd029ed6de04e0e, 0xfd029ed6de04e0e, 0xfd029ed6de04e0e}, 0x82d2297e4d2b7a22, 0xfd029ed6de04e0e},
    {"CrankButton", 150, 8, {0xc7e461744ed185f, 0xc7e461744ed185f, 0xc7e461744ed185f, 0xc7e461744ed185f}, 0x3c2100b4b69461fc, 0xc7e461744ed185f},
    {"CrankButton", 1, 1, {0x673176710ecddcec, 0x673176710ecddcec, 0x673176710ecddcec, 0x673176710ecddcec}, 0xbc3687fe21453889, 0x673176710ecddcec},
    {"CrankButton", 3, 2, {0x1cb75d2bd17631c2, 0x1cb75d2bd17631c2, 0x1cb75d2bd17631c2, 0x1cb75d2bd17631c2}, 0x1dc6e14062efa9e7, 0x1cb75d2bd17631c2},
    {"CrankButton", 100, 100, {0xe65ce1d9c13ff1af, 0xe65ce1d9c13ff1af, 0xe65ce1d9c13ff1af, 0xe65ce1d9c13ff1af}, 0x93d6f624937d8931, 0xe65ce1d9c13ff1af},
    {"CrankLamp", 22, 22, {0x489caa0ac3edee4f, 0x4b1c0ca45f82efe7, 0x489caa0ac3edee4f, 0x4b1c0ca45f82efe7}, 0xf2169b3083402d6b, 0x35dfe877297c848b},
    {"CrankLamp", 30, 30, {0xd3785b8ac4587011, 0x763d644d8c094a5, 0xd3785b8ac4587011, 0x763d644d8c094a5}, 0x604ff8c82ad3ac86, 0x72853b4423703e5d},
    {"CrankLamp", 60, 60, {0x87f3bc656dfd7d59, 0x6fd9bfbab7a89f09, 0x87f3bc656dfd7d59, 0x6fd9bfbab7a89f09}, 0xc308ed956915f590, 0x8ced78c5aaed411},
    {"CrankLamp", 78, 78, {0x9690e426c8bcde9e, 0xcdb480c308f8a674, 0x9690e426c8bcde9e, 0xcdb480c308f8a674}, 0x7e1d938b035c51a8, 0xe9fb6a6015946037},
    {"CrankLamp", 120, 120, {0x16372cda2c9e833d, 0x81e7fe116a42aedd, 0x16372cda2c9e833d, 0x81e7fe116a42aedd}, 0xcbdad77e5ade70b3, 0x8c46802c5c82f225},
    {"CrankLamp", 180, 180, {0xcd8a1d463de83621, 0xc8975f71e7ae627e, 0xcd8a1d463de83621, 0xc8975f71e7ae627e}, 0xd376aff269b1a594, 0x8d4119d1a432a840},
    {"CrankLamp", 240, 240, {0x81a20cd54dfb684d, 0x6977cda7ed851809, 0x81a20cd54dfb684d, 0x6977cda7ed851809}, 0x1caf3a0cbe80e097, 0xa37258f769eb0c35},
    {"CrankLamp", 102, 36, {0xb69a22e1e09c959b, 0x28ce04505aa88a15, 0xb69a22e1e09c959b, 0x28ce04505aa88a15}, 0xe3abb4723f65e435, 0xd4947675f643787},
    {"CrankLamp", 27, 132, {0x61267db912941234, 0xadb84cc8473a179e, 0x61267db912941234, 0xadb84cc8473a179e}, 0x686c95a98c8e1ee8, 0xaef98e9ef3babe1b},
    {"CrankLamp", 18, 120, {0x432e6cc67738b68f, 0xacc512d54245329f, 0x432e6cc67738b68f, 0xacc512d54245329f}, 0x8c16f2359b8bf34f, 0x3a816933826eae4b},
    {"CrankLamp", 150, 8, {0x8e4ee52bd340a613, 0x3e03bc8b82118003, 0x8e4ee52bd340a613, 0x3e03bc8b82118003}, 0xfcd7279d819fa679, 0x3b8da1f136bcc83f},
    {"CrankLamp", 1, 1, {0x83609a6edadb78e2, 0xfeae0871f5b62dbc, 0x83609a6edadb78e2, 0xfeae0871f5b62dbc}, 0xe64da6941a828282, 0xfeae0871f5b62dbc},
    {"CrankLamp", 3, 2, {0x9d71aacb30307bce, 0xcd0c1563e6ae88e6, 0x9d71aacb30307bce, 0xcd0c1563e6ae88e6}, 0x3cd3df17be02832f, 0xb6bea43ea3943a86},
    {"CrankLamp", 48, 48, {0xdd9400decce6c3a1, 0xf6d282595b1f9991, 0xdd9400decce6c3a1, 0xf6d282595b1f9991}, 0x4a9ee7120ffc4ec7, 0xa2443711508b10a1},
    {"MasterButton", 56, 56, {0xea74fecc0f9a675d, 0xea74fecc0f9a675d, 0xea74fecc0f9a675d, 0xea74fecc0f9a675d}, 0x7b094424ebe8cabb, 0xea74fecc0f9a675d},
    {"MasterButton", 75, 75, {0xbb77cb5bd895d545, 0xbb77cb5bd895d545, 0xbb77cb5bd895d545, 0xbb77cb5bd895d545}, 0x365fcf92fec8cec4, 0xbb77cb5bd895d545},
    {"MasterButton", 150, 150, {0x4cb3b395a230fa57, 0x4cb3b395a230fa57, 0x4cb3b395a230fa57, 0x4cb3b395a230fa57}, 0xde10fadffb27e058, 0x4cb3b395a230fa57},
    {"MasterButton", 195, 195, {0xdec5f4bb82ec2666, 0xdec5f4bb82ec2666, 0xdec5f4bb82ec2666, 0xdec5f4bb82ec2666}, 0xeee2d696a2a29e5c, 0xdec5f4bb82ec2666},
    {"MasterButton", 300, 300, {0xf171047660f92c59, 0xf171047660f92c59, 0xf171047660f92c59, 0xf171047660f92c59}, 0x6a53fa1717168754, 0xf171047660f92c59},
    {"MasterButton", 450, 450, {0x52e21c6c6f580a83, 0x52e21c6c6f580a83, 0x52e21c6c6f580a83, 0x52e21c6c6f580a83}, 0x8ed877d170676e44, 0x52e21c6c6f580a83},
    {"MasterButton", 600, 600, {0xb4844eef915ff219, 0xb4844eef915ff219, 0xb4844eef915ff219, 0xb4844eef915ff219}, 0x5dd196cbadb22151, 0xb4844eef915ff219},
    {"MasterButton", 255, 90, {0xfa47153b0110d7fb, 0xfa47153b0110d7fb, 0xfa47153b0110d7fb, 0xfa47153b0110d7fb}, 0xdcaeaeac2c183f8c, 0xfa47153b0110d7fb},
    {"MasterButton", 68, 330, {0x9347319911f38a9, 0x9347319911f38a9, 0x9347319911f38a9, 0x9347319911f38a9}, 0xd324c7a5df808252, 0x9347319911f38a9},
    {"MasterButton", 45, 300, {0x9b33079c183f2273, 0x9b33079c183f2273, 0x9b33079c183f2273, 0x9b33079c183f2273}, 0xe507bf84e310fad0, 0x9b33079c183f2273},
    {"MasterButton", 375, 21, {0xe10b8d855951c16, 0xe10b8d855951c16, 0xe10b8d855951c16, 0xe10b8d855951c16}, 0x58816ff45ddf3b27, 0xe10b8d855951c16},
    {"MasterButton", 1, 1, {0xf8f33770d10802bb, 0xf8f33770d10802bb, 0xf8f33770d10802bb, 0xf8f33770d10802bb}, 0x6613b501c240d1e, 0xf8f33770d10802bb},
    {"MasterButton", 3, 2, {0x6ce9f88e6199970d, 0x6ce9f88e6199970d, 0x6ce9f88e6199970d, 0x6ce9f88e6199970d}, 0x36d2369e4983e7a4, 0x6ce9f88e6199970d},
    {"MasterButton", 100, 100, {0x19373bffc9e4621a, 0x19373bffc9e4621a, 0x19373bffc9e4621a, 0x19373bffc9e4621a}, 0xc18b57e3378fa54d, 0x19373bffc9e4621a},
    {"MasterLamp", 22, 22, {0x489caa0ac3edee4f, 0x4b1c0ca45f82efe7, 0x489caa0ac3edee4f, 0x4b1c0ca45f82efe7}, 0xf2169b3083402d6b, 0x35dfe877297c848b},
    {"MasterLamp", 30, 30, {0xd3785b8ac4587011, 0x763d644d8c094a5, 0xd3785b8ac4587011, 0x763d644d8c094a5}, 0x604ff8c82ad3ac86, 0x72853b4423703e5d},
    {"MasterLamp", 60, 60, {0x87f3bc656dfd7d59, 0x6fd9bfbab7a89f09, 0x87f3bc656dfd7d59, 0x6fd9bfbab7a89f09}, 0xc308ed956915f590, 0x8ced78c5aaed411},
    {"MasterLamp", 78, 78, {0x9690e426c8bcde9e, 0xcdb480c308f8a674, 0x9690e426c8bcde9e, 0xcdb480c308f8a674}, 0x7e1d938b035c51a8, 0xe9fb6a6015946037},
    {"MasterLamp", 120, 120, {0x16372cda2c9e833d, 0x81e7fe116a42aedd, 0x16372cda2c9e833d, 0x81e7fe116a42aedd}, 0xcbdad77e5ade70b3, 0x8c46802c5c82f225},
    {"MasterLamp", 180, 180, {0xcd8a1d463de83621, 0xc8975f71e7ae627e, 0xcd8a1d463de83621, 0xc8975f71e7ae627e}, 0xd376aff269b1a594, 0x8d4119d1a432a840},
    {"MasterLamp", 240, 240, {0x81a20cd54dfb684d, 0x6977cda7ed851809, 0x81a20cd54dfb684d, 0x6977cda7ed851809}, 0x1caf3a0cbe80e097, 0xa37258f769eb0c35},
    {"MasterLamp", 102, 36, {0xb69a22e1e09c959b, 0x28ce04505aa88a15, 0xb69a22e1e09c959b, 0x28ce04505aa88a15}, 0xe3abb4723f65e435, 0xd4947675f643787},
    {"MasterLamp", 27, 132, {0x61267db912941234, 0xadb84cc8473a179e, 0x61267db912941234, 0xadb84cc8473a179e}, 0x686c95a98c8e1ee8, 0xaef98e9ef3babe1b},
    {"MasterLamp", 18, 120, {0x432e6cc67738b68f, 0xacc512d54245329f, 0x432e6cc67738b68f, 0xacc512d54245329f}, 0x8c16f2359b8bf34f, 0x3a816933826eae4b},
    {"MasterLamp", 150, 8, {0x8e4ee52bd340a613, 0x3e03bc8b82118003, 0x8e4ee52bd340a613, 0x3e03bc8b82118003}, 0xfcd7279d819fa679, 0x3b8da1f136bcc83f},
    {"MasterLamp", 1, 1, {0x83609a6edadb78e2, 0xfeae0871f5b62dbc, 0x83609a6edadb78e2, 0xfeae0871f5b62dbc}, 0xe64da6941a828282, 0xfeae0871f5b62dbc},
    {"MasterLamp", 3, 2, {0x9d71aacb30307bce, 0xcd0c1563e6ae88e6, 0x9d71aacb30307bce, 0xcd0c1563e6ae88e6}, 0x3cd3df17be02832f, 0xb6bea43ea3943a86},
    {"MasterLamp", 48, 48, {0xdd9400decce6c3a1, 0xf6d282595b1f9991, 0xdd9400decce6c3a1, 0xf6d282595b1f9991}, 0x4a9ee7120ffc4ec7, 0xa2443711508b10a1},
    {"CutoffLever", 95, 95, {0xac1045e899e5109f, 0xa91b17ee834ffdb3, 0xac1045e899e5109f, 0xa91b17ee834ffdb3}, 0xaf1d1fbb3de76098, 0xc7e2997b9f596635},
    {"CutoffLever", 128, 128, {0x9cd0e00b27ae9d4c, 0xab624580153fe9c0, 0x9cd0e00b27ae9d4c, 0xab624580153fe9c0}, 0x2077cb37e384ebe5, 0x5e6948135969be5d},
    {"CutoffLever", 256, 256, {0x61359b19c7ef2dfa, 0xccbdcd8b1c068102, 0x61359b19c7ef2dfa, 0xccbdcd8b1c068102}, 0x57f520ee3c8a5d55, 0x6fc82ae17332e1b5},
    {"CutoffLever", 333, 333, {0xa2c27886f2147ca0, 0x946ba5a54369eaf1, 0xa2c27886f2147ca0, 0x946ba5a54369eaf1}, 0x4b864a17ed4d6516, 0x67c0a2270c607b71},
    {"CutoffLever", 512, 512, {0x5c7d0b74fda3b7de, 0xff20c8023d49bdc2, 0x5c7d0b74fda3b7de, 0xff20c8023d49bdc2}, 0x1f59db03a2d0cf4b, 0x679a17e83cbae6ec},
    {"CutoffLever", 768, 768, {0x924a211df46f3f23, 0x994e005fc1a85cd4, 0x924a211df46f3f23, 0x994e005fc1a85cd4}, 0x75829c155640fde0, 0x1f90047844297761},
    {"CutoffLever", 1024, 1024, {0x212438af3df7e82a, 0x17d3c8ba8e11aaee, 0x212438af3df7e82a, 0x17d3c8ba8e11aaee}, 0x5e2ccf5e4d4844d, 0x587b2c4990e31549},
    {"CutoffLever", 435, 154, {0x725ae81b69afc59a, 0xa0245ce43182d0d5, 0x725ae81b69afc59a, 0xa0245ce43182d0d5}, 0x4c27d64a9d57d660, 0xc56d6dc9a7b230ba},
    {"CutoffLever", 115, 563, {0xccb4813662ef68a5, 0x179247684cabf844, 0xccb4813662ef68a5, 0x179247684cabf844}, 0x9405ec6cc9dfc8ab, 0xa9d01a78146d8524},
    {"CutoffLever", 77, 512, {0x9b249f9ae548db51, 0x7753add494ea4fb3, 0x9b249f9ae548db51, 0x7753add494ea4fb3}, 0xbf09ae49a5340000, 0xb0fe5fd5b20df244},
    {"CutoffLever", 640, 36, {0x3a5d9e4da6e83b66, 0xb79b9db41a438b97, 0x3a5d9e4da6e83b66, 0xb79b9db41a438b97}, 0x9fc0ca94901bf892, 0x7d23c602352b7d89},
    {"CutoffLever", 1, 1, {0x2f4e846d89b2a74d, 0x2f4e846d89b2a74d, 0x2f4e846d89b2a74d, 0x2f4e846d89b2a74d}, 0xef8a5da2307782b1, 0x482fe76d977950cf},
    {"CutoffLever", 3, 2, {0xdbcf7997344b0c17, 0xd903f3fe6a2870fd, 0xdbcf7997344b0c17, 0xd903f3fe6a2870fd}, 0xc542c2f17ff15dd8, 0xdc7376d8a00acc1},
    {"CutoffLever", 230, 230, {0xb03681ed90908ffd, 0xdd964a7bb3cd30fb, 0xb03681ed90908ffd, 0xdd964a7bb3cd30fb}, 0x55b6a36ffd34f74e, 0xf8fadf39111aa114},
    {"LampBank", 333, 333, {0xccf1397f65eeeb78, 0x518f2ddae38697e8, 0x58a5ffff16e93291, 0xa27865565433d045}, 0x3e261c5ccf55f936, 0xff0716b826141883},
    {"LampBank", 450, 450, {0x976ae5442e4c54f1, 0xb8167e43f7f91e33, 0xd96b43c0f4e430b8, 0xbcd7b3e821c905ca}, 0x9484230be88a313c, 0x81daa7e7a6f4faeb},
    {"LampBank", 900, 900, {0x6e3b92636edaad04, 0x1afda105c289297e, 0x679d70b6bcdb8689, 0xc82e908cf10004bb}, 0xcbcd2aeb37c83cd7, 0x6e35190e35233681},
    {"LampBank", 1170, 1170, {0xdbd76ba9e6473943, 0x2d45a1b4efa1d49e, 0xf99508818b381fca, 0x5d419ea9e0ff91d3}, 0x23000841e55fc5f0, 0x7d92350fba45df2},
    {"LampBank", 1800, 1800, {0xe1e1071e679275ff, 0xbea1c9407eebd5d3, 0xd5b165ba525de164, 0x703dbaf6aab01a24}, 0xfe18d6f457922285, 0x48ce1182ea651a21},
    {"LampBank", 2700, 2700, {0x94bd747d0338071c, 0x19e4bbe095d0d199, 0x5e1085415eb63e8f, 0xe65f95a7c0e89152}, 0xe5d663ccac2b8449, 0x2d9330003f373683},
    {"LampBank", 3600, 3600, {0x8ea1078e872dc7a2, 0x943dc45d4f4646bf, 0x6fa8e65506a1ddc0, 0x47e08dc009836ddd}, 0x73937c683fb66202, 0x962ec2c73d9e75c9},
    {"LampBank", 1530, 540, {0xc46254c98672ba48, 0x3400e8546852418c, 0x3bae66ee46f4a135, 0x2e508bf72a2a9fe9}, 0xb2c615ef0a2da214, 0x8a60d28327b73af2},
    {"LampBank", 405, 1980, {0xec98292cde78834b, 0x1869fd2ec187e87a, 0xeb7f86b5aaf11d36, 0xafad9477ea9a3a1b}, 0xa7c4589f6e37b94c, 0x8deec2eed47b5520},
    {"LampBank", 270, 1800, {0x36d81f87c53cb6b5, 0x20529bbd84020ec6, 0xf04eb70427c89eab, 0xb2d542994c02d1e4}, 0x7ef1d416fefca4ae, 0xf865df1c6daf49c4},
    {"LampBank", 2250, 126, {0xcab8b16021e8c011, 0x488b34920c30e540, 0xff597b7892fb8983, 0xcbe5d6efc2540c0e}, 0x801d67c33b7d7475, 0x84155c453830cbb},
    {"LampBank", 1, 1, {0x6244706da6460779, 0x6244706da6460779, 0x72b04e6daf51adeb, 0x72b04e6daf51adeb}, 0x365277a40f980534, 0xeaebb46df31ff807},
    {"LampBank", 3, 2, {0xf6eca4c51f5bc98d, 0xc630ea2ac7a10c9d, 0xc630ea2ac7a10c9d, 0x6bb92943e8fcb35d}, 0x44e10376e752ae9e, 0x489a62356a3ad6d},
    {"LampBank", 250, 250, {0x7b623aac4e9bc275, 0x8226d447a9960c8c, 0x6e11df8335f40f96, 0xa70f7c44aed7a877}, 0xd65b933910eddd38, 0x5b243a1c1d6fbaa1},
    {"Good", 22, 22, {0x489caa0ac3edee4f, 0x64838b88d3d24937, 0xec23f7ea023a505c, 0x4b1c0ca45f82efe7}, 0x7e7ddc5ab7182b90, 0x64838b88d3d24937},
    {"Good", 30, 30, {0xd3785b8ac4587011, 0x916b1365e2b0b5aa, 0x81aa37d91593a66e, 0x763d644d8c094a5}, 0x71a8e43857af1fbc, 0x916b1365e2b0b5aa},
    {"Good", 60, 60, {0x87f3bc656dfd7d59, 0xab494fb322e89105, 0x47bb7a3dbd2e0a0c, 0x6fd9bfbab7a89f09}, 0x790e279cfe61dc41, 0xab494fb322e89105},
    {"Good", 78, 78, {0x9690e426c8bcde9e, 0xcc9dedee3c0b1520, 0x7d22600b607b5f8f, 0xcdb480c308f8a674}, 0xf07d078f1fec9dfe, 0xcc9dedee3c0b1520},
    {"Good", 120, 120, {0x16372cda2c9e833d, 0x85693e874c6a4f71, 0x9a2fd6c96ddb96bb, 0x81e7fe116a42aedd}, 0x74bf2983570dd38a, 0x85693e874c6a4f71},
    {"Good", 180, 180, {0xcd8a1d463de83621, 0x9a0756d919dc19da, 0xc1d7965084cf7eb2, 0xc8975f71e7ae627e}, 0xaf2c54c787e46b5a, 0x9a0756d919dc19da},
    {"Good", 240, 240, {0x81a20cd54dfb684d, 0x9236a96f133219d6, 0xf7b792f791624946, 0x6977cda7ed851809}, 0x2d642c2f00b97dfc, 0x9236a96f133219d6},
    {"Good", 102, 36, {0xb69a22e1e09c959b, 0x7571310567747879, 0xe1fa8c0b209c005e, 0x28ce04505aa88a15}, 0xf99e2566f825cbca, 0x7571310567747879},
    {"Good", 27, 132, {0x61267db912941234, 0x21460cf6658a38b5, 0x9cd6a438e791a79e, 0xadb84cc8473a179e}, 0xe6a621225f59e6a8, 0x21460cf6658a38b5},
    {"Good", 18, 120, {0x432e6cc67738b68f, 0xbe2dbaf5d3df2204, 0xee3a0b97b40232cc, 0xacc512d54245329f}, 0xec9135f0b3c15180, 0xbe2dbaf5d3df2204},
    {"Good", 150, 8, {0x8e4ee52bd340a613, 0x33a5522933377450, 0x8c6308bb4adcbc2, 0x3e03bc8b82118003}, 0xbe6190916e62251a, 0x33a5522933377450},
    {"Good", 1, 1, {0x83609a6edadb78e2, 0x46e7056eb8a62821, 0xfeae0871f5b62dbc, 0xfeae0871f5b62dbc}, 0x54c776a04624c399, 0x46e7056eb8a62821},
    {"Good", 3, 2, {0x9d71aacb30307bce, 0xe8e27d9ab3e994c0, 0xcd0c1563e6ae88e6, 0xcd0c1563e6ae88e6}, 0x4ec828db1d664585, 0xe8e27d9ab3e994c0},
};
// Has to follow the table, since the number of rows is known only once the array is defined.
const size_t kPixelCaseCount = std::size(kPixelCases);

// --- PNG ---

TEST(Png, WrittenAndReadBackThroughTheCodecs) {
  // The width of 37 is deliberate enough to keep: a row takes 111 bytes, which is no multiple of
  // 4, so a codec that pads its rows must have the padding removed again on the way back.
  Image image = host::make_image(37, 23, {});
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      uint8_t* p = image.at(x, y);
      // Within 37 x 23 neither product passes 255, so red alone tells the column and green alone
      // the row. Any swap of rows, columns or channels therefore changes the picture.
      p[0] = static_cast<uint8_t>(x * 7), p[1] = static_cast<uint8_t>(y * 11), p[2] = static_cast<uint8_t>(x ^ y);
    }
  host_testing::TempDir dir;
  host::write_png(image, dir.file("out.png"));
  const Image back = host::read_png(dir.file("out.png"));
  // The sides are compared as well as the bytes, since two shapes with the same number of pixels
  // have buffers of the same length.
  EXPECT_EQ(back.width, image.width);
  EXPECT_EQ(back.height, image.height);
  EXPECT_EQ(back.rgb, image.rgb);
}

// Pictures of every kind the encoder tells apart, each decoded back to its
// own pixels: at most 256 colours (and not tiny) go out indexed, a third of
// the bytes to compress; more, or fewer pixels than make a palette pay, as
// 24-bit RGB. One kept encoder takes them all in turn, so that nothing of
// one picture (its palette, its rows) is left in the next.
TEST(Png, EveryPictureDecodesToItsOwnPixels) {
  // Builds a picture by asking a function for the colour at every x and y; the cases below differ
  // just in that function.
  auto painted = [](int w, int h, auto colour) {
    Image image = host::make_image(w, h, {});
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Rgb c = colour(x, y);
        uint8_t* p = image.at(x, y);
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
      }
    return image;
  };
  // Red is the number itself, so the 256 values from 0 to 255 give 256 different colours.
  auto numbered = [](int i) { return Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3)}; };
  host::Panel panel(host_testing::modules_dir());
  // A full panel drawn from the default state stands in for the pictures the encoder meets in use.
  const Image cruise = panel.draw(host::default_flight_state());
  struct Case {
    const char* what;
    Image image;
    // Whether the encoder is expected to choose a palette for this picture.
    bool indexed;
  };
  // Two cases sit on either side of the limit. At 64 x 16 the first 1023 pixels repeat colours 0
  // to 254 and the last one adds the 256th, so a palette still holds them. At 257 x 4 all 256 are
  // used up before the last of 1028 pixels brings in a grey that is not among them, so the encoder
  // must turn to RGB at the very end of its count.
  const Case cases[] = {
      {"our panel (thousands of colours)", cruise, false},
      {"its backdrop (ten colours)", panel.backdrop_image(), true},
      {"a gradient", painted(37, 40, [](int x, int y) { return Rgb{uint8_t(x * 7), uint8_t(y * 11), uint8_t(x ^ y)}; }), false},
      {"256 colours, the last first met on the last pixel",
       painted(64, 16, [&](int x, int y) { return y * 64 + x == 1023 ? numbered(255) : numbered((y * 64 + x) % 255); }),
       true},
      {"two colours, a row not a whole number of words",
       painted(33, 40, [](int x, int y) { return (x + y) % 2 ? Rgb{250, 250, 250} : Rgb{1, 2, 3}; }), true},
      {"257 colours, the last on the last pixel",
       painted(257, 4, [&](int x, int y) { return y * 257 + x == 1027 ? Rgb{7, 7, 7} : numbered((y * 257 + x) % 256); }),
       false},
      {"one colour", host::make_image(200, 100, {64, 68, 74}), true},
      {"a tiny picture of two colours", painted(3, 2, [](int x, int) { return x ? Rgb{9, 9, 9} : Rgb{}; }), false},
  };
  // Lives across all cases, whose kinds alternate, so it has to change between palette and RGB in
  // both directions.
  host::PngEncoder kept(host::PngFilter::kNone);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each picture goes through the kept encoder first and then through a one-off call, and both
    // must choose the same colour type and give back the same pixels.
    for (const bool one_off : {false, true}) {
      const std::vector<uint8_t> png = one_off ? host::encode_png(c.image) : kept.encode(c.image);
      // Makes sure that byte 25 exists before it is read on the next line.
      ASSERT_GT(png.size(), 26u);
      // Byte 25 follows from the layout of a PNG's start: 8 bytes of signature, 4 of length, 4 of
      // chunk name, 4 each of width and height and 1 of bit depth come before it.
      EXPECT_EQ(png[25], c.indexed ? 3 : 2) << "the PNG's colour type: 3 indexed, 2 RGB";
      const Image back = host::decode_picture(png);
      ASSERT_EQ(back.width, c.image.width);
      ASSERT_EQ(back.height, c.image.height);
      // Written as a plain truth test, so a failure does not list the contents of two large
      // buffers.
      EXPECT_TRUE(back.rgb == c.image.rgb);
    }
  }
}

// The encoder belongs to the thread that made it (it holds that thread's
// COM): another thread is refused, not let into the codec.
TEST(Png, AnEncoderServesOnlyTheThreadThatMadeIt) {
  // Made on the test's own thread, which is therefore the only one that may use it.
  host::PngEncoder encoder;
  const Image image = host::make_image(40, 40, kPanel);
  std::string error;
  std::thread([&] {
    // The exception has to be caught inside the thread: one that left its function would end the
    // whole program.
    try {
      encoder.encode(image);
    } catch (const std::logic_error& e) {
      // The text is written by the other thread and read after join, so no lock is needed.
      error = e.what();
    }
  }).join();
  // Also fails if nothing was thrown, because the text is then still empty.
  EXPECT_NE(error.find("thread"), std::string::npos) << error;
  // The refused call must leave the encoder usable, so the same object now encodes the same
  // picture on its own thread.
  EXPECT_EQ(host::decode_picture(encoder.encode(image)).rgb, image.rgb);
}

TEST(Png, UnwritablePathIsNamed) {
  host_testing::TempDir dir;
  // The file's folder is never created inside the new temporary directory, so opening the file for
  // writing must fail.
  const std::string path = dir.file("no_such_dir\\out.png");
  try {
    host::write_png(host::make_image(4, 4, kPanel), path);
    // Reached only when the write reports no error. An exception of another type is not caught
    // below and is reported by gtest as a failure too.
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    // The message must hold the full path, so that a user can see from the error alone which file
    // could not be written.
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
}

}  // namespace
