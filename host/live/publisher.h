// The tick's pixel work and what it publishes: the placements whose values
// changed drawn (shared out over a few threads), the box of each that
// changed encoded once for every set of placements that show the same
// pixels, and the frame a joining page is greeted with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "live/protocol.h"
#include "live/session.h"
#include "live/tiles.h"
#include "live/views.h"
#include "module/threads.h"
#include "panel/render.h"

namespace host::live {

// Its workers draw and encode only what the job it hands them owns.
class Publisher {
 public:
  // `encode_tiles` false: tiles carry no PNG (play takes the panel picture
  // instead). `draw_threads`: as SessionOptions has it.
  HOST_THREAD(panel) Publisher(const Views& views, bool encode_tiles, int draw_threads);
  HOST_THREAD(panel) ~Publisher();
  // The views were laid out anew: every placement is drawn afresh on the
  // next publish, after publish_backdrops.
  HOST_THREAD(panel) void reset();

  // The backdrop tiles of the first tick and of each new layout, one a
  // window, into `out` (encoded tiles only).
  HOST_THREAD(panel) void publish_backdrops(TickOutput& out);
  // Draws and sends the placements whose values changed (`values`: each
  // module's, as the cycle returned them). Those whose module `urgent` marks
  // go first; with `early` given, they are handed to it, with `out`'s state,
  // before the others are drawn. `out` gets the rest and the whole tick's
  // clocks.
  HOST_THREAD(panel)
  void publish(const std::vector<std::vector<double>>& values, const std::vector<bool>& urgent, TickOutput& out,
               const EarlyTiles& early);

  // A window as the last tick left it, placeholder boxes included. Made
  // when first asked for (a served bench never asks), then kept.
  HOST_THREAD(panel) const Image& image(size_t view);
  // What a page that joins is greeted with, to be pasted in order: each
  // window's backdrop, then each placement's whole picture, in the order
  // they were drawn (where placements overlap, the one drawn last was drawn
  // with the others as they stand). One tile for each placement, encoded
  // for the first page that joins while its picture stands.
  HOST_THREAD(panel) std::vector<Tile> full_frame();

  // Where its memory goes, in bytes.
  struct Memory {
    size_t draw_caches = 0;  // every placement's DrawCache
    size_t pictures = 0;     // the placements' pictures, the windows' images
    size_t tiles = 0;        // encoded tiles kept for pages that join: backdrops, whole pictures
  };
  HOST_THREAD(panel) Memory memory() const;

 private:
  // A placement's drawing: its own alone, one worker at a time.
  struct Drawing {
    std::vector<double> shown;  // the values last drawn
    bool drawn = false;
    DrawCache cache;
    Image picture;          // its whole slot as last drawn
    uint64_t drawn_at = 0;  // the number of the draw that made `picture`
    // `picture` encoded whole, for the pages that join while it stands;
    // made when one joins, dropped when the picture changes.
    std::optional<Tile> whole;
  };
  // What drawing a batch gave: the tiles and where the time went.
  struct Drawn {
    std::vector<Tile> tiles;
    double draw_ms = 0, encode_ms = 0;
  };
  Workers& pool();
  Drawn draw(const std::vector<size_t>& batch);
  // The placements drawn so far, in the order of their last draws.
  std::vector<size_t> drawing_order() const;
  // The PNG of box k of picture k, drawn by renderer k (none for an empty
  // box), encoded once for every set of pictures that show the same pixels
  // there, on the workers.
  std::vector<std::vector<uint8_t>> encode(const std::vector<const GaugeRenderer*>& renderers,
                                           const std::vector<const Image*>& pictures, const std::vector<Box>& boxes);

  const Views& views_;
  const bool encode_tiles_;
  const int draw_threads_;
  std::vector<Drawing> drawings_;  // by placement
  std::vector<std::optional<Image>> images_;  // by window, once asked for
  std::unique_ptr<Workers> workers_;
  uint64_t draws_ = 0;           // placements drawn so far: the number the next draw gets
  std::vector<Tile> backdrops_;  // each window's, encoded on the first tick
};

}  // namespace host::live
