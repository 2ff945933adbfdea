#include "panel/panel.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <sstream>
#include <stdexcept>

#include "picture/bmp.h"
#include "picture/png.h"
#include "picture/win_error.h"
#include "words/paths.h"
#include "words/text.h"

namespace host {

namespace {

// The side of a placeholder box whose gauge line gives no size.
constexpr int kPlaceholderSide = 100;

// The loops are clipped to the image, so callers may pass a rectangle that lies partly or wholly
// outside it. A width or height of zero or less paints nothing.
void fill_rect(Image& image, int x, int y, int w, int h, Rgb c) {
  for (int j = std::max(0, y); j < std::min(image.height, y + h); ++j)
    for (int i = std::max(0, x); i < std::min(image.width, x + w); ++i) {
      uint8_t* p = image.at(i, j);
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
}

// A filled disc, its edge softened over one pixel, in integer arithmetic.
void disc(Image& image, int cx, int cy, int radius, Rgb c) {
  const int r16 = radius * 16;
  for (int j = cy - radius - 1; j <= cy + radius + 1; ++j)
    for (int i = cx - radius - 1; i <= cx + radius + 1; ++i) {
      if (i < 0 || j < 0 || i >= image.width || j >= image.height) continue;
      int inside = 0;  // of 16 samples
      for (int s = 0; s < 16; ++s) {
        // Distances are in sixteenths of a pixel. The 4 x 4 samples lie at -6, -2, 2 and 6 from
        // the pixel's centre in each direction, so they are spread evenly round it.
        const int sx = (i - cx) * 16 + (s % 4) * 4 + 2 - 8, sy = (j - cy) * 16 + (s / 4) * 4 + 2 - 8;
        inside += sx * sx + sy * sy <= r16 * r16;
      }
      if (inside == 0) continue;
      uint8_t* p = image.at(i, j);
      // Blends by the share of samples inside; the 8 rounds to the nearest value. With 4 of 16
      // inside, 100 over 20 gives (240 + 400 + 8) / 16 = 40.
      p[0] = static_cast<uint8_t>((p[0] * (16 - inside) + c.r * inside + 8) / 16);
      p[1] = static_cast<uint8_t>((p[1] * (16 - inside) + c.g * inside + 8) / 16);
      p[2] = static_cast<uint8_t>((p[2] * (16 - inside) + c.b * inside + 8) / 16);
    }
}

// A panel screw: a dark rim, a lighter head and a slot.
void screw(Image& image, int cx, int cy) {
  disc(image, cx, cy, 6, {30, 32, 35});
  disc(image, cx, cy, 5, {112, 116, 122});
  fill_rect(image, cx - 4, cy - 1, 9, 2, {44, 46, 50});
}

// The panel without its gauges: the painted sheet, the glare shield along
// the top, a recessed strip for the switches and four screws round each dial.
Image backdrop(const PanelLayout& layout) {
  Image image = make_image(layout.width, layout.height, layout.colour);
  fill_rect(image, 0, 0, layout.width, 22, {28, 29, 32});
  fill_rect(image, 0, 22, layout.width, 2, {84, 88, 95});
  fill_rect(image, 0, layout.height - 6, layout.width, 6, {40, 42, 46});
  const PanelSlot& first = layout.slots.front();
  // The strip hangs from the bottom of the first slot and ends 22 pixels above the panel's bottom.
  // With the numbers of panel_layout it starts at 48 + 226 + 36 = 310 and is 610 - 22 - 310 = 278
  // high.
  const int strip_y = first.y + first.h + 36, strip_h = layout.height - 22 - strip_y;
  fill_rect(image, 24, strip_y, layout.width - 48, strip_h, {50, 53, 58});
  fill_rect(image, 24, strip_y, layout.width - 48, 2, {36, 38, 42});
  fill_rect(image, 24, strip_y + strip_h - 2, layout.width - 48, 2, {86, 90, 97});
  for (const PanelSlot& s : layout.slots) {
    // Slots lower than the first one get no screws, so the layout has to begin with a gauge of the
    // top row.
    if (s.y > first.y) continue;  // the instrument row
    const int m = 5;
    screw(image, s.x + m, s.y + m);
    screw(image, s.x + s.w - m - 1, s.y + m);
    screw(image, s.x + m, s.y + s.h - m - 1);
    screw(image, s.x + s.w - m - 1, s.y + s.h - m - 1);
  }
  return image;
}


// A picture stretched to w x h, each pixel taken from the nearest source pixel.
Image stretch(const Image& source, int w, int h) {
  Image out = make_image(w, h, {});
  for (int j = 0; j < h; ++j) {
    // Takes the source row under the middle of the target row, hence the doubled numbers.
    // Stretching 2 rows to 4 picks rows 0, 0, 1, 1, and the result stays below source.height
    // because 2j + 1 is less than 2h.
    const int sy = static_cast<int>((static_cast<int64_t>(j) * 2 + 1) * source.height / (2 * h));
    for (int i = 0; i < w; ++i) {
      const int sx = static_cast<int>((static_cast<int64_t>(i) * 2 + 1) * source.width / (2 * w));
      const uint8_t* p = source.at(sx, sy);
      uint8_t* q = out.at(i, j);
      q[0] = p[0], q[1] = p[1], q[2] = p[2];
    }
  }
  return out;
}

// Text in a box of the canvas, centred, wrapped at words, in `ink`: drawn
// by GDI onto a picture of the box, then copied over.
void words(Image& canvas, int x, int y, int w, int h, const std::string& text, int size, Rgb ink) {
  if (w <= 0 || h <= 0) return;
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return;
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) {
    DeleteDC(dc);
    return;
  }
  HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
  auto* px = static_cast<uint32_t*>(bits);
  const uint32_t key = 0x000000;  // untouched pixels stay black in the DIB
  std::fill(px, px + static_cast<size_t>(w) * h, key);
  HFONT font = CreateFontA(-size, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           NONANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, "Arial");
  HGDIOBJ old_font = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  RECT box{0, 0, w, h};
  RECT measured = box;
  DrawTextA(dc, text.c_str(), -1, &measured, DT_CENTER | DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX);
  const int text_h = measured.bottom - measured.top;
  box.top = std::max<LONG>(0, (h - text_h) / 2);
  DrawTextA(dc, text.c_str(), -1, &box, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
  GdiFlush();
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      if ((px[static_cast<size_t>(j) * w + i] & 0xFFFFFF) == key) continue;
      const int cx = x + i, cy = y + j;
      if (cx < 0 || cy < 0 || cx >= canvas.width || cy >= canvas.height) continue;
      uint8_t* p = canvas.at(cx, cy);
      p[0] = ink.r, p[1] = ink.g, p[2] = ink.b;
    }
  SelectObject(dc, old_font);
  SelectObject(dc, old_bitmap);
  DeleteObject(font);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// A gauge the host cannot draw: a dark box with an amber border, crossed,
// its gauge line's name and the reason written in it.
void placeholder(Image& canvas, int x, int y, int w, int h, const std::string& name, const std::string& why) {
  const Rgb fill{34, 36, 40}, ink{222, 180, 70};
  fill_rect(canvas, x, y, w, h, fill);
  for (int k = 0; k < std::min(w, h); ++k) {
    // The two diagonals, faint.
    const int i = k * w / std::max(1, std::min(w, h)), j = k * h / std::max(1, std::min(w, h));
    for (const auto& [px, py] : {std::pair{x + i, y + j}, std::pair{x + w - 1 - i, y + j}})
      if (px >= 0 && py >= 0 && px < canvas.width && py < canvas.height) {
        uint8_t* p = canvas.at(px, py);
        p[0] = 70, p[1] = 64, p[2] = 44;
      }
  }
  const int border = std::max(1, std::min(w, h) / 50 + 1);
  fill_rect(canvas, x, y, w, border, ink);
  fill_rect(canvas, x, y + h - border, w, border, ink);
  fill_rect(canvas, x, y, border, h, ink);
  fill_rect(canvas, x + w - border, y, border, h, ink);

  words(canvas, x + border + 3, y + border + 3, w - 2 * border - 6, h - 2 * border - 6, name + "\n" + why,
        std::clamp(std::min(w, h) / 8, 9, 18), ink);
}

// The words of a note on the picture: a dark strip along the bottom edge.
void caption(Image& canvas, const std::string& text) {
  const int h = std::min(canvas.height, 20);
  fill_rect(canvas, 0, canvas.height - h, canvas.width, h, {34, 36, 40});
  words(canvas, 4, canvas.height - h + 3, canvas.width - 8, h - 3, text, 12, {222, 180, 70});
}

// A window's backdrop: its picture, or only its size when the header of a
// BMP can be read but its pixels cannot.
struct Backdrop {
  Image picture;
  int width = 0, height = 0;  // the picture's or the header's; 0 when neither is known
  // Why the picture cannot be read, naming the file as panel.cfg has it and
  // its format; the caller adds what became of the window and what to do.
  std::string problem;
};

// Ends in one of four ways: no backdrop named, an empty result; a file that cannot be opened, a
// note added here and an empty result; bytes that cannot be decoded, problem filled in for the
// caller to finish; or a picture with its size.
Backdrop read_backdrop(const PanelWindow& window, std::vector<std::string>& notes) {
  Backdrop b;
  if (window.backdrop.empty()) return b;
  const std::string& path = window.backdrop;
  // A file that is not there, or cannot be opened: the note as it always was.
  auto unopened = [&](const std::string& why) {
    notes.push_back(window.name + ": backdrop " + path + " cannot be read (cannot read " + path + ": " + why +
                    "); drawn in the background colour");
  };
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    // The error code is fetched straight after the failed call, before any other system call can
    // replace it.
    unopened(hresult_message(HRESULT_FROM_WIN32(GetLastError())));
    return b;
  }
  std::vector<uint8_t> bytes;
  try {
    bytes = read_file_bytes(path);
  } catch (const std::exception& e) {
    // The reader's message may already begin with the words that unopened writes, so that
    // beginning is cut off to keep the path from appearing twice.
    const std::string what = e.what(), prefix = "cannot read " + path + ": ";
    unopened(what.starts_with(prefix) ? what.substr(prefix.size()) : what);
    return b;
  }
  std::string format = picture_kind(bytes), why;
  try {
    if (is_bmp(bytes)) {
      const BmpInfo info = read_bmp_info(bytes);
      format = info.format;
      // The size is stored before the pixels are decoded. If decode_bmp throws, the header's size
      // is still in b and can give the window its size.
      b.width = info.width, b.height = info.height;
      b.picture = decode_bmp(bytes, kMaxImageSide);
    } else {
      b.picture = decode_picture(bytes, kMaxImageSide);
      b.width = b.picture.width, b.height = b.picture.height;
    }
    return b;
  } catch (const std::exception& e) {
    why = e.what();
    const std::string codecs = "the platform's codecs: ";
    if (format.empty())  // no picture the host knows of: the codecs' code alone
      why = "neither a BMP nor a picture the platform's codecs know (" +
            (why.starts_with(codecs) ? why.substr(codecs.size()) : why) + ")";
  }
  const std::string& typed = window.backdrop_name.empty() ? path : window.backdrop_name;
  b.problem = window.name + ": backdrop " + typed + (format.empty() ? "" : " (" + format + ")") +
              ": cannot be read: " + why;
  return b;
}

// The findings about the window's items that the file's reader could not
// make: those whose size, or the window's, was left to a module or a bitmap.
// A placeholder without a full size given is left alone, its size unknown.
// A height of 0 is not known: the bottom edge is not checked.
std::vector<Note> outside_notes(const PanelWindow& window, const std::vector<PanelItem>& items, int width, int height) {
  std::vector<Note> notes;
  for (const PanelItem& item : items) {
    const PanelGauge& line = item.line;
    if (placement_known(window, line)) continue;
    const bool sized = line.w > 0 && line.h > 0;
    if (!sized && item.module < 0) continue;
    const std::string size = sized                        ? ""
                             : line.w <= 0 && line.h <= 0 ? ", the gauge's own size"
                                                          : ", kept to the gauge's aspect";
    std::string text = outside_window(line, item.x, item.y, item.w, item.h, window.name, width, height, size);
    if (!text.empty()) notes.push_back({window.source, line.line, Severity::kWarning, std::move(text)});
  }
  return notes;
}

// Where one of our modules is taken from for a line: DIR\Sub\Module.gau
// for a line that names a subfolder of the gauges folder, as the simulator
// looks there, when that file exists; else DIR\Module.gau, with a note.
std::string module_file(const std::string& dir, const PanelGauge& line, const std::string& module,
                        std::vector<std::string>& notes) {
  const std::string file = join_path(dir, module + ".gau");
  if (line.folder.empty()) return file;
  std::string folder = line.folder.substr(0, line.folder.size() - 1);  // without its separator
  const std::string probe = join_path(dir, "x");  // the separator the directory is written with
  const bool forward = probe.size() >= 2 && probe[probe.size() - 2] == '/';
  for (char& c : folder)
    if (c == '\\' || c == '/') c = forward ? '/' : '\\';
  const std::string inside = join_path(join_path(dir, folder), module + ".gau");
  if (GetFileAttributesA(inside.c_str()) != INVALID_FILE_ATTRIBUTES) return inside;
  notes.push_back(line.what() + ": there is no " + inside + "; the module is taken from " + file);
  return file;
}

// A length in a line's units on the panel: scaled and rounded, at least 1.
int scaled(int length, double scale) { return std::max(1, scale_length(length, scale)); }

}  // namespace

int scale_length(int units, double scale) {
  constexpr double kBound = 1'000'000;
  return static_cast<int>(std::llround(std::clamp(units * scale, -kBound, kBound)));
}

std::string PanelGauge::what() const {
  return label + " " + folder + module + "!" + gauge;
}

bool placement_known(const PanelWindow& window, const PanelGauge& gauge) {
  return window.width > 0 && window.height > 0 && gauge.w > 0 && gauge.h > 0;
}

std::string outside_window(const PanelGauge& line, int x, int y, int w, int h, const std::string& window, int width,
                           int height, const std::string& size) {
  const bool tall = height > 0;  // the height is known
  const int64_t left = x, top = y, right = int64_t{x} + w, bottom = int64_t{y} + h;
  const bool none_shows = left >= width || right <= 0 || (tall && (top >= height || bottom <= 0)) || (!tall && bottom <= 0);
  // How far the gauge reaches past each edge; for one wholly outside, how
  // far beyond which edges it lies.
  std::string sides;
  auto side = [&](bool past, int64_t by, const char* edge) {
    if (!past) return;
    sides += sides.empty() ? "" : " and ";
    sides += by == 0 ? std::string("just past the ") + edge + " edge"
                     : std::to_string(by) + " px past the " + edge + " edge";
  };
  if (none_shows) {
    side(right <= 0, -right, "left");
    side(bottom <= 0, -bottom, "top");
    side(left >= width, left - width, "right");
    side(tall && top >= height, top - height, "bottom");
  } else {
    side(left < 0, -left, "left");
    side(top < 0, -top, "top");
    side(right > width, right - width, "right");
    side(tall && bottom > height, bottom - height, "bottom");
  }
  if (sides.empty()) return "";
  const std::string figures =
      std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(w) + "x" + std::to_string(h);
  const std::string gauge = line.what() + " (" +
                            (line.written.empty() ? figures : line.written + ", that is " + figures + " px") + size +
                            ")";
  const std::string of = window + " (" + std::to_string(width) + (tall ? "x" + std::to_string(height) : " wide") + ")";
  if (none_shows) return gauge + " lies wholly outside " + of + ", " + sides + ": it is never seen; move it inside";
  return gauge + " reaches " + sides + " of " + of + ": that part is cut off; move it or make it smaller";
}

const PanelLayout& panel_layout() {
  // Built on the first call and kept, so references to it stay valid. The order of the slots gives
  // the gauge numbers, both in the items and in config_text, and also the drawing order.
  static const PanelLayout layout = {
      1060,
      610,
      {64, 68, 74},
      {
          // The instrument row: flight instruments left, engine right.
          {"PitotDial", 40, 48, 226, 226},
          {"ClimbDial", 286, 48, 226, 226},
          {"RevDial", 548, 48, 226, 226},
          {"TankDial", 794, 48, 226, 226},
          // The switch strip below: start and battery, each button over its
          // lamp, the fuel lever, and the light panel at the right.
          {"CrankButton", 84, 364, 100, 100},
          {"CrankLamp", 110, 486, 48, 48},
          {"MasterButton", 250, 364, 100, 100},
          {"MasterLamp", 276, 486, 48, 48},
          {"CutoffLever", 430, 334, 230, 230},
          {"LampBank", 740, 322, 250, 250},
      },
  };
  return layout;
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  const char last = dir.back();
  if (last == '\\' || last == '/' || last == ':') return dir + name;
  // The separator the user wrote, so that messages show the path in one
  // style; for a bare name ("dist"), the one of the system they typed it on.
  const bool slash = dir.find('/') != std::string::npos, backslash = dir.find('\\') != std::string::npos;
  const bool forward = !backslash && (slash || unix_paths());
  std::string path = dir;
  path += forward ? '/' : '\\';
  return path + name;
}

std::vector<std::shared_ptr<Module>> load_panel_modules(const std::string& dir) {
  std::vector<std::shared_ptr<Module>> modules;
  for (const PanelSlot& s : panel_layout().slots) modules.push_back(Module::load(join_path(dir, s.module + ".gau")));
  return modules;
}

void feed_tokens(Module& module, const FlightState& state) {
  for (const ElementInfo& e : module.gauge().elements) {
    if (e.source == nullptr) continue;
    const auto it = state.find(e.token);
    module.set_token(e.token, it == state.end() ? 0.0 : it->second);
  }
}

std::vector<double> update_cycle(Module& module) {
  module.service(PANEL_SERVICE_PRE_UPDATE);
  return module.update();
}

std::vector<std::vector<double>> panel_cycle(const std::vector<Module*>& modules, const FlightState& state) {
  std::vector<std::vector<double>> values(modules.size());
  for (size_t i = 0; i < modules.size(); ++i) {
    Module& m = *modules[i];
    feed_tokens(m, state);
    values[i] = update_cycle(m);
    m.service(PANEL_SERVICE_PRE_DRAW);
  }
  return values;
}

Panel::Panel(const std::string& dir) : modules_(load_panel_modules(dir)) {
  const PanelLayout& layout = panel_layout();
  width_ = layout.width, height_ = layout.height;
  backdrop_ = backdrop(layout);
  for (size_t i = 0; i < modules_.size(); ++i) {
    modules_[i]->service(PANEL_SERVICE_PRE_INITIALIZE);
    renderers_.push_back(std::make_shared<const GaugeRenderer>(*modules_[i]));
    const PanelSlot& slot = layout.slots[i];
    char label[16];
    std::snprintf(label, sizeof label, "gauge%02u", static_cast<unsigned>(i));
    PanelGauge line;
    line.label = label, line.module = line.gauge = slot.module;
    line.x = slot.x, line.y = slot.y, line.w = slot.w, line.h = slot.h;
    items_.push_back({line, slot.x, slot.y, slot.w, slot.h, static_cast<int>(i), ""});
  }
}

Panel::Panel(const std::string& dir, const PanelWindow& window, const std::vector<std::string>& known,
             ModuleShelf* shared) {
  ModuleShelf own;
  ModuleShelf& shelf = shared != nullptr ? *shared : own;
  const Backdrop backdrop = read_backdrop(window, notes_);
  const Image& picture = backdrop.picture;
  const bool has_picture = picture.width > 0 && picture.height > 0;
  // The size the window may take: the picture's, or its header's.
  const bool has_size = backdrop.width > 0 && backdrop.height > 0;

  // Where each line goes: our gauges from their modules, the rest as boxes.
  std::map<std::string, int> loaded;  // module name -> index into modules_
  for (const PanelGauge& line : window.gauges) {
    if (line.zero_size) continue;  // read, never drawn
    PanelItem item{line, line.x, line.y, line.w, line.h, -1, ""};
    const PanelSlot* ours = nullptr;
    for (const PanelSlot& s : panel_layout().slots)
      if (same_name(s.module, line.module)) ours = &s;
    PanelSlot other;  // a module the caller names besides ours
    for (const std::string& k : known)
      if (ours == nullptr && same_name(k, line.module)) other.module = k, ours = &other;
    const std::string what = line.what();
    if (ours == nullptr) {
      item.why = "not one of our gauges";
    } else if (!same_name(line.gauge, ours->module)) {
      item.why = "module " + ours->module + " holds no gauge \"" + line.gauge + "\"";
    } else if (const auto it = loaded.find(ours->module); it != loaded.end()) {
      item.module = it->second;
    } else if (const auto on = shelf.loaded.find(ours->module); on != shelf.loaded.end()) {
      // Loaded already for another window: the same module, a placement of its own here.
      item.module = static_cast<int>(modules_.size());
      modules_.push_back(on->second.module);
      renderers_.push_back(on->second.renderer);
      loaded[ours->module] = item.module;
    } else if (const auto bad = shelf.failed.find(ours->module); bad != shelf.failed.end()) {
      item.why = bad->second;
    } else {
      try {
        const std::string file = module_file(dir, line, ours->module, notes_);
        std::shared_ptr<Module> module = Module::load(file, shelf.copies ? shelf.copies->copy(file) : "");
        auto renderer = std::make_shared<const GaugeRenderer>(*module);
        module->service(PANEL_SERVICE_PRE_INITIALIZE);
        item.module = static_cast<int>(modules_.size());
        modules_.push_back(module);
        renderers_.push_back(renderer);
        loaded[ours->module] = item.module;
        shelf.loaded[ours->module] = {std::move(module), std::move(renderer)};
      } catch (const ModuleError& e) {
        const std::string problem = e.record.empty() ? e.problem : e.record + ": " + e.problem;
        item.why = GetFileAttributesA(e.file.c_str()) == INVALID_FILE_ATTRIBUTES ? "module missing: " + e.file
                                                                                 : "module unusable: " + problem;
        shelf.failed[ours->module] = item.why;
      }
    }
    if (item.module >= 0) {
      const GaugeRenderer& r = *renderers_[item.module];
      if (item.w <= 0 && item.h <= 0) {
        item.w = scaled(r.width(), window.scale_x), item.h = scaled(r.height(), window.scale_y);
        notes_.push_back(what + ": no size given; drawn at the gauge's own " + std::to_string(r.width()) + "x" +
                         std::to_string(r.height()) +
                         (item.w != r.width() || item.h != r.height()
                              ? ", " + std::to_string(item.w) + "x" + std::to_string(item.h) + " px on the sheet"
                              : ""));
      } else if (item.h <= 0) {
        item.h = std::max(1, static_cast<int>(std::lround(static_cast<double>(item.w) * r.height() / r.width())));
      } else if (item.w <= 0) {
        item.w = std::max(1, static_cast<int>(std::lround(static_cast<double>(item.h) * r.width() / r.height())));
      }
    } else {
      if (item.w <= 0 && item.h <= 0)
        item.w = scaled(kPlaceholderSide, window.scale_x), item.h = scaled(kPlaceholderSide, window.scale_y);
      if (item.h <= 0) item.h = item.w;
      if (item.w <= 0) item.w = item.h;
      notes_.push_back(what + ": " + item.why + "; drawn as a placeholder box " + std::to_string(item.w) + "x" +
                       std::to_string(item.h));
    }
    items_.push_back(std::move(item));
  }

  width_ = window.width;
  height_ = window.height;
  const bool sized_by_backdrop = has_size && (width_ <= 0 || height_ <= 0);
  if (width_ <= 0) {
    if (has_size) {
      width_ = std::min(backdrop.width, kMaxImageSide);
      if (height_ <= 0) height_ = backdrop.height;
    } else {
      for (const PanelItem& i : items_) width_ = std::max(width_, i.x + i.w), height_ = std::max(height_, i.y + i.h);
    }
  }
  if (height_ <= 0)
    height_ = has_size ? std::max(1, static_cast<int>(std::lround(static_cast<double>(width_) * backdrop.height /
                                                                  backdrop.width)))
                       : width_;
  // The width alone and no picture to give the height: drawn square, and said.
  height_assumed_ = window.width > 0 && window.height <= 0 && !has_size;
  if (height_assumed_) {
    const std::string backdrop_state =
        window.backdrop.empty() ? "there is no file= backdrop to take it from"
        : GetFileAttributesA(window.backdrop.c_str()) == INVALID_FILE_ATTRIBUTES
            ? "the backdrop " + window.backdrop_name + " is missing"
            : "the backdrop " + window.backdrop_name + " cannot be read";
    Note n{window.source, window.size_line, Severity::kWarning,
           window.name + ": height unknown: size_mm gives the width alone (" + std::to_string(window.width) +
               ") and " + backdrop_state + "; drawn " + std::to_string(width_) + "x" + std::to_string(height_) +
               ", the height assumed equal to the width, and no gauge is checked against the bottom edge; give "
               "size_mm=W,H"};
    notes_.push_back(n.plain());
    findings_.push_back(std::move(n));
  }
  width_ = std::clamp(width_, 1, kMaxImageSide);
  height_ = std::clamp(height_, 1, kMaxImageSide);
  backdrop_ = make_image(width_, height_, window.colour.value_or(panel_layout().colour));
  if (has_picture) backdrop_ = stretch(picture, width_, height_);
  if (height_assumed_)
    caption(backdrop_, "height unknown: drawn " + std::to_string(height_) + " high, as wide as the window");
  if (!backdrop.problem.empty()) {
    std::string note = backdrop.problem;
    const std::string header_size = std::to_string(backdrop.width) + "x" + std::to_string(backdrop.height);
    if (sized_by_backdrop && window.width <= 0)
      note += "; the window takes " + std::to_string(width_) + "x" + std::to_string(height_) +
              " from its header and is drawn in the background colour";
    else if (sized_by_backdrop)
      note += "; the window's height, " + std::to_string(height_) + ", follows the " + header_size +
              " of its header; drawn in the background colour";
    else
      note += "; drawn in the background colour";
    note += backdrop.width > kMaxImageSide || backdrop.height > kMaxImageSide
                ? "; save it as 24-bit BMP of at most " + std::to_string(kMaxImageSide) + " pixels a side"
                : "; save it as 24-bit BMP";
    notes_.push_back(note);
  }

  for (Note& n : outside_notes(window, items_, width_, height_assumed_ ? 0 : height_)) {
    notes_.push_back(n.plain());
    findings_.push_back(std::move(n));
  }
}

bool PanelItem::named(std::string_view name) const {
  return same_name(name, line.gauge) || same_name(name, line.module);
}

bool DrawOptions::wants(const PanelItem& item) const {
  if (only.empty()) return true;
  for (const std::string& name : only)
    if (item.named(name)) return true;
  return false;
}

Image Panel::draw(const FlightState& state, const DrawOptions& options) {
  const double s = options.scale;
  const int w = std::clamp(static_cast<int>(std::lround(width_ * s)), 1, kMaxImageSide);
  const int h = std::clamp(static_cast<int>(std::lround(height_ * s)), 1, kMaxImageSide);
  Image canvas = s == 1.0 ? backdrop_ : stretch(backdrop_, w, h);
  std::vector<Module*> modules;
  for (const auto& m : modules_) modules.push_back(m.get());
  const std::vector<std::vector<double>> values = panel_cycle(modules, state);
  caches_.resize(items_.size());
  for (size_t k = 0; k < items_.size(); ++k) {
    const PanelItem& item = items_[k];
    if (!options.wants(item)) continue;
    const int x0 = static_cast<int>(std::lround(item.x * s)), y0 = static_cast<int>(std::lround(item.y * s));
    const int iw = std::max(1, static_cast<int>(std::lround((item.x + item.w) * s)) - x0);
    const int ih = std::max(1, static_cast<int>(std::lround((item.y + item.h) * s)) - y0);
    if (item.module >= 0)
      renderers_[item.module]->draw(canvas, x0, y0, iw, ih, values[item.module], {}, &caches_[k]);
    else
      placeholder(canvas, x0, y0, iw, ih, item.line.module + "!" + item.line.gauge, item.why);
  }
  return canvas;
}

void draw_placeholder(Image& canvas, const PanelItem& item) {
  // Uses the item's rectangle in panel pixels, so the canvas has to be at scale 1.
  placeholder(canvas, item.x, item.y, item.w, item.h, item.line.module + "!" + item.line.gauge, item.why);
}

std::string gauge_line(int number, const std::string& module, int x, int y, int w, int h) {
  size_t name_width = 0;
  for (const PanelSlot& g : panel_layout().slots) name_width = std::max(name_width, 2 * g.module.size() + 2);
  const std::string name = module + "!" + module + ",";
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "%4d, %3d, %3d, %3d", x, y, w, h);
  return "gauge" + std::string(number < 10 ? "0" : "") + std::to_string(number) + "=" + name +
         std::string(name.size() < name_width ? name_width - name.size() + 1 : 1, ' ') + numbers;
}

std::string Panel::config_text() {
  const PanelLayout& layout = panel_layout();
  std::ostringstream s;
  s << "// The panel as panelhost draws it (panel.png): one window holding the ten\n"
       "// gauges, each at x, y and stretched to w x h panel pixels. For an aircraft\n"
       "// whose Window00 is taken, renumber [Window00] to its first free WindowNN\n"
       "// and add that WindowNN to its [Window Titles].\n"
       "\n"
       "[Window Titles]\n"
       "Window00=Main Panel\n"
       "\n"
       "[Window00]\n"
       "size_mm="
    << layout.width << "," << layout.height
    << "\n"
       "position=7\n"
       "visible=1\n"
       "ident=MAIN_PANEL\n"
       "background_color="
    << int{layout.colour.r} << "," << int{layout.colour.g} << "," << int{layout.colour.b} << "\n\n";
  for (size_t i = 0; i < layout.slots.size(); ++i) {
    const PanelSlot& g = layout.slots[i];
    s << gauge_line(static_cast<int>(i), g.module, g.x, g.y, g.w, g.h) << "\n";
  }
  return s.str();
}

}  // namespace host
