// The tick's pixel work and what it publishes: the placements whose values
// changed drawn (shared out over a few threads), the box of each that
// changed encoded once for every set of placements that show the same
// pixels, and the frame store a joining page is greeted from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "live/protocol.h"
#include "live/session.h"
#include "live/tiles.h"
#include "live/views.h"
#include "module/threads.h"
#include "panel/render.h"

namespace host::live {

// What a joining page is greeted with: the backdrop's tile and, for each
// placement, the tiles it sent since its last whole one, oldest first:
// pasted in order they give its picture as it stands, so a new page is
// greeted with tiles already encoded.
//
// Everything behind the store's own lock.
class FrameStore {
 public:
  HOST_THREAD(panel) explicit FrameStore(size_t placements);
  HOST_THREAD(panel) void set_backdrops(std::vector<std::shared_ptr<const Tile>> backdrops);
  // A tile placement `placement` sent, with the number of the tile it was;
  // a whole one (`whole`) starts its history anew.
  HOST_THREAD(panel) void record(size_t placement, uint64_t number, std::shared_ptr<const Tile> tile, bool whole);
  // The tiles that make the current panel, in the order they are to be pasted.
  HOST_THREAD(any) std::vector<Tile> full_frame() const;

 private:
  struct Frames {
    std::vector<std::shared_ptr<const Tile>> backdrops;  // by window
    // By placement, each tile with the number of the tile it was (all are
    // laid in that order, so that overlapping placements come out right).
    std::vector<std::vector<std::pair<uint64_t, std::shared_ptr<const Tile>>>> histories;
  };
  mutable Guarded<Frames> frames_;
};

// Its workers draw and encode only what the job it hands them owns.
class Publisher {
 public:
  // `encode_tiles` false: tiles carry no PNG (play takes the panel picture
  // instead). `draw_threads`: as SessionOptions has it.
  HOST_THREAD(panel) Publisher(const Views& views, bool encode_tiles, int draw_threads);
  HOST_THREAD(panel) ~Publisher();

  // The first tick's backdrop tiles, one a window, into `out` (encoded
  // tiles only).
  HOST_THREAD(panel) void publish_backdrops(TickOutput& out);
  // Draws and sends the placements whose values changed (`values`: each
  // module's, as the cycle returned them). Those whose module `urgent` marks
  // go first; with `early` given, they are handed to it, with `out`'s state,
  // before the others are drawn. `out` gets the rest and the whole tick's
  // clocks.
  HOST_THREAD(panel)
  void publish(const std::vector<std::vector<double>>& values, const std::vector<bool>& urgent, TickOutput& out,
               const EarlyTiles& early);

  // A window as the last tick left it, placeholder boxes included.
  HOST_THREAD(panel) const Image& image(size_t view) const { return images_[view]; }
  HOST_THREAD(any) std::vector<Tile> full_frame() const { return store_.full_frame(); }

 private:
  // A placement's drawing: its own alone, one worker at a time.
  struct Drawing {
    std::vector<double> shown;  // the values last drawn
    bool drawn = false;
    DrawCache cache;
    Image picture;       // its whole slot as last drawn
    size_t history = 0;  // tiles in its FrameStore history
  };
  // What drawing a batch gave: the tiles and where the time went.
  struct Drawn {
    std::vector<Tile> tiles;
    double draw_ms = 0, encode_ms = 0;
  };
  Workers& pool();
  Drawn draw(const std::vector<size_t>& batch);

  const Views& views_;
  const bool encode_tiles_;
  const int draw_threads_;
  std::vector<Drawing> drawings_;  // by placement
  std::vector<Image> images_;      // by window
  std::unique_ptr<Workers> workers_;
  uint64_t tiles_sent_ = 0;  // the number the next placement's tile gets
  FrameStore store_;
};

}  // namespace host::live
