// In-memory 24-bit pictures and the small toolkit the picture generator draws with.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace artwork {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kPureBlack{0, 0, 0};

// A picture as the modules store it: width × height RGB pixels, row 0 at the top.
class Image {
 public:
  Image() = default;
  Image(int width, int height, Rgb fill = kPureBlack);

  int width() const { return width_; }
  int height() const { return height_; }
  Rgb at(int x, int y) const { return pixels_[index(x, y)]; }
  void set(int x, int y, Rgb c) { pixels_[index(x, y)] = c; }
  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  const std::vector<Rgb>& pixels() const { return pixels_; }

  size_t count(Rgb c) const;
  size_t count_black() const { return count(kPureBlack); }

  bool operator==(const Image&) const = default;

 private:
  size_t index(int x, int y) const { return static_cast<size_t>(y) * width_ + x; }
  int width_ = 0, height_ = 0;
  std::vector<Rgb> pixels_;
};

// Cairo canvas of a given size, initialised to pure black. Draw with ctx(),
// then take the result with image(). Cairo's own coordinates: pixel (x, y)
// covers [x, x+1) × [y, y+1), so a pixel's centre is (x + 0.5, y + 0.5).
class Canvas {
 public:
  Canvas(int width, int height);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_t* ctx() { return cr_; }
  Image image();

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

void set_source(cairo_t* cr, Rgb c);

// Makes exactly `n` pixels pure black: the n pixels with the highest `outside`
// score become (0, 0, 0) and every other pixel that was pure black is lifted to
// `lift`. Ties are broken by position (row-major), so the result is deterministic.
// This is how a picture gets an exact transparent area while its edges stay
// anti-aliased.
void set_black_exactly(Image& img, size_t n, const std::function<double(int x, int y)>& outside,
                       Rgb lift = Rgb{1, 1, 1});

// 24-bit uncompressed bottom-up BMP: file header, 40-byte info header, rows
// padded to 4 bytes. The same picture always gives the same bytes.
std::vector<uint8_t> encode_bmp(const Image& img);
bool decode_bmp(const std::vector<uint8_t>& bytes, Image& out, std::string* error = nullptr);

std::vector<uint8_t> read_file(const std::string& path, bool* ok = nullptr);
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// One picture the generator produces.
struct Picture {
  std::string path;               // relative to the repository root
  std::vector<std::string> uses;  // "Module id" labels, e.g. "PitotDial 4352"
  std::function<Image()> draw;
};

// Each family of pictures adds its own: the dials and needles (dials.cpp), the
// buttons, lamps, lever and light panel (switch_pictures.cpp). all_pictures()
// is every one of them, in that order.
void add_dial_pictures(std::vector<Picture>& out);
void add_switch_pictures(std::vector<Picture>& out);
std::vector<Picture> all_pictures();

// Writes the contact sheet: every committed picture under `root` on a mid-grey
// field, labelled with the modules and resource ids that use it (sheet.cpp).
bool write_contact_sheet(const std::vector<Picture>& pictures, const std::string& root, const std::string& png_path,
                         std::string* error);

}  // namespace artwork
