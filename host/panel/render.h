// Drawing a gauge as the host does: the background, then each element of the
// chain over it; pure black left undrawn where an element asks for
// transparency; a needle turned about its pivot to the angle its calibration
// table gives for the value; an icon showing picture id + index.
//
// Results are the same on every machine: angles come from our own trigonometry
// in plain double arithmetic (no library sin/cos/atan2), and every pixel is
// mapped and blended in integer arithmetic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/module.h"
#include "picture/image.h"
#include "picture/png.h"

namespace host {

// --- Angles, in degrees clockwise from straight up (towards smaller y) ---

// Reproducible trigonometry: the same bits on every machine and run-time.
double det_atan2_deg(double y, double x);
void det_sincos_deg(double degrees, double* sine, double* cosine);

// Bearing of (x, y) seen from the pivot, in [0, 360). The pivot itself gives 0.
double bearing(PIXPOINT pivot, int32_t x, int32_t y);

// The angle a needle shows for a value: between two calibration points in
// proportion to the value, always clockwise from the earlier point to the
// later; held at the first or last point outside the table; NaN shows the
// first point. A needle without a table stays as drawn (pointing right, 90).
double needle_angle(const ElementInfo& needle, double value);

// The clockwise turn from one bearing to another, in [0, 360).
double clockwise_step(double from, double to);

// The picture index an icon shows for a value: the nearest valid index
// (0 .. image count - 1, ties away from zero); NaN shows 0.
uint32_t icon_index(const ElementInfo& icon, double value);

// --- Drawing ---

class GaugeRenderer;

// What one placement of a gauge keeps between its draws: the leading run of
// static pictures (value-independent) sampled once at the size it is drawn
// at; each draw then starts from them. A sample's top byte is kUnwritten
// where no picture covered it. Per output pixel the sum and count of covered
// samples, so that pixels no moving element reaches are finished from the
// cache and the canvas alone.
//
// Thread: owned by one placement and used by one thread at a time; never
// shared between placements, so that placements can be drawn on several
// threads at once.
class DrawCache {
 private:
  friend class GaugeRenderer;
  struct PixelSum {
    uint32_t r = 0, g = 0, b = 0, covered = 0;
  };
  const GaugeRenderer* renderer = nullptr;  // what the samples were drawn from
  int w = 0, h = 0, n = 0;
  std::vector<uint32_t> samples;  // w n x h n
  std::vector<PixelSum> sums;     // w x h
  std::vector<uint32_t> scratch;  // the moving elements' samples, reused
};

// The pictures of one gauge, decoded once, and the drawing of the gauge.
//
// Thread: immutable once made; any number of threads may draw with it at
// once, each with a DrawCache of its own. The Module must outlive it; the
// renderer never calls into the module after construction.
class GaugeRenderer {
 public:
  // Decodes every picture the chain uses (an icon's whole image pair).
  // Throws ModuleError naming a missing or unreadable bitmap.
  explicit GaugeRenderer(const Module& module);

  // The gauge's own size: its background picture's.
  int width() const { return width_; }
  int height() const { return height_; }

  // Which elements to draw, by chain index; empty means all of them.
  using Layers = std::vector<bool>;

  // Draws the gauge over `canvas`, its background stretched to the rectangle
  // (x, y, w, h); parts outside the canvas are clipped. `values` are the
  // displayed values by element index, as Module::update returns them.
  // `cache` is the placement's own (see DrawCache); without one the
  // value-independent pictures are sampled afresh, with the same pixels.
  void draw(Image& canvas, int x, int y, int w, int h, const std::vector<double>& values,
            const Layers& layers = {}, DrawCache* cache = nullptr) const;

  // The gauge alone, w x h pixels, over a plain panel colour.
  Image render(int w, int h, const std::vector<double>& values, Rgb panel, const Layers& layers = {}) const;
  // The same at the gauge's own size times `scale`.
  Image render(double scale, const std::vector<double>& values, Rgb panel, const Layers& layers = {}) const;

  // Output size of the gauge at a scale, at least 1 pixel.
  static int scaled(int size, double scale);

 private:
  struct Picture {
    Bitmap bitmap;
    bool keyed = false;                  // pure black is left undrawn
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // box of the drawn pixels, [x0, x1) x [y0, y1)
  };
  struct Layer {
    const ElementInfo* element = nullptr;
    std::vector<Picture> pictures;  // one, or an icon's image pair
  };
  struct Placement {
    const ElementInfo* element = nullptr;
    const Picture* picture = nullptr;
    bool turned = false;
    int64_t sin_fp = 0, cos_fp = 0;  // of the needle's angle, 16.16
    double bx0, by0, bx1, by1;       // the drawn pixels' box on the background
  };
  void draw_cached(Image& canvas, int x, int y, int w, int h, int n, bool bilinear, const std::vector<int64_t>& us,
                   const std::vector<int64_t>& vs, const std::vector<Placement>& placed, DrawCache& cache) const;
  // The samples a placement may touch, [i0, i1) x [j0, j1) over the whole
  // output; false when it draws nothing.
  bool sample_range(const Placement& placement, int n, int w, int h, int* i0, int* i1, int* j0, int* j1) const;
  Placement place(const Layer& layer, double value) const;
  void draw_band(std::vector<uint32_t>& samples, const std::vector<int64_t>& us, const std::vector<int64_t>& vs,
                 int band_y0, int band_rows, int n, int w, int h, bool bilinear, const Placement& placement) const;

  const Module& module_;
  std::vector<Layer> layers_;  // by element index
  size_t static_prefix_ = 0;   // leading layers whose picture never depends on a value
  int width_ = 0, height_ = 0;
};

// Largest side the renderer produces, in pixels.
inline constexpr int kMaxImageSide = 8192;

}  // namespace host
