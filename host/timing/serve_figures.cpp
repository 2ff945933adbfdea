#include "timing/serve_figures.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <vector>

#include "live/scenario.h"
#include "live/serve_play.h"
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

const char kSoundLibrary[] = "GaugeSound";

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

void release_sound() {
  for (int i = 0; i < 100000 && GetModuleHandleA(kSoundLibrary); ++i) FreeLibrary(GetModuleHandleA(kSoundLibrary));
}

// Where LoadLibraryA("GaugeSound") looks: the user's directory, or an empty
// one of our own so that the library is absent (unless it lies beside the
// program or on the system's path, which select() reports).
class SoundSelector {
 public:
  explicit SoundSelector(std::string sound_dir) : sound_dir_(std::move(sound_dir)) {
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    empty_ = std::string(tmp) + "panelhost_no_sound_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(empty_.c_str(), nullptr);
  }
  ~SoundSelector() {
    SetDllDirectoryA(nullptr);
    release_sound();
    RemoveDirectoryA(empty_.c_str());
  }
  bool can_be_present() const { return !sound_dir_.empty(); }
  // Returns whether the wanted state holds.
  bool select(bool present) {
    if (present && sound_dir_.empty()) return false;
    if (!present) release_sound();
    SetDllDirectoryA(present ? sound_dir_.c_str() : empty_.c_str());
    HMODULE h = LoadLibraryA(kSoundLibrary);
    if (h) FreeLibrary(h);
    return (h != nullptr) == present;
  }
  const std::string& sound_dir() const { return sound_dir_; }

 private:
  std::string sound_dir_, empty_;
};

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
  cases.push_back({"full_frame", "full_frame(): every whole gauge and the backdrop encoded", [&] { session.full_frame(); },
                   1000.0 / kPanelRate});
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
