// `play` and its animation: the GIF's frames and delays read back from the
// file, its first and last frames against the panel drawn at the scenario's
// first and last states, PNG frames, and the command's errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "live/serve_play.h"
#include "picture/gif.h"
#include "host_test_support.h"
#include "panel/panel.h"
#include "panel/render.h"
#include "words/vocabulary.h"

namespace {

using host::Image;
using host::bench::PlayOptions;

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
    return host::bench::play(o, out, err);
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

}  // namespace
