// The user's panel.cfg: its windows and virtual-cockpit sheets, as the
// simulator reads them, turned into window layouts the panel can draw
// (panel.h), and what is wrong with the file, line by line.
//
// What is read: [Window Titles] names the windows, Window00 up to the first
// gap (at most Window63); each window's [WindowNN] section gives size_mm
// ("W,H", or W alone: the height then follows the file= bitmap's aspect, or
// equals the width without one), background_color ("R,G,B"), file= (a bitmap
// beside panel.cfg, drawn as the backdrop), visible= and gaugeNN=Module!Gauge,
// x, y[, w[, h]] lines (the older Module.Gauge form too), drawn in the order
// of NN. Each [VcockpitNN] section (NN 00 to 99) is a texture sheet that the
// simulator paints onto the cockpit model, named by its texture=, sized by
// pixel_size= (else size_mm=), with the same background_color, file= and
// gauge lines. Keys and section names in any case, "//" comments, CRLF or LF,
// UTF-8 or UTF-16 (words/ini.h).
//
// A section or a key given twice: the first one counts, as the platform's
// profile reader (GetPrivateProfileString) finds the first match and stops;
// the later one is noted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "panel/panel.h"
#include "words/note.h"

namespace host {

struct CfgWindow {
  enum class Kind { kWindow, kVcockpit };
  Kind kind = Kind::kWindow;
  int number = 0;       // NN of [WindowNN] or [VcockpitNN]
  std::string label;    // "Window00", "Vcockpit01"
  std::string title;    // from [Window Titles]; a sheet's texture name
  bool visible = true;  // a window's visible=0 hides it at first; sheets are always shown
  // Always true: a title without its section is no window (a note says so).
  bool has_section = false;
  PanelWindow layout;   // width/height 0 where size_mm leaves them to the bitmap
  std::string size_mm;  // as written (a sheet's pixel_size), for messages
};

// A window asked for by the user: found, or why not.
struct WindowChoice {
  const CfgWindow* window = nullptr;
  std::string error;  // names what the file has, and the nearest, when none is found
};

struct PanelCfg {
  std::string path;
  // The windows in number order, then the sheets in number order.
  std::vector<CfgWindow> windows;
  // Everything wrong with the file, in the order found.
  std::vector<Note> findings;
  // The findings as lines for the terminal ("panel.cfg:12: ..."), in the same order.
  std::vector<std::string> notes;
  // Why no window of the panel can be shown (there is none, or no
  // Window00 while others exist); empty when one can.
  std::string cannot_draw;

  // The window [WindowNN]; nullptr if the file has none of that number.
  const CfgWindow* window(int number) const;
  // What is drawn when the user names none: Window00, or for a panel of
  // virtual-cockpit sheets alone the first sheet; nullptr when cannot_draw.
  const CfgWindow* main_window() const;
  // A window or sheet by number N (a window), label ("window01",
  // "Vcockpit01") or title ("Main Panel", "$VC01"), in any case.
  WindowChoice find_window(std::string_view what) const;
  bool has_errors() const;
};

// Reads the file; throws std::runtime_error naming it when it cannot be read.
PanelCfg read_panel_cfg(const std::string& path);
// The file's bytes, as read_panel_cfg reads them; throws the same.
std::string read_panel_cfg_bytes(const std::string& path);
// The same from the file's bytes; `path` names the file in notes and places
// file= bitmaps.
PanelCfg parse_panel_cfg(const std::string& text, const std::string& path);

// "Window00 "Main Panel", Window01 "GPS"": the windows, for messages.
std::string window_list(const PanelCfg& cfg);

// A file name for the window's picture: its label and title in lower case,
// letters and digits with hyphens between: "window00-main-panel.png".
std::string picture_file_name(const CfgWindow& window);

}  // namespace host
