#include "panel/render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>

// Samples are blended four channels at a time with SSE2, which every
// processor the host runs on has.
#if !defined(__SSE2__)
#error "the renderer needs SSE2 (-msse2)"
#endif
#include <emmintrin.h>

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

// A sample no picture covered, and a texel left undrawn: packed colours
// never set the top byte.
constexpr uint32_t kUnwritten = 0xFF000000u;
// What a bilinear cell holds besides one colour (kUnwritten: nothing drawn).
constexpr uint32_t kOpaqueCell = 0x01000000u;  // four drawn pixels, not all one colour
constexpr uint32_t kEdgeCell = 0x02000000u;    // some drawn pixels, some not: | bit k for drawn corner k
// A finished pixel besides a colour: nothing covers it, or see its sums.
constexpr uint32_t kUncovered = 0x01000000u;
constexpr uint32_t kPartial = 0x80000000u;
// Samples worked through at once: the size of a band of output rows.
constexpr size_t kBandSamples = size_t{1} << 20;

std::atomic<uint64_t> next_renderer_id{1};

// The blend of a cell's four drawn pixels, as the general blend below gives
// it when their weights cover the whole 65536.
inline uint32_t blend_opaque(const uint32_t* top, int stride, uint32_t fx, uint32_t fy) {
  const uint32_t c00 = top[0], c10 = top[1], c01 = top[stride], c11 = top[stride + 1];
  const uint32_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy, w11 = fx * fy;
  const uint32_t r = w00 * (c00 >> 16 & 255) + w10 * (c10 >> 16 & 255) + w01 * (c01 >> 16 & 255) + w11 * (c11 >> 16 & 255);
  const uint32_t g = w00 * (c00 >> 8 & 255) + w10 * (c10 >> 8 & 255) + w01 * (c01 >> 8 & 255) + w11 * (c11 >> 8 & 255);
  const uint32_t b = w00 * (c00 & 255) + w10 * (c10 & 255) + w01 * (c01 & 255) + w11 * (c11 & 255);
  return (r + 32768) >> 16 << 16 | (g + 32768) >> 16 << 8 | (b + 32768) >> 16;
}

// The mean of a pixel's n x n samples that all fall in one cell of four
// drawn pixels, sample (i, j) blended as blend_opaque does with weights
// fx[i], fy[j] and rounded, the n x n of them averaged as Mean does: in two
// steps, the row blends of each sample column, then each sample from its
// column's row blends and its row's weight.
//
// Four channels at once: the row blends, (256 - fx) left + fx right, in
// 32-bit integers; the rest in single precision, which is exact here: every
// product and sum is an integer below 2^24 (at most 256 x 256 x 255), and
// scaling by 2^-8 or 2^-16 keeps it exact. With c = top-left, right, below
// and diagonal, a sample is
//   ((256 - fy) ((256 - fx) c00 + fx c10) + fy ((256 - fx) c01 + fx c11) + 32768) >> 16,
// the sum blend_opaque forms grouped by rows. The row blends depend on the
// column alone, so the output rows over one row of cells share them.

// Two neighbouring pixels' channels, interleaved as 16-bit pairs for
// _mm_madd_epi16: left and right blue, green, red, top byte.
inline __m128i channel_pairs(uint32_t left, uint32_t right) {
  const __m128i words = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, static_cast<int>(right), static_cast<int>(left)),
                                          _mm_setzero_si128());
  return _mm_unpacklo_epi16(words, _mm_unpackhi_epi64(words, words));
}

// A row blend in every channel, (256 - fx) left + fx right, exact in 32 bits.
inline __m128i row_blend(__m128i pairs, uint32_t fx) {
  return _mm_madd_epi16(pairs, _mm_set1_epi32(static_cast<int>(fx << 16 | (256 - fx))));
}

// Per sample column, in units of 2^16: 256 x the upper row's blend with the
// rounding's half added, and the lower row's blend less the upper's; a
// sample is then upper + fy x step, and its floor the rounded channel.
// They are kept unaligned, four floats each: the heap of a 32-bit Windows
// program aligns to 8 bytes only. N: the samples a side when known at
// compile time, else 0 and n.
template <int N>
inline void row_blends(const uint32_t* top, int stride, const uint32_t* fx, int n, float* upper, float* step) {
  const int count = N > 0 ? N : n;
  const __m128i above = channel_pairs(top[0], top[1]), below = channel_pairs(top[stride], top[stride + 1]);
  const __m128 half = _mm_set1_ps(0.5f), to_unit = _mm_set1_ps(1.0f / 256), to_sample = _mm_set1_ps(1.0f / 65536);
  for (int i = 0; i < count; ++i) {
    const __m128i t = row_blend(above, fx[i]), b = row_blend(below, fx[i]);
    _mm_storeu_ps(upper + 4 * i, _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(t), to_unit), half));
    _mm_storeu_ps(step + 4 * i, _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(b, t)), to_sample));
  }
}

// The mean of the n x n samples from the columns' row blends and the rows'
// weights fy, each in every channel.
template <int N>
inline uint32_t blended_mean(const float* upper, const float* step, const __m128* fy, int n, const Mean& mean) {
  const int count = N > 0 ? N : n;
  __m128i sum = _mm_setzero_si128();
  for (int i = 0; i < count; ++i) {
    const __m128 u = _mm_loadu_ps(upper + 4 * i), d = _mm_loadu_ps(step + 4 * i);
    for (int j = 0; j < count; ++j) sum = _mm_add_epi32(sum, _mm_cvttps_epi32(_mm_add_ps(u, _mm_mul_ps(fy[j], d))));
  }
  if (mean.shift >= 0) {
    sum = _mm_srl_epi32(_mm_add_epi32(sum, _mm_set1_epi32(static_cast<int>(mean.half))), _mm_cvtsi32_si128(mean.shift));
    const __m128i words = _mm_packs_epi32(sum, sum);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
  }
  alignas(16) uint32_t channel[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(channel), sum);
  return uint32_t{mean(channel[2])} << 16 | uint32_t{mean(channel[1])} << 8 | mean(channel[0]);
}

// Each of the n x n samples the same way, into out[j n + i].
template <int N>
inline void blended_samples(const float* upper, const float* step, const __m128* fy, int n, uint32_t* out) {
  const int count = N > 0 ? N : n;
  for (int i = 0; i < count; ++i) {
    const __m128 u = _mm_loadu_ps(upper + 4 * i), d = _mm_loadu_ps(step + 4 * i);
    for (int j = 0; j < count; ++j) {
      const __m128i channels = _mm_cvttps_epi32(_mm_add_ps(u, _mm_mul_ps(fy[j], d)));
      const __m128i words = _mm_packs_epi32(channels, channels);
      out[j * count + i] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    }
  }
}

// floor(a / d) for a < 2^24 and d in [32768, 65536], as (a m) >> 40 with
// m = ceil(2^40 / d): the error m d - 2^40 < d keeps a m / 2^40 below the
// next integer, so the quotient is exact. One table for every divisor.
class HalfCoverDivisor {
 public:
  HalfCoverDivisor() : m_(32769) {
    for (uint32_t d = 32768; d <= 65536; ++d) m_[d - 32768] = static_cast<uint32_t>(((uint64_t{1} << 40) + d - 1) / d);
  }
  uint32_t divide(uint32_t a, uint32_t d) const { return divide_by(a, reciprocal(d)); }
  // The same in two steps, for several quotients of one divisor.
  uint32_t reciprocal(uint32_t d) const { return m_[d - 32768]; }
  static uint32_t divide_by(uint32_t a, uint32_t m) { return static_cast<uint32_t>((uint64_t{a} * m) >> 40); }

 private:
  std::vector<uint32_t> m_;
};

const HalfCoverDivisor& half_cover_divisor() {
  static const HalfCoverDivisor divisor;  // made once, read by every thread
  return divisor;
}

// Bilinear among the drawn neighbours of a cell; drawn where they cover at
// least half, else kUnwritten.
uint32_t blend_edge(const std::vector<uint32_t>& texels, int pw, int ph, int x0, int y0, uint32_t fx, uint32_t fy) {
  const uint32_t weight[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
  uint32_t cover = 0, r = 0, g = 0, b = 0;
  for (int k = 0; k < 4; ++k) {
    const int px = x0 + (k & 1), py = y0 + (k >> 1);
    if (weight[k] == 0 || px < 0 || py < 0 || px >= pw || py >= ph) continue;
    const uint32_t c = texels[static_cast<size_t>(py) * pw + px];
    if (c == kUnwritten) continue;
    cover += weight[k];
    r += weight[k] * (c >> 16), g += weight[k] * (c >> 8 & 255), b += weight[k] * (c & 255);
  }
  if (cover * 2 < 65536) return kUnwritten;
  const HalfCoverDivisor& d = half_cover_divisor();
  return d.divide(r + cover / 2, cover) << 16 | d.divide(g + cover / 2, cover) << 8 | d.divide(b + cover / 2, cover);
}

// The n x n samples of a pixel that all fall in one edge cell, each as
// blend_edge gives it, in two steps as for blended_mean: the row blends of
// each sample column, from the cell at texels[y * pw + x] whose drawn
// corners are the bits of `drawn` (bit k for corner k: the pixel, its right,
// lower and diagonal neighbour); then each sample from its column's row
// blends and its row's weights.
//
// The weighted sums of the drawn corners in single precision, exact as in
// blended_mean, with the cover in the fourth channel: a drawn corner counts
// 1 there, an undrawn one is all 0. The row blends are kept as for
// row_blends: the upper and the lower row's, unscaled.
template <int N>
void edge_row_blends(const uint32_t* texels, int pw, int x, int y, uint32_t drawn, const uint32_t* fx, int n,
                     float* upper, float* lower) {
  const int count = N > 0 ? N : n;
  uint32_t c[4];
  for (int k = 0; k < 4; ++k)
    c[k] = drawn >> k & 1 ? texels[static_cast<size_t>(y + (k >> 1)) * pw + x + (k & 1)] | 0x01000000u : 0;
  const __m128i above = channel_pairs(c[0], c[1]), below = channel_pairs(c[2], c[3]);
  for (int i = 0; i < count; ++i) {
    _mm_storeu_ps(upper + 4 * i, _mm_cvtepi32_ps(row_blend(above, fx[i])));
    _mm_storeu_ps(lower + 4 * i, _mm_cvtepi32_ps(row_blend(below, fx[i])));
  }
}

// The samples into out[j n + i] from the row blends and the rows' weights
// fy and 256 - fy, each in every channel; returns how many are drawn.
template <int N>
int edge_samples(const float* upper, const float* lower, const __m128* fy, const __m128* rest, int n, uint32_t* out) {
  const int count = N > 0 ? N : n;
  const HalfCoverDivisor& d = half_cover_divisor();
  int drawn = 0;
  alignas(16) uint32_t sum[4];
  for (int i = 0; i < count; ++i) {
    const __m128 u = _mm_loadu_ps(upper + 4 * i), l = _mm_loadu_ps(lower + 4 * i);
    for (int j = 0; j < count; ++j) {
      _mm_store_si128(reinterpret_cast<__m128i*>(sum), _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(rest[j], u), _mm_mul_ps(fy[j], l))));
      const uint32_t cover = sum[3];
      uint32_t& o = out[j * count + i];
      if (cover * 2 < 65536) {
        o = kUnwritten;
        continue;
      }
      const uint32_t m = d.reciprocal(cover), half = cover / 2;
      o = HalfCoverDivisor::divide_by(sum[2] + half, m) << 16 | HalfCoverDivisor::divide_by(sum[1] + half, m) << 8 |
          HalfCoverDivisor::divide_by(sum[0] + half, m);
      ++drawn;
    }
  }
  return drawn;
}

// The first index of [lo, hi) where a predicate that is true, then false,
// turns false.
template <typename Pred>
int first_false(int lo, int hi, Pred pred) {
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (pred(mid)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The indices of [lo, hi) where a monotone f lies in [a, b): `rising` says
// whether f grows or shrinks with the index (a constant f may go either way).
template <typename F>
void monotone_span(int lo, int hi, bool rising, F f, int a, int b, int* from, int* to) {
  if (rising) {
    *from = first_false(lo, hi, [&](int i) { return f(i) < a; });
    *to = first_false(*from, hi, [&](int i) { return f(i) < b; });
  } else {
    *from = first_false(lo, hi, [&](int i) { return f(i) >= b; });
    *to = first_false(*from, hi, [&](int i) { return f(i) >= a; });
  }
}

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

// Where the samples of one output size lie: centres in background pixels,
// 16.16, u(i) = (i + 1/2) W / (w n).
struct GaugeRenderer::Sampling {
  int w = 0, h = 0, n = 0;
  bool bilinear = false;
  const int64_t* us = nullptr;  // w n of them
  const int64_t* vs = nullptr;  // h n
};

// What a pixel of a grid holds so far, besides a colour (below
// kFinishedPixel), which means that every one of its samples is drawn in it.
constexpr uint32_t kFinishedPixel = 0x01000000u;  // to be finished from the cache's averaged picture
constexpr uint32_t kFullPixel = 0x01800000u;      // its samples say, every one drawn
constexpr uint32_t kMixedPixel = 0x02000000u;     // its samples say, some perhaps unwritten
constexpr uint32_t kUntouched = kUnwritten;       // no sample drawn; its samples are not set

// The n x n samples of each pixel of a box of output pixels, row by row, and
// a state per pixel. Layers are sampled from the top down: a sample takes a
// layer's colour only while no layer above drew it. A layer that covers all
// of a pixel's samples with one colour says so in the pixel's state and
// leaves the samples alone, so such pixels cost one step, not n x n.
struct GaugeRenderer::Grid {
  Box box;
  int n = 0;
  int cols = 0;   // samples a row
  int width = 0;  // pixels a row
  uint32_t* data = nullptr;
  uint32_t* states = nullptr;
  // Whether a pixel whose samples one layer fills must keep them: a grid
  // whose samples are read one by one afterwards (the static pictures a cache
  // is filled from) does; otherwise such a pixel becomes their mean at once.
  bool keeps_samples = false;
  int i0() const { return box.x0 * n; }
  int i1() const { return box.x1 * n; }
  int j0() const { return box.y0 * n; }
  int j1() const { return box.y1 * n; }
  // Row j (a sample row of the whole output), indexed by i - i0().
  uint32_t* row(int j) const { return data + static_cast<size_t>(j - j0()) * cols; }
  // The states of output row oy, indexed by ox - box.x0.
  uint32_t* state_row(int oy) const { return states + static_cast<size_t>(oy - box.y0) * width; }
  // The first sample of pixel (ox, oy); its rows are cols apart.
  uint32_t* samples_of(int ox, int oy) const { return row(oy * n) + static_cast<size_t>(ox - box.x0) * n; }
  void clear_pixel(int ox, int oy) const {
    uint32_t* s = samples_of(ox, oy);
    for (int j = 0; j < n; ++j, s += cols) std::fill(s, s + n, kUnwritten);
  }
  // One of pixel (ox, oy)'s samples takes value() unless a layer above drew
  // it; kUnwritten from value() draws nothing.
  template <typename F>
  void draw(int ox, int oy, uint32_t& state, uint32_t* sample, F&& value) const {
    if (state < kMixedPixel) return;  // every sample drawn, or finished from the cache
    if (state == kMixedPixel && *sample != kUnwritten) return;
    const uint32_t v = value();
    if (v == kUnwritten) return;
    if (n == 1) {
      state = v;
      return;
    }
    if (state != kMixedPixel) clear_pixel(ox, oy), state = kMixedPixel;
    *sample = v;
  }
  // Sample k (row-major within the pixel) of pixel (ox, oy), whatever its state.
  uint32_t sample_of(int ox, int oy, uint32_t state, int k) const {
    if (state < kFinishedPixel) return state;
    if (state == kUntouched) return kUnwritten;
    return samples_of(ox, oy)[static_cast<size_t>(k / n) * cols + k % n];
  }

  // A grid over `box` in `band`, nothing drawn.
  static Grid over(const Box& box, int n, DrawCache::Band& band) {
    Grid g;
    g.box = box, g.n = n, g.cols = (box.x1 - box.x0) * n, g.width = box.x1 - box.x0;
    const size_t pixels = static_cast<size_t>(g.width) * (box.y1 - box.y0);
    if (band.samples.size() < pixels * n * n) band.samples.resize(pixels * n * n);
    if (band.states.size() < pixels) band.states.resize(pixels);
    std::fill(band.states.begin(), band.states.begin() + static_cast<ptrdiff_t>(pixels), kUntouched);
    g.data = band.samples.data(), g.states = band.states.data();
    return g;
  }
};

namespace {

// Sums of one pixel's samples: the drawn ones' channels and how many are not.
struct SampleSum {
  uint32_t r = 0, g = 0, b = 0, unwritten = 0;
  void add(uint32_t s) {
    // An unwritten sample adds nothing to the channels: its low bytes are 0.
    r += s >> 16 & 255, g += s >> 8 & 255, b += s & 255, unwritten += s >> 31;
  }
};

// The sums of a mixed pixel's N x N samples (N = 0: n, known at run time).
template <int N, typename Grid>
SampleSum sum_samples(const Grid& grid, int ox, int oy) {
  const int n = N > 0 ? N : grid.n;
  SampleSum sum;
  const uint32_t* s = grid.samples_of(ox, oy);
  for (int j = 0; j < n; ++j, s += grid.cols)
    for (int i = 0; i < n; ++i) sum.add(s[i]);
  return sum;
}

// One output pixel finished from an averaged picture over the canvas colour at p.
template <typename Finished>
inline void finish_pixel(const Finished& f, int ox, int oy, uint8_t* p, uint32_t count, const Mean& mean) {
  const uint32_t e = f.entries[static_cast<size_t>(oy - f.y0) * (f.x1 - f.x0) + (ox - f.x0)];
  if (e < kUncovered) {
    p[0] = static_cast<uint8_t>(e >> 16), p[1] = static_cast<uint8_t>(e >> 8), p[2] = static_cast<uint8_t>(e);
  } else if (e != kUncovered) {
    const auto& sum = f.partial[e & ~kPartial];
    const uint32_t rest = count - sum.covered;
    p[0] = mean(sum.r + rest * p[0]);
    p[1] = mean(sum.g + rest * p[1]);
    p[2] = mean(sum.b + rest * p[2]);
  }
}

// Every pixel of the grid onto the canvas, drawn at (x, y): the mean of its
// samples, the canvas colour standing for the unwritten ones; pixels left to
// the cache from `finished`.
template <int N, typename Grid, typename Finished>
void average_onto(Image& canvas, int x, int y, const Grid& grid, const Finished* finished) {
  const int n = N > 0 ? N : grid.n;
  const uint32_t count = static_cast<uint32_t>(n * n);
  const Mean mean(count);
  for (int oy = grid.box.y0; oy < grid.box.y1; ++oy) {
    const uint32_t* state = grid.state_row(oy);
    uint8_t* p = canvas.at(x + grid.box.x0, y + oy);
    for (int ox = grid.box.x0; ox < grid.box.x1; ++ox, ++state, p += 3) {
      const uint32_t st = *state;
      if (st < kFinishedPixel) {
        p[0] = static_cast<uint8_t>(st >> 16), p[1] = static_cast<uint8_t>(st >> 8), p[2] = static_cast<uint8_t>(st);
        continue;
      }
      if (st == kUntouched) continue;  // the canvas shows through every sample
      if (st == kFinishedPixel) {
        finish_pixel(*finished, ox, oy, p, count, mean);
        continue;
      }
      const SampleSum sum = sum_samples<N>(grid, ox, oy);
      if (N == 2) {
        p[0] = static_cast<uint8_t>((sum.r + sum.unwritten * p[0] + 2) >> 2);
        p[1] = static_cast<uint8_t>((sum.g + sum.unwritten * p[1] + 2) >> 2);
        p[2] = static_cast<uint8_t>((sum.b + sum.unwritten * p[2] + 2) >> 2);
        continue;
      }
      p[0] = mean(sum.r + sum.unwritten * p[0]);
      p[1] = mean(sum.g + sum.unwritten * p[1]);
      p[2] = mean(sum.b + sum.unwritten * p[2]);
    }
  }
}

template <typename Grid, typename Finished>
void average_onto(Image& canvas, int x, int y, const Grid& grid, const Finished* finished) {
  switch (grid.n) {
    case 1:
      return average_onto<1>(canvas, x, y, grid, finished);
    case 2:
      return average_onto<2>(canvas, x, y, grid, finished);
    default:
      return average_onto<0>(canvas, x, y, grid, finished);
  }
}

// Sample centres u(k) = (k + 1/2) size / count in 16.16, count of them,
// without a division each: the quotient and remainder carried along.
void sample_centres(int64_t size, int64_t count, std::vector<int64_t>& out) {
  out.resize(static_cast<size_t>(count));
  const int64_t d = 2 * count, step = 2 * size * kOne;
  const int64_t q_step = step / d, r_step = step % d;
  int64_t q = size * kOne / d, r = size * kOne % d;
  for (int64_t k = 0; k < count; ++k) {
    out[static_cast<size_t>(k)] = q;
    q += q_step, r += r_step;
    if (r >= d) r -= d, ++q;
  }
}

}  // namespace

GaugeRenderer::GaugeRenderer(const Module& module) : module_(module), id_(next_renderer_id++) {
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
      const int pw = p.bitmap.width, ph = p.bitmap.height;
      p.x0 = pw, p.y0 = ph, p.x1 = 0, p.y1 = 0;
      p.texels.resize(static_cast<size_t>(pw) * ph);
      for (int y = 0; y < ph; ++y) {
        const uint8_t* c = p.bitmap.rgb.data() + static_cast<size_t>(y) * pw * 3;
        uint32_t* t = &p.texels[static_cast<size_t>(y) * pw];
        int drawn_x0 = pw, drawn_x1 = 0;
        for (int x = 0; x < pw; ++x, c += 3) {
          if (p.keyed && c[0] == 0 && c[1] == 0 && c[2] == 0) {
            t[x] = kUnwritten;
            continue;
          }
          t[x] = pack(c);
          drawn_x0 = std::min(drawn_x0, x), drawn_x1 = x + 1;
        }
        if (drawn_x1 == 0) continue;
        p.x0 = std::min(p.x0, drawn_x0), p.x1 = std::max(p.x1, drawn_x1);
        p.y0 = std::min(p.y0, y), p.y1 = y + 1;
      }
      // Cell (x, y) for x, y from -1: corner k is the texel at
      // (x + (k & 1), y + (k >> 1)), none outside the picture.
      auto cell_of = [](uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
        const uint32_t drawn = uint32_t{c0 != kUnwritten} | uint32_t{c1 != kUnwritten} << 1 |
                               uint32_t{c2 != kUnwritten} << 2 | uint32_t{c3 != kUnwritten} << 3;
        if (drawn == 15) return c0 == c1 && c0 == c2 && c0 == c3 ? c0 : kOpaqueCell;
        return drawn == 0 ? kUnwritten : kEdgeCell | drawn;
      };
      auto texel = [&](int x, int y) {
        return x < 0 || y < 0 || x >= pw || y >= ph ? kUnwritten : p.texels[static_cast<size_t>(y) * pw + x];
      };
      p.cells.resize(static_cast<size_t>(pw + 1) * (ph + 1));
      for (int y = -1; y < ph; ++y) {
        uint32_t* out = &p.cells[static_cast<size_t>(y + 1) * (pw + 1)];
        if (y < 0 || y + 1 >= ph || pw == 0) {
          for (int x = -1; x < pw; ++x) out[x + 1] = cell_of(texel(x, y), texel(x + 1, y), texel(x, y + 1), texel(x + 1, y + 1));
          continue;
        }
        const uint32_t* top = &p.texels[static_cast<size_t>(y) * pw];
        const uint32_t* bottom = top + pw;
        out[0] = cell_of(kUnwritten, top[0], kUnwritten, bottom[0]);
        for (int x = 0; x + 1 < pw; ++x) out[x + 1] = cell_of(top[x], top[x + 1], bottom[x], bottom[x + 1]);
        out[pw] = cell_of(top[pw - 1], kUnwritten, bottom[pw - 1], kUnwritten);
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

DrawCache::Band& DrawCache::scratch_band(int which) {
  thread_local Band bands[2];
  return bands[which];
}

size_t DrawCache::bytes() const {
  size_t total = base_.bytes() + static_samples_.size() * sizeof(uint32_t);
  for (const auto& element : states_)
    for (const Finished& f : element) total += f.bytes();
  return total;
}

bool GaugeRenderer::shares(const DrawCache& cache, int w, int h) const {
  return cache.kept_ && cache.renderer_ == id_ && cache.w_ == w && cache.h_ == h && (w != width_ || h != height_);
}

void GaugeRenderer::draw(Image& canvas, int x, int y, int w, int h, const std::vector<double>& values,
                         const DrawCache& filled) const {
  draw(canvas, x, y, w, h, values, {}, nullptr, shares(filled, w, h) ? &filled : nullptr);
}

void GaugeRenderer::draw(Image& canvas, int x, int y, int w, int h, const std::vector<double>& values,
                         const Layers& layers, DrawCache* cache) const {
  draw(canvas, x, y, w, h, values, layers, cache, nullptr);
}

void GaugeRenderer::draw(Image& canvas, int x, int y, int w, int h, const std::vector<double>& values,
                         const Layers& layers, DrawCache* cache, const DrawCache* filled) const {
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
  Sampling s;
  s.w = w, s.h = h;
  const int reduction = std::max((width_ + w - 1) / w, (height_ + h - 1) / h);
  const bool exact = w == width_ && h == height_ && !any_turned;
  s.n = exact ? 1 : std::clamp(reduction, 2, 8);
  s.bilinear = w > width_ || h > height_;
  // Sample centres in background pixels, 16.16: u(i) = (i + 1/2) W / (w n);
  // a cache keeps them with its size.
  const bool kept = cache != nullptr && layers.empty();
  if (filled != nullptr && filled->n_ == s.n) {
    // Filled for this size by another placement, and never filled again
    // at it: read only.
    s.us = filled->us_.data(), s.vs = filled->vs_.data();
    draw_kept(canvas, x, y, s, placed, *filled);
    return;
  }
  std::vector<int64_t> us, vs;
  std::vector<int64_t>& u = kept ? cache->us_ : us;
  std::vector<int64_t>& v = kept ? cache->vs_ : vs;
  const bool stale = kept && (cache->renderer_ != id_ || cache->w_ != w || cache->h_ != h || cache->n_ != s.n);
  if (!kept || stale) {
    sample_centres(width_, int64_t{w} * s.n, u);
    sample_centres(height_, int64_t{h} * s.n, v);
  }
  s.us = u.data(), s.vs = v.data();

  if (kept) {
    if (stale) fill(s, placed, *cache);
    draw_kept(canvas, x, y, s, placed, *cache);
  } else {
    draw_afresh(canvas, x, y, s, placed, DrawCache::scratch_band(0));
  }
}

// The picture an element shows for its value, and how it lies on the
// background: position - offset, turned about the pivot for a needle.
GaugeRenderer::Placement GaugeRenderer::place(const Layer& layer, double value) const {
  const ElementInfo& e = *layer.element;
  const size_t index = e.is_icon() ? icon_index(e, value) : 0;
  return place_picture(layer, std::min(index, layer.pictures.size() - 1), e.is_needle() ? needle_angle(e, value) : 0.0);
}

GaugeRenderer::Placement GaugeRenderer::place_picture(const Layer& layer, size_t index, double angle) const {
  Placement p;
  const ElementInfo& e = *layer.element;
  p.element = &e;
  p.picture_index = index;
  p.picture = &layer.pictures[index];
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
  det_sincos_deg(angle, &s, &c);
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

bool GaugeRenderer::sample_range(const Placement& placement, const Sampling& s, int* i0, int* i1, int* j0,
                                 int* j1) const {
  const Picture& picture = *placement.picture;
  if (picture.x1 <= picture.x0 || picture.y1 <= picture.y0) return false;
  const int n = s.n;
  auto to_sample = [&](double b, int size, int out) { return static_cast<int>(std::floor(b * out * n / size)); };
  *i0 = std::max(0, to_sample(placement.bx0, width_, s.w) - 1);
  *i1 = std::min(s.w * n, to_sample(placement.bx1, width_, s.w) + 2);
  *j0 = std::max(0, to_sample(placement.by0, height_, s.h) - 1);
  *j1 = std::min(s.h * n, to_sample(placement.by1, height_, s.h) + 2);
  return *i0 < *i1 && *j0 < *j1;
}

GaugeRenderer::Box GaugeRenderer::pixel_box(const Placement& placement, const Sampling& s) const {
  int i0, i1, j0, j1;
  if (!sample_range(placement, s, &i0, &i1, &j0, &j1)) return {};
  return {i0 / s.n, j0 / s.n, (i1 + s.n - 1) / s.n, (j1 + s.n - 1) / s.n};
}

// An icon or a later static picture: the union of its pictures' boxes. A
// needle: every angle's box lies in the disc about its pivot through the
// farthest corner of its drawn pixels' box (with room for the rounding of
// the sine and cosine).
GaugeRenderer::Box GaugeRenderer::reach(size_t element, const Sampling& s) const {
  const Layer& layer = layers_[element];
  Box box{s.w, s.h, 0, 0};
  auto add = [&](const Box& b) {
    if (b.empty()) return;
    box.x0 = std::min(box.x0, b.x0), box.y0 = std::min(box.y0, b.y0);
    box.x1 = std::max(box.x1, b.x1), box.y1 = std::max(box.y1, b.y1);
  };
  for (size_t k = 0; k < layer.pictures.size(); ++k) {
    Placement p = place_picture(layer, k, 0.0);
    if (p.turned) {
      const ElementInfo& e = *layer.element;
      const Picture& pic = *p.picture;
      double radius = 0;
      for (int corner = 0; corner < 4; ++corner) {
        const double px = (corner & 1 ? pic.x1 + 1 : pic.x0 - 1) - (e.offset.x + 0.5);
        const double py = (corner & 2 ? pic.y1 + 1 : pic.y0 - 1) - (e.offset.y + 0.5);
        radius = std::max(radius, std::sqrt(px * px + py * py));
      }
      radius += 2;
      p.bx0 = e.position.x + 0.5 - radius, p.bx1 = e.position.x + 0.5 + radius;
      p.by0 = e.position.y + 0.5 - radius, p.by1 = e.position.y + 0.5 + radius;
    }
    add(pixel_box(p, s));
  }
  return box.empty() ? Box{} : box;
}

// What sampling one placement works out once per draw, for the sample
// columns of the grids it is drawn into (the bands of a draw share them):
// the samples it may touch; unturned, each column's picture column, output
// column and weight, and the row blends kept per column; turned, each
// column's part of the turn.
struct GaugeRenderer::Columns {
  int gi0 = 0, gi1 = -1;  // the grids' sample columns it was made for
  bool any = false;       // false: the placement draws nothing in them
  int i0 = 0, i1 = 0, j0 = 0, j1 = 0;  // the samples it may touch, over the whole output
  std::vector<int> column, pixel;      // per column of [i0, i1): picture column, output column
  std::vector<uint32_t> fraction;      // bilinear: the column's weight
  int a = 0, b = 0;                    // the columns that can meet the drawn pixels
  // Bilinear, per output column of [ox0, ox1): its cell column when all its
  // samples share one, else kNoColumn; the row blends of its cell (see
  // row_blends and edge_row_blends) and the cell row they were made for, as
  // the output rows over one cell row share them; and room for a row's
  // pixels left to a second step.
  int ox0 = 0, ox1 = 0;
  std::vector<int> whole, blended_row, rest;
  std::vector<float> upper, step;
  std::vector<int64_t> su, cu;  // turned: per column, sine and cosine times its offset
};

namespace {
constexpr int kNoColumn = std::numeric_limits<int>::min();
}  // namespace

void GaugeRenderer::sample(const Placement& placement, const Sampling& s, Grid& grid, Columns& c) const {
  if (c.gi0 != grid.i0() || c.gi1 != grid.i1()) prepare(placement, s, grid.i0(), grid.i1(), c);
  if (!c.any) return;
  const int j0 = std::max(c.j0, grid.j0()), j1 = std::min(c.j1, grid.j1());
  if (j0 >= j1) return;
  if (placement.turned) {
    sample_turned(placement, s, grid, c, j0, j1);
  } else {
    sample_unturned(placement, s, grid, c, j0, j1);
  }
}

void GaugeRenderer::prepare(const Placement& placement, const Sampling& s, int gi0, int gi1, Columns& c) const {
  c.gi0 = gi0, c.gi1 = gi1;
  c.any = sample_range(placement, s, &c.i0, &c.i1, &c.j0, &c.j1);
  c.i0 = std::max(c.i0, gi0), c.i1 = std::min(c.i1, gi1);
  c.any = c.any && c.i0 < c.i1;
  if (!c.any) return;
  const Picture& pic = *placement.picture;
  const ElementInfo& e = *placement.element;
  const int i0 = c.i0, i1 = c.i1, n = s.n;
  c.pixel.resize(i1 - i0);
  for (int i = i0; i < i1; ++i) c.pixel[i - i0] = i / n;
  if (placement.turned) {
    const int64_t pos_x = int64_t{e.position.x} * kOne + kHalf;
    c.su.resize(i1 - i0), c.cu.resize(i1 - i0);
    for (int i = i0; i < i1; ++i) {
      const int64_t du = s.us[i] - pos_x;
      c.su[i - i0] = placement.sin_fp * du + kHalf;
      c.cu[i - i0] = placement.cos_fp * du + kHalf;
    }
    return;
  }
  // The sample in picture pixels, 16.16: the background's, less the picture's place.
  const int64_t shift_x = int64_t{e.offset.x - e.position.x} * kOne;
  c.column.resize(i1 - i0);
  c.fraction.assign(s.bilinear ? i1 - i0 : 0, 0);
  int a = i1, b = i0;
  for (int i = i0; i < i1; ++i) {
    int x;
    bool inside;
    if (s.bilinear) {
      const int64_t ax = s.us[i] + shift_x - kHalf;
      x = static_cast<int>(ax >> 16);
      c.fraction[i - i0] = static_cast<uint32_t>((ax >> 8) & 255);
      inside = x + 1 >= pic.x0 && x < pic.x1;  // a neighbour among the drawn pixels' box
    } else {
      x = static_cast<int>((s.us[i] + shift_x) >> 16);
      inside = x >= pic.x0 && x < pic.x1;
    }
    c.column[i - i0] = x;
    if (inside) a = std::min(a, i), b = std::max(b, i + 1);
  }
  c.a = a, c.b = b;
  c.any = a < b;
  if (!c.any || !s.bilinear || n == 1) return;
  c.ox0 = a / n, c.ox1 = (b + n - 1) / n;
  const size_t width = static_cast<size_t>(c.ox1 - c.ox0);
  c.whole.assign(width, kNoColumn);
  for (int ox = c.ox0; ox < c.ox1; ++ox) {
    const int first = ox * n, last = first + n - 1;
    if (first >= a && last < b && c.column[first - i0] == c.column[last - i0]) c.whole[ox - c.ox0] = c.column[first - i0];
  }
  c.upper.resize(width * n * 4), c.step.resize(width * n * 4);
  c.blended_row.assign(width, std::numeric_limits<int>::min());
  c.rest.resize(width);
}

// An unturned picture: each sample column falls on one picture column (or
// pair of columns, with its weights), each sample row on one row, so both
// are worked out once per column and row. Magnified, all n x n samples of
// most pixels fall between the same four picture pixels; where those are of
// one colour (or all undrawn) the pixel is settled in one step. Any other
// pixel whose samples all see one colour is settled in one step as well.
void GaugeRenderer::sample_unturned(const Placement& placement, const Sampling& s, Grid& grid, Columns& c, int j0,
                                    int j1) const {
  const Picture& pic = *placement.picture;
  const ElementInfo& e = *placement.element;
  const int pw = pic.bitmap.width, n = s.n;
  const int64_t shift_y = int64_t{e.offset.y - e.position.y} * kOne;
  const int gi0 = grid.i0(), i0 = c.i0, a = c.a, b = c.b;
  const int* column = c.column.data();
  const uint32_t* fraction = c.fraction.data();

  // Where one sample row reads the picture: nearest, its row of texels;
  // bilinear, its row of cells from picture row y, with the row's weight.
  // No grid row: the row meets none of the drawn pixels.
  struct SampleRow {
    uint32_t* row = nullptr;  // the grid's, by sample column
    const uint32_t* keys = nullptr;
    int y = 0;
    uint32_t fy = 0;
  };
  auto sample_row = [&](int j) {
    SampleRow r;
    if (!s.bilinear) {
      r.y = static_cast<int>((s.vs[j] + shift_y) >> 16);
      if (r.y < pic.y0 || r.y >= pic.y1) return r;
      r.keys = &pic.texels[static_cast<size_t>(r.y) * pw];
    } else {
      const int64_t ay = s.vs[j] + shift_y - kHalf;
      r.y = static_cast<int>(ay >> 16);
      if (r.y + 1 < pic.y0 || r.y >= pic.y1) return r;
      r.fy = static_cast<uint32_t>((ay >> 8) & 255);
      r.keys = &pic.cells[static_cast<size_t>(r.y + 1) * (pw + 1) + 1];
    }
    r.row = grid.row(j) - gi0;
    return r;
  };
  // Sample column i of a row: the texel, or the cell's one colour, or the
  // blend of the cell's pixels.
  auto value = [&](const SampleRow& r, int i) {
    const int x = column[i - i0];
    const uint32_t key = r.keys[x];
    if (!s.bilinear || key < kOpaqueCell || key == kUnwritten) return key;
    if (key == kOpaqueCell) return blend_opaque(&pic.texels[static_cast<size_t>(r.y) * pw + x], pw, fraction[i - i0], r.fy);
    return blend_edge(pic.texels, pw, pic.bitmap.height, x, r.y, fraction[i - i0], r.fy);
  };
  // Pixel (ox, oy) over its sample rows, `every` when all n of them meet the
  // drawn pixels. A pixel no layer above touched whose samples all see one
  // colour, or nothing drawn, is settled in one step, as averaging them
  // would; any other, sample by sample.
  auto pixel_samples = [&](int ox, int oy, uint32_t& state, const SampleRow* rows, bool every) {
    const int from = std::max(a, ox * n), to = std::min(b, ox * n + n);
    if (state == kUntouched && every && to - from == n) {
      // The columns rise with i: every key from the first column to the
      // last is looked at (a few more than the samples see where a
      // reduction steps over some), each row of keys once.
      const int x0 = column[from - i0], x1 = column[to - 1 - i0];
      const uint32_t key = rows[0].keys[x0];
      if (key < kOpaqueCell || key == kUnwritten) {
        bool one = true;
        for (int k = 0; k < n && one; ++k) {
          if (k > 0 && rows[k].keys == rows[k - 1].keys) continue;
          for (const uint32_t* p = rows[k].keys + x0; one && p <= rows[k].keys + x1; ++p) one = *p == key;
        }
        if (one) {
          if (key != kUnwritten) state = key;
          return;
        }
      }
    }
    for (int k = 0; k < n; ++k)
      if (rows[k].row != nullptr)
        for (int i = from; i < to; ++i) grid.draw(ox, oy, state, &rows[k].row[i], [&] { return value(rows[k], i); });
  };
  // The sample rows of output row oy; false when none meets the drawn pixels.
  SampleRow rows[8];
  bool every = true;
  auto rows_of = [&](int oy) {
    bool any = false;
    every = true;
    for (int k = 0; k < n; ++k) {
      const int j = oy * n + k;
      rows[k] = j >= j0 && j < j1 ? sample_row(j) : SampleRow{};
      every = every && rows[k].row != nullptr;
      any = any || rows[k].row != nullptr;
    }
    return any;
  };

  if (n == 1) {
    for (int j = j0; j < j1; ++j) {
      const SampleRow r = sample_row(j);
      if (r.row == nullptr) continue;
      uint32_t* states = grid.state_row(j) - grid.box.x0;
      for (int i = a; i < b; ++i) grid.draw(i, j, states[i], &r.row[i], [&] { return value(r, i); });
    }
    return;
  }
  if (!s.bilinear) {
    for (int oy = j0 / n; oy * n < j1; ++oy) {
      if (!rows_of(oy)) continue;
      uint32_t* states = grid.state_row(oy) - grid.box.x0;
      for (int ox = a / n; ox * n < b; ++ox)
        if (states[ox] >= kMixedPixel) pixel_samples(ox, oy, states[ox], rows, every);
    }
    return;
  }
  const int ox0 = c.ox0, ox1 = c.ox1;
  const int* whole = c.whole.data();
  float* upper = c.upper.data();
  float* step = c.step.data();
  int* blended_row = c.blended_row.data();
  const Mean mean(static_cast<uint32_t>(n * n));
  for (int oy = j0 / n; oy * n < j1; ++oy) {
    if (!rows_of(oy)) continue;
    uint32_t* states = grid.state_row(oy) - grid.box.x0;
    const int y = rows[0].y;
    if (!every || rows[n - 1].y != y) {
      for (int ox = ox0; ox < ox1; ++ox)
        if (states[ox] >= kMixedPixel) pixel_samples(ox, oy, states[ox], rows, every);
      continue;
    }
    // Every sample row of these pixels lies between picture rows y and y + 1.
    const uint32_t* cells = rows[0].keys;
    __m128 wy[8], vy[8];  // the rows' weights, fy and 256 - fy, in every channel
    for (int k = 0; k < n; ++k) {
      wy[k] = _mm_set1_ps(static_cast<float>(rows[k].fy));
      vy[k] = _mm_set1_ps(static_cast<float>(256 - rows[k].fy));
    }
    // First what takes one step: pixels a layer above filled, cells of
    // nothing drawn, cells of one colour.
    int* next = c.rest.data();
    for (int ox = ox0; ox < ox1; ++ox) {
      const uint32_t state = states[ox];
      if (state < kMixedPixel) continue;
      const int x = whole[ox - ox0];
      if (x != kNoColumn) {
        const uint32_t cell = cells[x];
        if (cell == kUnwritten) continue;  // no drawn pixel for any of its samples
        if (cell < kOpaqueCell && state == kUntouched) {
          states[ox] = cell;
          continue;
        }
      }
      *next++ = ox;
    }
    // Then the others: pixels over cells of several colours or of some
    // pixels undrawn, and pixels a layer above drew in part.
    for (const int* p = c.rest.data(); p != next; ++p) {
      const int ox = *p, x = whole[ox - ox0];
      uint32_t& state = states[ox];
      if (x == kNoColumn) {
        pixel_samples(ox, oy, state, rows, every);
        continue;
      }
      const uint32_t cell = cells[x];
      uint32_t* out = grid.samples_of(ox, oy);
      if (cell < kOpaqueCell) {
        // One colour under the samples no layer above drew.
        for (int j = 0; j < n; ++j, out += grid.cols)
          for (int i = 0; i < n; ++i)
            if (out[i] == kUnwritten) out[i] = cell;
        state = kFullPixel;
        continue;
      }
      // The samples from the cell's row blends, made once for the output
      // rows over this cell row.
      const size_t at = static_cast<size_t>(ox - ox0) * n * 4;
      const uint32_t* fx = &fraction[ox * n - i0];
      uint32_t value[64];
      int drawn = n * n;
      if (cell == kOpaqueCell) {
        if (blended_row[ox - ox0] != y) {
          const uint32_t* top = &pic.texels[static_cast<size_t>(y) * pw + x];
          n == 2 ? row_blends<2>(top, pw, fx, n, &upper[at], &step[at]) : row_blends<0>(top, pw, fx, n, &upper[at], &step[at]);
          blended_row[ox - ox0] = y;
        }
        // Four drawn pixels under every sample: unless the grid keeps its
        // samples, a pixel no layer above drew is their mean at once, as
        // averaging would make it.
        if (state == kUntouched && !grid.keeps_samples) {
          state = n == 2 ? blended_mean<2>(&upper[at], &step[at], wy, n, mean)
                         : blended_mean<0>(&upper[at], &step[at], wy, n, mean);
          continue;
        }
        n == 2 ? blended_samples<2>(&upper[at], &step[at], wy, n, value)
               : blended_samples<0>(&upper[at], &step[at], wy, n, value);
      } else {
        // Some of the four pixels drawn.
        if (blended_row[ox - ox0] != y) {
          n == 2 ? edge_row_blends<2>(pic.texels.data(), pw, x, y, cell & 15, fx, n, &upper[at], &step[at])
                 : edge_row_blends<0>(pic.texels.data(), pw, x, y, cell & 15, fx, n, &upper[at], &step[at]);
          blended_row[ox - ox0] = y;
        }
        drawn = n == 2 ? edge_samples<2>(&upper[at], &step[at], wy, vy, n, value)
                       : edge_samples<0>(&upper[at], &step[at], wy, vy, n, value);
        if (drawn == 0) continue;
        if (state == kUntouched && drawn == n * n && !grid.keeps_samples) {
          uint32_t r = 0, g = 0, b = 0;
          for (int k = 0; k < n * n; ++k) r += value[k] >> 16, g += value[k] >> 8 & 255, b += value[k] & 255;
          state = uint32_t{mean(r)} << 16 | uint32_t{mean(g)} << 8 | mean(b);
          continue;
        }
      }
      // The samples written where no layer above drew.
      if (state == kUntouched) {
        for (int j = 0; j < n; ++j, out += grid.cols) std::copy_n(&value[j * n], n, out);
      } else {
        for (int j = 0; j < n; ++j, out += grid.cols)
          for (int i = 0; i < n; ++i)
            if (out[i] == kUnwritten) out[i] = value[j * n + i];
      }
      if (drawn == n * n) state = kFullPixel;
      else if (state == kUntouched) state = kMixedPixel;
    }
  }
}

// A needle: each sample turned into the picture about the pivot. Along a
// sample row the picture coordinates move monotonically, so the samples that
// can meet the drawn pixels are found by bisection and only those visited.
void GaugeRenderer::sample_turned(const Placement& placement, const Sampling& s, Grid& grid, const Columns& c,
                                  int j0, int j1) const {
  const Picture& pic = *placement.picture;
  const ElementInfo& e = *placement.element;
  const int pw = pic.bitmap.width, n = s.n;
  const int64_t pos_y = int64_t{e.position.y} * kOne + kHalf;
  const int64_t off_x = int64_t{e.offset.x} * kOne + kHalf, off_y = int64_t{e.offset.y} * kOne + kHalf;
  const int64_t sin_fp = placement.sin_fp, cos_fp = placement.cos_fp;
  // Nearest: the pixel under the sample must be drawn. Bilinear: the cell's
  // corner (the sample less half a pixel) must have a neighbour in the box.
  const int64_t bias = s.bilinear ? kHalf : 0;
  const int lo_x = s.bilinear ? pic.x0 - 1 : pic.x0, lo_y = s.bilinear ? pic.y0 - 1 : pic.y0;
  const int gi0 = grid.i0(), i0 = c.i0, i1 = c.i1;
  const int64_t* su = c.su.data();
  const int64_t* cu = c.cu.data();
  const int* pixel = c.pixel.data();
  for (int j = j0; j < j1; ++j) {
    const int64_t dv = s.vs[j] - pos_y;
    const int64_t cv = cos_fp * dv, sv = sin_fp * dv;
    // The sample in picture pixels, 16.16, less the bias.
    auto sx = [&](int i) { return off_x + ((su[i - i0] - cv) >> 16) - bias; };
    auto sy = [&](int i) { return off_y + ((cu[i - i0] + sv) >> 16) - bias; };
    int ax, bx, ay, by;
    monotone_span(i0, i1, sin_fp >= 0, [&](int i) { return sx(i) >> 16; }, lo_x, pic.x1, &ax, &bx);
    monotone_span(i0, i1, cos_fp >= 0, [&](int i) { return sy(i) >> 16; }, lo_y, pic.y1, &ay, &by);
    const int from = std::max(ax, ay), to = std::min(bx, by);
    if (from >= to) continue;
    const int oy = j / n;
    uint32_t* states = grid.state_row(oy) - grid.box.x0;
    uint32_t* row = grid.row(j) - gi0;
    for (int i = from; i < to; ++i) {
      const int ox = pixel[i - i0];
      grid.draw(ox, oy, states[ox], &row[i], [&] {
        const int64_t qx = sx(i), qy = sy(i);
        const int x = static_cast<int>(qx >> 16), y = static_cast<int>(qy >> 16);
        if (!s.bilinear) return pic.texels[static_cast<size_t>(y) * pw + x];
        const uint32_t cell = pic.cells[static_cast<size_t>(y + 1) * (pw + 1) + (x + 1)];
        if (cell < kOpaqueCell || cell == kUnwritten) return cell;
        const uint32_t fx = static_cast<uint32_t>((qx >> 8) & 255), fy = static_cast<uint32_t>((qy >> 8) & 255);
        return cell == kOpaqueCell ? blend_opaque(&pic.texels[static_cast<size_t>(y) * pw + x], pw, fx, fy)
                                   : blend_edge(pic.texels, pw, pic.bitmap.height, x, y, fx, fy);
      });
    }
  }
}

namespace {

// The visible part of an output box drawn at (x, y) on the canvas.
template <typename Box>
Box clip_to_canvas(Box box, const Image& canvas, int x, int y) {
  box.x0 = static_cast<int>(std::max<int64_t>(box.x0, -int64_t{x}));
  box.y0 = static_cast<int>(std::max<int64_t>(box.y0, -int64_t{y}));
  box.x1 = static_cast<int>(std::min<int64_t>(box.x1, int64_t{canvas.width} - x));
  box.y1 = static_cast<int>(std::min<int64_t>(box.y1, int64_t{canvas.height} - y));
  return box;
}

// Output rows a band of `width` pixels holds.
int band_rows(int width, int n) {
  return static_cast<int>(std::max<size_t>(1, kBandSamples / (static_cast<size_t>(width) * n * n)));
}

}  // namespace

// Every layer sampled from the top down, band by band of the visible output
// rows, and each pixel averaged with the canvas colour for its unwritten
// samples.
void GaugeRenderer::draw_afresh(Image& canvas, int x, int y, const Sampling& s, const std::vector<Placement>& placed,
                                DrawCache::Band& band) const {
  const Box visible = clip_to_canvas(Box{0, 0, s.w, s.h}, canvas, x, y);
  if (visible.empty()) return;
  const int rows = band_rows(visible.x1 - visible.x0, s.n);
  std::vector<Columns> columns(placed.size());
  for (int y0 = visible.y0; y0 < visible.y1; y0 += rows) {
    Grid grid = Grid::over({visible.x0, y0, visible.x1, std::min(visible.y1, y0 + rows)}, s.n, band);
    for (size_t k = placed.size(); k-- > 0;) sample(placed[k], s, grid, columns[k]);
    average_onto(canvas, x, y, grid, static_cast<const DrawCache::Finished*>(nullptr));
  }
}

namespace {

// The grid's pixels [x0, x1) x [y0, y1) finished into `f`, whose box holds them.
template <typename Grid, typename Finished>
void finish_into(const Grid& grid, int x0, int x1, int y0, int y1, Finished& f) {
  const uint32_t count = static_cast<uint32_t>(grid.n * grid.n);
  const Mean mean(count);
  for (int oy = y0; oy < y1; ++oy) {
    const uint32_t* state = grid.state_row(oy) + (x0 - grid.box.x0);
    uint32_t* entry = &f.entries[static_cast<size_t>(oy - f.y0) * (f.x1 - f.x0) + (x0 - f.x0)];
    for (int ox = x0; ox < x1; ++ox, ++state, ++entry) {
      if (*state < kFinishedPixel) {
        *entry = *state;
        continue;
      }
      if (*state == kUntouched) {
        *entry = kUncovered;
        continue;
      }
      const SampleSum sum = grid.n == 2 ? sum_samples<2>(grid, ox, oy) : sum_samples<0>(grid, ox, oy);
      if (sum.unwritten == count) {
        *entry = kUncovered;
      } else if (sum.unwritten == 0) {
        *entry = uint32_t{mean(sum.r)} << 16 | uint32_t{mean(sum.g)} << 8 | mean(sum.b);
      } else {
        *entry = kPartial | static_cast<uint32_t>(f.partial.size());
        f.partial.push_back({static_cast<uint16_t>(sum.r), static_cast<uint16_t>(sum.g), static_cast<uint16_t>(sum.b),
                             static_cast<uint16_t>(count - sum.unwritten)});
      }
    }
  }
}

// Finished pixels [x0, x1) of output row oy drawn onto the canvas row at p.
template <typename Finished>
void finish_span(const Finished& f, int oy, int x0, int x1, uint8_t* p, uint32_t count, const Mean& mean) {
  for (int ox = x0; ox < x1; ++ox, p += 3) finish_pixel(f, ox, oy, p, count, mean);
}

template <typename Box>
bool overlap(const Box& a, const Box& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// Where `top` drew nothing, what `under` holds (a grid over the same
// samples' pixels, or wider).
template <typename Grid>
void merge_under(const Grid& top, const Grid& under) {
  const int n = top.n;
  for (int oy = top.box.y0; oy < top.box.y1; ++oy) {
    uint32_t* state = top.state_row(oy);
    const uint32_t* below = under.state_row(oy) + (top.box.x0 - under.box.x0);
    for (int ox = top.box.x0; ox < top.box.x1; ++ox, ++state, ++below) {
      if (*state < kMixedPixel) continue;
      if (*state == kUntouched) {
        *state = *below;
        if (*below == kMixedPixel || *below == kFullPixel) {
          const uint32_t* from = under.samples_of(ox, oy);
          uint32_t* to = top.samples_of(ox, oy);
          for (int j = 0; j < n; ++j) std::copy_n(from + static_cast<size_t>(j) * under.cols, n, to + static_cast<size_t>(j) * top.cols);
        }
        continue;
      }
      uint32_t* to = top.samples_of(ox, oy);
      for (int k = 0; k < n * n; ++k) {
        uint32_t& sample = to[static_cast<size_t>(k / n) * top.cols + k % n];
        if (sample == kUnwritten) sample = under.sample_of(ox, oy, *below, k);
      }
    }
  }
}

}  // namespace

// Fills the cache for this renderer and size: what fits the budget, in the
// order of what it saves per byte.
void GaugeRenderer::fill(const Sampling& s, const std::vector<Placement>& placed, DrawCache& c) const {
  const int w = s.w, h = s.h, n = s.n;
  c.renderer_ = id_, c.w_ = w, c.h_ = h, c.n_ = n;
  c.kept_ = false;
  c.base_ = {};
  c.states_.assign(layers_.size(), {});
  c.static_samples_.clear();
  c.static_samples_.shrink_to_fit();
  c.si0_ = c.sj0_ = c.si1_ = c.sj1_ = 0;
  const size_t budget = c.budget_;
  size_t planned = size_t{4} * w * h;
  if (planned > budget) return;

  // Icons kept whole: those whose reach no other moving element shares.
  std::vector<Box> reaches(layers_.size());
  for (size_t e = static_prefix_; e < layers_.size(); ++e) reaches[e] = reach(e, s);
  std::vector<bool> whole(layers_.size(), false);
  for (size_t e = static_prefix_; e < layers_.size(); ++e) {
    if (layers_[e].element->is_needle() || reaches[e].empty()) continue;
    bool alone = true;
    for (size_t f = static_prefix_; f < layers_.size() && alone; ++f)
      alone = f == e || reaches[f].empty() || !overlap(reaches[e], reaches[f]);
    const Box& r = reaches[e];
    const size_t bytes = size_t{4} * (r.x1 - r.x0) * (r.y1 - r.y0) * layers_[e].pictures.size();
    if (alone && planned + bytes <= budget) whole[e] = true, planned += bytes;
  }
  // The static samples under everything else that moves.
  Box under{w, h, 0, 0};
  for (size_t e = static_prefix_; e < layers_.size(); ++e) {
    if (whole[e] || reaches[e].empty()) continue;
    const Box& r = reaches[e];
    under = {std::min(under.x0, r.x0), std::min(under.y0, r.y0), std::max(under.x1, r.x1), std::max(under.y1, r.y1)};
  }
  if (!under.empty()) {
    const size_t bytes = size_t{4} * (under.x1 - under.x0) * (under.y1 - under.y0) * n * n;
    if (planned + bytes <= budget) {
      planned += bytes;
      c.si0_ = under.x0 * n, c.sj0_ = under.y0 * n, c.si1_ = under.x1 * n, c.sj1_ = under.y1 * n;
      c.static_samples_.assign(static_cast<size_t>(c.si1_ - c.si0_) * (c.sj1_ - c.sj0_), kUnwritten);
    }
  }

  c.base_.x1 = w, c.base_.y1 = h;
  c.base_.entries.resize(static_cast<size_t>(w) * h);
  for (size_t e = static_prefix_; e < layers_.size(); ++e) {
    if (!whole[e]) continue;
    for (size_t k = 0; k < layers_[e].pictures.size(); ++k) {
      DrawCache::Finished f;
      f.x0 = reaches[e].x0, f.y0 = reaches[e].y0, f.x1 = reaches[e].x1, f.y1 = reaches[e].y1;
      f.entries.resize(static_cast<size_t>(f.x1 - f.x0) * (f.y1 - f.y0));
      c.states_[e].push_back(std::move(f));
    }
  }

  // Band by band: the static pictures over whole rows, averaged; each kept
  // icon's pictures over them, averaged; the static samples under the moving
  // elements kept.
  const int rows = band_rows(w, n);
  std::vector<Columns> static_columns(static_prefix_);
  std::vector<std::vector<Columns>> icon_columns(layers_.size());
  for (size_t e = static_prefix_; e < layers_.size(); ++e) icon_columns[e].resize(layers_[e].pictures.size());
  for (int y0 = 0; y0 < h; y0 += rows) {
    const int y1 = std::min(h, y0 + rows);
    Grid statics = Grid::over({0, y0, w, y1}, n, DrawCache::scratch_band(0));
    statics.keeps_samples = true;
    for (size_t e = static_prefix_; e-- > 0;) sample(placed[e], s, statics, static_columns[e]);
    finish_into(statics, 0, w, y0, y1, c.base_);
    for (size_t e = static_prefix_; e < layers_.size(); ++e) {
      if (!whole[e]) continue;
      const Box& r = reaches[e];
      const Box part{r.x0, std::max(r.y0, y0), r.x1, std::min(r.y1, y1)};
      if (part.empty()) continue;
      for (size_t k = 0; k < layers_[e].pictures.size(); ++k) {
        Grid icon = Grid::over(part, n, DrawCache::scratch_band(1));
        sample(place_picture(layers_[e], k, 0.0), s, icon, icon_columns[e][k]);
        merge_under(icon, statics);
        finish_into(icon, part.x0, part.x1, part.y0, part.y1, c.states_[e][k]);
      }
    }
    if (!c.static_samples_.empty()) {
      const int oy0 = std::max(c.sj0_ / n, y0), oy1 = std::min(c.sj1_ / n, y1);
      for (int oy = oy0; oy < oy1; ++oy) {
        const uint32_t* state = statics.state_row(oy) + c.si0_ / n;
        for (int ox = c.si0_ / n; ox < c.si1_ / n; ++ox, ++state)
          for (int k = 0; k < n * n; ++k) {
            const size_t j = static_cast<size_t>(oy * n + k / n - c.sj0_), i = static_cast<size_t>(ox * n + k % n - c.si0_);
            c.static_samples_[j * (c.si1_ - c.si0_) + i] = statics.sample_of(ox, oy, *state, k);
          }
      }
    }
  }
  // The partly covered pixels' sums were not in the plan: give up what no
  // longer fits, the samples first.
  if (c.bytes() > budget) {
    c.static_samples_.clear();
    c.static_samples_.shrink_to_fit();
  }
  for (size_t e = layers_.size(); e-- > static_prefix_ && c.bytes() > budget;) c.states_[e].clear();
  if (c.bytes() > budget) {
    c.base_ = {};
    return;
  }
  c.kept_ = true;
}

// Finishes every visible pixel that no moving element sampled afresh reaches
// from the cache, then samples the pixels those elements reach: the pixels
// they leave undrawn are finished from the cache as well, the others get the
// static pictures' samples under what they drew.
void GaugeRenderer::draw_kept(Image& canvas, int x, int y, const Sampling& s, const std::vector<Placement>& placed,
                              const DrawCache& c) const {
  if (!c.kept_) {
    draw_afresh(canvas, x, y, s, placed, DrawCache::scratch_band(0));
    return;
  }
  const int n = s.n;
  const Box visible = clip_to_canvas(Box{0, 0, s.w, s.h}, canvas, x, y);
  if (visible.empty()) return;

  // The pixels the moving elements not kept whole reach at their values,
  // merged into boxes that do not overlap.
  std::vector<Box> dirty;
  for (size_t e = static_prefix_; e < placed.size(); ++e) {
    if (!c.states_[e].empty()) continue;
    const Box b = pixel_box(placed[e], s);
    if (!b.empty()) dirty.push_back(b);
  }
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t a = 0; a < dirty.size() && !merged; ++a)
      for (size_t b = a + 1; b < dirty.size() && !merged; ++b)
        if (overlap(dirty[a], dirty[b])) {
          Box& m = dirty[a];
          m = {std::min(m.x0, dirty[b].x0), std::min(m.y0, dirty[b].y0), std::max(m.x1, dirty[b].x1),
               std::max(m.y1, dirty[b].y1)};
          dirty.erase(dirty.begin() + static_cast<ptrdiff_t>(b));
          merged = true;
        }
  }

  // Every other visible pixel from the finished pictures: a kept icon's
  // current picture in its box, the static pictures elsewhere.
  const uint32_t count = static_cast<uint32_t>(n * n);
  const Mean mean(count);
  struct Span {
    int x0, x1;
    const DrawCache::Finished* from;  // null: sampled below
  };
  std::vector<Span> spans;
  for (int oy = visible.y0; oy < visible.y1; ++oy) {
    spans.clear();
    for (const Box& b : dirty)
      if (oy >= b.y0 && oy < b.y1) spans.push_back({b.x0, b.x1, nullptr});
    for (size_t e = static_prefix_; e < placed.size(); ++e) {
      if (c.states_[e].empty()) continue;
      const DrawCache::Finished& f = c.states_[e][placed[e].picture_index];
      if (oy >= f.y0 && oy < f.y1) spans.push_back({f.x0, f.x1, &f});
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.x0 < b.x0; });
    uint8_t* row = canvas.at(0, y + oy) + static_cast<ptrdiff_t>(3) * x;
    int at = visible.x0;
    auto finish = [&](const DrawCache::Finished& f, int x0, int x1) {
      x0 = std::max(x0, visible.x0), x1 = std::min(x1, visible.x1);
      if (x0 < x1) finish_span(f, oy, x0, x1, row + static_cast<ptrdiff_t>(3) * x0, count, mean);
    };
    for (const Span& span : spans) {
      if (span.x0 > at) finish(c.base_, at, span.x0);
      if (span.from) finish(*span.from, span.x0, span.x1);
      at = std::max(at, span.x1);
    }
    if (at < visible.x1) finish(c.base_, at, visible.x1);
  }

  for (const Box& d : dirty) {
    const Box box = clip_to_canvas(d, canvas, x, y);
    if (box.empty()) continue;
    const bool under_kept = !c.static_samples_.empty() && box.x0 * n >= c.si0_ && box.x1 * n <= c.si1_ &&
                            box.y0 * n >= c.sj0_ && box.y1 * n <= c.sj1_;
    const int rows = band_rows(box.x1 - box.x0, n);
    std::vector<Columns> columns(placed.size());
    for (int y0 = box.y0; y0 < box.y1; y0 += rows) {
      Grid grid = Grid::over({box.x0, y0, box.x1, std::min(box.y1, y0 + rows)}, n, DrawCache::scratch_band(0));
      for (size_t e = placed.size(); e-- > static_prefix_;) sample(placed[e], s, grid, columns[e]);
      // What the moving elements left undrawn is the static pictures' alone.
      for (int oy = grid.box.y0; oy < grid.box.y1; ++oy) {
        uint32_t* state = grid.state_row(oy);
        for (int ox = grid.box.x0; ox < grid.box.x1; ++ox, ++state)
          if (*state == kUntouched) *state = kFinishedPixel;
      }
      if (under_kept) {
        const size_t stride = static_cast<size_t>(c.si1_ - c.si0_);
        for (int oy = grid.box.y0; oy < grid.box.y1; ++oy) {
          const uint32_t* state = grid.state_row(oy);
          for (int ox = grid.box.x0; ox < grid.box.x1; ++ox, ++state) {
            if (*state != kMixedPixel) continue;
            uint32_t* to = grid.samples_of(ox, oy);
            const uint32_t* from = &c.static_samples_[static_cast<size_t>(oy * n - c.sj0_) * stride + (ox * n - c.si0_)];
            for (int j = 0; j < n; ++j)
              for (int i = 0; i < n; ++i) {
                uint32_t& sample = to[static_cast<size_t>(j) * grid.cols + i];
                if (sample == kUnwritten) sample = from[static_cast<size_t>(j) * stride + i];
              }
          }
        }
      } else {
        for (size_t e = static_prefix_; e-- > 0;) sample(placed[e], s, grid, columns[e]);
      }
      average_onto(canvas, x, y, grid, &c.base_);
    }
  }
}

}  // namespace host
