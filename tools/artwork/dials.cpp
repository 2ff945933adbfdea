// The four needle instruments: airspeed, vertical speed, tachometer and fuel
// quantity dials, and their needles.
//
// Angles are in degrees clockwise from straight up, measured at a centre given
// in cairo coordinates (pixel (x, y) has its centre at (x + 0.5, y + 0.5)).
// Every picture is drawn with cairo and then given its exact number of pure
// black (transparent) pixels with set_black_exactly: what the instrument's
// outline misses is transparent, and the count is made exact at the outline's
// anti-aliased edge, so the edge stays smooth and the transparent area is
// exactly as large as the panel layout expects. Named colours are solid
// fills, so they appear as exact pixel values away from the edges.
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "image.h"

namespace artwork {
namespace {

struct Pt {
  double x, y;
};

Pt pixel_centre(int x, int y) { return {x + 0.5, y + 0.5}; }

double rad(double deg) { return deg * std::numbers::pi / 180.0; }

// Point at distance r from c in direction deg (clockwise from up).
Pt polar(Pt c, double r, double deg) { return {c.x + r * std::sin(rad(deg)), c.y - r * std::cos(rad(deg))}; }

// The same direction in cairo's arc convention (from +x, clockwise on screen).
double cairo_angle(double deg) { return rad(deg - 90.0); }

double angle_of(Pt c, Pt p) {
  double a = std::atan2(p.x - c.x, c.y - p.y) * 180.0 / std::numbers::pi;
  return a < 0 ? a + 360.0 : a;
}

double dist(Pt a, Pt b) { return std::hypot(a.x - b.x, a.y - b.y); }

void disc(cairo_t* cr, Pt c, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, c.x, c.y, r, 0, 2 * std::numbers::pi);
  cairo_close_path(cr);
}

void ellipse(cairo_t* cr, Pt c, double rx, double ry) {
  cairo_save(cr);
  cairo_translate(cr, c.x, c.y);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_close_path(cr);
  cairo_restore(cr);
}

// Ring between radii r0 < r1: the outer circle one way round, the inner one the other.
void ring(cairo_t* cr, Pt c, double r0, double r1) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, c.x, c.y, r1, 0, 2 * std::numbers::pi);
  cairo_close_path(cr);
  cairo_new_sub_path(cr);
  cairo_arc_negative(cr, c.x, c.y, r0, 2 * std::numbers::pi, 0);
  cairo_close_path(cr);
}

// Piece of a ring from angle a0 clockwise to a1.
void sector(cairo_t* cr, Pt c, double r0, double r1, double a0, double a1) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, c.x, c.y, r1, cairo_angle(a0), cairo_angle(a1));
  cairo_arc_negative(cr, c.x, c.y, r0, cairo_angle(a1), cairo_angle(a0));
  cairo_close_path(cr);
}

// Straight bar of the given width along the ray from c at angle deg, from r0 to r1.
void radial_bar(cairo_t* cr, Pt c, double r0, double r1, double deg, double width) {
  const double ux = std::sin(rad(deg)), uy = -std::cos(rad(deg));
  const double nx = -uy * width / 2, ny = ux * width / 2;
  cairo_move_to(cr, c.x + ux * r0 + nx, c.y + uy * r0 + ny);
  cairo_line_to(cr, c.x + ux * r1 + nx, c.y + uy * r1 + ny);
  cairo_line_to(cr, c.x + ux * r1 - nx, c.y + uy * r1 - ny);
  cairo_line_to(cr, c.x + ux * r0 - nx, c.y + uy * r0 - ny);
  cairo_close_path(cr);
}

void fill(cairo_t* cr, Rgb c) {
  set_source(cr, c);
  cairo_fill(cr);
}

void rect(cairo_t* cr, double x0, double y0, double x1, double y1) { cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0); }

// ---------------------------------------------------------------------------
// Lettering. Text goes through cairo's toy API with hinting switched off, so
// glyph outlines depend only on the font files and land where they are put.

struct Font {
  const char* family;
  cairo_font_weight_t weight;
};
constexpr Font kSansBold{"DejaVu Sans", CAIRO_FONT_WEIGHT_BOLD};
constexpr Font kSans{"DejaVu Sans", CAIRO_FONT_WEIGHT_NORMAL};
constexpr Font kCondensedBold{"DejaVu Sans Condensed", CAIRO_FONT_WEIGHT_BOLD};
constexpr Font kSerif{"DejaVu Serif", CAIRO_FONT_WEIGHT_NORMAL};

// A piece of a line of text: its characters, size (em in pixels) and horizontal squeeze.
struct Run {
  std::string text;
  double size;
  double squeeze = 1.0;
};

void use_font(cairo_t* cr, Font f, double size, double squeeze) {
  cairo_select_font_face(cr, f.family, CAIRO_FONT_SLANT_NORMAL, f.weight);
  cairo_matrix_t m;
  cairo_matrix_init_scale(&m, size * squeeze, size);
  cairo_set_font_matrix(cr, &m);
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, o);
  cairo_font_options_destroy(o);
}

struct Box {
  double x0, y0, x1, y1;
  double w() const { return x1 - x0; }
  double h() const { return y1 - y0; }
};

// Ink box of runs set one after another on a common baseline starting at the origin.
Box measure(cairo_t* cr, Font f, const std::vector<Run>& runs) {
  Box b{1e9, 1e9, -1e9, -1e9};
  double pen = 0;
  for (const auto& r : runs) {
    use_font(cr, f, r.size, r.squeeze);
    cairo_text_extents_t e;
    cairo_text_extents(cr, r.text.c_str(), &e);
    b.x0 = std::min(b.x0, pen + e.x_bearing);
    b.x1 = std::max(b.x1, pen + e.x_bearing + e.width);
    b.y0 = std::min(b.y0, e.y_bearing);
    b.y1 = std::max(b.y1, e.y_bearing + e.height);
    pen += e.x_advance;
  }
  return b;
}

// Fills the runs so that their ink box is centred on `at`.
void text(cairo_t* cr, Font f, const std::vector<Run>& runs, Pt at, Rgb colour) {
  const Box b = measure(cr, f, runs);
  double pen = at.x - (b.x0 + b.x1) / 2;
  const double base = at.y - (b.y0 + b.y1) / 2;
  for (const auto& r : runs) {
    use_font(cr, f, r.size, r.squeeze);
    cairo_move_to(cr, pen, base);
    cairo_text_path(cr, r.text.c_str());
    cairo_text_extents_t e;
    cairo_text_extents(cr, r.text.c_str(), &e);
    pen += e.x_advance;
  }
  fill(cr, colour);
}

void text(cairo_t* cr, Font f, const std::string& s, double size, Pt at, Rgb colour, double squeeze = 1.0) {
  text(cr, f, {Run{s, size, squeeze}}, at, colour);
}

// Centre for a label of ink box b standing in direction deg from c, placed so
// that the side of the box facing the rim reaches radius `outer`.
Pt label_centre(Pt c, double outer, double deg, const Box& b) {
  const double ux = std::sin(rad(deg)), uy = -std::cos(rad(deg));
  const double reach = (std::abs(ux) * b.w() + std::abs(uy) * b.h()) / 2;
  return polar(c, outer - reach, deg);
}

// ---------------------------------------------------------------------------
// Outlines for the exact transparent area.

// Bezel radius for which a disc drawn at c leaves `black` pixels untouched on a
// w × h canvas, so that the exact-count step only trims the last fringe.
double radius_leaving_black(int w, int h, Pt c, size_t black) {
  double lo = 1, hi = std::hypot(w, h);
  for (int i = 0; i < 40; ++i) {
    const double r = (lo + hi) / 2;
    Canvas cv(w, h);
    disc(cv.ctx(), c, r);
    fill(cv.ctx(), Rgb{255, 255, 255});
    if (cv.image().count_black() > black)
      lo = r;
    else
      hi = r;
  }
  return hi;
}

// How much of each pixel an outline covers, 0 to 255 (in the red channel).
Image coverage(int w, int h, const std::function<void(cairo_t*)>& outline) {
  Canvas cv(w, h);
  outline(cv.ctx());
  fill(cv.ctx(), Rgb{255, 255, 255});
  return cv.image();
}

// Ranking for set_black_exactly: pixels the outline misses come first, the
// farthest from it (`distance`, positive outside) first; then the pixels of
// its anti-aliased edge, the faintest first. So if more transparent pixels
// are needed, the faintest edge goes, and if fewer, the uncovered pixels
// hugging the outline are kept.
double outside_score(const Image& cov, int x, int y, double distance) {
  const int c = cov.at(x, y).r;
  return c == 0 ? 2.0 + std::max(distance, 0.0) : 1.0 - c / 255.0;
}

// Exact transparent area outside an outline whose signed distance from a
// point (positive outside) is `distance`.
void keep_outline_opaque(Image& img, size_t black, const std::function<void(cairo_t*)>& outline,
                         const std::function<double(Pt)>& distance) {
  const Image cov = coverage(img.width(), img.height(), outline);
  set_black_exactly(img, black, [&](int x, int y) { return outside_score(cov, x, y, distance(pixel_centre(x, y))); });
}

// Exact transparent area of a round dial whose bezel has outer radius r at c.
void keep_disc_opaque(Image& img, Pt c, double r, size_t black) {
  keep_outline_opaque(
      img, black, [&](cairo_t* cr) { disc(cr, c, r); }, [&](Pt p) { return dist(p, c) - r; });
}

// Signed distance from p to a closed polygon: positive outside, negative inside.
double polygon_distance(const std::vector<Pt>& poly, Pt p) {
  double d = 1e18;
  bool inside = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const Pt a = poly[j], b = poly[i];
    const double ex = b.x - a.x, ey = b.y - a.y;
    const double t = std::clamp(((p.x - a.x) * ex + (p.y - a.y) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
    d = std::min(d, std::hypot(p.x - a.x - t * ex, p.y - a.y - t * ey));
    if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * ex / ey) inside = !inside;
  }
  return inside ? -d : d;
}

// Approximate signed distance to an axis-aligned ellipse (exact for a circle).
double ellipse_distance(Pt c, double rx, double ry, Pt p) {
  const double k = std::hypot((p.x - c.x) / rx, (p.y - c.y) / ry);
  return (k - 1) * std::min(rx, ry);
}

void polygon(cairo_t* cr, const std::vector<Pt>& poly) {
  cairo_move_to(cr, poly[0].x, poly[0].y);
  for (size_t i = 1; i < poly.size(); ++i) cairo_line_to(cr, poly[i].x, poly[i].y);
  cairo_close_path(cr);
}

// A colour as cairo takes it, each channel from 0 to 1.
struct Shade {
  double r, g, b;
};

Shade shade(Rgb c) { return {c.r / 255.0, c.g / 255.0, c.b / 255.0}; }

// Half-way between two colours, unrounded.
Shade halfway(Rgb a, Rgb b) { return {(a.r + b.r) / 510.0, (a.g + b.g) / 510.0, (a.b + b.b) / 510.0}; }

// Shading along the diagonal of the square reaching `reach` from a centre:
// `from` at its upper left corner, `to` at its lower right.
struct Diagonal {
  Shade from, to;
  double reach;
};

void shaded_ring(cairo_t* cr, Pt c, double r0, double r1, const Diagonal& d) {
  cairo_pattern_t* g = cairo_pattern_create_linear(c.x - d.reach, c.y - d.reach, c.x + d.reach, c.y + d.reach);
  cairo_pattern_add_color_stop_rgb(g, 0, d.from.r, d.from.g, d.from.b);
  cairo_pattern_add_color_stop_rgb(g, 1, d.to.r, d.to.g, d.to.b);
  ring(cr, c, r0, r1);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
}

// Metal bezel round a dial face: the ring from r_in to r_out lit from the
// upper left, and a groove `groove` wide where it meets the face, lit the
// other way round.
void bezel(cairo_t* cr, Pt c, double r_in, double r_out, const Diagonal& lit, double groove,
           const Diagonal& groove_lit) {
  shaded_ring(cr, c, r_in, r_out, lit);
  shaded_ring(cr, c, r_in, r_in + groove, groove_lit);
}

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kDarkFace{31, 31, 32};
constexpr Rgb kGrooveEdge{18, 18, 19};  // the small dials' bezel groove at its darkest

// ---------------------------------------------------------------------------
// Airspeed dial, 151 × 151, needle pivot at pixel (77, 77). The whole dial is
// concentric with the pivot, so the needle sweeps true over the ticks.

Image draw_pitot_dial() {
  constexpr int kSize = 151;
  constexpr size_t kBlack = 6021;
  const Pt pivot = pixel_centre(77, 77);
  const double r_out = radius_leaving_black(kSize, kSize, pivot, kBlack);
  const double r_face = r_out - 6.0;

  Canvas cv(kSize, kSize);
  cairo_t* cr = cv.ctx();
  disc(cr, pivot, r_face);
  fill(cr, kDarkFace);

  // Scale: 0 at 18.0 degrees, 80 at 306.5, evenly in between.
  auto angle = [](double v) { return 18.0 + v * (306.5 - 18.0) / 80.0; };

  // Colour arcs along the outer ends of the ticks, the red line over the 80 tick.
  sector(cr, pivot, 61.0, 65.5, 88.0, 233.0);
  fill(cr, Rgb{16, 255, 4});
  sector(cr, pivot, 61.0, 65.5, 233.0, 305.0);
  fill(cr, Rgb{246, 255, 0});

  for (int k = 0; k <= 24; ++k) {
    const double v = k * 10.0 / 3.0;
    if (k % 3 == 0)
      radial_bar(cr, pivot, 53.0, 64.0, angle(v), 3.0);
    else
      radial_bar(cr, pivot, 55.0, 63.0, angle(v), 2.0);
  }
  radial_bar(cr, pivot, 55.0, 63.0, 315.0, 2.0);  // where the limit 82 lies
  fill(cr, kWhite);

  sector(cr, pivot, 57.0, 65.5, 305.0, 308.5);
  fill(cr, Rgb{255, 24, 0});

  for (int v = 0; v <= 80; v += 10) {
    const std::string s = std::to_string(v);
    const Run run{s, 14.0, v == 0 ? 1.0 : 0.9};
    const Box b = measure(cr, kSansBold, {run});
    text(cr, kSansBold, {run}, label_centre(pivot, 50.0, angle(v), b), kWhite);
  }

  constexpr Rgb kLight{190, 190, 192}, kDark{72, 72, 74};
  bezel(cr, pivot, r_face, r_out, {shade(kLight), shade(kDark), r_out * 0.7}, 1.2,
        {shade(kGrooveEdge), halfway(kGrooveEdge, kDark), r_face * 0.7});

  Image img = cv.image();
  keep_disc_opaque(img, pivot, r_out, kBlack);
  return img;
}

// ---------------------------------------------------------------------------
// The 60 × 11 needle shared by the airspeed and vertical speed dials: a grey
// hub round the pivot (5, 5) and a stepped white pointer whose tip, column 55,
// lies 50 pixels from the pivot.

Image draw_small_needle() {
  constexpr int kW = 60, kH = 11;
  constexpr size_t kBlack = 337;
  // The pointer, pixel for pixel: [first column, last column] × [first row, last row].
  struct Step {
    int x0, x1, y0, y1;
  };
  constexpr Step kPointer[] = {{12, 42, 2, 7}, {43, 50, 3, 6}, {51, 55, 4, 5}};
  // The hub keeps to columns 0..11 and rows 0..9; its axis is the pointer's
  // axis, between rows 4 and 5.
  const Pt hub{5.5, 5.0};
  constexpr double kHubR = 5.3;

  auto hub_outline = [&](cairo_t* cr) {
    disc(cr, hub, kHubR);
    rect(cr, 9, 3, 12, 7);  // collar joining hub and pointer
  };

  Canvas cv(kW, kH);
  cairo_t* cr = cv.ctx();
  hub_outline(cr);
  fill(cr, Rgb{64, 64, 64});
  disc(cr, hub, 2.0);
  fill(cr, Rgb{104, 104, 104});
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  for (const auto& s : kPointer) rect(cr, s.x0, s.y0, s.x1 + 1, s.y1 + 1);
  fill(cr, kWhite);

  Image img = cv.image();
  auto in_pointer = [&](int x, int y) {
    for (const auto& s : kPointer)
      if (x >= s.x0 && x <= s.x1 && y >= s.y0 && y <= s.y1) return true;
    return false;
  };
  // The pointer stays, nothing outside the hub's box is drawn, and the hub's
  // edge gives up its faintest pixels until the count is right.
  const Image cov = coverage(kW, kH, hub_outline);
  set_black_exactly(
      img, kBlack,
      [&](int x, int y) {
        if (in_pointer(x, y)) return -1e9;
        if (x > 11 || y > 9) return 1e9;
        return outside_score(cov, x, y, dist(pixel_centre(x, y), hub) - kHubR);
      },
      Rgb{40, 40, 40});
  return img;
}

// ---------------------------------------------------------------------------
// Vertical speed dial, 139 × 139. The face is centred on (69.0, 69.0) in cairo
// coordinates; the scale is centred on the needle pivot, pixel (70, 67).

Image draw_climb_dial() {
  constexpr int kSize = 139;
  constexpr size_t kBlack = 5948;
  const Pt centre{69.0, 69.0};
  const Pt pivot = pixel_centre(70, 67);
  const double r_out = radius_leaving_black(kSize, kSize, centre, kBlack);
  const double r_face = r_out - 3.8;

  Canvas cv(kSize, kSize);
  cairo_t* cr = cv.ctx();
  disc(cr, centre, r_face);
  fill(cr, kDarkFace);

  // Major marks: 0 at the left, 5 above and below it, 10 at top and bottom.
  // They run out under the bezel, which trims them.
  constexpr double kZero = 270.0, kUp5 = 318.4, kDown5 = 223.1, kUp10 = 0.0, kDown10 = 176.9;
  for (double a : {kZero, kUp5, kDown5, kUp10, kDown10}) radial_bar(cr, pivot, 47.0, 66.0, a, 3.4);
  // Minor ticks every 100 feet per minute between the two 5 marks.
  for (int k = 1; k <= 4; ++k) {
    radial_bar(cr, pivot, 54.0, 66.0, kZero + k * (kUp5 - kZero) / 5.0, 1.4);
    radial_bar(cr, pivot, 54.0, 66.0, kDown5 + k * (kZero - kDown5) / 5.0, 1.4);
  }
  fill(cr, kWhite);

  struct Numeral {
    const char* text;
    double angle;
  };
  for (const Numeral& n :
       {Numeral{"10", kUp10}, Numeral{"5", kUp5}, Numeral{"0", kZero}, Numeral{"5", kDown5}, Numeral{"10", kDown10}}) {
    const Run run{n.text, 14.0, 0.92};
    const Box b = measure(cr, kSansBold, {run});
    text(cr, kSansBold, {run}, label_centre(pivot, 44.0, n.angle, b), kWhite);
  }

  // Climb above the 0 mark, descent below it.
  const Pt up{36.5, 52.0}, down{36.5, 83.0};
  polygon(cr, {{up.x, up.y - 6},
               {up.x + 4.5, up.y - 0.5},
               {up.x + 1.4, up.y - 0.5},
               {up.x + 1.4, up.y + 6},
               {up.x - 1.4, up.y + 6},
               {up.x - 1.4, up.y - 0.5},
               {up.x - 4.5, up.y - 0.5}});
  polygon(cr, {{down.x, down.y + 6},
               {down.x + 4.5, down.y + 0.5},
               {down.x + 1.4, down.y + 0.5},
               {down.x + 1.4, down.y - 6},
               {down.x - 1.4, down.y - 6},
               {down.x - 1.4, down.y + 0.5},
               {down.x - 4.5, down.y + 0.5}});
  fill(cr, kWhite);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  rect(cr, 44, 51, 53, 54);  // plus, 9 × 9 with 3-pixel strokes
  rect(cr, 47, 48, 50, 57);
  fill(cr, Rgb{2, 8, 255});
  rect(cr, 44, 81, 53, 84);  // minus
  fill(cr, Rgb{104, 50, 2});
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);

  text(cr, kSans, "X100", 8.5, Pt{64.0, 90.0}, kWhite);

  constexpr Rgb kLight{186, 186, 188}, kDark{70, 70, 72};
  bezel(cr, centre, r_face, r_out, {shade(kLight), shade(kDark), r_out * 0.7}, 1.2,
        {shade(kGrooveEdge), halfway(kGrooveEdge, kDark), r_face * 0.7});

  Image img = cv.image();
  keep_disc_opaque(img, centre, r_out, kBlack);
  return img;
}

// ---------------------------------------------------------------------------
// Tachometer, 512 × 512, needle pivot at pixel (260, 255). The scale has no
// ticks: each 500 rpm has a small grey dot where the needle's calibration
// point lies, except 1000, whose place stays empty. The bezel is centred one
// pixel below the pivot, on pixel (260, 256), which keeps the dots at the top
// of the scale clear of it.

struct CalPoint {
  int x, y;
};

constexpr CalPoint kRevPoints[] = {{273, 462}, {189, 450}, {108, 402}, {66, 334}, {48, 247}, {63, 179},
                                   {110, 108}, {174, 60},  {267, 43},  {351, 65}, {404, 103}};

Image draw_rev_dial() {
  constexpr int kSize = 512;
  constexpr size_t kBlack = 102254;
  const Pt centre = pixel_centre(260, 256);
  const Pt pivot = pixel_centre(260, 255);
  const double r_out = radius_leaving_black(kSize, kSize, centre, kBlack);
  const double r_in = r_out - 12.0;
  constexpr Rgb kBezel{79, 79, 79}, kFace{14, 14, 14}, kDot{135, 135, 135};
  constexpr Rgb kRed{255, 19, 1};

  Canvas cv(kSize, kSize);
  cairo_t* cr = cv.ctx();
  disc(cr, centre, r_out);
  fill(cr, kBezel);
  disc(cr, centre, r_in);
  fill(cr, kFace);

  // Dots: a 2 × 2 block on each calibration point, pulled in just far enough
  // to stay clear of the bezel ring.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  for (size_t i = 0; i < std::size(kRevPoints); ++i) {
    if (i == 2) continue;  // 1000 rpm: no dot
    const Pt p = pixel_centre(kRevPoints[i].x, kRevPoints[i].y);
    const double r = std::min(dist(p, centre), r_in - 1.5);
    const Pt d = polar(centre, r, angle_of(centre, p));
    // The block whose centre is the grid corner nearest d.
    const double gx = std::round(d.x), gy = std::round(d.y);
    rect(cr, gx - 1, gy - 1, gx + 1, gy + 1);
  }
  rect(cr, 260, 253, 262, 255);  // centre dot, just above the pivot
  fill(cr, kDot);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);

  // Numerals 5 to 50 just inside the dots, upright, tall and narrow as on a
  // tachometer; the top two in red. Where the marks crowd together (45, 50)
  // a numeral leans a few degrees away from its neighbour.
  constexpr double kLean[11] = {0, 0, 0, 0, 0, 0, 0, 0, 0, -1.5, 4.5};
  for (int i = 1; i < 11; ++i) {
    const Pt p = pixel_centre(kRevPoints[i].x, kRevPoints[i].y);
    const double a = angle_of(pivot, p) + kLean[i];
    const Run run{std::to_string(i * 5), 63.0, 0.72};
    const Box b = measure(cr, kCondensedBold, {run});
    text(cr, kCondensedBold, {run}, label_centre(pivot, dist(pivot, p) - 11.0, a, b), i >= 9 ? kRed : kWhite);
  }

  text(cr, kSerif, "RPM x 100", 24.5, Pt{pivot.x, pivot.y + 48.0}, Rgb{150, 150, 150});

  Image img = cv.image();
  keep_disc_opaque(img, centre, r_out, kBlack);
  return img;
}

// A needle of the two large dials: a bar with an elliptical hub over its root,
// on a w × h canvas with exactly `black` transparent pixels round the two.
struct BarNeedle {
  int w, h;
  size_t black;
  std::vector<Pt> bar;
  Rgb bar_colour;
  Pt hub;
  double hub_rx, hub_ry;
  // The hub's colours from the outside in, each filling the hub shrunk by `inset`.
  struct Layer {
    double inset;
    Rgb colour;
  };
  std::vector<Layer> hub_layers;
};

Image draw_bar_needle(const BarNeedle& n) {
  auto hub = [&](cairo_t* cr, double inset) { ellipse(cr, n.hub, n.hub_rx - inset, n.hub_ry - inset); };
  Canvas cv(n.w, n.h);
  cairo_t* cr = cv.ctx();
  polygon(cr, n.bar);
  fill(cr, n.bar_colour);
  for (const auto& layer : n.hub_layers) {
    hub(cr, layer.inset);
    fill(cr, layer.colour);
  }

  Image img = cv.image();
  keep_outline_opaque(
      img, n.black,
      [&](cairo_t* c) {
        polygon(c, n.bar);
        hub(c, 0);
      },
      [&](Pt p) { return std::min(polygon_distance(n.bar, p), ellipse_distance(n.hub, n.hub_rx, n.hub_ry, p)); });
  return img;
}

// The tachometer's needle on a canvas as large as the dial: a dark hub round
// the pivot (258, 260) and a white bar whose blunt tip, column 463, lies 205
// pixels from it.
Image draw_rev_needle() {
  return draw_bar_needle(
      {.w = 512,
       .h = 512,
       .black = 257472,
       .bar = {{252, 251}, {449, 251}, {463, 258}, {464, 258}, {464, 263}, {463, 263}, {449, 272}, {252, 272}},
       .bar_colour = kWhite,
       .hub = {256.5, 260.5},
       .hub_rx = 14.5,
       .hub_ry = 15.5,
       .hub_layers = {{0, Rgb{32, 32, 32}}}});
}

// ---------------------------------------------------------------------------
// Fuel quantity dial, 512 × 512. The face is centred on pixel (257.5, 257.5);
// the needle pivot, pixel (271, 270), lies below and right of it. Marks, band
// and numerals are laid out round the face's centre, not the pivot, which is
// why the needle's calibration steps are uneven.

constexpr CalPoint kTankPoints[] = {{263, 470}, {184, 459}, {108, 413}, {59, 351}, {38, 267},
                                    {47, 196},  {95, 108},  {177, 55},  {263, 36}};

Image draw_tank_dial() {
  constexpr int kSize = 512;
  constexpr size_t kBlack = 65027;
  const Pt centre{258.0, 258.0};
  const double r_out = radius_leaving_black(kSize, kSize, centre, kBlack);
  constexpr double kBandIn = 213.5, kBandMid = 223.8, kRimIn = 234.0;  // the band runs out under the bezel
  constexpr Rgb kFace{55, 55, 55}, kRed{255, 19, 1}, kYellow{246, 255, 0};

  Canvas cv(kSize, kSize);
  cairo_t* cr = cv.ctx();
  disc(cr, centre, kRimIn);
  fill(cr, kFace);

  auto point = [](int i) { return pixel_centre(kTankPoints[i].x, kTankPoints[i].y); };

  // Chequered band from E to 1/2: red and yellow up to the 1/4 point, yellow
  // and white from there to its upper end just past the 1/2 point.
  const double a_quarter = angle_of(centre, point(1));
  const double a_end = angle_of(centre, point(2)) + 0.45;
  constexpr int kCells = 9;
  const double cell = (a_end - a_quarter) / kCells;
  for (int k = 0; k < 2 * kCells; ++k) {
    const double a0 = a_quarter + (k - kCells) * cell;
    const bool upper_part = k >= kCells;
    for (int ringno = 0; ringno < 2; ++ringno) {
      const bool odd = (k + ringno) % 2 == 1;
      sector(cr, centre, ringno ? kBandMid : kBandIn, ringno ? kRimIn + 1 : kBandMid, a0, a0 + cell);
      fill(cr, upper_part ? (odd ? kWhite : kYellow) : (odd ? kYellow : kRed));
    }
  }

  // Ticks from 3/4 to 2: from just inside each calibration point out under the bezel.
  for (int i = 3; i < 9; ++i) {
    const Pt p = point(i);
    radial_bar(cr, centre, dist(centre, p) - 1.8, kRimIn + 2, angle_of(centre, p), 7.0);
  }
  fill(cr, kWhite);

  // The red E stands on the empty end of the band; its bottom bar carries the
  // 0 point. A keyline of face colour keeps it apart from the red squares.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  {
    const double left = 244, right = 270, bottom = 471, top = 405, stroke = 8;
    const double middle = (top + bottom) / 2;
    for (double grow : {2.0, 0.0}) {
      rect(cr, left - grow, top - grow, left + stroke + grow, bottom + grow);
      rect(cr, left - grow, top - grow, right + grow, top + stroke + grow);
      rect(cr, left - grow, middle - stroke / 2 - grow, right - 3 + grow, middle + stroke / 2 + grow);
      rect(cr, left - grow, bottom - stroke - grow, right + grow, bottom + grow);
      fill(cr, grow > 0 ? kFace : Rgb{255, 0, 0});
    }
  }
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);

  // Numerals, each just inside its mark.
  const std::string quarter = "\u00bc", half = "\u00bd", three_quarters = "\u00be";
  struct Numeral {
    int point;
    std::vector<Run> runs;
  };
  const double big = 66.0, small = 44.0;
  const Numeral numerals[] = {
      {1, {{quarter, small}}},
      {2, {{half, small}}},
      {3, {{three_quarters, small}}},
      {4, {{"1", big}}},
      {5, {{"1", big}, {quarter, small}}},
      {6, {{"1", big}, {half, small}}},
      {7, {{"1", big}, {three_quarters, small}}},
      {8, {{"2", big}}},
  };
  for (const auto& n : numerals) {
    const Pt p = point(n.point);
    const Box b = measure(cr, kSansBold, n.runs);
    text(cr, kSansBold, n.runs, label_centre(centre, dist(centre, p) - 14.0, angle_of(centre, p), b), kWhite);
  }

  // GALLONS, one letter under another, down the right half of the face.
  const std::string legend = "GALLONS";
  for (size_t i = 0; i < legend.size(); ++i)
    text(cr, kSansBold, legend.substr(i, 1), 62.0, Pt{372.0, 258.0 + (static_cast<double>(i) - 3.0) * 56.0}, kWhite);

  // Bezel in greys from 95 down to 64, with a groove at the face lit the other way.
  constexpr Rgb kGrey95{95, 95, 95}, kGrey64{64, 64, 64}, kGrey90{90, 90, 90};
  bezel(cr, centre, kRimIn, r_out, {shade(kGrey95), shade(kGrey64), 180}, 3, {shade(kGrey64), shade(kGrey90), 180});

  Image img = cv.image();
  keep_disc_opaque(img, centre, r_out, kBlack);
  return img;
}

// The fuel dial's needle, 220 × 60: a near-black hub with a grey rim round the
// pivot (36, 30) and an orange bar tapering in a curve to a point at column
// 214, 178 pixels from the pivot.
Image draw_tank_needle() {
  // The bar's half-width falls in a curve from 10.5 at column 183 to 1.5 at
  // column 214, then closes to the point within that last column.
  constexpr double kAxis = 30.5, kHalf = 10.5, kNeck = 1.5, kTaperFrom = 183.0, kTaperTo = 214.0, kTip = 215.0;
  auto half_width = [&](double t) { return kNeck + (kHalf - kNeck) * (1 - t * t); };

  std::vector<Pt> bar = {{45.0, kAxis - kHalf}};
  constexpr int kSteps = 64;
  for (int i = 0; i <= kSteps; ++i) {
    const double t = static_cast<double>(i) / kSteps;
    bar.push_back({kTaperFrom + t * (kTaperTo - kTaperFrom), kAxis - half_width(t)});
  }
  bar.push_back({kTip, kAxis});
  for (int i = kSteps; i >= 0; --i) {
    const double t = static_cast<double>(i) / kSteps;
    bar.push_back({kTaperFrom + t * (kTaperTo - kTaperFrom), kAxis + half_width(t)});
  }
  bar.push_back({45.0, kAxis + kHalf});

  return draw_bar_needle({.w = 220,
                          .h = 60,
                          .black = 8207,
                          .bar = std::move(bar),
                          .bar_colour = Rgb{255, 78, 0},
                          .hub = {33.5, 30.0},
                          .hub_rx = 23.5,
                          .hub_ry = 24.0,
                          .hub_layers = {{0, Rgb{150, 150, 150}}, {1.6, Rgb{11, 3, 0}}}});
}

}  // namespace

void add_dial_pictures(std::vector<Picture>& out) {
  out.push_back({"gauges/PitotDial/dial.bmp", {"PitotDial 256"}, draw_pitot_dial});
  out.push_back({"artwork/shared/needle_small.bmp", {"PitotDial 4352", "ClimbDial 4352"}, draw_small_needle});
  out.push_back({"gauges/ClimbDial/dial.bmp", {"ClimbDial 256"}, draw_climb_dial});
  out.push_back({"gauges/RevDial/dial.bmp", {"RevDial 256"}, draw_rev_dial});
  out.push_back({"gauges/RevDial/needle.bmp", {"RevDial 4352"}, draw_rev_needle});
  out.push_back({"gauges/TankDial/dial.bmp", {"TankDial 256"}, draw_tank_dial});
  out.push_back({"gauges/TankDial/needle.bmp", {"TankDial 4352"}, draw_tank_needle});
}

}  // namespace artwork
