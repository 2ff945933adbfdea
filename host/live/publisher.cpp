#include "live/publisher.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <tuple>

namespace host::live {

namespace {

using Clock = std::chrono::steady_clock;

double elapsed_ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Whether box `ba` of `a` holds the same pixels as box `bb` of `b` (the
// same size).
bool same_pixels(const Image& a, const Box& ba, const Image& b, const Box& bb) {
  const size_t row = static_cast<size_t>(ba.w) * 3;
  for (int y = 0; y < ba.h; ++y)
    if (std::memcmp(a.at(ba.x, ba.y + y), b.at(bb.x, bb.y + y), row) != 0) return false;
  return true;
}

}  // namespace

Publisher::Publisher(const Views& views, bool encode_tiles, int draw_threads)
    : views_(views),
      encode_tiles_(encode_tiles),
      draw_threads_(draw_threads),
      drawings_(views.placements().size()) {
  reset();
}

void Publisher::reset() {
  drawings_.clear();
  drawings_.resize(views_.placements().size());
  images_.clear();
  images_.resize(views_.views().size());
  backdrops_.clear();
}

std::vector<size_t> Publisher::drawing_order() const {
  std::vector<size_t> order;
  for (size_t i = 0; i < drawings_.size(); ++i)
    if (drawings_[i].drawn_at != 0) order.push_back(i);
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return drawings_[a].drawn_at < drawings_[b].drawn_at; });
  return order;
}

const Image& Publisher::image(size_t view) {
  std::optional<Image>& kept = images_[view];
  if (!kept) {
    // The backdrop with its placeholder boxes, and each placement's picture
    // laid in the order they were drawn: what the draws since the start
    // would have laid, since each pixel shows the last picture laid over it.
    const View& v = views_.views()[view];
    Image image = v.panel->backdrop_image();
    for (const PanelItem& item : v.placeholders) draw_placeholder(image, item);
    const std::vector<Placement>& gauges = views_.placements();
    for (const size_t i : drawing_order())
      if (gauges[i].view == view) paste(image, drawings_[i].picture, gauges[i].slot.x, gauges[i].slot.y);
    kept = std::move(image);
  }
  return *kept;
}

Publisher::~Publisher() = default;

// Helpers for the pixel work: the panel thread and up to three more, as
// the machine has cores.
Workers& Publisher::pool() {
  if (!workers_) {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    const int threads = draw_threads_ > 0 ? draw_threads_ : std::clamp(cores, 1, 4);
    workers_ = std::make_unique<Workers>(threads - 1);
  }
  return *workers_;
}

void Publisher::publish_backdrops(TickOutput& o) {
  if (!encode_tiles_) return;
  const std::vector<View>& views = views_.views();
  backdrops_.clear();
  for (size_t v = 0; v < views.size(); ++v) {
    const Panel& p = *views[v].panel;
    backdrops_.push_back(
        Tile{"", 0, 0, p.width(), p.height(), pool().own_encoder().encode(p.backdrop_image()), static_cast<int>(v)});
  }
  o.tiles.insert(o.tiles.end(), backdrops_.begin(), backdrops_.end());
}

std::vector<Tile> Publisher::full_frame() {
  if (backdrops_.empty()) return {};  // before the first tick, or without tiles
  const std::vector<Placement>& gauges = views_.placements();
  const std::vector<size_t> order = drawing_order();
  std::vector<size_t> missing;
  std::vector<const GaugeRenderer*> renderers;
  std::vector<const Image*> pictures;
  std::vector<Box> boxes;
  for (const size_t i : order)
    if (!drawings_[i].whole) {
      const Image& picture = drawings_[i].picture;
      missing.push_back(i);
      renderers.push_back(gauges[i].renderer);
      pictures.push_back(&picture);
      boxes.push_back({0, 0, picture.width, picture.height});
    }
  std::vector<std::vector<uint8_t>> pngs = encode(renderers, pictures, boxes);
  for (size_t k = 0; k < missing.size(); ++k) {
    const Placement& g = gauges[missing[k]];
    drawings_[missing[k]].whole =
        Tile{g.name, g.slot.x, g.slot.y, g.slot.w, g.slot.h, std::move(pngs[k]), static_cast<int>(g.view)};
  }
  std::vector<Tile> tiles = backdrops_;
  for (const size_t i : order) tiles.push_back(*drawings_[i].whole);
  return tiles;
}

Publisher::Memory Publisher::memory() const {
  Memory m;
  for (const Drawing& d : drawings_) {
    m.draw_caches += d.cache.bytes();
    m.pictures += d.picture.rgb.capacity();
    if (d.whole) m.tiles += d.whole->png.capacity();
  }
  for (const auto& i : images_)
    if (i) m.pictures += i->rgb.capacity();
  for (const Tile& t : backdrops_) m.tiles += t.png.capacity();
  return m;
}

void Publisher::publish(const std::vector<std::vector<double>>& values, const std::vector<bool>& urgent, TickOutput& o,
                        const EarlyTiles& early) {
  // The placements whose values changed.
  const std::vector<Placement>& gauges = views_.placements();
  std::vector<size_t> now, later;
  bool opening = false;  // the first tick: every placement is drawn
  for (size_t i = 0; i < gauges.size(); ++i) {
    Drawing& d = drawings_[i];
    const size_t m = gauges[i].index;
    if (d.drawn && same_bits(values[m], d.shown)) continue;
    opening = opening || !d.drawn;
    (urgent[m] ? now : later).push_back(i);
    d.shown = values[m];
    d.drawn = true;
  }
  auto add = [&o](Drawn&& drawn, TickOutput& to) {
    to.tiles.insert(to.tiles.end(), std::make_move_iterator(drawn.tiles.begin()),
                    std::make_move_iterator(drawn.tiles.end()));
    o.draw_ms += drawn.draw_ms;
    o.encode_ms += drawn.encode_ms;
  };
  // Not on the first tick, whose backdrop tile must be laid before every gauge.
  if (early && !opening && !now.empty() && !later.empty()) {
    TickOutput part;
    part.tick = o.tick, part.t = o.t;
    part.state_json = std::exchange(o.state_json, {});
    add(draw(now), part);
    early(std::move(part));
  } else {
    later.insert(later.begin(), now.begin(), now.end());
  }
  add(draw(later), o);
}

std::vector<std::vector<uint8_t>> Publisher::encode(const std::vector<const GaugeRenderer*>& renderers,
                                                    const std::vector<const Image*>& pictures,
                                                    const std::vector<Box>& boxes) {
  const size_t n = renderers.size();
  std::vector<size_t> own(n);  // the box whose encoding each one takes
  std::vector<size_t> coded;   // the boxes encoded
  std::map<std::tuple<const GaugeRenderer*, int, int>, std::vector<size_t>> alike;
  for (size_t k = 0; k < n; ++k) {
    if (boxes[k].w == 0) continue;
    std::vector<size_t>& candidates = alike[{renderers[k], boxes[k].w, boxes[k].h}];
    const auto same = std::find_if(candidates.begin(), candidates.end(), [&](size_t j) {
      return same_pixels(*pictures[k], boxes[k], *pictures[j], boxes[j]);
    });
    if (same != candidates.end()) {
      own[k] = *same;
      continue;
    }
    own[k] = k;
    coded.push_back(k);
    if (candidates.size() < 4) candidates.push_back(k);  // a bound on the comparisons
  }
  std::vector<std::vector<uint8_t>> pngs(n);
  pool().run(coded.size(), [&](size_t c, PngEncoder& encoder) {
    const size_t k = coded[c];
    pngs[k] = encoder.encode(crop(*pictures[k], boxes[k].x, boxes[k].y, boxes[k].w, boxes[k].h));
  });
  for (size_t k = 0; k < n; ++k)
    if (boxes[k].w != 0 && own[k] != k) pngs[k] = pngs[own[k]];
  return pngs;
}

// Draws `batch`, each placement's job reading only what it owns and the
// values of the placements it overlaps; encodes the box of each that
// changed, once for every set of placements that show the same pixels
// there (copies of a gauge at one size, over the same backdrop).
Publisher::Drawn Publisher::draw(const std::vector<size_t>& batch) {
  Drawn out;
  if (batch.empty()) return out;
  const std::vector<Placement>& gauges = views_.placements();
  const std::vector<View>& views = views_.views();
  std::vector<Image> drawn(batch.size());
  std::vector<Box> boxes(batch.size());
  // Copies of a gauge at one size keep one cache between them, the first
  // one's: the others read it once it is filled (it is not filled again at
  // that size while they do), and draw afresh until then. At the gauge's
  // own size, where a cache follows the values, each keeps its own.
  std::map<std::tuple<const GaugeRenderer*, int, int>, size_t> first;
  for (size_t i = 0; i < gauges.size(); ++i)
    first.emplace(std::tuple{gauges[i].renderer, gauges[i].slot.w, gauges[i].slot.h}, i);
  std::vector<size_t> keeper(batch.size());
  std::vector<const DrawCache*> shared(batch.size());
  for (size_t k = 0; k < batch.size(); ++k) {
    const Placement& g = gauges[batch[k]];
    const bool own_size = g.slot.w == g.renderer->width() && g.slot.h == g.renderer->height();
    keeper[k] = own_size ? batch[k] : first.at({g.renderer, g.slot.w, g.slot.h});
    if (keeper[k] != batch[k] && g.renderer->shares(drawings_[keeper[k]].cache, g.slot.w, g.slot.h))
      shared[k] = &drawings_[keeper[k]].cache;
  }
  const Clock::time_point t1 = Clock::now();
  pool().run(batch.size(), [&](size_t k, PngEncoder&) {
    const Placement& g = gauges[batch[k]];
    Drawing& own = drawings_[batch[k]];
    const PanelSlot& s = g.slot;
    drawn[k] = crop(views[g.view].panel->backdrop_image(), s.x, s.y, s.w, s.h);
    for (const size_t i : g.stack) {
      // Another placement is read, never written: its values as this tick
      // left them, and no cache of its (that belongs to its own job).
      const Placement& p = gauges[i];
      const int px = p.slot.x - s.x, py = p.slot.y - s.y;
      if (i != batch[k])
        p.renderer->draw(drawn[k], px, py, p.slot.w, p.slot.h, drawings_[i].shown);
      else if (shared[k])
        p.renderer->draw(drawn[k], px, py, p.slot.w, p.slot.h, drawings_[i].shown, *shared[k]);
      else
        p.renderer->draw(drawn[k], px, py, p.slot.w, p.slot.h, drawings_[i].shown, {},
                         keeper[k] == i ? &own.cache : nullptr);
    }
    // Only the box where its pixels changed: a moving needle sends the
    // little it sweeps, not the whole dial.
    boxes[k] = changed_box(drawn[k], own.picture);
  });
  for (size_t k = 0; k < batch.size(); ++k) {
    const Placement& g = gauges[batch[k]];
    if (images_[g.view]) paste(*images_[g.view], drawn[k], g.slot.x, g.slot.y);
  }
  out.draw_ms = elapsed_ms(t1);

  const Clock::time_point t2 = Clock::now();
  std::vector<const GaugeRenderer*> renderers;
  std::vector<const Image*> pictures;
  for (size_t k = 0; k < batch.size(); ++k) renderers.push_back(gauges[batch[k]].renderer), pictures.push_back(&drawn[k]);
  const std::vector<std::vector<uint8_t>> pngs =
      encode_tiles_ ? encode(renderers, pictures, boxes) : std::vector<std::vector<uint8_t>>(batch.size());
  for (size_t k = 0; k < batch.size(); ++k) {
    const Placement& g = gauges[batch[k]];
    Drawing& d = drawings_[batch[k]];
    d.picture = std::move(drawn[k]);
    d.drawn_at = ++draws_;
    const Box& b = boxes[k];
    if (b.w == 0) continue;  // the same pixels: nothing to send
    d.whole.reset();
    out.tiles.push_back(Tile{g.name, g.slot.x + b.x, g.slot.y + b.y, b.w, b.h, pngs[k], static_cast<int>(g.view)});
  }
  out.encode_ms = elapsed_ms(t2);
  return out;
}

}  // namespace host::live
