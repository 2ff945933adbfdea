// Figures for the bench's panel thread, printed, never asserted: drawing a
// dial at its own size and magnified, one changed gauge to its tile, a whole
// panel frame, and the share of the sound binding's failed loads. Cases are
// measured in interleaved batches so that a noisy machine slows them alike;
// each figure is the median over the batches with its spread.
//
//   bench_figures [MODULES_DIR]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_commands.h"
#include "bench_session.h"
#include "panel.h"
#include "render.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
  std::string name;
  std::function<void()> run;  // one sample
  std::vector<double> ms;
};

// Takes one batch of each case in turn, then starts over, and appends each batch's mean time per
// run to ms. With 7 batches of 6, a case runs 42 times and gains 7 entries. per_batch must be at
// least 1, as it divides the elapsed time.
void measure(std::vector<Case>& cases, int batches, int per_batch) {
  for (int b = 0; b < batches; ++b)
    for (Case& c : cases) {
      const Clock::time_point t0 = Clock::now();
      for (int i = 0; i < per_batch; ++i) c.run();
      c.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / per_batch);
    }
}

void print(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Sorted as a copy, so the case keeps its batches in the order measured. The median is read at
    // v.size() / 2: for 7 batches that is index 3, the fourth value. At least one batch must have
    // been measured.
    std::vector<double> v = c.ms;
    std::sort(v.begin(), v.end());
    std::printf("  %-52s median %7.2f ms  (%.2f .. %.2f over %zu batches)\n", c.name.c_str(), v[v.size() / 2],
                v.front(), v.back(), v.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : testing_support::program_dir() + "..\\modules";
  // Absent first: once a module has bound the double it may stay loaded.
  for (const char* sound : {"absent", "full"}) {
    testing_support::use_sound(sound);
    std::printf("The session's ticks, GaugeSound %s\n", std::string(sound) == "full" ? "present" : "absent");
    host::bench::SessionOptions o;
    o.dir = dir;
    o.real_time = false;
    host::bench::Session session(o);
    // Left out of the figures: a session's first tick draws and encodes the whole panel, which
    // would distort the first quiet tick.
    session.tick();
    // Shared by the cases below and kept between their runs, so that a run posts a value different
    // from the last. It climbs from 10 in steps of 1.7 to 71.2, the first value above 70, and then
    // returns to 10.
    double airspeed = 10;
    host::bench::TickOutput last;
    std::vector<Case> cases = {
        {"quiet tick (update only)", [&] { last = session.tick(); }},
        {"one changed gauge (airspeed): tile ready",
         [&] {
           airspeed = airspeed > 70 ? 10 : airspeed + 1.7;
           session.post("{\"type\": \"set\", \"name\": \"airspeed\", \"value\": " + std::to_string(airspeed) + "}");
           last = session.tick();
         }},
        {"four dials changed",
         [&] {
           airspeed = airspeed > 70 ? 10 : airspeed + 1.7;
           for (const char* name : {"airspeed", "vertical-speed", "rpm", "fuel"}) {
             // Scales the one counter to each dial: at 11.7, rpm gets 585, fuel 0.234 and the
             // other two 117.
             const double v = std::string(name) == "rpm" ? airspeed * 50 : std::string(name) == "fuel" ? airspeed / 50 : airspeed * 10;
             session.post(std::string("{\"type\": \"set\", \"name\": \"") + name + "\", \"value\": " + std::to_string(v) + "}");
           }
           last = session.tick();
         }},
        {"every gauge that can change (8 of 10) changed",
         [&] {
           airspeed = airspeed > 70 ? 10 : airspeed + 1.7;
           for (const char* name : {"airspeed", "vertical-speed", "rpm", "fuel"})
             session.post(std::string("{\"type\": \"set\", \"name\": \"") + name + "\", \"value\": " +
                          std::to_string(std::string(name) == "fuel" ? airspeed / 50 : airspeed * 10) + "}");
           // Alternates 0 and 1 so that the switches differ from the previous run of this case.
           // Being static, it carries on from the first sound setting into the second.
           static int flip = 0;
           const double on = flip++ % 2;
           for (const char* name : {"battery", "starter", "fuel-lever", "landing-lights", "nav-lights", "strobe-lights", "beacon-lights"})
             session.post(std::string("{\"type\": \"set\", \"name\": \"") + name + "\", \"value\": " +
                          std::to_string(on) + "}");
           last = session.tick();
         }},
    };
    // The parts of one tick, from the session's own clocks.
    std::map<std::string, std::vector<double>> parts;
    // Wraps the cases listed so far to record the session's own timings after each run.
    // full_frame() is added only afterwards because it does not set `last`, so a wrapper would
    // record some other case's tick.
    for (Case& c : cases) {
      auto run = c.run;
      // run and name are captured by value: c.run is being replaced, so calling through it would
      // recurse, and the push_back below may move the cases and leave references to them dangling.
      c.run = [&, run, name = c.name] {
        run();
        parts[name + ": update"].push_back(last.update_ms);
        parts[name + ": draw"].push_back(last.draw_ms);
        parts[name + ": encode"].push_back(last.encode_ms);
      };
    }
    cases.push_back({"full_frame(): every whole gauge and the backdrop encoded", [&] { session.full_frame(); }});
    measure(cases, 7, 6);
    print(cases);
    for (auto& [name, v] : parts) {
      std::sort(v.begin(), v.end());
      std::printf("    %-50s median %7.2f ms\n", name.c_str(), v[v.size() / 2]);
    }
  }

  std::printf("\nDrawing PitotDial (needle and background)\n");
  {
    auto m = host::Module::load(host::join_path(dir, "PitotDial.gau"));
    m->service(PANEL_SERVICE_PRE_INITIALIZE);
    host::GaugeRenderer r(*m);
    m->set_token(0x3D, 47);
    // Worked out once, after the token is set and outside the timed code, so the cases below
    // measure drawing alone.
    const std::vector<double> values = host::update_cycle(*m);
    // Used for the height as well, so the gauge is taken to be square. The fixed label "302 px"
    // agrees with 2 * own for a width of 151.
    const int own = r.width();
    std::vector<Case> cases = {
        {"own size (" + std::to_string(own) + " px)", [&] { r.render(own, own, values, {64, 68, 74}); }},
        {"226 px (x1.5)", [&] { r.render(226, 226, values, {64, 68, 74}); }},
        {"302 px (x2)", [&] { r.render(2 * own, 2 * own, values, {64, 68, 74}); }},
        {"100 px (reduced)", [&] { r.render(100, 100, values, {64, 68, 74}); }},
    };
    measure(cases, 9, 10);
    print(cases);
  }

  std::printf("\nA whole panel frame (update, draw and encode every gauge)\n");
  {
    testing_support::use_sound("full");
    host::Panel panel(dir);
    const host::FlightState state = host::default_flight_state();
    std::vector<Case> cases = {
        {"Panel::draw", [&] { panel.draw(state); }},
        {"Panel::draw and one PNG of the panel", [&] { host::encode_png(panel.draw(state)); }},
    };
    measure(cases, 7, 3);
    print(cases);
    // A session's first tick updates, draws and encodes every gauge and the backdrop.
    std::vector<double> first, update, draw, encode;
    for (int i = 0; i < 5; ++i) {
      host::bench::SessionOptions o;
      o.dir = dir;
      o.real_time = false;
      // Made before the clock starts, so its construction is not counted. Each sample needs a new
      // session because only the first tick covers the whole panel.
      host::bench::Session session(o);
      const Clock::time_point t0 = Clock::now();
      const host::bench::TickOutput out = session.tick();
      first.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      update.push_back(out.update_ms), draw.push_back(out.draw_ms), encode.push_back(out.encode_ms);
    }
    // Each list is sorted by itself, so the medians may come from different sessions and the parts
    // need not add up to the total. Index 2 below is the middle of the 5 samples and must follow
    // the loop count.
    for (auto* v : {&first, &update, &draw, &encode}) std::sort(v->begin(), v->end());
    std::printf("  %-52s median %7.2f ms  (update %.2f, draw %.2f, encode %.2f; %zu sessions)\n",
                "session's first tick (every tile)", first[2], update[2], draw[2], encode[2], first.size());
  }

  std::printf("\nplay: a 60 s scenario (takeoff-climb) to a GIF at 18 frames a second\n");
  for (const char* sound : {"full"}) {
    testing_support::use_sound(sound);
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    host::bench::PlayOptions o;
    o.scenario = "takeoff-climb";
    o.dir = dir;
    o.output = std::string(temp) + "bench_figures.gif";
    std::ostringstream out, err;
    const Clock::time_point t0 = Clock::now();
    const int code = host::bench::play(o, out, err);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    // The ratio is time taken over time played: 15 s for the 60 s scenario would print 0.25x, so a
    // figure below 1 is faster than real time. The exit code is printed, not judged.
    std::printf("  GaugeSound present: %.1f s for 60 s, %.2fx real time (exit %d)\n", s, s / 60.0, code);
    DeleteFileA(o.output.c_str());
  }
  return 0;
}
