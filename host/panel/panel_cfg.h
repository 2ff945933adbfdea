// The user's panel.cfg: its windows and virtual-cockpit sheets, as the
// simulator reads them, turned into window layouts the panel can draw
// (panel.h), and what is wrong with the file, line by line.
//
// What is read: [Window Titles] names the windows, Window00 up to the first
// gap (at most Window63); each window's [WindowNN] section gives size_mm
// ("W,H", or W alone: the height then follows the backdrop's aspect; without
// a readable backdrop it is unknown, and assumed equal to the width with a
// warning), background_color ("R,G,B"), the backdrop (file= and file_1024=,
// see CfgOptions; file_night= and file_1024_night= are named in a note),
// visible= (0 hides, any other number shows), ident= and gaugeNN=[Sub\]
// Module!Gauge, x, y[, w[, h]][, parameter] lines (the older Module.Gauge
// form too), drawn in the order of NN. Each [VcockpitNN] section (NN 00 to
// 99) is a texture sheet that the simulator paints onto the cockpit model,
// named by its texture=, painted at pixel_size= (else size_mm=), its gauge
// lines in size_mm units scaled to pixel_size axis by axis (one value is a
// square), with the same background_color, backdrops and gauge lines. Keys
// and section names in any case, "//" comments, CRLF or LF, UTF-8 or UTF-16
// (words/ini.h); numbers as the simulator reads them (read_numbers there).
//
// Choices of ours where the simulator's behaviour is not documented, each
// said in the note it gives:
//  - text after a value's numbers (";", "#", words) is passed over with a
//    note; a gauge line's text after its height is its parameter, unread;
//  - a gauge line's missing or blank x or y reads 0, with a warning;
//  - a width written 0 is a gauge of size 0 (a logic gauge): read, never
//    drawn; a height written 0 after a width keeps the gauge's aspect, as a
//    height left out does; a size below 0 is a slip: warned, not drawn;
//  - a window or sheet of size 0, or with neither size, backdrop nor gauges,
//    is empty: listed, never drawn or served;
//  - two windows with one ident: a warning naming both.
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
  // The size line, where it gives a size of 0: "size_mm=0,0".
  std::string zero_size;
  // Why the window shows nothing ("size_mm=0,0: of size 0", "no size, no
  // backdrop and no gauges"), so that it is listed but never drawn or
  // served; empty for a window to draw.
  std::string empty;
};

// Which backdrop a window with both file= and file_1024= is drawn with.
enum class BackdropChoice {
  kLarge,  // file_1024: what the simulator shows on a screen 1024 or more pixels wide
  kFile,   // file: what it shows on a smaller one
};

struct CfgOptions {
  BackdropChoice backdrop = BackdropChoice::kLarge;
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
  // What is drawn when the user names none: the first window that is
  // shown at first (visible=0 holds for Window00 too) and not empty; when
  // every one is hidden, the first not empty; for a panel of
  // virtual-cockpit sheets alone the first sheet. nullptr when cannot_draw
  // or every window is empty.
  const CfgWindow* main_window() const;
  // The windows and sheets that are empty, for messages:
  // "Window03 \"Logic\" (size_mm=0,0: of size 0)"; empty when none is.
  std::string empty_list() const;
  // A window or sheet by number N (a window), label ("window01",
  // "Vcockpit01") or title ("Main Panel", "$VC01"), in any case.
  WindowChoice find_window(std::string_view what) const;
  bool has_errors() const;
};

// Reads the file; throws std::runtime_error naming it when it cannot be read.
PanelCfg read_panel_cfg(const std::string& path, const CfgOptions& options = {});
// The file's bytes, as read_panel_cfg reads them; throws the same.
std::string read_panel_cfg_bytes(const std::string& path);
// The same from the file's bytes; `path` names the file in notes and places
// file= bitmaps.
PanelCfg parse_panel_cfg(const std::string& text, const std::string& path, const CfgOptions& options = {});

// "Window00 "Main Panel", Window01 "GPS"": the windows, for messages.
std::string window_list(const PanelCfg& cfg);

// A file name for the window's picture: its label and title in lower case,
// letters and digits with hyphens between: "window00-main-panel.png".
std::string picture_file_name(const CfgWindow& window);

}  // namespace host
