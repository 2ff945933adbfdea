// `panelhost play`: runs a scenario on the bench's panel-thread session,
// as fast as the machine allows, and writes the animation.
#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "live/serve_play.h"
#include "live/session.h"
#include "picture/gif.h"
#include "picture/png.h"
#include "module/module.h"
#include "panel/panel.h"
#include "panel/render.h"
#include "live/scenario.h"
#include "words/paths.h"

namespace host::live {

namespace {

// Zero padding to five digits keeps the names in frame order when sorted as text, up to frame
// 99999. The 32-byte buffer holds even a 20-digit number with its prefix, suffix and end.
std::string frame_name(size_t k) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05zu.png", k);
  return name;
}

using Clock = std::chrono::steady_clock;
// Measured on the steady clock, so a change of the system's time during a run cannot bend the
// figures.
double seconds_since(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

}  // namespace

// Steps the session until the player reaches each frame's time, then takes the panel's picture, so
// the pace of the GIF is set by the frame delays and not by how long the work took.
Recording record(Session& session, const Scenario& scenario, const RecordOptions& o) {
  Recording r;
  const double duration = scenario.duration;
  // Counts both ends: 40 s at 10 fps gives 401 frames, 0 to 400. The 1e-9 keeps a product that
  // lands just under a whole number from losing the last frame.
  r.frames = static_cast<size_t>(std::floor(duration * o.fps + 1e-9)) + 1;
  std::unique_ptr<GifWriter> gif;
  if (!o.gif.empty()) {
    // One palette for the whole animation, from its start, middle and end.
    std::vector<Image> samples;
    // Each seek needs its own tick before the picture is taken. The loop leaves the player at the
    // end, hence the seek back to 0 below.
    for (double t : {0.0, duration / 2, duration}) {
      session.post(PlayerAction{PlayerAction::Kind::kSeek, t});
      session.tick();
      samples.push_back(session.panel_image());
    }
    const Image& first = samples.front();
    gif = std::make_unique<GifWriter>(first.width, first.height,
                                      std::vector<const Image*>{&samples[0], &samples[1], &samples[2]});
    session.post(PlayerAction{PlayerAction::Kind::kSeek, 0});
  }
  session.tick();  // at 0, paused
  session.post(PlayerAction{PlayerAction::Kind::kPlay});

  // The frames' PNGs, one after another on this thread: one encoder for all.
  std::unique_ptr<PngEncoder> png;
  if (!o.frames_dir.empty()) png = std::make_unique<PngEncoder>(PngFilter::kNone);

  // GIF delays are whole hundredths, so each is the difference of two rounded frame times. At 18
  // fps they run 6, 5, 6 and 18 frames add up to exactly 100, where rounding each alone would give
  // 108.
  auto delay_of = [&](size_t k) {  // hundredths of a second, rounding carried over
    return static_cast<int>(std::lround(100.0 * (k + 1) / o.fps) - std::lround(100.0 * k / o.fps));
  };
  for (size_t k = 0; k < r.frames; ++k) {
    const double due = static_cast<double>(k) / o.fps;
    const Clock::time_point t0 = Clock::now();
    // Frame 0 is due at once and runs no tick. Once the player is no longer playing, the remaining
    // frames repeat the last picture instead of looping forever.
    while (session.player().t + 1e-9 < due && session.player().state == "playing")
      r.update_s += session.tick().update_ms / 1000.0;
    r.panel_s += seconds_since(t0);
    const Image& image = session.panel_image();
    const Clock::time_point t1 = Clock::now();
    if (gif) gif->add(image, delay_of(k));
    r.gif_s += seconds_since(t1);
    const Clock::time_point t2 = Clock::now();
    if (png) write_file_bytes(join_path(o.frames_dir, frame_name(k)), png->encode(image));
    r.png_s += seconds_since(t2);
    if (o.progress && ((k + 1) % kPanelRate == 0 || k + 1 == r.frames))
      *o.progress << "\rframe " << (k + 1) << "/" << r.frames << std::flush;
    // Without this tick the state would not be "playing" at frame 1, the loop above would never
    // run, and every frame would show the start. Its time is in neither panel_s nor update_s.
    if (k == 0) session.tick();  // the play command takes effect
  }
  if (o.progress) *o.progress << "\n";
  const Clock::time_point t3 = Clock::now();
  if (gif) write_file_bytes(o.gif, gif->finish());
  r.gif_s += seconds_since(t3);
  // Summed over helper threads, gif_coding_s can exceed gif_s, which is this thread's elapsed
  // time.
  if (gif) r.gif_coding_s = gif->stats().coding_s, r.gif_frames = gif->stats().frames;
  return r;
}

int play(const PlayOptions& o, std::ostream& out, std::ostream& err) {
  Scenario scenario;
  try {
    scenario = find_scenario(o.scenario, o.dir.empty() ? "" : join_path(o.dir, "scenarios"));
  } catch (const std::exception& e) {
    err << "panelhost play: " << shown(e.what()) << "\n";
    return 2;
  }
  // Makes only the last level of the path, so its parent must exist.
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
    // Made on the calling thread, which is thereby the panel thread that record() must run on.
    session = std::make_unique<Session>(so);
  } catch (const std::exception& e) {
    err << "panelhost play: " << shown(e.what()) << "\n";
    return 2;
  }
  for (const std::string& n : session->notes()) err << "panelhost play: note: " << shown(n) << "\n";
  try {
    // A scenario the panel cannot play is refused before any frame is made.
    session->load_scenario(scenario);
  } catch (const std::exception& e) {
    err << "panelhost play: " << shown(e.what()) << "\n";
    return 2;
  }

  const auto started = Clock::now();
  try {
    const Recording r = record(*session, scenario, {o.fps, o.output, o.frames_dir, &out});
    const double took = seconds_since(started), duration = scenario.duration;
    char part[256];
    std::snprintf(part, sizeof part, "%zu frames, %.1f s of \"", r.frames, duration);
    // The title is joined as a string, outside the fixed buffer, so a long one is not cut.
    std::string line = part + scenario.title;
    std::snprintf(part, sizeof part,
                  "\" in %.1f s (%.2fx real time): the panel %.1f s (its update cycles %.1f s), the GIF %.1f s", took,
                  took / duration, r.panel_s, r.update_s, r.gif_s);
    line += part;
    // Also keeps the average below from dividing by zero when no GIF was written.
    if (r.gif_frames > 0) {
      std::snprintf(part, sizeof part, " (its frames' LZW coding %.1f s on helper threads, %.1f ms a frame)",
                    r.gif_coding_s, 1000.0 * r.gif_coding_s / static_cast<double>(r.gif_frames));
      line += part;
    }
    std::snprintf(part, sizeof part, ", PNG frames %.1f s\n", r.png_s);
    line += part;
    out << "wrote " << shown(o.output.empty() ? o.frames_dir : o.output) << ": " << line;
  } catch (const std::exception& e) {
    err << "panelhost play: " << shown(e.what()) << "\n";
    // A failure while recording, such as a file that cannot be written, gives 1, apart from the 2
    // for input refused beforehand.
    return 1;
  }
  return 0;
}

}  // namespace host::live
