#include "timing/serve_figures.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <vector>

#include "live/scenario.h"
#include "live/serve_play.h"
#include "live/server.h"
#include "timing/figures.h"
#include "live/session.h"
#include "module/module_error.h"
#include "panel/panel.h"
#include "panel/render.h"
#include "picture/com.h"
#include "picture/gif.h"
#include "picture/gif_lzw.h"
#include "picture/gif_reference.h"
#include "picture/png.h"
#include "picture/win_error.h"
#include "words/format.h"
#include "words/vocabulary.h"

namespace host {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A scenario played to a GIF takes at most this share of its flight time.
constexpr double kPlayRatioTarget = 0.5;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

struct Case {
  std::string key;   // its name in the JSON
  std::string name;  // its line in the table
  std::function<void()> run;  // one sample
  double target_ms = 0;       // 0: none
  std::vector<double> ms;
};

void measure(std::vector<Case>& cases, int batches, int per_batch) {
  for (int b = 0; b < batches; ++b)
    for (Case& c : cases) {
      const Clock::time_point t0 = Clock::now();
      for (int i = 0; i < per_batch; ++i) c.run();
      c.ms.push_back(ms_since(t0) / per_batch);
    }
}

// Prints one line per case and returns them keyed by their JSON names.
json report(const std::vector<Case>& cases, std::ostream& out) {
  json result = json::object();
  for (const Case& c : cases) {
    const Spread s = spread_of(c.ms);
    char line[256];
    std::snprintf(line, sizeof line, "  %-58s median %7.2f ms  (%.2f .. %.2f over %zu batches)", c.name.c_str(),
                  s.median, s.min, s.max, c.ms.size());
    out << line;
    json j = to_json(s);
    j["batches"] = c.ms.size();
    if (c.target_ms > 0) {
      const bool whole = c.target_ms == static_cast<int>(c.target_ms);
      out << (s.median <= c.target_ms ? "  target " : "  OVER target ") << fixed(c.target_ms, whole ? 0 : 1) << " ms";
      j["target_ms"] = c.target_ms;
      j["meets_target"] = s.median <= c.target_ms;
    }
    out << "\n";
    result[c.key] = j;
  }
  return result;
}

// The command a page's slider sends.
live::Request set_message(const std::string& name, double value) {
  return live::SetInput{find_bench_input(name), value};
}

// What a page's every slider and switch would send for one tick: each dial
// moved with `airspeed` and each switch to `on`, so every gauge that can
// change does.
void post_every_change(live::Session& session, double airspeed, double on) {
  for (const char* name : {"airspeed", "vertical-speed", "rpm"}) session.post(set_message(name, airspeed * 10));
  session.post(set_message("fuel", airspeed / 50));
  for (const char* name :
       {"battery", "starter", "fuel-lever", "landing-lights", "nav-lights", "strobe-lights", "beacon-lights"})
    session.post(set_message(name, on));
}

struct Sizes {
  int batches, per_batch;
};

// A running session's ticks: a quiet one, one, four and every changeable
// gauge changed, and the whole frame a new client gets; and what the
// session's own clocks say each tick's parts took.
json tick_figures(const ServeFigureOptions& options, bool present, const Sizes& sizes, std::ostream& out) {
  live::SessionOptions o;
  o.dir = options.modules_dir;
  if (present) o.sound_dir = options.sound_dir;
  live::Session session(o);
  session.tick();
  double airspeed = 10;
  int flip = 0;
  auto step = [&] { airspeed = airspeed > 70 ? 10 : airspeed + 1.7; };
  live::TickOutput last;
  std::vector<Case> cases = {
      {"quiet", "quiet tick (update only)", [&] { last = session.tick(); }},
      {"one_changed", "one changed gauge (airspeed): tile ready",
       [&] {
         step();
         session.post(set_message("airspeed", airspeed));
         last = session.tick();
       },
       5.0},
      {"four_changed", "four dials changed",
       [&] {
         step();
         session.post(set_message("airspeed", airspeed * 10));
         session.post(set_message("vertical-speed", airspeed * 10));
         session.post(set_message("rpm", airspeed * 50));
         session.post(set_message("fuel", airspeed / 50));
         last = session.tick();
       }},
      {"all_changed", "every gauge that can change (8 of 10) changed",
       [&] {
         step();
         post_every_change(session, airspeed, flip++ % 2);
         last = session.tick();
       },
       1000.0 / kPanelRate},
  };
  // The parts of each tick, from the session's own clocks.
  struct Parts {
    std::vector<double> update, draw, encode;
  };
  std::vector<Parts> parts(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    auto run = cases[i].run;
    cases[i].run = [&, run, i] {
      run();
      parts[i].update.push_back(last.update_ms);
      parts[i].draw.push_back(last.draw_ms);
      parts[i].encode.push_back(last.encode_ms);
    };
  }
  const size_t ticks = cases.size();
  cases.push_back({"full_frame", "full_frame(): a joining page's tiles (changed pictures encoded)",
                   [&] { session.full_frame(); }, 1000.0 / kPanelRate});
  measure(cases, sizes.batches, sizes.per_batch);
  json result = report(cases, out);
  for (size_t i = 0; i < ticks; ++i) {
    const Spread u = spread_of(parts[i].update), d = spread_of(parts[i].draw), e = spread_of(parts[i].encode);
    out << "    " << cases[i].name << ": update " << fixed(u.median, 2) << ", draw " << fixed(d.median, 2)
        << ", encode " << fixed(e.median, 2) << " ms\n";
    result[cases[i].key]["parts"] = json{{"update_ms", to_json(u)}, {"draw_ms", to_json(d)}, {"encode_ms", to_json(e)}};
  }
  return result;
}

// A panel.cfg written for a figure, removed with it.
class TempCfg {
 public:
  // `windows` windows, each holding `copies` copies of our layout side by
  // side, five to a row: every copy places our ten gauges.
  TempCfg(int windows, int copies) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    path_ = std::string(temp) + "panelhost_bench_" + std::to_string(windows) + "x" + std::to_string(copies) + "_" +
            std::to_string(GetCurrentProcessId()) + ".cfg";
    const PanelLayout& layout = panel_layout();
    const int across = std::min(copies, 5), down = (copies + 4) / 5;
    std::string text = "[Window Titles]\r\n";
    for (int w = 0; w < windows; ++w) text += "Window0" + std::to_string(w) + "=Window " + std::to_string(w) + "\r\n";
    for (int w = 0; w < windows; ++w) {
      text += "[Window0" + std::to_string(w) + "]\r\nsize_mm=" + std::to_string(across * layout.width) + "," +
              std::to_string(down * layout.height) + "\r\n";
      int n = 0;
      for (int c = 0; c < copies; ++c) {
        const int dx = c % 5 * layout.width, dy = c / 5 * layout.height;
        for (const PanelSlot& slot : layout.slots) {
          char line[160];
          std::snprintf(line, sizeof line, "gauge%02d=%s!%s, %d, %d, %d, %d\r\n", n++, slot.module.c_str(),
                        slot.module.c_str(), dx + slot.x, dy + slot.y, slot.w, slot.h);
          text += line;
        }
      }
    }
    write_file_bytes(path_, std::vector<uint8_t>(text.begin(), text.end()));
  }
  ~TempCfg() { DeleteFileA(path_.c_str()); }
  TempCfg(const TempCfg&) = delete;
  TempCfg& operator=(const TempCfg&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A panel.cfg of four windows, each holding our ten gauges (forty
// placements of ten modules), served whole: a tick with every token changed
// against the panel's slot, and the tiles a page that joins gets.
json windows_figures(const ServeFigureOptions& options, bool present, const Sizes& sizes, std::ostream& out) {
  const TempCfg cfg(4, 1);
  const std::string& path = cfg.path();
  {
    live::SessionOptions o;
    o.dir = options.modules_dir;
    o.cfg = path;
    o.all_windows = true;
    if (present) o.sound_dir = options.sound_dir;
    live::Session session(o);
    session.tick();
    double airspeed = 10;
    int flip = 0;
    std::vector<Case> cases = {
        {"all_changed", "4 windows, 40 gauges: every token changed, tiles ready",
         [&] {
           airspeed = airspeed > 70 ? 10 : airspeed + 1.7;
           post_every_change(session, airspeed, flip++ % 2);
           session.tick();
         },
         1000.0 / kPanelRate},
        {"full_frame", "4 windows, 40 gauges: the tiles a page that joins gets", [&] { session.full_frame(); },
         1000.0 / kPanelRate},
    };
    measure(cases, sizes.batches, sizes.per_batch);
    return report(cases, out);
  }
}

// While it exists, the process runs on `cores` of the cores it may use (the
// lowest-numbered), or as before when it may use fewer.
class CorePin {
 public:
  explicit CorePin(int cores) {
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &allowed_, &system)) return;
    DWORD_PTR mask = 0;
    int taken = 0;
    for (int bit = 0; bit < static_cast<int>(8 * sizeof(DWORD_PTR)) && taken < cores; ++bit)
      if (allowed_ & (DWORD_PTR{1} << bit)) mask |= DWORD_PTR{1} << bit, ++taken;
    held_ = taken == cores && SetProcessAffinityMask(GetCurrentProcess(), mask);
  }
  ~CorePin() {
    if (held_) SetProcessAffinityMask(GetCurrentProcess(), allowed_);
  }
  CorePin(const CorePin&) = delete;
  CorePin& operator=(const CorePin&) = delete;
  // False when the process may use fewer cores than asked for, or the
  // system refused.
  bool held() const { return held_; }
  // The cores the process may use.
  static int available() {
    DWORD_PTR allowed = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &allowed, &system)) return 0;
    int n = 0;
    for (; allowed; allowed &= allowed - 1) ++n;
    return n;
  }

 private:
  DWORD_PTR allowed_ = 0;
  bool held_ = false;
};

// Panels of 1, 4, 10 and 20 copies of our layout in one window (10 to 200
// gauges, each module loaded once and placed as often as the copies): a
// tick with every token changed, against the panel's slot, with the process
// held to 1, 2 and 4 cores and as many drawing threads (the panel thread
// among them). A core count the process cannot have is left out.
json scale_figures(const ServeFigureOptions& options, bool present, bool quick, std::ostream& out,
                   std::ostream& progress) {
  const std::vector<int> copies = quick ? std::vector<int>{1, 20} : std::vector<int>{1, 4, 10, 20};
  const int thread_counts[] = {1, 2, 4};
  const double slot = 1000.0 / kPanelRate;
  json result = json::object();
  out << "  (medians of ticks, ms; this process may use " << CorePin::available() << " cores)\n";
  out << "  gauges    1 core    2 cores    4 cores   4 against 1   target\n";
  for (const int n : copies) {
    const TempCfg cfg(1, n);
    const int gauges = n * static_cast<int>(panel_layout().slots.size());
    progress << "bench: " << gauges << " gauges\n" << std::flush;
    json row = json::object();
    double at[3] = {};
    for (int t = 0; t < 3; ++t) {
      const CorePin pin(thread_counts[t]);
      if (!pin.held()) {
        row[std::to_string(thread_counts[t]) + "_cores"] = nullptr;
        continue;
      }
      live::SessionOptions o;
      o.dir = options.modules_dir;
      o.cfg = cfg.path();
      o.draw_threads = thread_counts[t];
      if (present) o.sound_dir = options.sound_dir;
      live::Session session(o);
      session.tick();
      double airspeed = 10;
      int flip = 0;
      // Ticks enough for a steady median, fewer for the larger panels.
      const int ticks = quick ? 3 : std::max(6, 60 / n);
      std::vector<double> ms, update, draw, encode;
      for (int i = 0; i < ticks; ++i) {
        airspeed = airspeed > 70 ? 10 : airspeed + 1.7;
        post_every_change(session, airspeed, flip++ % 2);
        const Clock::time_point t0 = Clock::now();
        const live::TickOutput tick = session.tick();
        ms.push_back(ms_since(t0));
        update.push_back(tick.update_ms), draw.push_back(tick.draw_ms), encode.push_back(tick.encode_ms);
      }
      const Spread s = spread_of(ms);
      at[t] = s.median;
      json j = to_json(s);
      j["parts"] = json{{"update_ms", to_json(spread_of(update))},
                        {"draw_ms", to_json(spread_of(draw))},
                        {"encode_ms", to_json(spread_of(encode))}};
      j["target_ms"] = slot;
      j["meets_target"] = s.median <= slot;
      row[std::to_string(thread_counts[t]) + "_cores"] = j;
    }
    // The most cores measured decide the mark.
    const int best = at[2] > 0 ? 2 : at[1] > 0 ? 1 : 0;
    char line[200];
    std::snprintf(line, sizeof line, "  %6d", gauges);
    out << line;
    for (const double v : at) {
      if (v > 0) std::snprintf(line, sizeof line, "  %9.1f", v);
      else std::snprintf(line, sizeof line, "  %9s", "-");
      out << line;
    }
    if (at[2] > 0) std::snprintf(line, sizeof line, "  %10.2fx", at[0] / at[2]);
    else std::snprintf(line, sizeof line, "  %11s", "-");
    out << line << "   " << (at[best] <= slot ? "    " : "OVER") << " " << fixed(slot, 1) << " ms\n";
    row["speedup_4_cores"] = at[2] > 0 ? json(at[0] / at[2]) : json(nullptr);
    result[std::to_string(gauges)] = row;
  }
  return result;
}

// --- The bench served to pages ---

// The process's memory now, in bytes: its working set (what the system
// holds in RAM for it).
struct ProcessMemory {
  size_t working_set = 0;
};
ProcessMemory process_memory() {
  PROCESS_MEMORY_COUNTERS c{};
  c.cb = sizeof c;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c)) return {};
  return {c.WorkingSetSize};
}

double mib(size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// What the panel thread's feed saw, read once the server has ended.
struct FeedAccount {
  size_t before_load = 0, after_load = 0;  // working set around the session's making
  live::Session::Memory largest;           // the session's account at its largest
  std::vector<double> tick_ms;             // each tick, its changes posted included
};

// The session behind the served bench, driven as a figure wants: every
// token changed each tick, or a scenario flown. Made, ticked and destroyed
// on the server's panel thread.
class DrivenFeed : public live::PanelFeed {
 public:
  DrivenFeed(const live::SessionOptions& o, bool every_change, FeedAccount& account)
      : account_(account), every_change_(every_change), before_(process_memory().working_set), session_(o) {
    account_.before_load = before_;
    account_.after_load = process_memory().working_set;
    if (!every_change_) {
      session_.post(live::LoadScenario{"takeoff-climb"});
      session_.post(live::PlayerAction{live::PlayerAction::Kind::kPlay});
    }
  }
  std::string hello_json() override { return session_.hello_json(); }
  size_t tile_sources() override { return session_.tile_sources(); }
  std::vector<live::Tile> full_frame() override { return session_.full_frame(); }
  std::vector<std::string> greeting_json() override { return {live::scenario_status_json(session_.player())}; }
  void post(const live::Request& command, uint64_t sender) override { session_.post(command, sender); }
  live::TickOutput tick(const live::EarlyTiles& first) override {
    const Clock::time_point t0 = Clock::now();
    if (every_change_) {
      airspeed_ = airspeed_ > 70 ? 10 : airspeed_ + 1.7;
      post_every_change(session_, airspeed_, flip_++ % 2);
    }
    live::TickOutput o = session_.tick(first);
    account_.tick_ms.push_back(ms_since(t0));
    const live::Session::Memory m = session_.memory();
    live::Session::Memory& l = account_.largest;
    if (m.draw_caches + m.pictures + m.tiles > l.draw_caches + l.pictures + l.tiles) l = m;
    return o;
  }

 private:
  FeedAccount& account_;
  bool every_change_;
  size_t before_;
  live::Session session_;
  double airspeed_ = 10;
  int flip_ = 0;
};

struct Serving {
  std::vector<live::PageWatch> pages;
  double seconds = 0;
  FeedAccount feed;
  ProcessMemory start, peak;  // the process before the bench, and at its largest while the pages watched
};

// A panel served by the real server on a free port of this process, to
// `pages` pages for `seconds` once each has its first frame.
Serving serve_to_pages(const live::SessionOptions& session, bool every_change, int pages, double seconds) {
  Serving r;
  r.start = process_memory();
  live::ServerSettings settings;
  settings.port = 0;
  std::promise<int> listening;
  std::future<int> port = listening.get_future();
  settings.on_listening = [&listening](int p) { listening.set_value(p); };
  std::ostringstream out, err;
  std::future<int> ended = std::async(std::launch::async, [&] {
    const int code = live::run_server(
        [&]() -> std::unique_ptr<live::PanelFeed> {
          return std::make_unique<DrivenFeed>(session, every_change, r.feed);
        },
        settings, out, err);
    if (code != 0) listening.set_exception(std::make_exception_ptr(std::runtime_error(err.str())));
    return code;
  });
  try {
    if (port.wait_for(std::chrono::seconds(120)) != std::future_status::ready)
      throw std::runtime_error("the served bench did not start within 120 s");
    const int p = port.get();
    try {
      r.pages = live::watch_pages(p, pages, [&] {
        const Clock::time_point t0 = Clock::now();
        while (ms_since(t0) < seconds * 1000) {
          const ProcessMemory now = process_memory();
          if (now.working_set > r.peak.working_set) r.peak = now;
          Sleep(100);
        }
        r.seconds = ms_since(t0) / 1000;
      });
    } catch (...) {
      live::ask_to_quit(p);
      throw;
    }
    live::ask_to_quit(p);
  } catch (...) {
    ended.wait();
    throw;
  }
  if (ended.get() != 0) throw std::runtime_error("the served bench failed: " + err.str());
  return r;
}

// Per page, the states it received a second, and the ticks a second they
// span, over the time the pages watched.
// A page that misses no state receives them at the server's rate; 1 % is
// left for the clocks.
constexpr double kStatesTarget = kPanelRate * 0.99;

json page_rates(const Serving& r, std::ostream& out) {
  std::vector<double> received, ticks, missed;
  double gap = 0;
  for (const live::PageWatch& p : r.pages) {
    if (p.states.size() < 2) {
      received.push_back(0), ticks.push_back(0), missed.push_back(0);
      continue;
    }
    const double span = p.states.back().first - p.states.front().first;
    const double spanned = static_cast<double>(p.states.back().second - p.states.front().second);
    received.push_back(span > 0 ? static_cast<double>(p.states.size() - 1) / span : 0);
    ticks.push_back(span > 0 ? spanned / span : 0);
    missed.push_back(spanned + 1 - static_cast<double>(p.states.size()));
    for (size_t i = 1; i < p.states.size(); ++i) gap = std::max(gap, p.states[i].first - p.states[i - 1].first);
  }
  const Spread s = spread_of(received), t = spread_of(ticks), m = spread_of(missed);
  const bool meets = s.min >= kStatesTarget;
  out << "  states a page received a second: lowest " << fixed(s.min, 2) << ", median " << fixed(s.median, 2)
      << ", highest " << fixed(s.max, 2) << "  " << (meets ? "target " : "UNDER target ") << kPanelRate
      << " on every page\n";
  out << "  the server's ticks a second, as the pages saw them: median " << fixed(t.median, 2) << "; states a page "
      << "missed: at most " << fixed(m.max, 0) << "; the longest gap between two states " << fixed(gap * 1000, 1)
      << " ms\n";
  return json{{"pages", r.pages.size()},
              {"seconds", r.seconds},
              {"states_per_second", to_json(s)},
              {"ticks_per_second", to_json(t)},
              {"states_missed", to_json(m)},
              {"longest_gap_ms", gap * 1000},
              {"target", kPanelRate},
              {"meets_target", meets}};
}

// Our panel served to many pages while a flight plays, on four cores; and
// a panel of 200 gauges (20 copies of ours) served to three pages with
// every token changed each tick: its memory at its largest, with where it
// went, against the process before the bench started.
json serving_figures(const ServeFigureOptions& options, bool present, bool quick, std::ostream& out,
                     std::ostream& progress) {
  json result = json::object();
  const int many = quick ? 6 : 50;
  const double seconds = quick ? 1 : 10;
  {
    const CorePin pin(4);
    progress << "bench: our panel served to " << many << " pages\n" << std::flush;
    out << "  our panel to " << many << " pages for " << fixed(seconds, 0) << " s while takeoff-climb plays, on "
        << (pin.held() ? "4" : std::to_string(CorePin::available())) << " cores\n";
    live::SessionOptions o;
    o.dir = options.modules_dir;
    if (present) o.sound_dir = options.sound_dir;
    const Serving r = serve_to_pages(o, false, many, seconds);
    result["pages"] = page_rates(r, out);
    result["pages"]["cores"] = pin.held() ? 4 : CorePin::available();
  }
  {
    const int copies = quick ? 2 : 20;
    const int gauges = copies * static_cast<int>(panel_layout().slots.size());
    const TempCfg cfg(1, copies);
    progress << "bench: " << gauges << " gauges served to 3 pages\n" << std::flush;
    out << "  " << gauges << " gauges to 3 pages for " << fixed(seconds, 0) << " s, every token changed each tick\n";
    live::SessionOptions o;
    o.dir = options.modules_dir;
    o.cfg = cfg.path();
    if (present) o.sound_dir = options.sound_dir;
    const Serving r = serve_to_pages(o, true, 3, seconds);
    json j = page_rates(r, out);
    const Spread tick = spread_of(r.feed.tick_ms);
    const live::Session::Memory& m = r.feed.largest;
    const size_t loaded = r.feed.after_load > r.feed.before_load ? r.feed.after_load - r.feed.before_load : 0;
    const size_t accounted = r.start.working_set + loaded + m.draw_caches + m.pictures + m.tiles;
    const size_t rest = r.peak.working_set > accounted ? r.peak.working_set - accounted : 0;
    constexpr double kTargetMib = 250;
    out << "  a tick " << fixed(tick.median, 1) << " ms (median), " << fixed(tick.max, 1) << " ms at most\n";
    out << "  memory at its largest: " << fixed(mib(r.peak.working_set), 0) << " MiB (the working set)  "
        << (mib(r.peak.working_set) <= kTargetMib ? "target " : "OVER target ") << fixed(kTargetMib, 0) << " MiB\n"
        << "    the process before the bench " << fixed(mib(r.start.working_set), 0)
        << " MiB; the panel loaded (modules, their decoded pictures, the layout and its backdrop) "
        << fixed(mib(loaded), 0) << "; draw caches " << fixed(mib(m.draw_caches), 0)
        << "; the placements' pictures and the windows' images " << fixed(mib(m.pictures), 0)
        << "; tiles kept for joining pages " << fixed(mib(m.tiles), 1)
        << "; the rest (tiles in flight to the pages, their queues, the heap) " << fixed(mib(rest), 0) << "\n";
    j["gauges"] = gauges;
    j["tick_ms"] = to_json(tick);
    j["memory_mib"] = json{{"working_set", mib(r.peak.working_set)},
                           {"process_before", mib(r.start.working_set)},
                           {"panel_loaded", mib(loaded)},
                           {"draw_caches", mib(m.draw_caches)},
                           {"pictures", mib(m.pictures)},
                           {"tiles_kept", mib(m.tiles)},
                           {"rest", mib(rest)},
                           {"target", kTargetMib},
                           {"meets_target", mib(r.peak.working_set) <= kTargetMib}};
    result["large"] = j;
  }
  return result;
}

// The ten modules copied into a directory of their own, removed again when
// done: a Panel loaded from there and a session loaded from the original
// directory hold libraries of their own. Loaded twice from one file, a
// module is one library with one set of records, which two hosts would
// drive, initialise and finish in turn.
class ModuleCopies {
 public:
  explicit ModuleCopies(const std::string& from) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    dir_ = std::string(temp) + "panelhost_bench_panel_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir_.c_str(), nullptr);
    for (const PanelSlot& slot : panel_layout().slots) {
      const std::string name = slot.module + ".gau", source = join_path(from, name), to = join_path(dir_, name);
      if (!CopyFileA(source.c_str(), to.c_str(), FALSE)) {
        const DWORD code = GetLastError();
        remove();
        if (GetFileAttributesA(source.c_str()) == INVALID_FILE_ATTRIBUTES) throw ModuleError(source, "", "no such file");
        throw std::runtime_error("cannot copy " + source + " to " + to + ": " + system_message(code));
      }
      files_.push_back(to);
    }
  }
  ~ModuleCopies() { remove(); }
  ModuleCopies(const ModuleCopies&) = delete;
  ModuleCopies& operator=(const ModuleCopies&) = delete;
  const std::string& dir() const { return dir_; }

 private:
  void remove() {
    for (const std::string& f : files_) DeleteFileA(f.c_str());
    files_.clear();
    RemoveDirectoryA(dir_.c_str());
  }
  std::string dir_;
  std::vector<std::string> files_;
};

// A whole panel frame as one PNG, two ways side by side: drawn afresh by
// Panel::draw (every gauge updated and drawn) and encoded by a one-off
// encoder, as `panel` does; and a session's tick with every gauge changed,
// then its panel picture (the gauges that tick drew, pasted in) encoded by
// the thread's kept encoder, as `play --frames` does. The parts of each
// beside them: the draw alone, the tick alone, the PNG alone both ways. The
// session sends no tiles, as play's does not: the PNG is the picture's only
// encoding. And a new session's first tick, which updates, draws and
// encodes every tile.
json panel_frame_figures(const ServeFigureOptions& options, bool present, const Sizes& sizes, int sessions,
                         std::ostream& out) {
  json result;
  {
    const ModuleCopies copies(options.modules_dir);
    Panel panel(copies.dir());
    const FlightState state = default_flight_state();
    const Image drawn = panel.draw(state);
    live::SessionOptions o;
    o.dir = options.modules_dir;
    o.encode_tiles = false;
    if (present) o.sound_dir = options.sound_dir;
    live::Session session(o);
    session.tick();
    PngEncoder kept(PngFilter::kNone);
    double airspeed = 10;
    int flip = 0;
    auto every_change = [&] {
      airspeed = airspeed > 70 ? 10 : airspeed + 1.7;
      post_every_change(session, airspeed, flip++ % 2);
      session.tick();
    };
    std::vector<Case> cases = {
        {"draw", "Panel::draw (update and draw every gauge)", [&] { panel.draw(state); }},
        {"draw_and_png", "Panel::draw and one PNG of the panel (a new encoder)", [&] { encode_png(panel.draw(state)); },
         25.0},
        {"session_tick", "a session's tick, every gauge changed (no tiles)", every_change},
        {"session_tick_and_png", "that tick and one PNG of its panel picture (kept encoder)",
         [&] {
           every_change();
           kept.encode(session.panel_image());
         },
         25.0},
        {"png_new_encoder", "one PNG of the panel alone: a new encoder each", [&] { encode_png(drawn); }},
        {"png_kept_encoder", "one PNG of the panel alone: the thread's kept encoder", [&] { kept.encode(drawn); }},
    };
    measure(cases, sizes.batches, std::max(1, sizes.per_batch / 2));
    result = report(cases, out);
    result["png_bytes"] = kept.encode(drawn).size();
  }
  std::vector<double> first, update, draw, encode;
  for (int i = 0; i < sessions; ++i) {
    live::SessionOptions o;
    o.dir = options.modules_dir;
    if (present) o.sound_dir = options.sound_dir;
    live::Session session(o);
    const Clock::time_point t0 = Clock::now();
    const live::TickOutput tick = session.tick();
    first.push_back(ms_since(t0));
    update.push_back(tick.update_ms), draw.push_back(tick.draw_ms), encode.push_back(tick.encode_ms);
  }
  const Spread f = spread_of(first), u = spread_of(update), d = spread_of(draw), e = spread_of(encode);
  char line[256];
  std::snprintf(line, sizeof line, "  %-58s median %7.2f ms  (update %.2f, draw %.2f, encode %.2f; %zu sessions)\n",
                "a session's first tick (every tile)", f.median, u.median, d.median, e.median, first.size());
  out << line;
  result["first_tick"] = to_json(f);
  result["first_tick"]["parts"] = json{{"update_ms", to_json(u)}, {"draw_ms", to_json(d)}, {"encode_ms", to_json(e)}};
  result["first_tick"]["sessions"] = first.size();
  return result;
}

json dial_figures(const ServeFigureOptions& options, const Sizes& sizes, std::ostream& out) {
  auto m = Module::load(join_path(options.modules_dir, "PitotDial.gau"));
  m->service(PANEL_SERVICE_PRE_INITIALIZE);
  GaugeRenderer r(*m);
  const std::vector<double> values = panel_cycle({m.get()}, {{tokens::kAirspeed, 47}}).front();
  const int own = r.width();
  const Rgb grey{64, 68, 74};
  std::vector<Case> cases = {
      {"own", "own size (" + std::to_string(own) + " px)", [&] { r.render(own, own, values, grey); }},
      {"x1_5", "226 px (x1.5)", [&] { r.render(226, 226, values, grey); }},
      {"x2", std::to_string(2 * own) + " px (x2)", [&] { r.render(2 * own, 2 * own, values, grey); }},
      {"reduced", "100 px (reduced)", [&] { r.render(100, 100, values, grey); }},
  };
  measure(cases, sizes.batches + 2, sizes.per_batch * 2);
  json result = report(cases, out);
  m->service(PANEL_SERVICE_PRE_KILL);
  result["own_px"] = own;
  // Twice the size is four times the pixels: per pixel against its own size.
  const double own_ms = result["own"]["median"], x2_ms = result["x2"]["median"];
  const double per_pixel = own_ms > 0 ? x2_ms / own_ms / 4 : 0;
  out << "  x2 against its own size, per pixel: " << fixed(per_pixel, 2) << "x  "
      << (per_pixel <= kRenderRatioTarget ? "target " : "OVER target ") << fixed(kRenderRatioTarget, 1) << "x\n";
  result["x2_per_pixel"] = json{{"ratio", per_pixel}, {"target", kRenderRatioTarget}, {"meets_target", per_pixel <= kRenderRatioTarget}};
  return result;
}

// What the failed loads cost a tick: the difference of the update parts with
// the library absent and present, as a share of the whole tick absent.
json failed_load_figures(const json& ticks, std::ostream& out) {
  json result = json::object();
  const struct {
    const char* key;
    const char* label;
  } rows[] = {{"quiet", "a quiet tick"}, {"one_changed", "one changed gauge"}, {"all_changed", "every gauge changed"}};
  for (const auto& [key, label] : rows) {
    const double absent = ticks["absent"][key]["median"], present = ticks["present"][key]["median"];
    const double absent_update = ticks["absent"][key]["parts"]["update_ms"]["median"];
    const double present_update = ticks["present"][key]["parts"]["update_ms"]["median"];
    const double cost = absent_update - present_update;
    const double share = absent > 0 ? cost / absent : 0;
    out << "  " << label << ": " << fixed(absent, 2) << " ms absent, " << fixed(present, 2)
        << " ms present; the failed loads " << fixed(cost, 2) << " ms, " << fixed(100 * share, 0)
        << "% of the tick\n";
    result[key] = json{{"absent_ms", absent}, {"present_ms", present}, {"failed_loads_ms", cost}, {"share", share}};
  }
  return result;
}

// The GIF `play` wrote, its frames coded again side by side: the platform's
// GIF encoder, which GifWriter handed every frame to before it had a coder
// of its own, against that LZW coder, on the same palette indices. A sample
// of the file's frames after the first (which is the whole panel), each the
// box where it differs from the frame before, read back through the codecs
// and turned into indices by the file's colour table.
json gif_coding_figures(const std::string& path, std::ostream& out) {
  const std::vector<uint8_t> bytes = read_file_bytes(path);
  const GifInfo info = read_gif_info(bytes);
  if (info.frames.size() < 2 || !(bytes[10] & 0x80)) throw std::runtime_error("the GIF has no frames to sample");
  const size_t entries = size_t{2} << (bytes[10] & 7);
  std::vector<uint32_t> colours(entries);
  std::unordered_map<uint32_t, uint8_t> index_of;
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* c = &bytes[13 + 3 * i];
    colours[i] = 0xFF000000u | uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
    index_of.emplace(colours[i] & 0xFFFFFF, static_cast<uint8_t>(i));
  }
  const int min_code_size = gif_min_code_size(entries);
  const size_t samples = std::min<size_t>(24, info.frames.size() - 1);
  std::vector<size_t> which;
  for (size_t i = 0; i < samples; ++i) which.push_back(1 + i * (info.frames.size() - 1) / samples);
  const std::vector<Image> screens = read_gif_frames(path, which);
  struct Box {
    int w, h;
    std::vector<uint8_t> indices;
  };
  std::vector<Box> boxes;
  double pixels = 0;
  for (size_t i = 0; i < which.size(); ++i) {
    const GifInfo::Frame& f = info.frames[which[i]];
    Box b{f.w, f.h, std::vector<uint8_t>(static_cast<size_t>(f.w) * f.h)};
    for (int y = 0; y < f.h; ++y)
      for (int x = 0; x < f.w; ++x) {
        const uint8_t* p = screens[i].at(f.x + x, f.y + y);
        b.indices[static_cast<size_t>(y) * f.w + x] = index_of.at(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
      }
    pixels += b.indices.size();
    boxes.push_back(std::move(b));
  }

  ComScope com;
  size_t next_ref = 0, next_lzw = 0;
  double ref_bytes = 0, lzw_bytes = 0;
  size_t same = 0;
  for (const Box& b : boxes) {
    const std::vector<uint8_t> r = gif_reference_image_data(colours, b.w, b.h, b.indices);
    const std::vector<uint8_t> l = gif_lzw_encode(b.indices.data(), b.indices.size(), min_code_size);
    ref_bytes += r.size(), lzw_bytes += l.size(), same += r == l;
  }
  std::vector<Case> cases = {
      {"platform_encoder", "the platform's GIF encoder (GifWriter's before)",
       [&] {
         const Box& b = boxes[next_ref++ % boxes.size()];
         gif_reference_image_data(colours, b.w, b.h, b.indices);
       }},
      {"lzw", "our LZW coder (GifWriter's now)",
       [&] {
         const Box& b = boxes[next_lzw++ % boxes.size()];
         gif_lzw_encode(b.indices.data(), b.indices.size(), min_code_size);
       }},
  };
  measure(cases, 5, static_cast<int>(boxes.size()));
  json result = report(cases, out);
  const double ref = result["platform_encoder"]["median"], lzw = result["lzw"]["median"];
  const double n = static_cast<double>(boxes.size());
  out << "  a frame: " << boxes.size() << " frames of the flight, their boxes " << fixed(pixels / n / 1000, 0)
      << " thousand pixels on average; our coder takes " << fixed(ref / lzw, 0) << "x less time, "
      << fixed(lzw_bytes / n / 1024, 1) << " KiB a frame against " << fixed(ref_bytes / n / 1024, 1)
      << " KiB; the same bytes for " << same << " of " << boxes.size() << "\n";
  result["frames"] = boxes.size();
  result["mean_box_pixels"] = pixels / n;
  result["speedup"] = ref / lzw;
  result["lzw_bytes_per_frame"] = lzw_bytes / n;
  result["platform_encoder_bytes_per_frame"] = ref_bytes / n;
  result["same_bytes"] = same;
  return result;
}

}  // namespace

// The panel maker's loop on a session paced as the server paces it (a tick
// every 1/18 s): a panel.cfg saved to the tick that sends every page the new
// layout, a module file replaced (checked by panelhost lint in a process of
// its own, as serve does) to the tick that sends its new drawing, and a
// page's move to the tick that draws the gauge at its new place. The first
// two are counted from the write, less the watcher's settle time.
json loop_figures(const ServeFigureOptions& options, bool present, bool quick, std::ostream& out) {
  constexpr double kCfgTargetMs = 300, kModuleTargetMs = 500;
  constexpr int kDragTargetTicks = 2;
  const int samples = quick ? 1 : 5;
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string dir = std::string(temp) + "panelhost_loop_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(dir.c_str(), nullptr);
  // The folder goes, with what it holds, however the figures end.
  struct Scratch {
    const std::string& dir;
    ~Scratch() {
      for (const char* f : {"panel.cfg", "PitotDial.gau", "RevDial.gau"}) DeleteFileA((dir + "\\" + f).c_str());
      RemoveDirectoryA(dir.c_str());
    }
  } scratch{dir};
  const std::string cfg = dir + "\\panel.cfg";
  auto write_cfg = [&](int x) {
    std::ofstream(cfg, std::ios::binary) << "[Window Titles]\r\nWindow00=Main\r\n\r\n[Window00]\r\nsize_mm=1060,610\r\n"
                                         << "gauge00=PitotDial!PitotDial, " << x << ", 48, 226, 226\r\n"
                                         << "gauge01=RevDial!RevDial, 548, 48, 226, 226\r\n";
  };
  for (const char* m : {"PitotDial", "RevDial"})
    CopyFileA(join_path(options.modules_dir, std::string(m) + ".gau").c_str(), (dir + "\\" + m + ".gau").c_str(),
              FALSE);
  write_cfg(40);
  json result;
  {  // the session ends, letting its modules' files go, before the folder is cleared
    live::SessionOptions so;
    so.dir = dir;
    so.cfg = cfg;
    so.all_windows = true;
    so.watch = true;
    so.edit = true;
    so.check_module = live::module_checker();
    if (present) so.sound_dir = options.sound_dir;
    const auto settle = so.settle;
    live::Session session(so);
    constexpr auto period = std::chrono::nanoseconds(1'000'000'000 / live::kTicksPerSecond);
    Clock::time_point next = Clock::now();
    // Ticks at the server's pace until `done` holds of a tick's output, at
    // most `limit` of them; the ticks taken, 0 when it never held.
    auto tick_until = [&](const std::function<bool(const live::TickOutput&)>& done, int limit) {
      for (int n = 1; n <= limit; ++n) {
        std::this_thread::sleep_until(next);
        next = std::max(next + period, Clock::now());
        if (done(session.tick())) return n;
      }
      return 0;
    };
    tick_until([](const live::TickOutput&) { return false; }, 3);
    const auto laid_out = [](const live::TickOutput& o) { return !o.layout_json.empty() && !o.tiles.empty(); };
    const double settle_ms = std::chrono::duration<double, std::milli>(settle).count();
    std::vector<double> cfg_ms, module_ms, drag_ms, drag_ticks;
    for (int i = 0; i < samples; ++i) {
      const Clock::time_point t0 = Clock::now();
      write_cfg(40 + 2 * (i + 1));
      if (tick_until(laid_out, 4 * live::kTicksPerSecond) == 0) throw std::runtime_error("a saved panel.cfg was never laid out");
      cfg_ms.push_back(ms_since(t0) - settle_ms);
    }
    for (int i = 0; i < samples; ++i) {
      const Clock::time_point t0 = Clock::now();
      CopyFileA(join_path(options.modules_dir, "RevDial.gau").c_str(), (dir + "\\RevDial.gau").c_str(), FALSE);
      // The file's time moves on even where copying keeps it.
      HANDLE h = CreateFileA((dir + "\\RevDial.gau").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      FILETIME now;
      GetSystemTimeAsFileTime(&now);
      SetFileTime(h, nullptr, nullptr, &now);
      CloseHandle(h);
      if (tick_until(laid_out, 20 * live::kTicksPerSecond) == 0) throw std::runtime_error("a replaced module was never swapped in");
      module_ms.push_back(ms_since(t0) - settle_ms);
    }
    for (int i = 0; i < samples * 4; ++i) {
      const int x = 100 + 3 * i;
      session.post(live::MoveGauge{0, "gauge01", x, std::nullopt, std::nullopt, std::nullopt});
      const Clock::time_point t0 = Clock::now();
      const int ticks = tick_until(
          [&](const live::TickOutput& o) {
            return std::any_of(o.tiles.begin(), o.tiles.end(),
                               [&](const live::Tile& t) { return t.gauge == "RevDial" && t.x == x; });
          },
          10);
      if (ticks == 0) throw std::runtime_error("a moved gauge was never drawn at its new place");
      drag_ms.push_back(ms_since(t0));
      drag_ticks.push_back(ticks);
    }
    auto line = [&](const char* key, const char* what, const std::vector<double>& ms, double target) {
      const Spread sp = spread_of(ms);
      char text[256];
      std::snprintf(text, sizeof text, "  %-58s median %7.1f ms  (%.1f .. %.1f over %zu)", what, sp.median, sp.min,
                    sp.max, ms.size());
      out << text << (sp.median <= target ? "  target " : "  OVER target ") << fixed(target, 0) << " ms\n";
      json j = to_json(sp);
      j["target_ms"] = target;
      j["meets_target"] = sp.median <= target;
      result[key] = j;
    };
    out << "  (settle time " << fixed(settle_ms, 0) << " ms, left out of the first two; the module checked "
        << (so.check_module ? "by panelhost lint in a process of its own" : "on the panel thread") << ")\n";
    line("cfg_saved", "a panel.cfg saved -> every page sent the new layout", cfg_ms, kCfgTargetMs);
    line("module_replaced", "a module file replaced -> its new drawing sent", module_ms, kModuleTargetMs);
    const Spread t = spread_of(drag_ticks);
    char text[256];
    std::snprintf(text, sizeof text, "  %-58s median %7.1f ms  (%.0f .. %.0f ticks over %zu)",
                  "a page's move -> the gauge drawn at its new place", spread_of(drag_ms).median, t.min, t.max,
                  drag_ticks.size());
    out << text << (t.max <= kDragTargetTicks ? "  target " : "  OVER target ") << kDragTargetTicks << " ticks\n";
    result["drag"] = json{{"ms", to_json(spread_of(drag_ms))},
                          {"ticks", to_json(t)},
                          {"target_ticks", kDragTargetTicks},
                          {"meets_target", t.max <= kDragTargetTicks}};
  }
  return result;
}

json run_serve_figures(const ServeFigureOptions& options, std::ostream& out, std::ostream& progress) {
  const Sizes ticks_size = options.quick ? Sizes{2, 1} : Sizes{7, 6};
  const int sessions = options.quick ? 1 : 5;
  SoundSelector sound(options.sound_dir);
  const std::string how = "give --sound DIR, a directory holding your GaugeSound.dll";
  json all;
  all["ticks"] = json::object();
  all["panel_frame"] = json::object();
  all["windows"] = json::object();
  all["scale"] = json::object();

  // Served to pages first, while the process is fresh (its memory is part
  // of the figure), with the library present where it can be.
  {
    const bool present = sound.select(true);
    if (!present) sound.select(false);
    out << "The bench served to pages, GaugeSound " << (present ? "present" : "absent") << "\n";
    all["serving"] = serving_figures(options, present, options.quick, out, progress);
    all["serving"]["sound"] = present ? "present" : "absent";
    out << "\n";
  }

  // Absent first: once a module has bound the library it may stay loaded.
  for (const bool present : {false, true}) {
    const char* key = present ? "present" : "absent";
    const std::string label = std::string("GaugeSound ") + key;
    if (!sound.select(present)) {
      const std::string why = present ? how : "a GaugeSound.dll lies beside panelhost.exe or on the system's path";
      out << "The session's ticks and a whole panel frame, " << label << ": skipped (" << why << ")\n\n";
      all["ticks"][key] = nullptr;
      all["panel_frame"][key] = nullptr;
      all["windows"][key] = nullptr;
      all["scale"][key] = nullptr;
      continue;
    }
    progress << "bench: the session's ticks, " << label << "\n" << std::flush;
    out << "The session's ticks, " << label << "\n";
    all["ticks"][key] = tick_figures(options, present, ticks_size, out);
    progress << "bench: a panel of four windows, " << label << "\n" << std::flush;
    out << "A panel.cfg of four windows, forty gauges, all served, " << label << "\n";
    all["windows"][key] = windows_figures(options, present, ticks_size, out);
    out << "Panels of 10 to 200 gauges in one window, every token changed, " << label << "\n";
    all["scale"][key] = scale_figures(options, present, options.quick, out, progress);
    progress << "bench: a whole panel frame, " << label << "\n" << std::flush;
    out << "A whole panel frame as one PNG: drawn afresh, or a session's picture, " << label << "\n";
    all["panel_frame"][key] = panel_frame_figures(options, present, ticks_size, sessions, out);
    out << "\n";
  }

  out << "The failed loads of GaugeSound absent, as a share of a tick\n";
  if (all["ticks"]["absent"].is_null() || all["ticks"]["present"].is_null()) {
    out << "  skipped (" << (all["ticks"]["present"].is_null() ? how : "GaugeSound cannot be made absent") << ")\n";
    all["failed_loads"] = nullptr;
  } else {
    all["failed_loads"] = failed_load_figures(all["ticks"], out);
  }

  progress << "bench: drawing PitotDial\n" << std::flush;
  out << "\nDrawing PitotDial (needle and background)\n";
  all["dial"] = dial_figures(options, ticks_size, out);

  const bool present = sound.select(true);
  if (!present) sound.select(false);
  progress << "bench: the panel maker's loop\n" << std::flush;
  out << "\nThe panel maker's loop, at the panel's pace (GaugeSound " << (present ? "present" : "absent") << ")\n";
  all["loop"] = loop_figures(options, present, options.quick, out);
  out << "\nplay: a 60 s scenario (takeoff-climb) to a GIF at 18 frames a second\n";
  if (options.quick) {
    out << "  skipped (quick)\n";
    all["play"] = nullptr;
  } else {
    progress << "bench: playing takeoff-climb\n" << std::flush;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    live::SessionOptions so;
    so.dir = options.modules_dir;
    so.encode_tiles = false;
    if (present) so.sound_dir = options.sound_dir;
    live::RecordOptions ro;
    live::Recording r;
    ro.gif = std::string(temp) + "panelhost_bench_" + std::to_string(GetCurrentProcessId()) + ".gif";
    const Clock::time_point t0 = Clock::now();
    try {
      live::Session session(so);
      const Scenario flight = find_scenario("takeoff-climb", "");
      session.load_scenario(flight);
      r = live::record(session, flight, ro);
    } catch (const std::exception& e) {
      DeleteFileA(ro.gif.c_str());
      throw std::runtime_error(std::string("playing takeoff-climb failed: ") + e.what());
    }
    const double s = ms_since(t0) / 1000.0;
    const double frames = static_cast<double>(r.frames);
    out << "  GaugeSound " << (present ? "present" : "absent") << ": " << fixed(s, 1) << " s for 60 s, "
        << fixed(s / 60.0, 2) << "x real time  " << (s / 60.0 <= kPlayRatioTarget ? "target " : "OVER target ")
        << fixed(kPlayRatioTarget, 1) << "x\n";
    out << "  of it the panel " << fixed(r.panel_s, 1) << " s, the GIF " << fixed(r.gif_s, 1)
        << " s on the playing thread; the frames' LZW coding " << fixed(r.gif_coding_s, 1)
        << " s on helper threads, " << fixed(1000 * r.gif_coding_s / frames, 1) << " ms a frame\n";
    all["play"] = json{{"sound", present ? "present" : "absent"},
                       {"seconds", s},
                       {"real_time_ratio", s / 60.0},
                       {"target_ratio", kPlayRatioTarget},
                       {"meets_target", s / 60.0 <= kPlayRatioTarget},
                       {"panel_s", r.panel_s},
                       {"gif_s", r.gif_s},
                       {"gif_coding_s", r.gif_coding_s},
                       {"gif_coding_ms_per_frame", 1000 * r.gif_coding_s / frames}};
    progress << "bench: the GIF's frames, coded by the platform's encoder and ours\n" << std::flush;
    out << "\nThat GIF's frames coded again, side by side (a frame)\n";
    try {
      all["play"]["gif_coding"] = gif_coding_figures(ro.gif, out);
    } catch (...) {
      DeleteFileA(ro.gif.c_str());
      throw;
    }
    DeleteFileA(ro.gif.c_str());
  }
  return all;
}

}  // namespace host
