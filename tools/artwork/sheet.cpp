// Contact sheet: every committed picture on one page, for review at a glance.
//
// The pictures are read back from the tree (not redrawn), so the sheet shows
// what is committed. Pure black is the transparency key of the panel system,
// so those pixels are left out and the sheet's grey field shows through them,
// as the panel would behind a gauge. Large pictures are reduced by a whole
// factor and tiny ones doubled; the label says so.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "image.h"

namespace artwork {
namespace {

constexpr int kColumns = 5;
constexpr int kCellWidth = 320;
constexpr int kMargin = 24;
constexpr int kLargest = 300;   // pictures larger than this are reduced
constexpr int kSmallest = 64;   // pictures no larger than this are doubled
constexpr int kRowGap = 28;
constexpr double kNameSize = 13.0, kNoteSize = 11.0, kTitleSize = 18.0;
constexpr Rgb kField{128, 128, 128};
constexpr Rgb kInk{20, 20, 20};
constexpr Rgb kNoteInk{45, 45, 45};
constexpr Rgb kOutline{104, 104, 104};

std::string with_thousands(size_t n) {
  std::string s = std::to_string(n);
  // Works from the right, so positions still to come are not shifted: 1234567 becomes 1234,567 and
  // then 1,234,567. Stopping at i > 0 keeps a three-digit number free of a leading comma.
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
  return s;
}

struct Line {
  std::string text;
  bool bold;
  double size;
};

// One picture with what is needed to lay it out and draw it later. picture points into the
// caller's list, which must outlive the cell. At most one of reduce and enlarge differs from 1,
// since their size limits do not overlap.
struct Cell {
  const Picture* picture = nullptr;
  bool loaded = false;
  Image image;
  int reduce = 1;   // shown at 1/reduce
  int enlarge = 1;  // shown at enlarge×
  int shown_w = 0, shown_h = 0;
  std::vector<Line> lines;
};

void set_font(cairo_t* cr, bool bold, double size) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

double text_width(cairo_t* cr, const std::string& s) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  return e.x_advance;
}

// Breaks "a, b, c, ..." into lines no wider than `width`, breaking after commas.
std::vector<std::string> wrap_list(cairo_t* cr, const std::vector<std::string>& items, double width) {
  std::vector<std::string> out;
  std::string line;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string piece = items[i] + (i + 1 < items.size() ? "," : "");
    const std::string tried = line.empty() ? piece : line + " " + piece;
    // Widths depend on the font currently set on cr, so describe sets the note font first. An
    // empty line takes any piece, so an item wider than the limit gets a line to itself with no
    // blank line before it.
    if (!line.empty() && text_width(cr, tried) > width) {
      out.push_back(line);
      line = piece;
    } else {
      line = tried;
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

// Fills cell.lines in display order. The loaded flag, the image and the scale factors must be set
// beforehand, because the size line is built from them.
void describe(cairo_t* cr, Cell& cell, const std::string& failure) {
  const double width = kCellWidth - 16;
  const std::string& path = cell.picture->path;
  cell.lines.push_back({path.substr(path.find_last_of('/') + 1), true, kNameSize});
  cell.lines.push_back({path.substr(0, path.find_last_of('/') + 1), false, kNoteSize});
  if (!cell.loaded) {
    cell.lines.push_back({failure, true, kNoteSize});
  } else {
    const Image& img = cell.image;
    std::string size = std::to_string(img.width()) + " \u00d7 " + std::to_string(img.height()) + ", " +
                       with_thousands(img.count_black()) + " pure black";
    if (cell.reduce > 1) size += ", shown at 1/" + std::to_string(cell.reduce);
    if (cell.enlarge > 1) size += ", shown at " + std::to_string(cell.enlarge) + "\u00d7";
    cell.lines.push_back({size, false, kNoteSize});
  }
  set_font(cr, false, kNoteSize);
  for (auto& l : wrap_list(cr, cell.picture->uses, width)) cell.lines.push_back({l, false, kNoteSize});
}

// Uses the same 1.45 step as draw_lines; if the two differed, labels would run into the next row
// or leave gaps.
double lines_height(const std::vector<Line>& lines) {
  double h = 0;
  for (const auto& l : lines) h += l.size * 1.45;
  return h;
}

// The picture at its shown size as premultiplied ARGB, pure black transparent.
// Reduction averages each reduce × reduce block, so thin strokes stay visible.
cairo_surface_t* shown_surface(const Cell& cell) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cell.shown_w, cell.shown_h);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const Image& img = cell.image;
  for (int y = 0; y < cell.shown_h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < cell.shown_w; ++x) {
      // Maps a shown pixel to its source block. With reduce 3, x = 2 covers columns 6 to 8; with
      // enlarge 2, x = 2 and x = 3 both map to column 1. The clamp below shortens the last block
      // when the size is not a multiple of reduce.
      const int sx0 = x * cell.reduce / cell.enlarge, sy0 = y * cell.reduce / cell.enlarge;
      const int sx1 = std::min(img.width(), sx0 + cell.reduce), sy1 = std::min(img.height(), sy0 + cell.reduce);
      unsigned r = 0, g = 0, b = 0, a = 0, n = 0;
      for (int yy = sy0; yy < sy1; ++yy)
        for (int xx = sx0; xx < sx1; ++xx, ++n) {
          const Rgb c = img.at(xx, yy);
          if (c == kPureBlack) continue;
          r += c.r, g += c.g, b += c.b, a += 255;
        }
      // n counts black pixels too, so dividing by it premultiplies the colours by coverage: three
      // pure red pixels and one black give alpha and red (765 + 2) / 4 = 191. n is never 0,
      // because rounding up the shown size still leaves at least one source pixel in the last
      // block.
      auto avg = [n](unsigned v) { return (v + n / 2) / n; };
      row[x] = avg(a) << 24 | avg(r) << 16 | avg(g) << 8 | avg(b);
    }
  }
  // Tells cairo that the pixels were written directly, so that it does not rely on stale cached
  // content.
  cairo_surface_mark_dirty(s);
  return s;
}

// y moves down before each line is drawn, so top is the upper edge of the first line; the baseline
// sits 0.35 of the font size above the line's lower edge.
void draw_lines(cairo_t* cr, const std::vector<Line>& lines, double centre_x, double top) {
  double y = top;
  for (const auto& l : lines) {
    set_font(cr, l.bold, l.size);
    set_source(cr, l.bold ? kInk : kNoteInk);
    y += l.size * 1.45;
    cairo_move_to(cr, std::round(centre_x - text_width(cr, l.text) / 2), std::round(y - l.size * 0.35));
    cairo_show_text(cr, l.text.c_str());
  }
}

}  // namespace

// Works in three passes: load and label the cells, lay them out in rows, then draw. A missing or
// unreadable picture gets a placeholder and is counted; only a failed PNG write makes the result
// false.
bool write_contact_sheet(const std::vector<Picture>& pictures, const std::string& root, const std::string& png_path,
                         std::string* error) {
  // Labels have to be measured before the sheet's height is known, so a 1 × 1 surface lends its
  // context for text metrics.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* measure = cairo_create(scratch);

  std::vector<Cell> cells;
  size_t missing = 0;
  for (const auto& p : pictures) {
    Cell cell;
    cell.picture = &p;
    bool readable = false;
    const auto bytes = read_file(root + "/" + p.path, &readable);
    std::string why;
    cell.loaded = readable && decode_bmp(bytes, cell.image, &why);
    std::string failure;
    if (!readable) {
      failure = "not in the tree yet";
    } else if (!cell.loaded) {
      failure = "unreadable: " + why;
    }
    if (cell.loaded) {
      const int longest = std::max(cell.image.width(), cell.image.height());
      // Rounds the factor up so that the longest side fits: 900 gives 3 and shows 300, while 301
      // gives 2 and shows 151.
      if (longest > kLargest) cell.reduce = (longest + kLargest - 1) / kLargest;
      if (longest <= kSmallest) cell.enlarge = 2;
      cell.shown_w = (cell.image.width() * cell.enlarge + cell.reduce - 1) / cell.reduce;
      cell.shown_h = (cell.image.height() * cell.enlarge + cell.reduce - 1) / cell.reduce;
    } else {
      ++missing;
      cell.shown_w = 120;
      cell.shown_h = 60;
    }
    describe(measure, cell, failure);
    cells.push_back(std::move(cell));
  }

  // Rows of kColumns cells; in each row the pictures are centred on a common
  // middle line and the labels start at a common baseline.
  struct Row {
    size_t first, last;
    double picture_h, label_h, top;
  };
  std::vector<Row> rows;
  const double title_h = kTitleSize * 3.2;
  double y = kMargin + title_h;
  for (size_t i = 0; i < cells.size(); i += kColumns) {
    Row row{i, std::min(cells.size(), i + kColumns), 0, 0, y};
    for (size_t k = row.first; k < row.last; ++k) {
      row.picture_h = std::max(row.picture_h, double(cells[k].shown_h));
      row.label_h = std::max(row.label_h, lines_height(cells[k].lines));
    }
    // The 8 is the gap between picture and label, and has to match the offset passed to draw_lines
    // below.
    y += row.picture_h + 8 + row.label_h + kRowGap;
    rows.push_back(row);
  }
  const int width = 2 * kMargin + kColumns * kCellWidth;
  // y already includes a kRowGap after the last row, which is swapped here for the bottom margin.
  const int height = static_cast<int>(std::ceil(y)) + kMargin - kRowGap;

  cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(sheet);
  set_source(cr, kField);
  cairo_paint(cr);

  set_font(cr, true, kTitleSize);
  set_source(cr, kInk);
  cairo_move_to(cr, kMargin, kMargin + kTitleSize);
  cairo_show_text(cr, "Gauge artwork");
  set_font(cr, false, kNoteSize);
  set_source(cr, kNoteInk);
  std::string note = std::to_string(cells.size() - missing) + " of " + std::to_string(cells.size()) +
                     " pictures in the tree. Pure black (0, 0, 0) is transparent and shows this grey field; "
                     "the thin outline marks each bitmap's edge.";
  if (missing) note += " " + std::to_string(missing) + " missing or unreadable.";
  cairo_move_to(cr, kMargin, kMargin + kTitleSize + kNoteSize * 1.9);
  cairo_show_text(cr, note.c_str());

  for (const auto& row : rows) {
    for (size_t k = row.first; k < row.last; ++k) {
      const Cell& cell = cells[k];
      const double centre = kMargin + (k - row.first) * kCellWidth + kCellWidth / 2.0;
      const double left = std::round(centre - cell.shown_w / 2.0);
      const double top = std::round(row.top + (row.picture_h - cell.shown_h) / 2);
      cairo_set_line_width(cr, 1.0);
      if (cell.loaded) {
        set_source(cr, kOutline);
        // A one-pixel line centred on half coordinates fills whole pixels, so the outline is crisp
        // and lies just outside the picture.
        cairo_rectangle(cr, left - 0.5, top - 0.5, cell.shown_w + 1, cell.shown_h + 1);
        cairo_stroke(cr);
        cairo_surface_t* s = shown_surface(cell);
        cairo_set_source_surface(cr, s, left, top);
        cairo_paint(cr);
        // The context holds its own reference to its source surface, so ours can be dropped here.
        cairo_surface_destroy(s);
      } else {
        set_source(cr, kNoteInk);
        const double dash = 4;
        cairo_set_dash(cr, &dash, 1, 0);
        cairo_rectangle(cr, left + 0.5, top + 0.5, cell.shown_w - 1, cell.shown_h - 1);
        cairo_stroke(cr);
        // Back to solid lines, or the outlines of later cells would be dashed.
        cairo_set_dash(cr, nullptr, 0, 0);
      }
      draw_lines(cr, cell.lines, centre, row.top + row.picture_h + 8);
    }
  }

  // The status is a plain enum value, so it stays usable after the surfaces are destroyed, and
  // both outcomes share one clean-up.
  const cairo_status_t status = cairo_surface_write_to_png(sheet, png_path.c_str());
  cairo_destroy(cr);
  cairo_surface_destroy(sheet);
  cairo_destroy(measure);
  cairo_surface_destroy(scratch);
  if (status != CAIRO_STATUS_SUCCESS) {
    if (error) *error = "cannot write " + png_path + ": " + cairo_status_to_string(status);
    return false;
  }
  return true;
}

}  // namespace artwork
