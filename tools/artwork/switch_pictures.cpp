// The switch, lamp, lever and light-panel pictures.
//
// Most of these pictures have a prescribed number of pure-black (transparent)
// pixels. Each one reaches its count by construction rather than by trial:
//   - the lamps are rasterised here, pixel by pixel, from a ranking of the
//     pixels by their distance from the centre, so the transparent corners are
//     exactly the first N pixels of that ranking;
//   - the lever's track and knob are laid out column by column in colours that
//     are never black, so only the lettering needs adjusting, and that goes
//     through set_black_exactly;
//   - the buttons and the light panel are drawn on fields that are not black
//     and in colours that cannot blend to black.
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <numeric>

#include "image.h"

namespace artwork {
namespace {

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kDarkRed{120, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kOlive{128, 129, 108};
constexpr Rgb kCream{253, 255, 213};
constexpr Rgb kPanelField{11, 11, 11};

// ---------------------------------------------------------------------------
// Lettering. Every placard of the set uses DejaVu Sans Bold, condensed by
// scaling the outlines horizontally. The outlines are taken unhinted, so their
// ink box scales exactly and a word can be fitted to a given pixel box.

struct Box {
  double x0, y0, x1, y1;  // cairo coordinates; a box of pixels a..b spans [a, b + 1)
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
};

void select_lettering_font(cairo_t* cr) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 100.0);
  cairo_font_options_t* opts = cairo_font_options_create();
  cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, opts);
  cairo_font_options_destroy(opts);
}

// Ink box of `text` set at 100 units with its baseline origin at (0, 0).
// Measured on a scratch context so the caller's current path is untouched.
Box ink_box(const char* text) {
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  select_lettering_font(cr);
  cairo_move_to(cr, 0, 0);
  cairo_text_path(cr, text);
  Box b{};
  cairo_path_extents(cr, &b.x0, &b.y0, &b.x1, &b.y1);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  return b;
}

// Adds the outline of `text` to the current path, scaled by (sx, sy) from its
// 100-unit size and placed so its ink box starts at (x, y).
void add_text(cairo_t* cr, const char* text, double x, double y, double sx, double sy) {
  const Box ink = ink_box(text);
  cairo_save(cr);
  select_lettering_font(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, sx, sy);
  cairo_move_to(cr, -ink.x0, -ink.y0);
  cairo_text_path(cr, text);
  cairo_restore(cr);
}

// Adds `text` stretched so that its ink fills `box` exactly.
void add_text_in_box(cairo_t* cr, const char* text, const Box& box) {
  const Box ink = ink_box(text);
  add_text(cr, text, box.x0, box.y0, box.width() / ink.width(), box.height() / ink.height());
}

// Pixel box from inclusive pixel bounds.
Box pixels(int x0, int y0, int x1, int y1) { return Box{double(x0), double(y0), x1 + 1.0, y1 + 1.0}; }

// ---------------------------------------------------------------------------
// Lamps. A lamp is a disc centred in a 60-pixel square. The pixels are ranked
// from the outside in: by distance from the centre, then, among pixels at the
// same distance, those nearer the bitmap's edge first (whole groups of eight
// mirror images at a time, so the corners stay symmetric). A lamp with N
// transparent pixels blackens the first N of that ranking, which makes the
// lit lamp's corners (748) a superset of the dark lamp's (664) by construction.

constexpr int kLampSize = 60;
constexpr size_t kDarkLampBlack = 664;
constexpr size_t kLitLampBlack = 748;
constexpr double kLampRimWidth = 1.4;  // width of the anti-aliased edge, in pixels

// Twice the offset of pixel (x, y)'s centre from the lamp's centre: odd integers,
// so distances compare exactly.
int lamp_u(int x) { return 2 * x + 1 - kLampSize; }

std::vector<int> lamp_ranking() {
  std::vector<int> order(kLampSize * kLampSize);
  std::iota(order.begin(), order.end(), 0);
  auto key = [](int i) {
    const int u = std::abs(lamp_u(i % kLampSize)), v = std::abs(lamp_u(i / kLampSize));
    return std::array<int, 2>{u * u + v * v, std::max(u, v)};
  };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) > key(b); });
  return order;
}

double lamp_distance(int i) {
  return 0.5 * std::hypot(double(lamp_u(i % kLampSize)), double(lamp_u(i / kLampSize)));
}

// Coverage of a pixel whose centre is `d` from the centre of a disc whose
// anti-aliased edge fades out at `outer`.
double rim_coverage(double d, double outer) { return std::clamp((outer - d) / kLampRimWidth, 0.0, 1.0); }

// The radius at which the edge of a lamp with `black` transparent pixels fades
// out: just beyond the last pixel that stays opaque, or at the distance shared
// with the transparent pixels if the cut falls within one distance.
double lamp_outer_edge(const std::vector<int>& ranking, size_t black) {
  const double last_black = lamp_distance(ranking[black - 1]);
  const double first_kept = lamp_distance(ranking[black]);
  return first_kept == last_black ? first_kept : 0.5 * (first_kept + last_black);
}

Image draw_lamp(Rgb colour, size_t black) {
  const auto ranking = lamp_ranking();
  const double outer = lamp_outer_edge(ranking, black);
  Image img(kLampSize, kLampSize);
  for (size_t k = black; k < ranking.size(); ++k) {
    const int i = ranking[k];
    const double c = rim_coverage(lamp_distance(i), outer);
    // An opaque pixel keeps at least 1 in its red channel, however faint the rim.
    const auto red = static_cast<uint8_t>(std::max(1L, std::lround(colour.r * c)));
    img.set(i % kLampSize, i / kLampSize, Rgb{red, 0, 0});
  }
  return img;
}

// Paints a lamp-sized disc onto `img` with its top-left corner at (left, top),
// blending its rim into what is already there (the light panel's painted discs).
void paint_disc(Image& img, int left, int top, Rgb colour) {
  const auto ranking = lamp_ranking();
  const double outer = lamp_outer_edge(ranking, kDarkLampBlack);
  for (int i = 0; i < kLampSize * kLampSize; ++i) {
    const int x = left + i % kLampSize, y = top + i / kLampSize;
    const double c = rim_coverage(lamp_distance(i), outer);
    if (c <= 0 || !img.contains(x, y)) continue;
    const Rgb under = img.at(x, y);
    auto mix = [c](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::lround(a + (b - a) * c)); };
    img.set(x, y, Rgb{mix(under.r, colour.r), mix(under.g, colour.g), mix(under.b, colour.b)});
  }
}

// ---------------------------------------------------------------------------
// Buttons.

// A raised frame `width` pixels wide just inside `outer`: `light` along the
// top and left, `dark` along the bottom and right, meeting at the corners on
// the diagonals.
void bevelled_frame(cairo_t* cr, const Box& outer, double width, Rgb light, Rgb dark) {
  const Box inner{outer.x0 + width, outer.y0 + width, outer.x1 - width, outer.y1 - width};
  // One L of the frame, from corner (x0, y1) round (x0, y0) to (x1, y0) along
  // the outer edge and back along the inner one. With both boxes turned end
  // for end it is the opposite L.
  auto side = [cr](const Box& o, const Box& i, Rgb colour) {
    set_source(cr, colour);
    cairo_move_to(cr, o.x0, o.y1);
    cairo_line_to(cr, o.x0, o.y0);
    cairo_line_to(cr, o.x1, o.y0);
    cairo_line_to(cr, i.x1, i.y0);
    cairo_line_to(cr, i.x0, i.y0);
    cairo_line_to(cr, i.x0, i.y1);
    cairo_close_path(cr);
    cairo_fill(cr);
  };
  auto turned = [](const Box& b) { return Box{b.x1, b.y1, b.x0, b.y0}; };
  side(outer, inner, light);
  side(turned(outer), turned(inner), dark);
}

// Red start button: a red face inside a bevelled grey frame, lettered in three
// white lines. Nothing in it is black: white and grey over red never blend to
// black.
Image draw_push_to_start() {
  Canvas canvas(60, 60);
  cairo_t* cr = canvas.ctx();
  set_source(cr, kRed);
  cairo_paint(cr);

  // Frame two pixels wide, outer edge from (4, 5) to (55, 55).
  bevelled_frame(cr, pixels(4, 5, 55, 55), 2, Rgb{208, 208, 208}, Rgb{128, 128, 128});

  // Three centred lines in x 12..45, y 10..48: capitals 11 pixels tall with
  // 3-pixel gaps. The widest line, START, sets the horizontal scale.
  const char* lines[] = {"PUSH", "TO", "START"};
  const Box start = ink_box("START");
  const double sx = 34.0 / start.width();
  const double sy = 11.0 / ink_box("H").height();
  set_source(cr, kWhite);
  for (int i = 0; i < 3; ++i) {
    const double w = ink_box(lines[i]).width() * sx;
    add_text(cr, lines[i], 29.0 - w / 2, 10.0 + 14.0 * i, sx, sy);
  }
  cairo_fill(cr);
  return canvas.image();
}

// Olive push button: exactly two colours, the word PUSH in cream over olive,
// with anti-aliasing off so no third colour appears.
Image draw_push_button() {
  Canvas canvas(150, 150);
  cairo_t* cr = canvas.ctx();
  set_source(cr, kOlive);
  cairo_paint(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  set_source(cr, kCream);
  add_text_in_box(cr, "PUSH", pixels(16, 36, 137, 84));
  cairo_fill(cr);
  return canvas.image();
}

// ---------------------------------------------------------------------------
// Fuel lever. The track is 51 columns wide (x 100..150) over the full height,
// each column one flat colour; none of them is black.

constexpr int kTrackLeft = 100, kTrackRight = 150;
constexpr int kLeverSize = 256;
constexpr size_t kSlotBlack = 49018;
constexpr int kKnobSize = 50;

Rgb track_colour(int x) {
  const Rgb edge{44, 44, 44}, rail{87, 87, 87}, rail_lip{100, 100, 100};
  const Rgb step_high{55, 55, 55}, step_low{19, 19, 19}, channel{23, 23, 23};
  if (x == 100 || x == 150) return edge;
  if (x == 101 || x == 113 || x == 140 || x == 149) return rail_lip;  // outer and inner edges of the rails
  if (x <= 113 || x >= 140) return rail;
  if (x == 114 || x == 139) return step_high;
  if (x == 115 || x == 138) return step_low;
  return channel;  // x 116..137
}

void draw_track(Image& img) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = kTrackLeft; x <= kTrackRight; ++x) img.set(x, y, track_colour(x));
}

// Red lettering left of the track: ON at the top, the four letters of FUEL
// stacked down the middle, OFF at the bottom.
void draw_lever_lettering(cairo_t* cr) {
  set_source(cr, kRed);
  add_text_in_box(cr, "ON", pixels(56, 10, 92, 40));
  add_text_in_box(cr, "OFF", pixels(49, 210, 93, 238));
  // FUEL: capitals 28 pixels tall, 7 apart, centred on x 80; the widest letter
  // fills x 72..88 and sets the common horizontal scale.
  const char* letters[] = {"F", "U", "E", "L"};
  double widest = 0;
  for (const char* l : letters) widest = std::max(widest, ink_box(l).width());
  const double sx = 17.0 / widest;
  const double sy = 28.0 / ink_box("E").height();
  for (int i = 0; i < 4; ++i) {
    const double w = ink_box(letters[i]).width() * sx;
    add_text(cr, letters[i], 80.5 - w / 2, 58.0 + 35.0 * i, sx, sy);
  }
  // A thin stroke round the outlines gives the heavy, slightly rounded look of
  // painted placard letters; its width is chosen so that the anti-aliased
  // lettering already slightly exceeds the opaque pixels the slot picture
  // allows, and only the faintest edge pixels need to be dropped.
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 1.2);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

// Lettering and empty track. The track's pixels are fixed, so the lettering's
// faintest anti-aliased pixels are what gets adjusted to reach the count: the
// ranking puts every black pixel away from the ink first, then black pixels
// next to the ink, then the ink from faint to bright.
Image draw_slot() {
  Canvas canvas(kLeverSize, kLeverSize);
  draw_lever_lettering(canvas.ctx());
  Image img = canvas.image();
  draw_track(img);
  const Image ink = img;
  auto nearby_ink = [&ink](int x, int y) {
    int sum = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (ink.contains(x + dx, y + dy) && x + dx < kTrackLeft) sum += ink.at(x + dx, y + dy).r;
    return sum / (25.0 * 255.0);
  };
  set_black_exactly(
      img, kSlotBlack,
      [&](int x, int y) {
        if (x >= kTrackLeft && x <= kTrackRight) return -1e9;  // the track is never transparent
        const Rgb c = ink.at(x, y);
        return c == kPureBlack ? -nearby_ink(x, y) : -10.0 - c.r;
      },
      Rgb{1, 0, 0});
  return img;
}

// Track with the knob at rows top..top+49. Outside the knob the right edge
// column is left black, so the picture's opaque pixels are exactly the 50
// track columns x 100..149 over the full height plus the knob's 50 pixels of
// column 150: 256 × 50 + 50 = 12,850, which leaves 52,686 black.
Image draw_knob(int top) {
  Image img(kLeverSize, kLeverSize);
  for (int y = 0; y < kLeverSize; ++y)
    for (int x = kTrackLeft; x < kTrackRight; ++x) img.set(x, y, track_colour(x));
  // A red cylinder lying across the slot: nearly pure red at its top and
  // bottom rows, brightest in the middle rows.
  for (int row = 0; row < kKnobSize; ++row) {
    const double s = std::sin(std::numbers::pi * row / (kKnobSize - 1));
    const auto g = static_cast<uint8_t>(std::lround(9 + 87 * s));
    for (int x = kTrackLeft + 1; x <= kTrackRight; ++x) img.set(x, top + row, Rgb{255, g, g});
  }
  return img;
}

// ---------------------------------------------------------------------------
// Light panel: four rows, each with its label, a painted red disc behind the
// lamp and an olive square behind the button, on a near-black field that is
// drawn (it is not the transparency key).

struct PanelRow {
  const char* label;
  int text_top;
  int disc_x, disc_y;
  int square_x, square_y;
};

constexpr PanelRow kPanelRows[] = {
    {"LANDING LIGHTS", 50, 474, 110, 586, 66},
    {"NAV LIGHTS", 280, 474, 314, 586, 262},
    {"STROBE LIGHTS", 525, 474, 516, 586, 474},
    {"BEACON LIGHT", 741, 474, 728, 586, 682},
};

Image draw_light_panel() {
  Canvas canvas(900, 900);
  cairo_t* cr = canvas.ctx();
  set_source(cr, kPanelField);
  cairo_paint(cr);

  // Labels: capitals 48 pixels tall from x 37, all at one scale; the longest
  // (LANDING LIGHTS) ends near x 440, well short of the lamp.
  const double sy = 48.0 / ink_box("H").height();
  const double sx = 403.0 / ink_box("LANDING LIGHTS").width();
  set_source(cr, kCream);
  for (const auto& row : kPanelRows) add_text(cr, row.label, 37.0, row.text_top, sx, sy);
  cairo_fill(cr);

  set_source(cr, kOlive);
  for (const auto& row : kPanelRows) cairo_rectangle(cr, row.square_x, row.square_y, 150, 150);
  cairo_fill(cr);

  Image img = canvas.image();
  for (const auto& row : kPanelRows) paint_disc(img, row.disc_x, row.disc_y, kRed);
  return img;
}

}  // namespace

void add_switch_pictures(std::vector<Picture>& out) {
  out.push_back({"artwork/shared/push_to_start.bmp",
                 {"CrankButton 256", "CrankButton 4864", "CrankButton 4865"},
                 draw_push_to_start});
  out.push_back({"artwork/shared/push_button.bmp",
                 {"MasterButton 256", "MasterButton 4352", "MasterButton 4353", "LampBank 4608", "LampBank 4609",
                  "LampBank 4864", "LampBank 4865", "LampBank 5120", "LampBank 5121", "LampBank 5376",
                  "LampBank 5377"},
                 draw_push_button});
  out.push_back({"artwork/shared/lamp_dark.bmp",
                 {"CrankLamp 256", "CrankLamp 4352", "MasterLamp 256", "MasterLamp 4608", "LampBank 5632",
                  "LampBank 5888", "LampBank 6144", "LampBank 6400"},
                 [] { return draw_lamp(kDarkRed, kDarkLampBlack); }});
  out.push_back({"artwork/shared/lamp_lit.bmp",
                 {"CrankLamp 4353", "MasterLamp 4609", "LampBank 5633", "LampBank 5889", "LampBank 6145",
                  "LampBank 6401"},
                 [] { return draw_lamp(kRed, kLitLampBlack); }});
  out.push_back({"gauges/CutoffLever/slot.bmp", {"CutoffLever 256"}, draw_slot});
  out.push_back({"gauges/CutoffLever/knob_off.bmp", {"CutoffLever 4608"},
                 [] { return draw_knob(kLeverSize - kKnobSize); }});
  out.push_back({"gauges/CutoffLever/knob_on.bmp", {"CutoffLever 4609"}, [] { return draw_knob(0); }});
  out.push_back({"gauges/LampBank/panel.bmp", {"LampBank 256"}, draw_light_panel});
}

}  // namespace artwork
