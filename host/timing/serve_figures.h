// Figures for the live bench: the real server on a free port of this
// process, fed by a session of the panel and read by many pages at once (the
// states each page receives a second, on four cores; a large panel's memory,
// with where it goes); and for its panel thread: drawing a dial at its own size
// and magnified, one changed gauge to its tile, a whole panel frame as one
// PNG (drawn afresh by Panel::draw, and a session's tick with its panel
// picture, side by side), the share of a tick the sound binding's failed loads
// take when GaugeSound is absent, and a scenario played to a GIF, whose
// frames are then coded again by our LZW coder and by the platform's GIF
// encoder side by side.
//
// Cases are measured in interleaved batches so that a noisy machine slows
// them alike; each figure is the median over the batches with its spread.
// Figures are printed as they are measured and returned as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace host {

struct ServeFigureOptions {
  std::string modules_dir;  // the ten .gau files
  // A directory holding a GaugeSound.dll for the figures with the library
  // present; empty: those figures are skipped and reported as such.
  std::string sound_dir;
  // Fewer, shorter batches and no scenario played: a check that every figure
  // can be taken, not a measurement to quote.
  bool quick = false;
};

// Figures go to `out`, a line per stage to `progress`. Returns
// {"serving": {"pages": {"states_per_second": ..., ...}, "large": {...,
// "memory_mib": {"working_set": ..., "draw_caches": ..., ...}}, "sound": ...},
// "ticks": {"absent": ..., "present": ...}, "dial": ..., "panel_frame":
// {"absent": ..., "present": ...}, "failed_loads": ..., "play": {...,
// "gif_coding": {"platform_encoder": ..., "lzw": ..., ...}}}, with null for a
// part that was skipped.
nlohmann::json run_serve_figures(const ServeFigureOptions& options, std::ostream& out, std::ostream& progress);

}  // namespace host
