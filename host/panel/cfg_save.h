// Gauges moved or sized on a panel.cfg, saved in place: each gauge line's
// numbers that changed are replaced (cfg_document.h), every other byte of
// the file stays, and the file is written through the writer (file_writer.h).
#pragma once

#include <string>
#include <vector>

#include "panel/file_writer.h"

namespace host {

// A gauge line's new place: `line` counts from 1, as the reader's
// PanelGauge::line (the document's lines are the reader's lines: both end a
// line at each line feed). w or h 0 leave the line's own as it is.
struct GaugeMove {
  int line = 0;
  int x = 0, y = 0, w = 0, h = 0;
};

// Applies the moves to `read` (the bytes the layout was read from) and
// replaces the file with the result, unless the file has changed since or a
// move names a line that is no gauge line (then nothing is written). Writes
// nothing, and succeeds, where no number changes.
WriteResult save_gauge_moves(FileSystem& fs, const std::string& path, const std::string& read,
                             const std::vector<GaugeMove>& moves);

}  // namespace host
