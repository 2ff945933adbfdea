// GIF files: our LZW coder's image data decoded back through the platform's
// codecs, the GIF writer's frames read back, and `play` with its animation:
// the GIF's frames and delays read back from the file, its first and last
// frames against the panel drawn at the scenario's first and last states,
// PNG frames, and the command's errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tool/tool.h"
#include "host_test_support.h"
#include "live/serve_play.h"
#include "panel/panel.h"
#include "panel/render.h"
#include "picture/com.h"
#include "picture/gif.h"
#include "picture/gif_lzw.h"
#include "picture/gif_reference.h"
#include "picture/png.h"
#include "words/vocabulary.h"

namespace {

using host::Image;
using host::live::PlayOptions;

// --- The LZW coder, with the platform's decoder as the oracle ---

// A palette of `entries` distinct colours (a power of two, 2 to 256).
std::vector<uint32_t> distinct_palette(size_t entries) {
  std::vector<uint32_t> p(entries);
  for (size_t i = 0; i < entries; ++i)
    p[i] = 0xFF000000u | static_cast<uint32_t>((i * 97 + 13) % 256) << 16 | static_cast<uint32_t>(i) << 8 |
           static_cast<uint32_t>(255 - i);
  return p;
}

// A GIF of one w x h image: the palette as its global colour table, then
// the image with `data` as its table-based image data.
std::vector<uint8_t> one_image_gif(int w, int h, const std::vector<uint32_t>& palette,
                                   const std::vector<uint8_t>& data) {
  int field = 0;
  while ((size_t{2} << field) < palette.size()) ++field;
  std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
  auto u16 = [&](int v) { b.push_back(static_cast<uint8_t>(v & 0xFF)), b.push_back(static_cast<uint8_t>(v >> 8)); };
  u16(w), u16(h);
  b.push_back(static_cast<uint8_t>(0xF0 | field)), b.push_back(0), b.push_back(0);
  for (size_t i = 0; i < (size_t{2} << field); ++i) {
    const uint32_t c = i < palette.size() ? palette[i] : 0;
    for (const int shift : {16, 8, 0}) b.push_back(static_cast<uint8_t>(c >> shift));
  }
  b.push_back(0x2C), u16(0), u16(0), u16(w), u16(h), b.push_back(0);
  b.insert(b.end(), data.begin(), data.end());
  b.push_back(0x3B);
  return b;
}

// The picture the indices draw with the palette.
Image drawn(int w, int h, const std::vector<uint8_t>& indices, const std::vector<uint32_t>& palette) {
  Image im = host::make_image(w, h, {});
  for (size_t i = 0; i < indices.size(); ++i) {
    const uint32_t c = palette[indices[i]];
    for (const int k : {0, 1, 2}) im.rgb[3 * i + k] = static_cast<uint8_t>(c >> (16 - 8 * k));
  }
  return im;
}

// The first pixel where two pictures differ, as text; empty when equal.
std::string first_difference(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height)
    return "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + " against " + std::to_string(b.width) +
           "x" + std::to_string(b.height);
  for (size_t i = 0; i < a.rgb.size(); ++i)
    if (a.rgb[i] != b.rgb[i]) {
      const size_t p = i / 3;
      return "first at (" + std::to_string(p % a.width) + ", " + std::to_string(p / a.width) + ")";
    }
  return "";
}

// A strict decoder of GIF image data, our own: the platform's decoder under
// Wine reads the pixels it needs and forgives the rest (an end code missing
// or at the wrong width, no clear code first, codes after a clear that only
// a table never reset would know), so it alone cannot catch those faults.
// This one throws std::runtime_error on any of them: a clear code first,
// each code at the width the table gives it and never beyond the next code
// to be added, the end code right after the last pixel, and nothing after
// it but the bits that fill its byte.
std::vector<uint8_t> strict_decode(const std::vector<uint8_t>& data, size_t pixels) {
  auto fail = [](const std::string& why) { throw std::runtime_error("strict decoder: " + why); };
  if (data.empty()) fail("no code size");
  const int m = data[0];
  if (m < 2 || m > 8) fail("code size " + std::to_string(m));
  std::vector<uint8_t> bytes;
  size_t pos = 1;
  for (;;) {
    if (pos >= data.size()) fail("no terminator");
    const size_t len = data[pos];
    if (pos + 1 + len > data.size()) fail("a sub-block cut short");
    bytes.insert(bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(pos + 1),
                 data.begin() + static_cast<std::ptrdiff_t>(pos + 1 + len));
    pos += 1 + len;
    if (len == 0) break;
  }
  if (pos != data.size()) fail("bytes after the terminator");
  size_t bit = 0;
  auto read = [&](int width) {
    if (bit + width > bytes.size() * 8) fail("the codes end without an end code");
    unsigned v = 0;
    for (int i = 0; i < width; ++i, ++bit) v |= ((bytes[bit / 8] >> (bit % 8)) & 1u) << i;
    return v;
  };
  const unsigned clear = 1u << m, end = clear + 1;
  std::vector<uint16_t> prefix(4096);
  std::vector<uint8_t> suffix(4096), first(4096);
  for (unsigned c = 0; c < clear; ++c) suffix[c] = first[c] = static_cast<uint8_t>(c);
  std::vector<uint8_t> out, string;
  auto emit = [&](unsigned code) {
    string.clear();
    unsigned c = code;
    for (; c >= clear; c = prefix[c]) string.push_back(suffix[c]);
    string.push_back(static_cast<uint8_t>(c));
    out.insert(out.end(), string.rbegin(), string.rend());
    if (out.size() > pixels) fail("more pixels than the image has");
  };
  int width = m + 1;
  unsigned next = end + 1;
  int old = -1;
  if (read(width) != clear) fail("no clear code first");
  for (;;) {
    const unsigned code = read(width);
    if (code == clear) {
      next = end + 1, width = m + 1, old = -1;
      continue;
    }
    if (code == end) break;
    if (old < 0) {
      if (code > clear) fail("code " + std::to_string(code) + " first after a clear");
      emit(code);
    } else {
      if (code > next || (code == next && next >= 4096)) fail("code " + std::to_string(code) + " beyond the table");
      const uint8_t k = code == next ? first[old] : first[code];
      if (next < 4096) {
        prefix[next] = static_cast<uint16_t>(old), suffix[next] = k, first[next] = first[old];
        ++next;
        if (next == (1u << width) && width < 12) ++width;
      }
      emit(code);
    }
    old = static_cast<int>(code);
  }
  if (out.size() != pixels) fail(std::to_string(out.size()) + " pixels of " + std::to_string(pixels));
  if ((bit + 7) / 8 != bytes.size()) fail("bytes after the end code");
  return out;
}

class LzwCoder : public ::testing::Test {
 protected:
  // The image data decoded back through the platform's codecs, as the
  // picture a viewer shows.
  Image decoded(int w, int h, const std::vector<uint32_t>& palette, const std::vector<uint8_t>& data) {
    const std::string path = dir.file("coded-" + std::to_string(++files) + ".gif");
    host::write_file_bytes(path, one_image_gif(w, h, palette, data));
    const std::vector<Image> frames = host::read_gif_frames(path);
    if (frames.size() != 1) throw std::runtime_error("the codecs read " + std::to_string(frames.size()) + " frames");
    return frames[0];
  }
  // Codes the indices at the palette's code size and checks that the codecs
  // read back exactly the picture they draw.
  void round_trip(int w, int h, const std::vector<uint8_t>& indices, size_t entries, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(indices.size(), static_cast<size_t>(w) * h);
    const std::vector<uint32_t> palette = distinct_palette(entries);
    const int code_size = host::gif_min_code_size(entries);
    const std::vector<uint8_t> data = host::gif_lzw_encode(indices.data(), indices.size(), code_size);
    check_layout(data, code_size);
    EXPECT_EQ(first_difference(decoded(w, h, palette, data), drawn(w, h, indices, palette)), "");
    try {
      EXPECT_TRUE(strict_decode(data, indices.size()) == indices) << "the strict decoder reads other pixels";
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
  // The code size byte, sub-blocks of 1 to 255 bytes, every one full but the
  // last, and the terminator ending the data.
  static void check_layout(const std::vector<uint8_t>& data, int code_size) {
    ASSERT_GE(data.size(), 3u);
    EXPECT_EQ(data[0], code_size);
    size_t pos = 1;
    while (pos < data.size() && data[pos] != 0) {
      const size_t len = data[pos];
      ASSERT_LE(pos + 1 + len, data.size());
      pos += 1 + len;
      if (pos < data.size() && data[pos] != 0) EXPECT_EQ(len, 255u) << "a short sub-block before the last";
    }
    EXPECT_EQ(pos, data.size() - 1) << "the terminator ends the data";
  }

  host_testing::TempDir dir;
  int files = 0;
  std::mt19937 random{20240611};
};

TEST_F(LzwCoder, OnePixel) {
  for (const uint8_t index : {0, 1, 200, 255}) round_trip(1, 1, {index}, 256, "1x1 of " + std::to_string(index));
  round_trip(1, 1, {3}, 4, "1x1 at code size 2");
}

TEST_F(LzwCoder, OneColour) {
  // Its strings grow by a pixel a code: some 670 codes for 225,000 pixels,
  // at 9 and 10 bits, and no table reset.
  round_trip(500, 450, std::vector<uint8_t>(500 * 450, 77), 256, "500x450 of one colour");
  round_trip(333, 7, std::vector<uint8_t>(333 * 7, 0), 256, "333x7 of colour 0");
}

TEST_F(LzwCoder, NoiseOverEveryColourResetsTheTable) {
  // Nearly every pixel adds a string: the table fills every ~3800 pixels.
  std::uniform_int_distribution<int> any(0, 255);
  std::vector<uint8_t> noise(500 * 450);
  for (uint8_t& v : noise) v = static_cast<uint8_t>(any(random));
  round_trip(500, 450, noise, 256, "500x450 of noise");
  // About where the table fills once and twice (a few pairs repeat, so not
  // exactly: EndCodeWhereTheCodesWiden has the exact places).
  for (const int n : {3836, 3837, 3838, 3839, 3840, 7677, 7678})
    round_trip(n, 1, std::vector<uint8_t>(noise.begin(), noise.begin() + n), 256, std::to_string(n) + " of noise");
}

TEST_F(LzwCoder, EveryCodeSize) {
  for (int bits = 1; bits <= 8; ++bits) {
    const size_t entries = size_t{1} << bits;
    std::uniform_int_distribution<int> any(0, static_cast<int>(entries) - 1);
    std::vector<uint8_t> noise(300 * 200);
    for (uint8_t& v : noise) v = static_cast<uint8_t>(any(random));
    round_trip(300, 200, noise, entries, std::to_string(entries) + " colours of noise");
  }
}

TEST_F(LzwCoder, LongRun) {
  // Noise, then a run, then noise again. The noise adds a string nearly
  // every pixel, so the run starts with some 2700 codes left before the
  // table fills; its strings grow a pixel a code, so those last it ~3.6
  // million pixels: the table fills and starts afresh inside the run.
  std::uniform_int_distribution<int> any(0, 255);
  const int w = 2000, h = 2000;
  std::vector<uint8_t> v(static_cast<size_t>(w) * h, 42);
  for (size_t i = 0; i < 5000; ++i) v[i] = static_cast<uint8_t>(any(random));
  for (size_t i = v.size() - 5000; i < v.size(); ++i) v[i] = static_cast<uint8_t>(any(random));
  round_trip(w, h, v, 256, "noise, a run of 3.99 million, noise");
  // A run in every row, the rest of it a short pattern.
  std::vector<uint8_t> rows(640 * 480);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = i % 640 < 500 ? 9 : static_cast<uint8_t>(i % 7);
  round_trip(640, 480, rows, 256, "a run of 500 in every row of 640");
}

// A de Bruijn sequence of order 2 over `k` symbols: every pair of symbols
// follows once, so coding it adds a string for every pixel after the first.
std::vector<uint8_t> every_pair_once(int k) {
  std::vector<uint8_t> out;
  std::vector<int> a(3, 0);
  std::function<void(int, int)> step = [&](int t, int p) {
    if (t > 2) {
      if (2 % p == 0)
        for (int i = 1; i <= p; ++i) out.push_back(static_cast<uint8_t>(a[i]));
      return;
    }
    a[t] = a[t - p];
    step(t + 1, p);
    for (int j = a[t - p] + 1; j < k; ++j) a[t] = j, step(t + 1, t);
  };
  step(1, 1);
  return out;
}

TEST_F(LzwCoder, EndCodeWhereTheCodesWiden) {
  // n pixels of every_pair_once end with the decoder's next code at
  // 2^m + 2 + (n - 1): at n = 2^w - 2^m - 1 it reaches 2^w as it reads the
  // last code, and widens before the end code. Around every width of every
  // code size, up to the table's end.
  for (int m = 2; m <= 8; ++m) {
    const std::vector<uint8_t> pairs = every_pair_once(1 << m);
    for (int w = m + 1; w <= 12; ++w)
      for (const int d : {-1, 0, 1}) {
        const int n = (1 << w) - (1 << m) - 1 + d;
        if (n < 1 || static_cast<size_t>(n) > pairs.size()) continue;
        round_trip(n, 1, std::vector<uint8_t>(pairs.begin(), pairs.begin() + n), size_t{1} << m,
                   "code size " + std::to_string(m) + ", " + std::to_string(n) + " pixels");
      }
  }
}

TEST_F(LzwCoder, TwoColours) {
  // Code size 2 (a 2-entry table still codes at 2): stripes, a checkerboard
  // and noise.
  std::vector<uint8_t> stripes(64 * 48), board(64 * 48), noise(257 * 131);
  for (size_t i = 0; i < stripes.size(); ++i) stripes[i] = (i % 64) / 5 % 2, board[i] = (i % 64 + i / 64) % 2;
  std::bernoulli_distribution coin;
  for (uint8_t& v : noise) v = coin(random);
  EXPECT_EQ(host::gif_min_code_size(2), 2);
  round_trip(64, 48, stripes, 2, "stripes");
  round_trip(64, 48, board, 2, "checkerboard");
  round_trip(257, 131, noise, 2, "2-colour noise");
}

TEST_F(LzwCoder, WritesWhatThePlatformsEncoderWrote) {
  // The encoder GifWriter used before: its data and ours decode the same.
  host::ComScope com;
  std::uniform_int_distribution<int> any(0, 255);
  std::vector<uint8_t> noise(200 * 150);
  for (uint8_t& v : noise) v = static_cast<uint8_t>(any(random));
  std::vector<uint8_t> bands(200 * 150);
  for (size_t i = 0; i < bands.size(); ++i) bands[i] = static_cast<uint8_t>(i / 200 / 10 * 16 + i % 200 / 50);
  const std::vector<uint32_t> palette = distinct_palette(256);
  for (const auto* indices : {&noise, &bands}) {
    const std::vector<uint8_t> ours = host::gif_lzw_encode(indices->data(), indices->size(), 8);
    const std::vector<uint8_t> theirs = host::gif_reference_image_data(palette, 200, 150, *indices);
    EXPECT_EQ(first_difference(decoded(200, 150, palette, ours), decoded(200, 150, palette, theirs)), "");
    // The strict decoder, ours, reads the platform's data as well.
    EXPECT_TRUE(strict_decode(theirs, indices->size()) == *indices);
  }
}

TEST(LzwCoderArguments, RefusesWhatDoesNotFit) {
  const uint8_t four[] = {0, 1, 2, 4};
  EXPECT_THROW(host::gif_lzw_encode(four, 4, 2), std::invalid_argument) << "4 needs code size 3";
  EXPECT_NO_THROW(host::gif_lzw_encode(four, 4, 3));
  EXPECT_THROW(host::gif_lzw_encode(four, 4, 1), std::invalid_argument);
  EXPECT_THROW(host::gif_lzw_encode(four, 4, 9), std::invalid_argument);
  EXPECT_THROW(host::gif_min_code_size(0), std::invalid_argument);
  EXPECT_THROW(host::gif_min_code_size(257), std::invalid_argument);
  EXPECT_EQ(host::gif_min_code_size(1), 2);
  EXPECT_EQ(host::gif_min_code_size(5), 3);
  EXPECT_EQ(host::gif_min_code_size(256), 8);
  // No pixels: a clear code and the end code.
  EXPECT_EQ(host::gif_lzw_encode(nullptr, 0, 8), (std::vector<uint8_t>{8, 3, 0x00, 0x03, 0x02, 0x00}));
}

// --- The GIF writer: its frames read back through the platform's codecs ---

TEST(GifWriterFrames, ReadBackAsQuantised) {
  // A gradient background with a square moving over it, one frame the same
  // as the one before, one of noise, and a last one back to the first.
  const int w = 160, h = 90;
  auto frame_at = [&](int k) {
    Image im = host::make_image(w, h, {});
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = im.at(x, y);
        p[0] = static_cast<uint8_t>(x * 255 / w), p[1] = static_cast<uint8_t>(y * 255 / h), p[2] = 90;
        if (x >= 10 + 20 * k && x < 40 + 20 * k && y >= 20 && y < 50) p[0] = 250, p[1] = 30, p[2] = 30;
      }
    return im;
  };
  std::vector<Image> frames = {frame_at(0), frame_at(1), frame_at(1), frame_at(2)};
  Image noise = frame_at(3);
  std::mt19937 random{7};
  for (uint8_t& v : noise.rgb) v = static_cast<uint8_t>(random());
  frames.push_back(noise);
  frames.push_back(frame_at(0));
  host::GifWriter gif(w, h, {&frames[0], &frames[3], &frames[4]});
  for (const Image& f : frames) gif.add(f, 7);
  host_testing::TempDir dir;
  const std::string path = dir.file("frames.gif");
  host::write_file_bytes(path, gif.finish());
  EXPECT_EQ(gif.stats().frames, frames.size());

  const host::GifInfo info = host::read_gif_info(host::read_file_bytes(path));
  ASSERT_EQ(info.frames.size(), frames.size());
  EXPECT_EQ(info.delays_cs, std::vector<int>(frames.size(), 7));
  EXPECT_TRUE(info.loops);
  EXPECT_EQ(info.frames[0].w, w);
  EXPECT_EQ(info.frames[2].w * info.frames[2].h, 1) << "an unchanged frame is one pixel";
  EXPECT_LT(info.frames[1].w, w) << "only the box that changed";
  const std::vector<Image> read = host::read_gif_frames(path);
  ASSERT_EQ(read.size(), frames.size());
  for (size_t k = 0; k < frames.size(); ++k)
    EXPECT_EQ(first_difference(read[k], gif.quantised(frames[k])), "") << "frame " << k;
}

TEST(GifWriterFrames, TwoColoursCodeAtTwoBits) {
  // Black and white only: the palette the codecs make of them is small, and
  // the frames are coded at the least code size, 2.
  const int w = 48, h = 32;
  std::vector<Image> frames;
  for (int k = 0; k < 3; ++k) {
    Image im = host::make_image(w, h, {});
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if ((x / (4 + k) + y / 4) % 2) im.at(x, y)[0] = im.at(x, y)[1] = im.at(x, y)[2] = 255;
    frames.push_back(im);
  }
  host::GifWriter gif(w, h, {&frames[0], &frames[1]});
  for (const Image& f : frames) gif.add(f, 10);
  host_testing::TempDir dir;
  const std::string path = dir.file("two.gif");
  const std::vector<uint8_t> bytes = gif.finish();
  host::write_file_bytes(path, bytes);
  const size_t entries = size_t{2} << (bytes[10] & 7);
  EXPECT_LE(entries, 4u) << "a table of 2 colours (or the codecs' few)";
  // The first image's code size: after the header, the table, the looping
  // extension (19 bytes), a control extension (8) and the descriptor (10).
  EXPECT_EQ(bytes[13 + 3 * entries + 19 + 8 + 10], 2);
  const std::vector<Image> read = host::read_gif_frames(path);
  ASSERT_EQ(read.size(), frames.size());
  for (size_t k = 0; k < frames.size(); ++k)
    EXPECT_EQ(first_difference(read[k], gif.quantised(frames[k])), "") << "frame " << k;
}

// Every dial pinned, so that the states at both ends are known exactly; the
// battery master and the landing lights clicked on in between.
constexpr const char* kFlight = R"({"title": "Test flight", "duration": 3, "steps": [
    {"t": 0, "set": {"name": "airspeed", "value": 20}},
    {"t": 0, "set": {"name": "vertical-speed", "value": 0}},
    {"t": 0, "set": {"name": "rpm", "value": 1000}},
    {"t": 0, "set": {"name": "fuel", "value": 0.5}},
    {"t": 1, "click": {"gauge": "MasterButton", "area": 0}, "caption": "Battery"},
    {"t": 1.5, "click": {"gauge": "LampBank", "area": 0}},
    {"t": 2, "set": {"name": "airspeed", "value": 70}},
    {"t": 2, "set": {"name": "vertical-speed", "value": "600fpm"}},
    {"t": 2, "set": {"name": "rpm", "value": 3500}},
    {"t": 2, "set": {"name": "fuel", "value": 1.75}}]})";

class Play : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::use_sound("full");
    flight = dir.write("flight.json", kFlight);
  }

  int play(PlayOptions o) {
    if (o.dir.empty()) o.dir = host_testing::modules_dir();
    out.str(""), err.str("");
    return host::live::play(o, out, err);
  }

  host_testing::TempDir dir;
  std::string flight;
  std::ostringstream out, err;
};

TEST_F(Play, FramesAndDelaysAsAsked) {
  struct Case {
    double fps;
    size_t frames;
    int total_cs;  // frames x 1/fps, in hundredths
  };
  for (const Case c : {Case{18, 55, 306}, Case{10, 31, 310}, Case{4, 13, 325}}) {
    PlayOptions o;
    o.scenario = flight;
    o.fps = c.fps;
    o.output = dir.file("flight.gif");
    ASSERT_EQ(play(o), 0) << err.str();
    const host::GifInfo info = host::read_gif_info(host::read_file_bytes(o.output));
    EXPECT_EQ(info.width, 1060);
    EXPECT_EQ(info.height, 610);
    EXPECT_TRUE(info.loops);
    ASSERT_EQ(info.delays_cs.size(), c.frames) << c.fps << " fps";
    EXPECT_EQ(std::accumulate(info.delays_cs.begin(), info.delays_cs.end(), 0), c.total_cs) << c.fps << " fps";
    // The rounding to hundredths is carried on: after k frames the clock is
    // never more than half a hundredth from k / fps.
    int shown = 0;
    for (size_t k = 0; k < info.delays_cs.size(); ++k) {
      shown += info.delays_cs[k];
      EXPECT_LE(std::abs(shown - 100.0 * (k + 1) / c.fps), 0.5 + 1e-9) << c.fps << " fps, frame " << k;
    }
    EXPECT_NE(out.str().find("frame " + std::to_string(c.frames) + "/" + std::to_string(c.frames)), std::string::npos);
  }
}

// Pixels of a frame more than `by` away from the render in some channel.
size_t pixels_apart(const Image& a, const Image& b, int by) {
  size_t n = 0;
  for (size_t i = 0; i < a.rgb.size(); i += 3) {
    int d = 0;
    for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int{a.rgb[i + k]} - int{b.rgb[i + k]}));
    n += d > by;
  }
  return n;
}

TEST_F(Play, FirstAndLastFramesShowTheFirstAndLastStates) {
  PlayOptions o;
  o.scenario = flight;
  o.fps = 6;
  o.output = dir.file("flight.gif");
  o.frames_dir = dir.file("frames");
  ASSERT_EQ(play(o), 0) << err.str();
  const std::vector<Image> frames = host::read_gif_frames(o.output);
  ASSERT_EQ(frames.size(), 19u);

  host::FlightState first = {{0x3D, 20}, {0x41, 0}, {0x186, 1000}, {0x131, 0.5}};
  host::FlightState last = {{0x3D, 70},         {0x41, host::fpm_to_vertical_speed(600)},
                            {0x186, 3500},      {0x131, 1.75},
                            {0x16C, 1},         {0xE, 1}};
  std::vector<Image> renders;
  {
    host::Panel panel(host_testing::modules_dir());
    renders.push_back(panel.draw(first));
    renders.push_back(panel.draw(last));
  }
  // A 256-colour palette moves some pixels by a few levels; a needle or a
  // lamp in another state moves thousands by far more.
  const size_t size = frames[0].rgb.size() / 3;
  EXPECT_LT(pixels_apart(frames.front(), renders[0], 40), size / 1000);
  EXPECT_LT(pixels_apart(frames.back(), renders[1], 40), size / 1000);
  EXPECT_GT(pixels_apart(frames.front(), renders[1], 40), size / 100);
  EXPECT_GT(pixels_apart(frames.back(), renders[0], 40), size / 100);

  // The PNG frames are the panel itself, before the palette.
  const Image png_first = host::read_png(o.frames_dir + "\\frame-00000.png");
  const Image png_last = host::read_png(o.frames_dir + "\\frame-00018.png");
  EXPECT_EQ(png_first.rgb, renders[0].rgb);
  EXPECT_EQ(png_last.rgb, renders[1].rgb);
}

TEST_F(Play, BadInvocationsExitWithTheReason) {
  struct Case {
    const char* name;
    PlayOptions options;
    const char* says;
  };
  std::vector<Case> cases;
  PlayOptions base;
  base.scenario = flight;
  base.output = dir.file("x.gif");
  {
    PlayOptions o = base;
    o.scenario = "no-such-flight";
    cases.push_back({"UnknownScenario", o, "no scenario \"no-such-flight\""});
  }
  {
    PlayOptions o = base;
    o.scenario = dir.write("bad.json", R"({"title": "x", "duration": 2, "steps": [{"t": 1, "click": {"gauge": "Clock", "area": 0}}]})");
    cases.push_back({"BadScenarioFile", o, "steps[0].click.gauge"});
  }
  {
    PlayOptions o = base;
    o.scenario = dir.write("area.json", R"({"title": "x", "duration": 2, "steps": [{"t": 1, "click": {"gauge": "MasterButton", "area": 4}}]})");
    cases.push_back({"AreaTheGaugeLacks", o, "MasterButton has 1 click areas"});
  }
  {
    PlayOptions o = base;
    o.dir = dir.path();
    cases.push_back({"NoModules", o, "PitotDial.gau"});
  }
  {
    PlayOptions o = base;
    o.sound_dir = dir.path();
    cases.push_back({"SoundDirectoryWithoutGaugeSound", o, "holds no GaugeSound.dll"});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(play(c.options), 2) << c.name;
    EXPECT_NE(err.str().find(c.says), std::string::npos) << c.name << ": " << err.str();
  }
}

// The command line holds the ranges: a rate above the panel's, or no
// animation to write, never reaches the recording.
TEST_F(Play, TheCommandLineRefusesWhatPlayCannotDo) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"play", flight, "-o", dir.file("x.gif"), "--fps", "30"}, "--fps"},
      {{"play", flight, "--frames", dir.file("frames")}, "--output"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(host::tool::run(c.args, out, err), 2) << c.says;
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
  }
}

}  // namespace
