// Checks of the committed switch, lamp, lever and light-panel pictures: what
// the gauges rely on (sizes, transparent pixel counts, colours where the
// modules and the panel expect them) read back from the files in the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "image.h"
#include "picture_checks.h"

using artwork::Image;
using artwork::kPureBlack;
using artwork::Rgb;
using picture_checks::kWhite;
using picture_checks::show;

namespace {

// Compared exactly, and shared across pictures: the start button's face, the lit lamp, the lever's
// lettering and the panel's discs are all tested against this one red. Changing it shifts what
// several tests demand.
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kDarkRed{120, 0, 0};
constexpr Rgb kOlive{128, 129, 108};
constexpr Rgb kCream{253, 255, 213};
constexpr Rgb kPanelField{11, 11, 11};

// Smallest box holding every pixel that matches; empty (x0 > x1) if none does.
struct Bounds {
  // The starting corners are inverted so that the first match sets all four sides through min and
  // max. Left untouched, they also make the loops in count_in run zero times.
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool empty() const { return x0 > x1; }
};

// Both ends of the searched area are inclusive, and a negative x1 or y1 stands for the last column
// or row. The area isn't clipped to the picture, so callers have to pass coordinates that lie
// inside it.
Bounds bounds_of(const Image& img, const std::function<bool(Rgb)>& match, int x0 = 0, int y0 = 0, int x1 = -1,
                 int y1 = -1) {
  if (x1 < 0) x1 = img.width() - 1;
  if (y1 < 0) y1 = img.height() - 1;
  Bounds b;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (match(img.at(x, y))) {
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
      }
  return b;
}

size_t count_in(const Image& img, Rgb colour, const Bounds& b) {
  size_t n = 0;
  for (int y = b.y0; y <= b.y1; ++y)
    for (int x = b.x0; x <= b.x1; ++x) n += img.at(x, y) == colour;
  return n;
}

// The placement tolerance for lettering whose box the gauges give only roughly.
constexpr int kSlack = 2;

// The fatal check returns from this helper alone, and the calling test carries on. It has to come
// first: with no pixels found, the sides still hold 1 << 30 and -1, and the four comparisons would
// report nonsense.
void expect_near_box(const Bounds& b, int x0, int y0, int x1, int y1, const std::string& what) {
  ASSERT_FALSE(b.empty()) << what << ": no pixels";
  EXPECT_NEAR(b.x0, x0, kSlack) << what << " left";
  EXPECT_NEAR(b.y0, y0, kSlack) << what << " top";
  EXPECT_NEAR(b.x1, x1, kSlack) << what << " right";
  EXPECT_NEAR(b.y1, y1, kSlack) << what << " bottom";
}

// ---------------------------------------------------------------------------

struct Expected {
  const char* path;
  int width, height;
  // Number of pure black pixels, the ones that show as transparent; 0 demands a fully opaque
  // picture.
  size_t black;
};

// The lever counts follow from the geometry tested further down. A knob picture draws 50 track
// columns on 256 rows plus column 150 on the knob's 50 rows, so 65536 - 12800 - 50 = 52686. The
// slot draws all 51 columns, 13056 pixels, and its remaining 65536 - 13056 - 49018 = 3462 drawn
// pixels are lettering.
const Expected kPictures[] = {
    {"artwork/shared/push_to_start.bmp", 60, 60, 0},
    {"artwork/shared/push_button.bmp", 150, 150, 0},
    {"artwork/shared/lamp_dark.bmp", 60, 60, 664},
    {"artwork/shared/lamp_lit.bmp", 60, 60, 748},
    {"gauges/CutoffLever/slot.bmp", 256, 256, 49018},
    {"gauges/CutoffLever/knob_off.bmp", 256, 256, 52686},
    {"gauges/CutoffLever/knob_on.bmp", 256, 256, 52686},
    {"gauges/LampBank/panel.bmp", 900, 900, 0},
};

TEST(SwitchPictures, SizeAndTransparentPixelCount) {
  for (const auto& e : kPictures) {
    SCOPED_TRACE(e.path);
    const auto img = picture_checks::load_picture(e.path);
    // load_picture has already recorded the failure, so the loop just moves on and the other
    // pictures still get checked.
    if (!img) continue;
    EXPECT_EQ(img->width(), e.width);
    EXPECT_EQ(img->height(), e.height);
    EXPECT_EQ(img->count_black(), e.black);
  }
}

// ---------------------------------------------------------------------------
// Buttons

TEST(PushToStart, RedFaceGreyFrameWhiteLettering) {
  const auto img = picture_checks::load_picture("artwork/shared/push_to_start.bmp");
  ASSERT_TRUE(img);
  for (auto [x, y] : {std::pair{0, 0}, {59, 59}, {2, 30}, {30, 2}, {8, 30}, {30, 52}})
    EXPECT_EQ(img->at(x, y), kRed) << x << "," << y;
  // The frame, two pixels wide: grey on every side.
  for (auto [x, y] : {std::pair{4, 30}, {5, 30}, {55, 30}, {54, 30}, {30, 5}, {30, 6}, {30, 55}, {30, 54}}) {
    const Rgb c = img->at(x, y);
    // The range shuts out white lettering and near-black as well as the red face, which already
    // fails the equal-channels test.
    EXPECT_TRUE(c.r == c.g && c.g == c.b && c.r > 60 && c.r < 240) << x << "," << y << " " << show(c);
  }
  EXPECT_GT(img->count(kWhite), 60u);
  // Lettering: every whitish pixel inside the frame lies in the text block.
  const auto letters = bounds_of(*img, [](Rgb c) { return c.r == 255 && c.g > 128 && c.g == c.b; }, 7, 8, 52, 52);
  // The matcher takes red-to-white blends from just past the halfway point (green above 128), so
  // the box follows the visible edge of the smoothed letters rather than their faintest fringe.
  expect_near_box(letters, 12, 10, 45, 48, "lettering");
}

TEST(PushButton, TwoColoursOnlyWithPushInTheUpperPart) {
  const auto img = picture_checks::load_picture("artwork/shared/push_button.bmp");
  ASSERT_TRUE(img);
  // A pixel can equal only one of the two colours, so the counts add up to 22500 exactly when no
  // pixel has another colour.
  EXPECT_EQ(img->count(kOlive) + img->count(kCream), 150u * 150u) << "a third colour (anti-aliasing?)";
  EXPECT_GT(img->count(kCream), 1500u);
  expect_near_box(bounds_of(*img, [](Rgb c) { return c == kCream; }), 16, 36, 137, 84, "PUSH");
}

// ---------------------------------------------------------------------------
// Lamps

TEST(Lamps, DiscTouchesAllFourEdgesWithTransparentCorners) {
  const struct {
    const char* path;
    Rgb colour;
  } lamps[] = {{"artwork/shared/lamp_dark.bmp", kDarkRed}, {"artwork/shared/lamp_lit.bmp", kRed}};
  for (const auto& lamp : lamps) {
    SCOPED_TRACE(lamp.path);
    const auto img = picture_checks::load_picture(lamp.path);
    if (!img) continue;
    EXPECT_EQ(img->at(30, 30), lamp.colour);
    // The transparent corners leave 3600 - 664 = 2936 drawn pixels in the dark lamp and 2852 in
    // the lit one; the threshold leaves room for a few hundred shaded rim pixels.
    EXPECT_GT(img->count(lamp.colour), 2500u);
    for (auto [x, y] : {std::pair{0, 0}, {59, 0}, {0, 59}, {59, 59}}) EXPECT_EQ(img->at(x, y), kPureBlack);
    // With an even width of 60 the middle falls between pixels 29 and 30, so either one serves as
    // the midpoint of an edge.
    for (auto [x, y] : {std::pair{0, 29}, {59, 30}, {29, 0}, {30, 59}})
      EXPECT_NE(img->at(x, y), kPureBlack) << x << "," << y;
    // Only shades of the lamp's red: the rim fades towards black, never to another hue.
    for (const Rgb c : img->pixels()) EXPECT_TRUE(c.g == 0 && c.b == 0 && c.r <= lamp.colour.r) << show(c);
    // The transparent corners are mirror images of one another.
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 60; ++x) {
        const bool black = img->at(x, y) == kPureBlack;
        EXPECT_EQ(black, img->at(59 - x, y) == kPureBlack) << x << "," << y;
        EXPECT_EQ(black, img->at(x, 59 - y) == kPureBlack) << x << "," << y;
      }
  }
}

TEST(Lamps, LitCornersCoverTheDarkCornersAndShowARimOfIt) {
  const auto dark = picture_checks::load_picture("artwork/shared/lamp_dark.bmp");
  const auto lit = picture_checks::load_picture("artwork/shared/lamp_lit.bmp");
  ASSERT_TRUE(dark && lit);
  size_t rim = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) {
      // Establishes that the dark lamp's transparent pixels are a subset of the lit lamp's. Given
      // that, the rim counted next must equal the difference of the two totals in kPictures, 748 -
      // 664 = 84.
      if (dark->at(x, y) == kPureBlack) EXPECT_EQ(lit->at(x, y), kPureBlack) << x << "," << y;
      if (lit->at(x, y) == kPureBlack && dark->at(x, y) != kPureBlack) ++rim;
    }
  EXPECT_EQ(rim, 84u);
}

// ---------------------------------------------------------------------------
// Fuel lever

// The track's columns, x 100 to 150, as every row of the slot picture has them.
Rgb expected_track(int x) {
  // Meaningful only for x from 100 to 150, since any other column falls through to the rail grey.
  // The rail edges fall through too, so expect_track_row tests is_rail_edge before asking for a
  // colour here.
  if (x == 100 || x == 150) return Rgb{44, 44, 44};
  if (x == 114 || x == 139) return Rgb{55, 55, 55};
  if (x == 115 || x == 138) return Rgb{19, 19, 19};
  if (x >= 116 && x <= 137) return Rgb{23, 23, 23};
  return Rgb{87, 87, 87};  // rails; their edge columns are checked separately
}
bool is_rail_edge(int x) { return x == 101 || x == 113 || x == 140 || x == 149; }

// last_x is 150 for the slot picture but 149 for the knob pictures, where column 150 is
// transparent on rows the knob doesn't cover.
void expect_track_row(const Image& img, int y, int last_x) {
  for (int x = 100; x <= last_x; ++x) {
    const Rgb c = img.at(x, y);
    if (is_rail_edge(x)) {
      EXPECT_TRUE(c.r == c.g && c.g == c.b && c.r > 87 && c.r < 120) << "rail edge " << x << "," << y << show(c);
    } else {
      EXPECT_EQ(c, expected_track(x)) << x << "," << y;
    }
  }
}

TEST(CutoffLever, SlotHasTheTrackOnEveryRowAndRedLetteringLeftOfIt) {
  const auto img = picture_checks::load_picture("gauges/CutoffLever/slot.bmp");
  ASSERT_TRUE(img);
  for (int y = 0; y < 256; ++y) expect_track_row(*img, y, 150);
  EXPECT_TRUE(bounds_of(*img, [](Rgb c) { return c != kPureBlack; }, 151, 0).empty()) << "ink right of the track";

  // Matches any drawn pixel, whatever its colour; the loop below is what proves that the ink has
  // no green or blue. Black passes that loop as well, so the background needs no exception.
  auto red = [](Rgb c) { return c != kPureBlack; };
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 100; ++x) {
      const Rgb c = img->at(x, y);
      EXPECT_TRUE(c.g == 0 && c.b == 0) << "lettering is red only: " << x << "," << y << show(c);
    }
  // Each word in its place; the rows between them are empty.
  const struct {
    const char* word;
    int x0, y0, x1, y1;
  } words[] = {{"ON", 56, 10, 92, 40}, {"FUEL", 72, 58, 88, 190}, {"OFF", 49, 210, 93, 238}};
  for (const auto& w : words) {
    // Eight spare rows on either side let a shifted word be measured instead of cut off, and still
    // keep the words apart: the bands are rows 2 to 48, 50 to 198 and 202 to 246.
    const auto b = bounds_of(*img, red, 0, w.y0 - 8, 99, w.y1 + 8);
    expect_near_box(b, w.x0, w.y0, w.x1, w.y1, w.word);
    EXPECT_GT(count_in(*img, kRed, b), 200u) << w.word << " is not in solid red";
  }
  // The three empty bands start and end just outside the words' tolerance. ON may reach row 42 and
  // FUEL may start at row 56, so rows 43 to 54 must be blank in either case.
  EXPECT_TRUE(bounds_of(*img, red, 0, 43, 99, 54).empty()) << "between ON and FUEL";
  EXPECT_TRUE(bounds_of(*img, red, 0, 194, 99, 206).empty()) << "between FUEL and OFF";
  EXPECT_TRUE(bounds_of(*img, red, 0, 242, 99, 255).empty()) << "below OFF";
}

TEST(CutoffLever, KnobFillsFiftyRowsAtItsEndOfTheTrack) {
  const struct {
    const char* path;
    int top;
  } knobs[] = {{"gauges/CutoffLever/knob_off.bmp", 206}, {"gauges/CutoffLever/knob_on.bmp", 0}};
  for (const auto& k : knobs) {
    SCOPED_TRACE(k.path);
    const auto img = picture_checks::load_picture(k.path);
    if (!img) continue;
    for (int y = 0; y < 256; ++y) {
      // Row within the knob, counted from its top; negative above it. The off knob covers picture
      // rows 206 to 255, the on knob rows 0 to 49.
      const int row = y - k.top;
      const bool in_knob = row >= 0 && row < 50;
      for (int x = 0; x < 256; ++x)
        if (x < 100 || x > 150) ASSERT_EQ(img->at(x, y), kPureBlack) << "no lettering or ink at " << x << "," << y;
      if (!in_knob) {
        expect_track_row(*img, y, 149);
        EXPECT_EQ(img->at(150, y), kPureBlack) << "right edge outside the knob, row " << y;
        continue;
      }
      EXPECT_EQ(img->at(100, y), (Rgb{44, 44, 44})) << "left edge beside the knob, row " << y;
      // One red shade per row, the same across the whole knob.
      const Rgb shade = img->at(101, y);
      // The knob hides the track's right edge at column 150 but leaves the left edge at column 100
      // visible, hence the uneven span.
      for (int x = 101; x <= 150; ++x) EXPECT_EQ(img->at(x, y), shade) << x << "," << y;
      EXPECT_EQ(shade.r, 255);
      EXPECT_EQ(shade.g, shade.b);
      // Only the end rows and the two middle rows of the 50 have a fixed shade; -1 marks rows that
      // are held to the brightness order alone.
      const int expected_g = (row == 0 || row == 49) ? 9 : (row == 24 || row == 25) ? 96 : -1;
      if (expected_g >= 0) EXPECT_EQ(shade.g, expected_g) << "row " << row;
      // Brightest in the middle: lighter towards the centre row from either end.
      if (row > 0 && row <= 24) EXPECT_GE(shade.g, img->at(101, y - 1).g) << "row " << row;
      // The upper half compares with the row above and the lower half with the row below. Leaving
      // out rows 0 and 49 keeps the comparison inside the knob, and also inside the picture: the
      // on knob starts at row 0 and the off knob ends at row 255.
      if (row >= 25 && row < 49) EXPECT_GE(shade.g, img->at(101, y + 1).g) << "row " << row;
    }
  }
}

// ---------------------------------------------------------------------------
// Light panel

struct PanelRow {
  const char* label;
  int text_top;  // capitals fill text_top .. text_top + 48
  // Top left corner of the disc's 60 × 60 box, not its centre.
  int disc_x, disc_y;
  // Top left corner of the 150 × 150 square.
  int square_x, square_y;
};
const PanelRow kRows[] = {
    {"LANDING LIGHTS", 50, 474, 110, 586, 66},
    {"NAV LIGHTS", 280, 474, 314, 586, 262},
    {"STROBE LIGHTS", 525, 474, 516, 586, 474},
    {"BEACON LIGHT", 741, 474, 728, 586, 682},
};

TEST(LightPanel, FieldDiscsAndSquaresWhereTheIconsGo) {
  const auto img = picture_checks::load_picture("gauges/LampBank/panel.bmp");
  ASSERT_TRUE(img);
  for (auto [x, y] : {std::pair{0, 0}, {899, 0}, {0, 899}, {899, 899}, {450, 450}, {800, 140}})
    EXPECT_EQ(img->at(x, y), kPanelField) << x << "," << y;
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.label);
    // Disc, 60 pixels across: red from edge to edge through its centre, the
    // field just outside its square and in its corners.
    const int cx = r.disc_x + 30, cy = r.disc_y + 30;
    EXPECT_EQ(img->at(cx, cy), kRed);
    // Stops short of the disc's ends to allow for a blended rim. With the box at column 474 the
    // centre is 504, so columns 477 to 531 must be solid red, and the outermost columns 474 and
    // 533 need only differ from the field.
    for (int d = -27; d <= 27; ++d) {
      EXPECT_EQ(img->at(cx + d, cy), kRed) << d;
      EXPECT_EQ(img->at(cx, cy + d), kRed) << d;
    }
    EXPECT_NE(img->at(r.disc_x, cy), kPanelField);
    EXPECT_NE(img->at(r.disc_x + 59, cy), kPanelField);
    EXPECT_EQ(img->at(r.disc_x - 1, cy), kPanelField);
    EXPECT_EQ(img->at(r.disc_x + 60, cy), kPanelField);
    EXPECT_EQ(img->at(cx, r.disc_y - 1), kPanelField);
    EXPECT_EQ(img->at(cx, r.disc_y + 60), kPanelField);
    // A filled square would pass the checks along both axes; the bare corner is what shows the
    // shape is round.
    EXPECT_EQ(img->at(r.disc_x, r.disc_y), kPanelField);
    // Olive square, 150 × 150, crisp edges.
    for (int y = r.square_y; y < r.square_y + 150; ++y)
      for (int x = r.square_x; x < r.square_x + 150; ++x) ASSERT_EQ(img->at(x, y), kOlive) << x << "," << y;
    // Walks the one-pixel border around the square, which pins its size: for columns 586 to 735,
    // columns 585 and 736 must already be field.
    for (int i = 0; i < 150; ++i) {
      EXPECT_EQ(img->at(r.square_x - 1, r.square_y + i), kPanelField);
      EXPECT_EQ(img->at(r.square_x + 150, r.square_y + i), kPanelField);
      EXPECT_EQ(img->at(r.square_x + i, r.square_y - 1), kPanelField);
      EXPECT_EQ(img->at(r.square_x + i, r.square_y + 150), kPanelField);
    }
  }
}

TEST(LightPanel, CreamLabelsInTheirTextRows) {
  const auto img = picture_checks::load_picture("gauges/LampBank/panel.bmp");
  ASSERT_TRUE(img);
  // Label ink: a blend of the field towards cream (blue well below red and green).
  auto label_ink = [](Rgb c) { return c != kPanelField && c.r > 11 && c.g >= c.r && c.b < c.r; };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.label);
    // label_ink also accepts the olive of the squares, which start at column 586, so the search
    // has to end well to their left. The lamps' pure red doesn't match, because its green is below
    // its red.
    const auto b = bounds_of(*img, label_ink, 0, r.text_top - 20, 460, r.text_top + 68);
    ASSERT_FALSE(b.empty());
    EXPECT_NEAR(b.x0, 37, kSlack);
    EXPECT_NEAR(b.y0, r.text_top, kSlack);
    EXPECT_NEAR(b.y1, r.text_top + 48, kSlack);
    // The search itself ends at column 460, so a box touching that column means the ink may
    // continue beyond it.
    EXPECT_LT(b.x1, 460) << "label runs into the lamp";
    EXPECT_GT(b.x1, 300) << "label too short for its text";
    EXPECT_GT(count_in(*img, kCream, b), 1000u) << "label is not in solid cream";
  }
  // Nothing label-like anywhere else left of the lamps.
  size_t stray = 0;
  for (int y = 0; y < 900; ++y) {
    // Widened by kSlack so that a label that passes the placement check two rows off isn't then
    // counted as stray ink.
    const bool in_row = std::any_of(std::begin(kRows), std::end(kRows), [y](const PanelRow& r) {
      return y >= r.text_top - kSlack && y <= r.text_top + 48 + kSlack;
    });
    // Ends before column 474, where the lamps' boxes begin; rows belonging to a label are skipped
    // whole.
    for (int x = 0; x < 470 && !in_row; ++x) stray += label_ink(img->at(x, y));
  }
  EXPECT_EQ(stray, 0u);
}

}  // namespace
