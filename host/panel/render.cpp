#include "panel/render.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace host {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegreesPerRadian = 180.0 / kPi;
constexpr int64_t kOne = 65536;  // 1.0 in the 16.16 fixed point of the pixel mapping
constexpr int64_t kHalf = kOne / 2;

// atan for |t| <= 2 - sqrt(3), by its series; 16 terms leave an error far
// below one unit in the last place.
double atan_small(double t) {
  const double t2 = t * t;
  double sum = 0.0;
  for (int k = 15; k >= 0; --k) {
    const double term = 1.0 / (2 * k + 1);
    sum = (k % 2 ? -term : term) + t2 * sum;
  }
  return t * sum;
}

// atan for t in [0, 1].
double atan_unit(double t) {
  constexpr double kSqrt3 = 1.7320508075688772935;
  constexpr double kTan15 = 0.26794919243112270647;  // 2 - sqrt(3)
  if (t <= kTan15) return atan_small(t);
  // atan(t) = 30 degrees + atan((t sqrt3 - 1) / (t + sqrt3))
  return kPi / 6 + atan_small((t * kSqrt3 - 1.0) / (t + kSqrt3));
}

// sin and cos of r radians, |r| <= pi / 4, by their series.
void sincos_small(double r, double* s, double* c) {
  const double r2 = r * r;
  double sn = 0.0, cs = 0.0;
  // sin: sum (-1)^k r^(2k+1) / (2k+1)!, cos: sum (-1)^k r^(2k) / (2k)!, k <= 10.
  for (int k = 10; k >= 0; --k) {
    double fs = 1.0, fc = 1.0;
    for (int i = 2; i <= 2 * k + 1; ++i) fs *= i;
    for (int i = 2; i <= 2 * k; ++i) fc *= i;
    const double sign = k % 2 ? -1.0 : 1.0;
    sn = sign / fs + r2 * sn;
    cs = sign / fc + r2 * cs;
  }
  *s = r * sn;
  *c = cs;
}

double normalize_degrees(double a) {
  if (a >= 360.0 || a < 0.0) a -= 360.0 * std::floor(a / 360.0);
  if (a >= 360.0) a -= 360.0;  // a tiny negative a came out as 360
  return a;
}

uint32_t pack(const uint8_t* p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }

// Rounded division by a pixel's sample count: a shift for the usual powers
// of two, a true division otherwise; the same quotient either way.
struct Mean {
  explicit Mean(uint32_t count) : count(count), half(count / 2) {
    while ((1u << shift) < count) ++shift;
    if ((1u << shift) != count) shift = -1;
  }
  uint8_t operator()(uint32_t sum) const {
    return static_cast<uint8_t>(shift >= 0 ? (sum + half) >> shift : (sum + half) / count);
  }
  uint32_t count, half;
  int shift = 0;
};

// A sample no cached picture covered: packed colours never set the top byte.
constexpr uint32_t kUnwritten = 0xFF000000u;
// Largest sample buffer kept between draws (16 MB); larger outputs are drawn
// in bands from scratch each time.
constexpr int64_t kMaxCachedSamples = int64_t{1} << 22;

}  // namespace


double det_atan2_deg(double y, double x) {
  const double ax = std::fabs(x), ay = std::fabs(y);
  if (ax == 0.0 && ay == 0.0) return 0.0;
  double a = ay <= ax ? atan_unit(ay / ax) : kPi / 2 - atan_unit(ax / ay);
  if (x < 0) a = kPi - a;
  if (y < 0) a = -a;
  return a * kDegreesPerRadian;
}

void det_sincos_deg(double degrees, double* sine, double* cosine) {
  const double d = normalize_degrees(degrees);
  // Nearest quarter turn, and the rest within +-45 degrees of it.
  const int quarter = static_cast<int>(std::floor(d / 90.0 + 0.5));
  const double r = (d - 90.0 * quarter) / kDegreesPerRadian;
  double s, c;
  sincos_small(r, &s, &c);
  switch (quarter % 4) {
    case 0:
      *sine = s, *cosine = c;
      break;
    case 1:
      *sine = c, *cosine = -s;
      break;
    case 2:
      *sine = -s, *cosine = -c;
      break;
    default:
      *sine = -c, *cosine = s;
      break;
  }
}

double bearing(PIXPOINT pivot, int32_t x, int32_t y) {
  const double dx = static_cast<double>(x) - pivot.x;
  const double dy = static_cast<double>(y) - pivot.y;
  // Clockwise from up: up is -y, right is +x.
  return normalize_degrees(det_atan2_deg(dx, -dy));
}

double clockwise_step(double from, double to) { return normalize_degrees(to - from); }

double needle_angle(const ElementInfo& needle, double value) {
  const auto& points = needle.calibration;
  if (points.empty()) return 90.0;
  auto angle_of = [&](size_t i) { return bearing(needle.position, points[i].x, points[i].y); };
  if (std::isnan(value) || value <= points.front().value) return angle_of(0);
  if (value >= points.back().value) return angle_of(points.size() - 1);
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    if (!(value < points[i + 1].value)) continue;
    const double span = points[i + 1].value - points[i].value;
    double t = span > 0 ? (value - points[i].value) / span : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double from = angle_of(i);
    return normalize_degrees(from + t * clockwise_step(from, angle_of(i + 1)));
  }
  return angle_of(points.size() - 1);
}

uint32_t icon_index(const ElementInfo& icon, double value) {
  const uint32_t count = icon.image_count > 0 ? icon.image_count : kIconImageCount;
  if (std::isnan(value) || value <= 0.0) return 0;
  if (value >= count - 1.0) return count - 1;
  return static_cast<uint32_t>(std::floor(value + 0.5));
}

// --- GaugeRenderer ---

GaugeRenderer::GaugeRenderer(const Module& module) : module_(module) {
  const auto& elements = module.gauge().elements;
  if (elements.empty()) throw ModuleError(module.path(), "gauge header", "the gauge has no elements");
  for (const ElementInfo& e : elements) {
    Layer layer;
    layer.element = &e;
    uint32_t count = 1;
    // An icon with no or too many images is drawn from its first two ids.
    if (e.is_icon()) count = e.image_count >= 1 && e.image_count <= kMaxIconImages ? e.image_count : kIconImageCount;
    for (uint32_t i = 0; i < count; ++i) {
      Picture p;
      p.bitmap = module.bitmap(e.resource_id + i);
      p.keyed = (e.image_flags & IMAGE_USE_TRANSPARENCY) != 0;
      p.x0 = p.bitmap.width, p.y0 = p.bitmap.height, p.x1 = 0, p.y1 = 0;
      for (int y = 0; y < p.bitmap.height; ++y)
        for (int x = 0; x < p.bitmap.width; ++x) {
          const uint8_t* c = p.bitmap.at(x, y);
          if (p.keyed && c[0] == 0 && c[1] == 0 && c[2] == 0) continue;
          p.x0 = std::min(p.x0, x), p.y0 = std::min(p.y0, y);
          p.x1 = std::max(p.x1, x + 1), p.y1 = std::max(p.y1, y + 1);
        }
      layer.pictures.push_back(std::move(p));
    }
    layers_.push_back(std::move(layer));
  }
  while (static_prefix_ < layers_.size() && !layers_[static_prefix_].element->is_needle() &&
         !layers_[static_prefix_].element->is_icon())
    ++static_prefix_;
  width_ = layers_.front().pictures.front().bitmap.width;
  height_ = layers_.front().pictures.front().bitmap.height;
}

int GaugeRenderer::scaled(int size, double scale) {
  const double s = std::floor(size * scale + 0.5);
  return s < 1.0 ? 1 : s > kMaxImageSide ? kMaxImageSide + 1 : static_cast<int>(s);
}

Image GaugeRenderer::render(int w, int h, const std::vector<double>& values, Rgb panel, const Layers& layers) const {
  Image canvas = make_image(w, h, panel);
  draw(canvas, 0, 0, w, h, values, layers);
  return canvas;
}

Image GaugeRenderer::render(double scale, const std::vector<double>& values, Rgb panel, const Layers& layers) const {
  return render(scaled(width_, scale), scaled(height_, scale), values, panel, layers);
}

// Each output pixel is the mean of n x n samples; a sample takes the colour
// of the topmost element drawn there, else the canvas's. Samples are worked
// through in bands of output rows so that large outputs need little memory.
void GaugeRenderer::draw(Image& canvas, int x, int y, int w, int h, const std::vector<double>& values,
                         const Layers& layers, DrawCache* cache) const {
  if (w <= 0 || h <= 0) return;
  // Where each element lands for its value, worked out once.
  std::vector<Placement> placed;
  bool any_turned = false;
  for (size_t e = 0; e < layers_.size(); ++e) {
    if (!layers.empty() && (e >= layers.size() || !layers[e])) continue;
    placed.push_back(place(layers_[e], e < values.size() ? values[e] : 0.0));
    any_turned |= placed.back().turned;
  }
  // Two samples a side smooth turned needles and magnified pictures; a
  // reduction takes one sample per picture pixel at least. At the gauge's own
  // size with nothing turned one sample is exact.
  const int reduction = std::max((width_ + w - 1) / w, (height_ + h - 1) / h);
  const bool exact = w == width_ && h == height_ && !any_turned;
  const int n = exact ? 1 : std::clamp(reduction, 2, 8);
  const int sw = w * n;
  const int band = std::clamp((1 << 22) / (sw * n), 1, h);
  // Sample centres in background pixels, 16.16: u(i) = (i + 1/2) W / (w n).
  std::vector<int64_t> us(sw), vs(static_cast<size_t>(h) * n);
  for (int i = 0; i < sw; ++i) us[i] = ((2 * int64_t{i} + 1) * width_ * kOne) / (int64_t{2} * w * n);
  for (int j = 0; j < h * n; ++j) vs[j] = ((2 * int64_t{j} + 1) * height_ * kOne) / (int64_t{2} * h * n);
  const bool bilinear = w > width_ || h > height_;
  if (layers.empty() && static_prefix_ > 0 && int64_t{sw} * h * n <= kMaxCachedSamples) {
    if (cache != nullptr) {
      draw_cached(canvas, x, y, w, h, n, bilinear, us, vs, placed, *cache);
    } else {
      DrawCache once;
      draw_cached(canvas, x, y, w, h, n, bilinear, us, vs, placed, once);
    }
    return;
  }

  std::vector<uint32_t> samples;
  for (int band_y0 = 0; band_y0 < h; band_y0 += band) {
    const int rows = std::min(band, h - band_y0);
    if (y + band_y0 + rows <= 0 || y + band_y0 >= canvas.height) continue;
    samples.assign(static_cast<size_t>(sw) * rows * n, 0);
    for (int oy = 0; oy < rows; ++oy) {
      const int cy = y + band_y0 + oy;
      if (cy < 0 || cy >= canvas.height) continue;
      uint32_t* first = &samples[static_cast<size_t>(oy) * n * sw];
      for (int ox = 0; ox < w; ++ox) {
        const int cx = x + ox;
        if (cx < 0 || cx >= canvas.width) continue;
        const uint32_t c = pack(canvas.at(cx, cy));
        for (int i = 0; i < n; ++i) first[ox * n + i] = c;
      }
      for (int j = 1; j < n; ++j) std::copy(first, first + sw, first + static_cast<size_t>(j) * sw);
    }
    for (const Placement& p : placed) draw_band(samples, us, vs, band_y0, rows, n, w, h, bilinear, p);
    const uint32_t count = static_cast<uint32_t>(n * n);
    for (int oy = 0; oy < rows; ++oy) {
      const int cy = y + band_y0 + oy;
      if (cy < 0 || cy >= canvas.height) continue;
      for (int ox = 0; ox < w; ++ox) {
        const int cx = x + ox;
        if (cx < 0 || cx >= canvas.width) continue;
        uint32_t r = 0, g = 0, b = 0;
        for (int j = 0; j < n; ++j) {
          const uint32_t* s = &samples[static_cast<size_t>(oy * n + j) * sw + static_cast<size_t>(ox) * n];
          for (int i = 0; i < n; ++i) r += s[i] >> 16, g += (s[i] >> 8) & 255, b += s[i] & 255;
        }
        uint8_t* p = canvas.at(cx, cy);
        p[0] = static_cast<uint8_t>((r + count / 2) / count);
        p[1] = static_cast<uint8_t>((g + count / 2) / count);
        p[2] = static_cast<uint8_t>((b + count / 2) / count);
      }
    }
  }
}

// The picture an element shows for its value, and how it lies on the
// background: position - offset, turned about the pivot for a needle.
GaugeRenderer::Placement GaugeRenderer::place(const Layer& layer, double value) const {
  Placement p;
  const ElementInfo& e = *layer.element;
  p.element = &e;
  const size_t index = e.is_icon() ? icon_index(e, value) : 0;
  p.picture = &layer.pictures[std::min(index, layer.pictures.size() - 1)];
  p.turned = e.is_needle();
  const Picture& pic = *p.picture;
  if (!p.turned) {
    p.bx0 = e.position.x - e.offset.x + pic.x0 - 1;
    p.by0 = e.position.y - e.offset.y + pic.y0 - 1;
    p.bx1 = e.position.x - e.offset.x + pic.x1 + 1;
    p.by1 = e.position.y - e.offset.y + pic.y1 + 1;
    return p;
  }
  // The sine and cosine once per needle, rounded to 16.16: every pixel after
  // that is integer arithmetic.
  double s, c;
  det_sincos_deg(needle_angle(e, value), &s, &c);
  p.sin_fp = static_cast<int64_t>(std::floor(s * kOne + 0.5));
  p.cos_fp = static_cast<int64_t>(std::floor(c * kOne + 0.5));
  // The drawn box's corners on the background, for the range of samples to
  // visit: the inverse of the sample map, background = pivot + (s px + c py, -c px + s py).
  p.bx0 = p.by0 = 1e9, p.bx1 = p.by1 = -1e9;
  for (int corner = 0; corner < 4; ++corner) {
    const double px = (corner & 1 ? pic.x1 + 1 : pic.x0 - 1) - (e.offset.x + 0.5);
    const double py = (corner & 2 ? pic.y1 + 1 : pic.y0 - 1) - (e.offset.y + 0.5);
    const double qx = e.position.x + 0.5 + s * px + c * py;
    const double qy = e.position.y + 0.5 - c * px + s * py;
    p.bx0 = std::min(p.bx0, qx), p.bx1 = std::max(p.bx1, qx), p.by0 = std::min(p.by0, qy), p.by1 = std::max(p.by1, qy);
  }
  return p;
}

// The same pixels as drawing every layer from scratch: the static layers'
// samples come from the cache, and only the output pixels a moving element
// can reach are sampled and averaged again; every other pixel is its cached
// covered sum plus the canvas colour for its uncovered samples, the very sum
// the full average would take.
void GaugeRenderer::draw_cached(Image& canvas, int x, int y, int w, int h, int n, bool bilinear,
                                const std::vector<int64_t>& us, const std::vector<int64_t>& vs,
                                const std::vector<Placement>& placed, DrawCache& c) const {
  const int sw = w * n;
  if (c.renderer != this || c.w != w || c.h != h || c.n != n) {
    c.renderer = this, c.w = w, c.h = h, c.n = n;
    c.samples.assign(static_cast<size_t>(sw) * h * n, kUnwritten);
    for (size_t e = 0; e < static_prefix_; ++e) draw_band(c.samples, us, vs, 0, h, n, w, h, bilinear, placed[e]);
    c.sums.assign(static_cast<size_t>(w) * h, DrawCache::PixelSum{});
    for (int oy = 0; oy < h; ++oy)
      for (int ox = 0; ox < w; ++ox) {
        DrawCache::PixelSum& sum = c.sums[static_cast<size_t>(oy) * w + ox];
        for (int j = 0; j < n; ++j) {
          const uint32_t* s = &c.samples[static_cast<size_t>(oy * n + j) * sw + static_cast<size_t>(ox) * n];
          for (int i = 0; i < n; ++i) {
            if (s[i] & kUnwritten) continue;
            sum.r += s[i] >> 16, sum.g += (s[i] >> 8) & 255, sum.b += s[i] & 255, ++sum.covered;
          }
        }
      }
  }

  // The output pixels the moving elements can reach.
  int dx0 = w, dy0 = h, dx1 = 0, dy1 = 0;
  for (size_t e = static_prefix_; e < placed.size(); ++e) {
    int i0, i1, j0, j1;
    if (!sample_range(placed[e], n, w, h, &i0, &i1, &j0, &j1)) continue;
    dx0 = std::min(dx0, i0 / n), dx1 = std::max(dx1, (i1 + n - 1) / n);
    dy0 = std::min(dy0, j0 / n), dy1 = std::max(dy1, (j1 + n - 1) / n);
  }
  const bool dirty = dx0 < dx1 && dy0 < dy1;
  const uint32_t count = static_cast<uint32_t>(n * n);
  const Mean mean(count);

  for (int oy = 0; oy < h; ++oy) {
    const int cy = y + oy;
    if (cy < 0 || cy >= canvas.height) continue;
    const bool row_dirty = dirty && oy >= dy0 && oy < dy1;
    for (int ox = 0; ox < w; ++ox) {
      const int cx = x + ox;
      if (cx < 0 || cx >= canvas.width) continue;
      if (row_dirty && ox >= dx0 && ox < dx1) continue;
      const DrawCache::PixelSum& sum = c.sums[static_cast<size_t>(oy) * w + ox];
      const uint32_t rest = count - sum.covered;
      uint8_t* p = canvas.at(cx, cy);
      p[0] = mean(sum.r + rest * p[0]);
      p[1] = mean(sum.g + rest * p[1]);
      p[2] = mean(sum.b + rest * p[2]);
    }
  }
  if (!dirty) return;

  // The reachable pixels: cached samples where a static picture covers them,
  // the canvas colour elsewhere; then the moving elements over them.
  const int rows = dy1 - dy0;
  c.scratch.resize(static_cast<size_t>(sw) * rows * n);
  for (int oy = dy0; oy < dy1; ++oy) {
    const int cy = y + oy;
    for (int ox = dx0; ox < dx1; ++ox) {
      const int cx = x + ox;
      const bool inside = cy >= 0 && cy < canvas.height && cx >= 0 && cx < canvas.width;
      const uint32_t colour = inside ? pack(canvas.at(cx, cy)) : 0;
      for (int j = 0; j < n; ++j) {
        const size_t from = static_cast<size_t>(oy * n + j) * sw + static_cast<size_t>(ox) * n;
        const size_t to = static_cast<size_t>((oy - dy0) * n + j) * sw + static_cast<size_t>(ox) * n;
        for (int i = 0; i < n; ++i) {
          const uint32_t s = c.samples[from + i];
          c.scratch[to + i] = s & kUnwritten ? colour : s;
        }
      }
    }
  }
  for (size_t e = static_prefix_; e < placed.size(); ++e)
    draw_band(c.scratch, us, vs, dy0, rows, n, w, h, bilinear, placed[e]);
  for (int oy = dy0; oy < dy1; ++oy) {
    const int cy = y + oy;
    if (cy < 0 || cy >= canvas.height) continue;
    for (int ox = dx0; ox < dx1; ++ox) {
      const int cx = x + ox;
      if (cx < 0 || cx >= canvas.width) continue;
      uint32_t r = 0, g = 0, b = 0;
      for (int j = 0; j < n; ++j) {
        const uint32_t* s = &c.scratch[static_cast<size_t>((oy - dy0) * n + j) * sw + static_cast<size_t>(ox) * n];
        for (int i = 0; i < n; ++i) r += s[i] >> 16, g += (s[i] >> 8) & 255, b += s[i] & 255;
      }
      uint8_t* p = canvas.at(cx, cy);
      p[0] = mean(r), p[1] = mean(g), p[2] = mean(b);
    }
  }
}

bool GaugeRenderer::sample_range(const Placement& placement, int n, int w, int h, int* i0, int* i1, int* j0,
                                 int* j1) const {
  const Picture& picture = *placement.picture;
  if (picture.x1 <= picture.x0 || picture.y1 <= picture.y0) return false;
  auto to_sample = [&](double b, int size, int out) { return static_cast<int>(std::floor(b * out * n / size)); };
  *i0 = std::max(0, to_sample(placement.bx0, width_, w) - 1);
  *i1 = std::min(w * n, to_sample(placement.bx1, width_, w) + 2);
  *j0 = std::max(0, to_sample(placement.by0, height_, h) - 1);
  *j1 = std::min(h * n, to_sample(placement.by1, height_, h) + 2);
  return *i0 < *i1 && *j0 < *j1;
}

void GaugeRenderer::draw_band(std::vector<uint32_t>& samples, const std::vector<int64_t>& us,
                              const std::vector<int64_t>& vs, int band_y0, int band_rows, int n, int w, int h,
                              bool bilinear, const Placement& placement) const {
  const Picture& picture = *placement.picture;
  if (picture.x1 <= picture.x0 || picture.y1 <= picture.y0) return;
  const ElementInfo& e = *placement.element;
  const Bitmap& bmp = picture.bitmap;
  const int sw = static_cast<int>(us.size());

  int i0, i1, j0, j1;
  if (!sample_range(placement, n, w, h, &i0, &i1, &j0, &j1)) return;
  j0 = std::max(j0, band_y0 * n);
  j1 = std::min(j1, (band_y0 + band_rows) * n);
  if (i0 >= i1 || j0 >= j1) return;

  const int64_t pos_x = int64_t{e.position.x} * kOne + kHalf, pos_y = int64_t{e.position.y} * kOne + kHalf;
  const int64_t off_x = int64_t{e.offset.x} * kOne + kHalf, off_y = int64_t{e.offset.y} * kOne + kHalf;
  const int pw = bmp.width, ph = bmp.height;
  auto opaque = [&](int px, int py, const uint8_t** c) {
    if (px < 0 || py < 0 || px >= pw || py >= ph) return false;
    *c = bmp.at(px, py);
    return !picture.keyed || (*c)[0] != 0 || (*c)[1] != 0 || (*c)[2] != 0;
  };

  if (!placement.turned && !bilinear) {
    // Unturned at the nearest pixel: a picture column per sample column.
    std::vector<int> column(i1 - i0);
    for (int i = i0; i < i1; ++i) column[i - i0] = static_cast<int>((off_x + us[i] - pos_x) >> 16);
    for (int j = j0; j < j1; ++j) {
      const int py = static_cast<int>((off_y + vs[j] - pos_y) >> 16);
      if (py < 0 || py >= ph) continue;
      uint32_t* row = &samples[static_cast<size_t>(j - band_y0 * n) * sw];
      const uint8_t* line = bmp.at(0, py);
      for (int i = i0; i < i1; ++i) {
        const int px = column[i - i0];
        if (px < 0 || px >= pw) continue;
        const uint8_t* c = line + 3 * px;
        if (!picture.keyed || c[0] != 0 || c[1] != 0 || c[2] != 0) row[i] = pack(c);
      }
    }
    return;
  }

  const int64_t sin_fp = placement.sin_fp, cos_fp = placement.cos_fp;
  for (int j = j0; j < j1; ++j) {
    const int64_t dv = vs[j] - pos_y;
    uint32_t* row = &samples[static_cast<size_t>(j - band_y0 * n) * sw];
    for (int i = i0; i < i1; ++i) {
      const int64_t du = us[i] - pos_x;
      int64_t sx, sy;  // the sample in picture pixels, 16.16
      if (placement.turned) {
        sx = off_x + ((sin_fp * du - cos_fp * dv + kHalf) >> 16);
        sy = off_y + ((cos_fp * du + sin_fp * dv + kHalf) >> 16);
      } else {
        sx = off_x + du;
        sy = off_y + dv;
      }
      const uint8_t* c = nullptr;
      if (!bilinear) {
        if (opaque(static_cast<int>(sx >> 16), static_cast<int>(sy >> 16), &c)) row[i] = pack(c);
        continue;
      }
      // Bilinear among the opaque neighbours; drawn where they cover at least half.
      const int64_t ax = sx - kHalf, ay = sy - kHalf;
      const int x0 = static_cast<int>(ax >> 16), y0 = static_cast<int>(ay >> 16);
      // All four neighbours outside the drawn pixels' box: nothing to blend.
      if (x0 + 1 < picture.x0 || x0 >= picture.x1 || y0 + 1 < picture.y0 || y0 >= picture.y1) continue;
      const uint32_t fx = static_cast<uint32_t>((ax >> 8) & 255), fy = static_cast<uint32_t>((ay >> 8) & 255);
      const uint32_t weight[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
      uint32_t cover = 0, r = 0, g = 0, b = 0;
      for (int k = 0; k < 4; ++k) {
        if (weight[k] == 0 || !opaque(x0 + (k & 1), y0 + (k >> 1), &c)) continue;
        cover += weight[k];
        r += weight[k] * c[0], g += weight[k] * c[1], b += weight[k] * c[2];
      }
      if (cover * 2 < 65536) continue;
      row[i] = ((r + cover / 2) / cover) << 16 | ((g + cover / 2) / cover) << 8 | ((b + cover / 2) / cover);
    }
  }
}

}  // namespace host
