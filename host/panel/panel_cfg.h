// The user's panel.cfg: its windows, as the simulator reads them, turned into
// window layouts the panel can draw (panel.h).
//
// What is read: [Window Titles] names the windows, Window00 up to the first
// gap (at most Window63); each window's [WindowNN] section gives size_mm
// ("W,H", or W alone: the height then follows the file= bitmap's aspect, or
// equals the width without one), background_color ("R,G,B"), file= (a bitmap
// beside panel.cfg, drawn as the backdrop) and gaugeNN=Module!Gauge, x, y[,
// w[, h]] lines (the older Module.Gauge form too), drawn in the order of NN.
// Keys and section names in any case, "//" comments, CRLF or LF.
#pragma once

#include <string>
#include <vector>

#include "panel/panel.h"

namespace host {

struct CfgWindow {
  int number = 0;       // NN of [WindowNN]
  std::string title;    // from [Window Titles]
  bool has_section = false;
  PanelWindow layout;   // width/height 0 where size_mm leaves them to the bitmap
  std::string size_mm;  // as written, for messages
};

struct PanelCfg {
  std::string path;
  std::vector<CfgWindow> windows;
  // Lines the reader skipped and why ("panel.cfg:12: ..."), for the terminal.
  std::vector<std::string> notes;
  const CfgWindow* window(int number) const;
};

// Reads the file; throws std::runtime_error naming it when it cannot be read.
PanelCfg read_panel_cfg(const std::string& path);
// The same from text; `path` names the file in notes and places file= bitmaps.
PanelCfg parse_panel_cfg(const std::string& text, const std::string& path);

// "Window00 "Main Panel", Window01 "GPS"": the windows, for messages.
std::string window_list(const PanelCfg& cfg);

}  // namespace host
