// Checks of the committed needle-instrument pictures: sizes, transparent
// areas, named colours where the instruments show them, marks under the
// calibration points and the needles' shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "image.h"
#include "picture_checks.h"

using artwork::Image;
using artwork::kPureBlack;
using artwork::Rgb;
using picture_checks::kWhite;
using picture_checks::picture;
using picture_checks::show;

namespace artwork {
void PrintTo(const Rgb& c, std::ostream* os) { *os << "(" << +c.r << ", " << +c.g << ", " << +c.b << ")"; }
}  // namespace artwork

// A pixel's place; the cases below hold them.
struct Px {
  int x, y;
};

namespace {

// Pixel at distance r from the centre of pixel (cx, cy), at an angle in
// degrees clockwise from straight up.
Px polar(double cx, double cy, double r, double deg) {
  const double a = deg * std::numbers::pi / 180.0;
  return {static_cast<int>(std::floor(cx + 0.5 + r * std::sin(a))),
          static_cast<int>(std::floor(cy + 0.5 - r * std::cos(a)))};
}

// Angle of pixel (x, y) seen from pixel (cx, cy), clockwise from up, in [0, 360).
double angle_from(double cx, double cy, int x, int y) {
  double a = std::atan2(x - cx, cy - y) * 180.0 / std::numbers::pi;
  return a < 0 ? a + 360.0 : a;
}

}  // namespace

// ---------------------------------------------------------------------------

struct PictureCase {
  const char* path;
  int width, height;
  size_t black;
};

class DialPicture : public testing::TestWithParam<PictureCase> {};

TEST_P(DialPicture, HasItsSizeAndExactTransparentArea) {
  const auto& c = GetParam();
  const Image img = picture(c.path);
  ASSERT_EQ(img.width(), c.width);
  ASSERT_EQ(img.height(), c.height);
  EXPECT_EQ(img.count_black(), c.black);
}

INSTANTIATE_TEST_SUITE_P(Committed, DialPicture,
                         testing::Values(PictureCase{"gauges/PitotDial/dial.bmp", 151, 151, 6021},
                                         PictureCase{"artwork/shared/needle_small.bmp", 60, 11, 337},
                                         PictureCase{"gauges/ClimbDial/dial.bmp", 139, 139, 5948},
                                         PictureCase{"gauges/RevDial/dial.bmp", 512, 512, 102254},
                                         PictureCase{"gauges/RevDial/needle.bmp", 512, 512, 257472},
                                         PictureCase{"gauges/TankDial/dial.bmp", 512, 512, 65027},
                                         PictureCase{"gauges/TankDial/needle.bmp", 220, 60, 8207}),
                         [](const auto& info) {
                           std::string n = info.param.path;
                           for (auto& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// Transparency only outside the bezel: nothing inside `opaque` pixels from the
// dial's centre is pure black, everything beyond `clear` is.
struct OutlineCase {
  const char* path;
  double cx, cy;  // pixel coordinates of the dial's centre
  double opaque, clear;
};

class DialOutline : public testing::TestWithParam<OutlineCase> {};

TEST_P(DialOutline, IsTransparentOnlyOutsideTheBezel) {
  const auto& c = GetParam();
  const Image img = picture(c.path);
  ASSERT_GT(img.width(), 0);
  int holes = 0, stray = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const double r = std::hypot(x - c.cx, y - c.cy);
      const bool black = img.at(x, y) == kPureBlack;
      if (r < c.opaque && black) ++holes;
      if (r > c.clear && !black) ++stray;
    }
  EXPECT_EQ(holes, 0) << "pure black inside the instrument";
  EXPECT_EQ(stray, 0) << "opaque pixels outside the bezel";
  for (const Px corner :
       {Px{0, 0}, Px{img.width() - 1, 0}, Px{0, img.height() - 1}, Px{img.width() - 1, img.height() - 1}})
    EXPECT_EQ(img.at(corner.x, corner.y), kPureBlack);
}

INSTANTIATE_TEST_SUITE_P(Committed, DialOutline,
                         testing::Values(OutlineCase{"gauges/PitotDial/dial.bmp", 77, 77, 71.5, 74.5},
                                         OutlineCase{"gauges/ClimbDial/dial.bmp", 68.5, 68.5, 63.5, 66.5},
                                         OutlineCase{"gauges/RevDial/dial.bmp", 260, 256, 223.5, 226.5},
                                         OutlineCase{"gauges/TankDial/dial.bmp", 257.5, 257.5, 248.5, 251.5}));

// ---------------------------------------------------------------------------
// Named colours and marks, sampled where the instruments show them.

struct Sample {
  const char* what;
  Px at;
  Rgb colour;
};

struct SampleCase {
  const char* path;
  std::vector<Sample> samples;
};

class DialColours : public testing::TestWithParam<SampleCase> {};

TEST_P(DialColours, ShowTheirNamedColoursInPlace) {
  const Image img = picture(GetParam().path);
  ASSERT_GT(img.width(), 0);
  for (const auto& s : GetParam().samples) {
    ASSERT_TRUE(img.contains(s.at.x, s.at.y)) << s.what;
    EXPECT_EQ(img.at(s.at.x, s.at.y), s.colour)
        << s.what << " at (" << s.at.x << ", " << s.at.y << ") is " << show(img.at(s.at.x, s.at.y));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Committed, DialColours,
    testing::Values(
        SampleCase{"gauges/PitotDial/dial.bmp",
                   {
                       {"face", {77, 95}, {31, 31, 32}},
                       {"face by the pivot", {70, 70}, {31, 31, 32}},
                       {"green arc near 20", {polar(77, 77, 63, 94)}, {16, 255, 4}},
                       {"green arc at the bottom", {polar(77, 77, 63, 180)}, {16, 255, 4}},
                       {"green arc near 60", {polar(77, 77, 63, 228)}, {16, 255, 4}},
                       {"yellow arc", {polar(77, 77, 63, 240)}, {246, 255, 0}},
                       {"yellow arc near 80", {polar(77, 77, 63, 300)}, {246, 255, 0}},
                       {"red line at 80", {polar(77, 77, 62, 306.75)}, {255, 24, 0}},
                       {"0 tick under the first calibration point", {93, 25}, kWhite},
                       {"short tick under the last calibration point", {36, 36}, kWhite},
                       {"inner part of the 80 tick, below the red line", {polar(77, 77, 54.5, 306.5)}, kWhite},
                   }},
        SampleCase{"gauges/ClimbDial/dial.bmp",
                   {
                       {"face", {100, 60}, {31, 31, 32}},
                       {"bottom mark, -1000", {73, 118}, kWhite},
                       {"0 mark", {20, 67}, kWhite},
                       {"top mark, +1000", {70, 19}, kWhite},
                       {"upper 5 mark", {polar(70, 67, 54, 318.4)}, kWhite},
                       {"lower 5 mark", {polar(70, 67, 54, 223.1)}, kWhite},
                   }},
        SampleCase{"gauges/RevDial/dial.bmp",
                   {
                       {"face", {330, 330}, {14, 14, 14}},
                       {"face left of the pivot", {200, 255}, {14, 14, 14}},
                       {"bezel at the right", {polar(260, 256, 219, 90)}, {79, 79, 79}},
                       {"bezel at the top", {polar(260, 256, 219, 0)}, {79, 79, 79}},
                       {"bezel at the lower left", {polar(260, 256, 219, 225)}, {79, 79, 79}},
                   }},
        SampleCase{"gauges/TankDial/dial.bmp",
                   {
                       {"face", {300, 200}, {55, 55, 55}},
                       {"face near the pivot", {271, 300}, {55, 55, 55}},
                       {"tick at 3/4", {59, 351}, kWhite},
                       {"tick at 1", {38, 267}, kWhite},
                       {"tick at 1 1/4", {47, 196}, kWhite},
                       {"tick at 1 1/2", {95, 108}, kWhite},
                       {"tick at 1 3/4", {177, 55}, kWhite},
                       {"tick at 2", {263, 36}, kWhite},
                       {"bottom bar of the E", {263, 470}, {255, 0, 0}},
                       {"stem of the E", {247, 440}, {255, 0, 0}},
                   }}),
    [](const auto& info) {
      std::string n = info.param.path;
      n = n.substr(7, n.find('/', 7) - 7);
      return n;
    });

// Every RevDial calibration point but 1000 sits on, or within 3 pixels of, a
// small grey dot; 1000 has none near it.
TEST(RevDial, DotsMarkEveryCalibrationPointButOneThousand) {
  const Image img = picture("gauges/RevDial/dial.bmp");
  ASSERT_EQ(img.width(), 512);
  const Rgb dot{135, 135, 135};
  struct Point {
    int value, x, y;
  };
  const Point points[] = {{0, 273, 462},   {500, 189, 450}, {1000, 108, 402}, {1500, 66, 334},
                          {2000, 48, 247}, {2500, 63, 179}, {3000, 110, 108}, {3500, 174, 60},
                          {4000, 267, 43}, {4500, 351, 65}, {5000, 404, 103}};
  auto dot_pixels_within = [&](const Point& p, double r) {
    int n = 0;
    for (int y = p.y - 10; y <= p.y + 10; ++y)
      for (int x = p.x - 10; x <= p.x + 10; ++x)
        if (std::hypot(x - p.x, y - p.y) <= r && img.at(x, y) == dot) ++n;
    return n;
  };
  for (const auto& p : points) {
    if (p.value == 1000) {
      EXPECT_EQ(dot_pixels_within(p, 10), 0) << "a dot at 1000";
    } else {
      EXPECT_GE(dot_pixels_within(p, 3), 1) << "no dot within 3 pixels of the point for " << p.value;
    }
  }
  // The dots are 2 × 2 blocks: each has exactly four grey pixels close by.
  for (const auto& p : points)
    if (p.value != 1000) {
      EXPECT_EQ(dot_pixels_within(p, 6), 4) << p.value;
    }

  // The centre dot, 1 to 2 pixels above the pivot (260, 255).
  int centre = 0;
  for (int y = 250; y <= 260; ++y)
    for (int x = 255; x <= 265; ++x)
      if (img.at(x, y) == dot) {
        ++centre;
        EXPECT_TRUE(y == 253 || y == 254) << "centre dot on row " << y;
      }
  EXPECT_EQ(centre, 4);
}

// Numerals 45 and 50 are red and the only red ones; the others are white.
TEST(RevDial, RedNumeralsOnlyAtTheTopOfTheRange) {
  const Image img = picture("gauges/RevDial/dial.bmp");
  ASSERT_EQ(img.width(), 512);
  const Rgb red{255, 19, 1};
  int red_right = 0, red_elsewhere = 0, white_left = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      const Rgb c = img.at(x, y);
      const double a = angle_from(260, 255, x, y);
      if (c == red) (a > 10 && a < 60 ? red_right : red_elsewhere)++;
      if (c == kWhite && a > 190 && a < 350) ++white_left;
    }
  EXPECT_GT(red_right, 1000);
  EXPECT_EQ(red_elsewhere, 0);
  EXPECT_GT(white_left, 5000);
}

// Legend "RPM x 100": grey, below the pivot.
TEST(RevDial, LegendIsGreyBelowThePivot) {
  const Image img = picture("gauges/RevDial/dial.bmp");
  ASSERT_EQ(img.width(), 512);
  int lettering = 0, top = 512, bottom = 0;
  for (int y = 262; y < 340; ++y)
    for (int x = 180; x < 340; ++x) {
      const Rgb c = img.at(x, y);
      if (c.r == c.g && c.g == c.b && c.r > 60 && c.r < 200) {
        ++lettering;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  EXPECT_GT(lettering, 150);
  EXPECT_NEAR(bottom - top, 18, 6) << "letters about 18 pixels high";
}

// ClimbDial's signs: blue plus above the 0 mark, brown minus below it, both
// between the scale and the centre; the right half of the face stays empty.
TEST(ClimbDial, SignsSitOnTheirSideOfTheZeroMark) {
  const Image img = picture("gauges/ClimbDial/dial.bmp");
  ASSERT_EQ(img.width(), 139);
  const Rgb plus{2, 8, 255}, minus{104, 50, 2};
  int plus_above = 0, plus_below = 0, minus_above = 0, minus_below = 0;
  for (int y = 0; y < 139; ++y)
    for (int x = 0; x < 70; ++x) {
      if (img.at(x, y) == plus) (y < 67 ? plus_above : plus_below)++;
      if (img.at(x, y) == minus) (y < 67 ? minus_above : minus_below)++;
    }
  EXPECT_GT(plus_above, 15);
  EXPECT_EQ(plus_below, 0);
  EXPECT_GT(minus_below, 10);
  EXPECT_EQ(minus_above, 0);

  int marked = 0;
  for (int y = 0; y < 139; ++y)
    for (int x = 84; x < 139; ++x)
      if (std::hypot(x - 68.5, y - 68.5) < 58 && img.at(x, y) != Rgb{31, 31, 32}) ++marked;
  EXPECT_EQ(marked, 0) << "the right half of the face carries nothing";
}

// TankDial's chequered band: red and yellow from E to 1/4, yellow and white
// from 1/4 to 1/2, ending at the 1/2 point; the 1/4 and 1/2 points lie on it.
TEST(TankDial, ChequerChangesColoursAtOneQuarter) {
  const Image img = picture("gauges/TankDial/dial.bmp");
  ASSERT_EQ(img.width(), 512);
  const Rgb red{255, 19, 1}, yellow{246, 255, 0};
  struct Tally {
    int red = 0, yellow = 0, white = 0;
  } lower, upper, beyond;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      const double r = std::hypot(x - 257.5, y - 257.5);
      if (r < 210 || r > 240) continue;
      const double a = angle_from(257.5, 257.5, x, y);
      Tally* t = a > 176 && a < 199 ? &lower : a > 201 && a < 223 ? &upper : a > 226 && a < 240 ? &beyond : nullptr;
      if (!t) continue;
      const Rgb c = img.at(x, y);
      t->red += c == red;
      t->yellow += c == yellow;
      t->white += c == kWhite;
    }
  EXPECT_GT(lower.red, 300);
  EXPECT_GT(lower.yellow, 300);
  EXPECT_EQ(lower.white, 0);
  EXPECT_GT(upper.yellow, 300);
  EXPECT_GT(upper.white, 300);
  EXPECT_EQ(upper.red, 0);
  EXPECT_EQ(beyond.red + beyond.yellow + beyond.white, 0) << "the band goes past 1/2";

  // 1/2 point: in the band's inner corner. 1/4 point: on the inner edge where
  // red squares give way to white ones.
  const Rgb half = img.at(108, 413);
  EXPECT_TRUE(half == yellow || half == kWhite) << "1/2 point is " << show(half);
  int reds = 0, whites = 0;
  for (int y = 457; y <= 461; ++y)
    for (int x = 182; x <= 186; ++x) {
      reds += img.at(x, y) == red;
      whites += img.at(x, y) == kWhite;
    }
  EXPECT_GT(reds, 0) << "no red square at the 1/4 point";
  EXPECT_GT(whites, 0) << "no white square at the 1/4 point";
}

// The GALLONS legend fills the right half of the face from top to bottom.
TEST(TankDial, LegendRunsDownTheRightHalf) {
  const Image img = picture("gauges/TankDial/dial.bmp");
  ASSERT_EQ(img.width(), 512);
  int top = 512, bottom = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 300; x < 460; ++x)
      if (img.at(x, y) == kWhite) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  EXPECT_LT(top, 100);
  EXPECT_GT(bottom, 420);
}

// ---------------------------------------------------------------------------
// Needles: each points right from its pivot; rows that are drawn in a given
// column, and everything else transparent.

struct Column {
  int x;
  int first_row, last_row;  // drawn rows; first > last means all transparent
  Rgb colour;               // colour of the rows strictly inside, or black to skip
};

struct NeedleCase {
  const char* path;
  Px pivot;
  std::optional<Rgb> hub;              // the hub's named colour, at the pivot
  int hub_x0, hub_x1, hub_y0, hub_y1;  // the hub fills exactly this box
  std::vector<Column> columns;
};

class Needle : public testing::TestWithParam<NeedleCase> {};

TEST_P(Needle, HasItsShapeAndColours) {
  const auto& c = GetParam();
  const Image img = picture(c.path);
  ASSERT_GT(img.width(), 0);
  EXPECT_NE(img.at(c.pivot.x, c.pivot.y), kPureBlack) << "pivot on the hub";
  if (c.hub) {
    EXPECT_EQ(img.at(c.pivot.x, c.pivot.y), *c.hub) << "hub colour at the pivot";
  }

  for (const auto& col : c.columns) {
    for (int y = 0; y < img.height(); ++y) {
      const Rgb p = img.at(col.x, y);
      if (y < col.first_row || y > col.last_row)
        EXPECT_EQ(p, kPureBlack) << "column " << col.x << " row " << y;
      else if (y > col.first_row && y < col.last_row && !(col.colour == kPureBlack))
        EXPECT_EQ(p, col.colour) << "column " << col.x << " row " << y;
      else
        EXPECT_NE(p, kPureBlack) << "column " << col.x << " row " << y;
    }
  }

  // Left of the pointer only the hub is drawn, and it fills its box.
  int x0 = img.width(), y0 = img.height(), y1 = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x <= c.hub_x1; ++x)
      if (img.at(x, y) != kPureBlack) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  EXPECT_EQ(x0, c.hub_x0);
  EXPECT_EQ(y0, c.hub_y0);
  EXPECT_EQ(y1, c.hub_y1);
}

INSTANTIATE_TEST_SUITE_P(Committed, Needle,
                         testing::Values(
                             // 60 × 11: hub in columns 0..11, rows 0..9; pointer 6, 4 then 2 rows high.
                             NeedleCase{"artwork/shared/needle_small.bmp",
                                        {5, 5},
                                        std::nullopt,
                                        0,
                                        11,
                                        0,
                                        9,
                                        {{12, 2, 7, kWhite},
                                         {30, 2, 7, kWhite},
                                         {42, 2, 7, kWhite},
                                         {43, 3, 6, kWhite},
                                         {50, 3, 6, kWhite},
                                         {51, 4, 5, kWhite},
                                         {55, 4, 5, kWhite},
                                         {56, 1, 0, kPureBlack},
                                         {59, 1, 0, kPureBlack}}},
                             // RevDial: hub in columns 242..270, rows 245..275; bar rows 251..271 to a
                             // blunt tip, rows 258..262, at column 463.
                             NeedleCase{"gauges/RevDial/needle.bmp",
                                        {258, 260},
                                        Rgb{32, 32, 32},
                                        242,
                                        270,
                                        245,
                                        275,
                                        {{271, 251, 271, kPureBlack},
                                         {350, 251, 271, kWhite},
                                         {448, 251, 271, kWhite},
                                         {463, 258, 262, kWhite},
                                         {464, 1, 0, kPureBlack},
                                         {241, 1, 0, kPureBlack}}},
                             // TankDial: hub in columns 10..56, rows 6..53; orange bar rows 20..40 to a
                             // point, rows 29..31, at column 214.
                             NeedleCase{"gauges/TankDial/needle.bmp",
                                        {36, 30},
                                        Rgb{11, 3, 0},
                                        10,
                                        56,
                                        6,
                                        53,
                                        {{60, 20, 40, {255, 78, 0}},
                                         {120, 20, 40, {255, 78, 0}},
                                         {182, 20, 40, {255, 78, 0}},
                                         {214, 29, 31, kPureBlack},
                                         {215, 1, 0, kPureBlack},
                                         {9, 1, 0, kPureBlack}}}),
                         [](const auto& info) {
                           std::string n = info.param.path;
                           for (auto& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// The small needle's hub is in dark greys; no hub pixel is brighter than the
// pointer's white or as dark as the transparent key.
TEST(SmallNeedle, HubIsDarkGrey) {
  const Image img = picture("artwork/shared/needle_small.bmp");
  ASSERT_EQ(img.width(), 60);
  int grey64 = 0;
  for (int y = 0; y <= 9; ++y)
    for (int x = 0; x <= 11; ++x) {
      const Rgb c = img.at(x, y);
      if (c == kPureBlack || c == kWhite) continue;
      EXPECT_EQ(c.r, c.g);
      EXPECT_EQ(c.g, c.b);
      EXPECT_LE(c.r, 128) << x << "," << y;
      grey64 += c == Rgb{64, 64, 64};
    }
  EXPECT_GT(grey64, 40);
}
