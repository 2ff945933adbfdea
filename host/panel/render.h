// Drawing a gauge as the host does: the background, then each element of the
// chain over it; pure black left undrawn where an element asks for
// transparency; a needle turned about its pivot to the angle its calibration
// table gives for the value; an icon showing picture id + index.
//
// Results are the same on every machine: angles come from our own trigonometry
// in plain double arithmetic (no library sin/cos/atan2), and every pixel is
// mapped and blended in integer arithmetic.
#pragma once

#include <cstddef>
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

// Bytes a placement's cache may hold unless its owner gives another budget:
// enough for every gauge of the set at four times its own size.
inline constexpr size_t kDrawCacheBudget = size_t{64} << 20;

// What one placement of a gauge keeps between its draws at one size, so that
// a draw costs about the same per output pixel at any size.
//
// Each output pixel is the mean of its samples; a value-independent picture
// gives the same samples every time. So the cache holds, for the whole output,
// the leading static pictures already averaged: per pixel the final colour
// where they cover every sample, nothing where they cover none, and the sum
// and count of the covered samples elsewhere, finished with the canvas colour
// at each draw. An icon whose reach no other moving element shares has such a
// finished picture for each of its images (the static pictures under it
// included), so a draw picks the one its value shows. Needles (and icons that
// overlap another moving element) are sampled at each draw over the pixels
// they can reach at their values; where they draw nothing the pixel is
// finished from the cache too, and under what they draw the static pictures'
// kept samples fill in.
//
// It holds at most its budget in bytes (besides the size's sample positions):
// what does not fit is sampled afresh at each draw, the
// samples under needles first, then the icons' pictures; an output whose
// averaged static pictures alone exceed the budget is drawn afresh.
//
// Thread: owned by one placement and used by one thread at a time; never
// shared between placements, so that placements can be drawn on several
// threads at once.
class DrawCache {
 public:
  explicit DrawCache(size_t budget_bytes = kDrawCacheBudget) : budget_(budget_bytes) {}

  size_t budget() const { return budget_; }
  // What it holds now, at most the budget.
  size_t bytes() const;

 private:
  friend class GaugeRenderer;
  // A pixel partly covered by the value-independent pictures: the sums of its
  // covered samples and their count.
  struct PartialSum {
    uint16_t r = 0, g = 0, b = 0, covered = 0;
  };
  // Output pixels [x0, x1) x [y0, y1) finished from value-independent
  // pictures; an entry is a colour, kUncovered, or kPartial | index into
  // `partial`.
  struct Finished {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::vector<uint32_t> entries;
    std::vector<PartialSum> partial;
    size_t bytes() const { return entries.size() * sizeof(uint32_t) + partial.size() * sizeof(PartialSum); }
  };
  size_t budget_;
  uint64_t renderer_ = 0;  // the id of the renderer it was filled from, 0 for none
  int w_ = 0, h_ = 0, n_ = 0;
  bool kept_ = false;  // false: the size does not fit the budget and is drawn afresh
  Finished base_;      // the leading static pictures over the whole output
  std::vector<std::vector<Finished>> states_;  // by element: an icon's pictures, each over the static ones
  int si0_ = 0, sj0_ = 0, si1_ = 0, sj1_ = 0;  // the box of static samples kept under the moving elements
  std::vector<uint32_t> static_samples_;
  std::vector<int64_t> us_, vs_;  // the size's sample centres
  // A band of output pixels being sampled: their samples and what each pixel
  // holds so far (see render.cpp). Scratch space while one draw runs: each
  // drawing thread keeps its own and reuses it from draw to draw, whatever
  // cache it draws with, so that a panel of many placements holds a band
  // for each thread, not for each placement.
  struct Band {
    std::vector<uint32_t> samples, states;
  };
  static Band& scratch_band(int which);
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
  // `cache` is the placement's own (see DrawCache); without one, or with an
  // explicit list of layers, everything is sampled afresh, with the same
  // pixels.
  //
  // Each output pixel is the mean of n x n samples (n = 1 at the gauge's own
  // size with nothing turned, else the reduction clamped to 2 .. 8), a sample
  // the colour of the topmost element there (bilinear when magnified), else
  // the canvas's.
  void draw(Image& canvas, int x, int y, int w, int h, const std::vector<double>& values,
            const Layers& layers = {}, DrawCache* cache = nullptr) const;
  // The same with a cache another placement of this renderer keeps at this
  // size, read only: copies of a gauge at one size keep one cache between
  // them. It is used only where shares() says so, else everything is
  // sampled afresh.
  void draw(Image& canvas, int x, int y, int w, int h, const std::vector<double>& values,
            const DrawCache& filled) const;
  // Whether `cache` may be drawn from, read only, by another placement at
  // w x h: filled by this renderer at that size, and not the gauge's own
  // size (where the sampling, and so the cache, follows the values). Such a
  // cache is never filled again at that size, so any number of threads may
  // read it while its owner draws with it too.
  bool shares(const DrawCache& cache, int w, int h) const;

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
    std::vector<uint32_t> texels;        // packed colours, kUnwritten where undrawn
    // What a bilinear sample between pixels x..x+1 and y..y+1 sees, at
    // [(y + 1) (width + 1) + x + 1] for x, y from -1: one colour, four drawn
    // pixels of several colours, some drawn, or none.
    std::vector<uint32_t> cells;
  };
  struct Layer {
    const ElementInfo* element = nullptr;
    std::vector<Picture> pictures;  // one, or an icon's image pair
  };
  struct Placement {
    const ElementInfo* element = nullptr;
    const Picture* picture = nullptr;
    size_t picture_index = 0;
    bool turned = false;
    int64_t sin_fp = 0, cos_fp = 0;  // of the needle's angle, 16.16
    double bx0, by0, bx1, by1;       // the drawn pixels' box on the background
  };
  struct Sampling;  // where the samples of one output size lie
  struct Grid;      // the samples of a box of output pixels
  struct Columns;   // what sampling one placement works out once per draw
  struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // output pixels [x0, x1) x [y0, y1)
    bool empty() const { return x0 >= x1 || y0 >= y1; }
  };

  Placement place(const Layer& layer, double value) const;
  Placement place_picture(const Layer& layer, size_t index, double angle) const;
  // The samples a placement may touch, [i0, i1) x [j0, j1) over the whole
  // output; false when it draws nothing.
  bool sample_range(const Placement& placement, const Sampling& s, int* i0, int* i1, int* j0, int* j1) const;
  // The output pixels holding those samples.
  Box pixel_box(const Placement& placement, const Sampling& s) const;
  // The output pixels an element can reach whatever its value.
  Box reach(size_t element, const Sampling& s) const;
  // Writes the placement's colour into the grid's samples that are still
  // unwritten: layers sampled from the top down compose as drawn upwards.
  // `columns` is the placement's for grids of these sample columns, made on
  // first use: the bands of one draw share it.
  void sample(const Placement& placement, const Sampling& s, Grid& grid, Columns& columns) const;
  void prepare(const Placement& placement, const Sampling& s, int gi0, int gi1, Columns& columns) const;
  void sample_unturned(const Placement& placement, const Sampling& s, Grid& grid, Columns& c, int j0, int j1) const;
  void sample_turned(const Placement& placement, const Sampling& s, Grid& grid, const Columns& c, int j0,
                     int j1) const;
  void draw_afresh(Image& canvas, int x, int y, const Sampling& s, const std::vector<Placement>& placed,
                   DrawCache::Band& band) const;
  void draw_kept(Image& canvas, int x, int y, const Sampling& s, const std::vector<Placement>& placed,
                 const DrawCache& cache) const;
  void draw(Image& canvas, int x, int y, int w, int h, const std::vector<double>& values, const Layers& layers,
            DrawCache* cache, const DrawCache* filled) const;
  void fill(const Sampling& s, const std::vector<Placement>& placed, DrawCache& cache) const;

  const Module& module_;
  const uint64_t id_;          // tells a cache which renderer filled it
  std::vector<Layer> layers_;  // by element index
  size_t static_prefix_ = 0;   // leading layers whose picture never depends on a value
  int width_ = 0, height_ = 0;
};

// Largest side the renderer produces, in pixels.
inline constexpr int kMaxImageSide = 8192;

}  // namespace host
