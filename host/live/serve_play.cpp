// `panelhost play`: runs a scenario on the bench's panel-thread session,
// as fast as the machine allows, and writes the animation.
#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "live/serve_play.h"
#include "live/session.h"
#include "picture/gif.h"
#include "module/module.h"
#include "panel/panel.h"
#include "panel/render.h"
#include "live/scenario.h"
#include "words/paths.h"

namespace host::bench {

namespace {


std::string seek_message(double t) {
  return nlohmann::json{{"type", "scenario"}, {"action", "seek"}, {"t", t}}.dump();
}

std::string frame_name(size_t k) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05zu.png", k);
  return name;
}

}  // namespace

int play(const PlayOptions& o, std::ostream& out, std::ostream& err) {
  Scenario scenario;
  try {
    scenario = find_scenario(o.scenario, o.dir.empty() ? "" : join_path(o.dir, "scenarios"));
  } catch (const std::exception& e) {
    err << "panelhost play: " << shown(e.what()) << "\n";
    return 2;
  }
  if (!o.frames_dir.empty() && !CreateDirectoryA(o.frames_dir.c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    err << "panelhost play: cannot make the directory " << shown(o.frames_dir) << "\n";
    return 2;
  }

  SessionOptions so;
  so.dir = o.dir;
  so.cfg = o.cfg;
  so.window = o.window;
  so.sound_dir = o.sound_dir;
  so.encode_tiles = false;
  std::unique_ptr<Session> session;
  try {
    session = std::make_unique<Session>(so);
  } catch (const std::exception& e) {
    err << "panelhost play: " << shown(e.what()) << "\n";
    return 2;
  }
  for (const std::string& n : session->notes()) err << "panelhost play: note: " << shown(n) << "\n";
  try {
    session->load_scenario(scenario);
  } catch (const std::exception& e) {
    err << "panelhost play: " << shown(e.what()) << "\n";
    return 2;
  }

  const auto started = std::chrono::steady_clock::now();
  try {
    const double duration = scenario.duration;
    const size_t frames = static_cast<size_t>(std::floor(duration * o.fps + 1e-9)) + 1;
    // One palette for the whole animation, from its start, middle and end.
    std::vector<Image> samples;
    for (double t : {0.0, duration / 2, duration}) {
      session->post(seek_message(t));
      session->tick();
      samples.push_back(session->panel_image());
    }
    const Image& first = samples.front();
    GifWriter gif(first.width, first.height, std::vector<const Image*>{&samples[0], &samples[1], &samples[2]});
    session->post(seek_message(0));
    session->tick();  // at 0, paused
    session->post(R"({"type": "scenario", "action": "play"})");

    auto delay_of = [&](size_t k) {  // hundredths of a second, rounding carried over
      return static_cast<int>(std::lround(100.0 * (k + 1) / o.fps) - std::lround(100.0 * k / o.fps));
    };
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point since) {
      return std::chrono::duration<double>(Clock::now() - since).count();
    };
    double panel_s = 0, sound_s = 0, gif_s = 0, png_s = 0;
    for (size_t k = 0; k < frames; ++k) {
      const double due = static_cast<double>(k) / o.fps;
      const Clock::time_point t0 = Clock::now();
      while (session->player().t + 1e-9 < due && session->player().state == "playing")
        sound_s += session->tick().update_ms / 1000.0;
      panel_s += seconds(t0);
      const Image& image = session->panel_image();
      const Clock::time_point t1 = Clock::now();
      gif.add(image, delay_of(k));
      gif_s += seconds(t1);
      const Clock::time_point t2 = Clock::now();
      if (!o.frames_dir.empty()) write_png(image, join_path(o.frames_dir, frame_name(k)));
      png_s += seconds(t2);
      if ((k + 1) % 18 == 0 || k + 1 == frames) out << "\rframe " << (k + 1) << "/" << frames << std::flush;
      if (k == 0) session->tick();  // the play message takes effect
    }
    out << "\n";
    const Clock::time_point t3 = Clock::now();
    write_file_bytes(o.output, gif.finish());
    gif_s += seconds(t3);
    const double took = seconds(started);
    char line[256];
    std::snprintf(line, sizeof line,
                  "%zu frames, %.1f s of \"%s\" in %.1f s (%.2fx real time): the panel %.1f s (its update "
                  "cycles %.1f s), waiting on the GIF encoders %.1f s, PNG frames %.1f s\n",
                  frames, duration, scenario.title.c_str(), took, took / duration, panel_s, sound_s, gif_s, png_s);
    out << "wrote " << shown(o.output) << ": " << line;
  } catch (const std::exception& e) {
    err << "panelhost play: " << shown(e.what()) << "\n";
    return 1;
  }
  return 0;
}

}  // namespace host::bench
