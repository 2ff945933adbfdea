#include "live/session.h"

#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "live/aircraft.h"
#include "words/text.h"
#include "module/names.h"
#include "panel/panel.h"
#include "panel/panel_cfg.h"
#include "panel/render.h"
#include "live/scenario.h"
#include "words/vocabulary.h"

namespace host::bench {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr size_t kMaxMessageBytes = 64 * 1024;
constexpr double kMinSpeed = 0.5, kMaxSpeed = 8.0;
// Rounding of times in messages: to the millisecond.
double ms_round(double t) { return std::round(t * 1000.0) / 1000.0; }

double elapsed_ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// A message's own fault, answered with an error reply.
struct BadRequest {
  std::string message;
};

std::string error_json(const std::string& message, const std::string& request) {
  return json{{"type", "error"}, {"message", message}, {"request", request}}.dump();
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void check(HRESULT hr, const char* what) {
  if (FAILED(hr)) throw std::runtime_error(std::string("cannot encode a tile: ") + what);
}

template <typename T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
};

// PNG tiles through the platform's codecs, quicker than one-off encoding: the
// codec factory made once for the panel thread, and no row filtering (the
// tiles are small and local; filtering trebles the time for little gain).
class TileEncoder {
 public:
  TileEncoder() {
    com_ = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                           reinterpret_cast<void**>(&factory_.p)),
          "no image codecs");
  }
  ~TileEncoder() {
    if (factory_.p) factory_.p->Release(), factory_.p = nullptr;
    if (SUCCEEDED(com_)) CoUninitialize();
  }

  std::vector<uint8_t> encode(const Image& image) {
    Com<IStream> memory;
    check(CreateStreamOnHGlobal(nullptr, TRUE, &memory.p), "memory stream");
    Com<IWICBitmapEncoder> encoder;
    check(factory_->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder.p), "PNG encoder");
    check(encoder->Initialize(memory.p, WICBitmapEncoderNoCache), "PNG encoder");
    Com<IWICBitmapFrameEncode> frame;
    Com<IPropertyBag2> options;
    check(encoder->CreateNewFrame(&frame.p, &options.p), "frame");
    PROPBAG2 option{};
    option.pstrName = const_cast<LPOLESTR>(L"FilterOption");
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_UI1;
    value.bVal = WICPngFilterNone;
    options->Write(1, &option, &value);  // a codec without the option filters as it likes
    check(frame->Initialize(options.p), "frame");
    check(frame->SetSize(image.width, image.height), "frame size");
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    check(frame->SetPixelFormat(&format), "pixel format");
    if (!IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) throw std::runtime_error("cannot encode a tile: 24-bit pixels refused");
    const UINT stride = (static_cast<UINT>(image.width) * 3 + 3) & ~3u;
    rows_.resize(static_cast<size_t>(stride) * image.height);
    for (int y = 0; y < image.height; ++y) {
      const uint8_t* p = image.at(0, y);
      BYTE* q = &rows_[static_cast<size_t>(y) * stride];
      for (int x = 0; x < image.width; ++x, p += 3, q += 3) q[0] = p[2], q[1] = p[1], q[2] = p[0];
    }
    check(frame->WritePixels(image.height, stride, static_cast<UINT>(rows_.size()), rows_.data()), "pixels");
    check(frame->Commit(), "frame");
    check(encoder->Commit(), "file");
    HGLOBAL global = nullptr;
    check(GetHGlobalFromStream(memory.p, &global), "memory stream");
    STATSTG stat{};
    check(memory->Stat(&stat, STATFLAG_NONAME), "memory stream");
    std::vector<uint8_t> out(static_cast<size_t>(stat.cbSize.QuadPart));
    const void* data = GlobalLock(global);
    if (data == nullptr) throw std::runtime_error("cannot encode a tile: memory stream");
    std::memcpy(out.data(), data, out.size());
    GlobalUnlock(global);
    return out;
  }

 private:
  HRESULT com_;
  Com<IWICImagingFactory> factory_;
  std::vector<BYTE> rows_;
};

// A few threads that share the pixel work of a tick with the panel thread:
// drawing the changed gauges and encoding their tiles, one gauge per job.
// They only touch pictures; every call into a module stays on the panel thread.
class Workers {
 public:
  // The job: an index and the calling thread's own tile encoder.
  using Job = std::function<void(size_t, TileEncoder&)>;

  explicit Workers(int threads) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
  }
  ~Workers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Runs job(i) for every i below count, on the workers and the calling
  // thread; returns when all are done, rethrowing the first failure.
  void run(size_t count, const Job& job, TileEncoder& own) {
    if (count == 0) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &job, count_ = count, next_ = 0, done_ = 0, failure_ = nullptr, ++round_;
    }
    wake_.notify_all();
    work(own);
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return done_ == count_; });
    job_ = nullptr;
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void loop() {
    std::unique_ptr<TileEncoder> encoder;
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return quit_ || (round_ != seen && job_ != nullptr); });
        if (quit_) return;
        seen = round_;
      }
      try {
        if (!encoder) encoder = std::make_unique<TileEncoder>();
      } catch (...) {
        continue;  // this thread sits the round out; the others take its share
      }
      work(*encoder);
    }
  }

  void work(TileEncoder& encoder) {
    for (;;) {
      size_t i;
      const Job* job;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (job_ == nullptr || next_ >= count_) return;
        i = next_++;
        job = job_;
      }
      std::exception_ptr failure;
      try {
        (*job)(i, encoder);
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex_);
      if (failure && !failure_) failure_ = failure;
      if (++done_ == count_) finished_.notify_all();
    }
  }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  const Job* job_ = nullptr;
  size_t count_ = 0, next_ = 0, done_ = 0;
  uint64_t round_ = 0;
  bool quit_ = false;
  std::exception_ptr failure_;
};

}  // namespace

struct Session::Impl {
  // One gauge of the panel and what the bench keeps of it.
  // A gauge placed twice is two of these over one module: each place is
  // drawn and clicked on its own, while the module runs one update cycle.
  struct Gauge {
    std::string name;
    PanelSlot slot;
    size_t index = 0;  // its module in panel->modules()
    Module* module = nullptr;
    const GaugeRenderer* renderer = nullptr;
    std::vector<size_t> areas;  // mouse records that are click areas, in table order
    std::vector<double> shown;  // the values last drawn
    bool drawn = false;
    Image picture;  // the gauge as last drawn, its whole slot (guarded by frame_mutex)
  };

  SessionOptions options;
  std::unique_ptr<Panel> panel;
  std::unique_ptr<TileEncoder> encoder;  // made on the panel thread, at its first tick
  std::unique_ptr<Workers> workers;
  std::vector<Gauge> gauges;
  std::vector<PanelItem> placeholders;  // the layout's gauges that are not drawn from a module
  std::vector<std::string> notes;       // what the terminal should hear about the layout
  Rgb colour;                           // the panel's background colour
  Image image;  // the whole panel as last drawn, placeholder boxes included
  std::string hello;
  std::vector<Scenario> scenarios;
  Aircraft aircraft;

  std::mutex queue_mutex;
  std::deque<std::pair<uint64_t, std::string>> queue;  // sender, message
  mutable std::mutex frame_mutex;  // guards the gauges' pictures and the backdrop tile for full_frame()
  Tile backdrop_tile;

  uint64_t ticks = 0;

  // The player.
  std::optional<Scenario> scenario;
  std::string state = "stopped";
  double clock = 0;   // scenario time
  size_t next_step = 0;
  double speed = 1;
  std::string caption;
  bool announce = false;  // a "scenario" message is due this tick
  bool replaying = false;  // seeking: events are not reported
  TickOutput* out = nullptr;

  explicit Impl(const SessionOptions& o) : options(o) {
    if (o.cfg.empty() && o.window >= 0)
      throw std::runtime_error("--window chooses a window of --cfg FILE; give the file");
    if (!o.sound_dir.empty()) {
      // The modules bind GaugeSound by name: the user's directory is searched first.
      if (GetFileAttributesA(join_path(o.sound_dir, "GaugeSound.dll").c_str()) == INVALID_FILE_ATTRIBUTES)
        throw std::runtime_error(o.sound_dir + ": holds no GaugeSound.dll");
      SetDllDirectoryA(o.sound_dir.c_str());
    }
    panel = open_panel(o);
    scenarios = available_scenarios(o.scenario_dir);
    image = panel->backdrop_image();
    for (const PanelItem& item : panel->items()) {
      if (item.module < 0) {
        placeholders.push_back(item);
        draw_placeholder(image, item);
        continue;
      }
      Gauge g;
      g.index = static_cast<size_t>(item.module);
      g.module = panel->modules()[g.index].get();
      g.renderer = &panel->renderer(g.index);
      // The name as we spell it, whatever case the layout wrote it in.
      g.name = item.line.module;
      for (const PanelSlot& s : panel_layout().slots)
        if (same_name(s.module, item.line.module)) g.name = s.module;
      g.slot = PanelSlot{g.name, item.x, item.y, item.w, item.h};
      const auto& mouse = g.module->gauge().mouse;
      for (size_t r = 0; r < mouse.size(); ++r)
        if (mouse[r].kind == MOUSE_RECT_CHILD) g.areas.push_back(r);
      gauges.push_back(std::move(g));
    }
    hello = make_hello();
  }

  // Our own layout, or the chosen window of the user's panel.cfg as
  // `panelhost panel --cfg` draws it: the first window by default.
  std::unique_ptr<Panel> open_panel(const SessionOptions& o) {
    if (o.cfg.empty()) {
      colour = panel_layout().colour;
      return std::make_unique<Panel>(o.dir);
    }
    // A window never fails for a module it cannot load (it becomes a
    // placeholder), so a mistyped directory is caught here.
    if (!o.dir.empty()) {
      const DWORD a = GetFileAttributesA(o.dir.c_str());
      if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY))
        throw std::runtime_error(o.dir + ": no such directory");
    }
    const PanelCfg cfg = read_panel_cfg(o.cfg);
    notes = cfg.notes;
    if (cfg.windows.empty()) throw std::runtime_error(o.cfg + ": no window to draw ([Window Titles] names none)");
    const CfgWindow* window = o.window < 0 ? &cfg.windows.front() : cfg.window(o.window);
    if (window == nullptr)
      throw std::runtime_error("--window " + std::to_string(o.window) + ": " + o.cfg + " has " + window_list(cfg));
    colour = window->layout.colour.value_or(panel_layout().colour);
    auto opened = std::make_unique<Panel>(o.dir, window->layout);
    notes.insert(notes.end(), opened->notes().begin(), opened->notes().end());
    return opened;
  }

  ~Impl() {
    workers.reset();
    encoder.reset();
    for (auto& m : panel->modules()) m->service(PANEL_SERVICE_PRE_KILL);
    panel.reset();  // each module's deinit, then unloaded
  }

  std::string make_hello() {
    json gs = json::array();
    std::vector<std::optional<json>> areas_of(panel->modules().size());  // a module placed twice is pressed once
    for (Gauge& g : gauges) {
      std::optional<json>& known = areas_of[g.index];
      if (!known) known = areas_json(g);
      const json& areas = *known;
      json gauge{{"name", g.name},   {"x", g.slot.x}, {"y", g.slot.y}, {"w", g.slot.w}, {"h", g.slot.h},
                 {"own", {g.renderer->width(), g.renderer->height()}}, {"areas", areas}};
      const std::optional<std::string> tip = g.module->tooltip();
      gauge["tooltip"] = tip ? *tip : "";
      gs.push_back(gauge);
    }
    json boxes = json::array();
    for (const PanelItem& p : placeholders)
      boxes.push_back({{"label", p.line.module + "!" + p.line.gauge}, {"x", p.x}, {"y", p.y}, {"w", p.w}, {"h", p.h}});
    json inputs = json::array();
    for (const BenchInput& in : bench_inputs()) {
      json i{{"name", in.name}, {"unit", in.unit}, {"min", in.min}, {"max", in.max}};
      if (in.token) i["token"] = *in.token;
      i["kind"] = in.token ? "token" : "input";
      inputs.push_back(i);
    }
    json list = json::array();
    for (const Scenario& s : scenarios)
      list.push_back({{"name", s.name}, {"title", s.title}, {"duration", s.duration}});
    return json{{"type", "hello"},
                {"version", 1},
                {"rate", kTicksPerSecond},
                {"panel",
                 {{"width", panel->width()},
                  {"height", panel->height()},
                  {"background", {colour.r, colour.g, colour.b}}}},
                {"gauges", gs},
                {"placeholders", boxes},
                {"inputs", inputs},
                {"scenarios", list}}
        .dump();
  }

  // The gauge's click areas for the hello, each with the event it sends.
  json areas_json(Gauge& g) {
    json areas = json::array();
    for (size_t record : g.areas) {
      const MouseRectInfo& r = g.module->gauge().mouse[record];
      json area{{"box", {r.box.x, r.box.y, r.box.width, r.box.height}},
                {"cursor", cursor_name(r.cursor)},
                {"cursor_id", r.cursor}};
      // What the area sends, found by pressing it once (the events go nowhere).
      const Module::ClickResult c = g.module->press(record, r.box.x + r.box.width / 2, r.box.y + r.box.height / 2);
      if (!c.events.empty()) {
        const EventRole* role = event_role(c.events.front().event_id);
        area["event"] = {{"id", c.events.front().event_id}, {"name", role ? role->name : ""}};
      }
      areas.push_back(area);
    }
    return areas;
  }

  double now() const { return static_cast<double>(ticks) / kTicksPerSecond; }

  Gauge* find_gauge(const std::string& name) {
    for (Gauge& g : gauges)
      if (g.name == name) return &g;
    return nullptr;
  }

  // --- What the aircraft hears ---

  void click(Gauge& g, const Module::ClickResult& c) {
    for (const KeyEvent& e : c.events) {
      aircraft.event(e.event_id);
      if (replaying) continue;
      const EventRole* role = event_role(e.event_id);
      out->events_json.push_back(json{{"type", "event"},
                                      {"id", e.event_id},
                                      {"name", role ? role->name : ""},
                                      {"gauge", g.name},
                                      {"t", ms_round(now())}}
                                     .dump());
    }
  }

  void set(const BenchInput& in, double listed) {
    if (in.token)
      aircraft.pin(*in.token, to_token_unit(in, listed));
    else
      aircraft.set_input(in.name, listed);
  }

  void release(const BenchInput& in) {
    if (in.token) {
      aircraft.release(*in.token);
    } else {
      const ModelInput* m = model_input(in.name);
      // A model input goes back to where it starts; the tank keeps what it holds.
      if (in.name != "fuel-start") aircraft.set_input(in.name, m->initial);
    }
  }

  // --- The player ---

  void apply(const ScenarioStep& s) {
    switch (s.kind) {
      case ScenarioStep::Kind::kClick: {
        Gauge& g = *find_gauge(s.gauge);
        if (s.area) {
          if (*s.area >= g.areas.size()) break;  // checked when loaded
          const MouseRectInfo& r = g.module->gauge().mouse[g.areas[*s.area]];
          click(g, g.module->press(g.areas[*s.area], r.box.x + r.box.width / 2, r.box.y + r.box.height / 2));
        } else {
          click(g, g.module->click(s.x, s.y));
        }
        break;
      }
      case ScenarioStep::Kind::kSet:
        set(*find_bench_input(s.input), s.value);
        break;
      case ScenarioStep::Kind::kRelease:
        release(*find_bench_input(s.input));
        break;
      case ScenarioStep::Kind::kCaption:
        break;
    }
    if (!s.caption.empty()) {
      caption = s.caption;
      announce = true;
    }
  }

  // Runs the aircraft up to scenario time t, applying each step as its time comes.
  void advance_to(double t) {
    constexpr double kEps = 1e-9;
    t = std::min(t, scenario->duration);
    for (;;) {
      while (next_step < scenario->steps.size() && scenario->steps[next_step].t <= aircraft.time() + kEps)
        apply(scenario->steps[next_step++]);
      if (aircraft.time() + Aircraft::kStep > t + kEps) break;
      aircraft.step();
    }
    clock = t;
  }

  void restart() {
    aircraft.reset();
    next_step = 0;
    clock = 0;
    caption.clear();
    advance_to(0);
  }

  void seek(double t) {
    replaying = true;
    restart();
    advance_to(t);
    replaying = false;
    clock = t;
    announce = true;
  }

  // Loads a scenario, paused at 0; the reason it cannot be played, if any.
  std::string load(const Scenario& next) {
    for (size_t i = 0; i < next.steps.size(); ++i) {
      const ScenarioStep& s = next.steps[i];
      // A layout of the user's may leave out a gauge the scenario clicks.
      if (s.kind == ScenarioStep::Kind::kClick && find_gauge(s.gauge) == nullptr)
        return next.name + ": steps[" + std::to_string(i) + "].click.gauge: " + s.gauge + " is not on this panel";
      if (s.kind == ScenarioStep::Kind::kClick && s.area && *s.area >= find_gauge(s.gauge)->areas.size())
        return next.name + ": steps[" + std::to_string(i) + "].click.area: " + s.gauge + " has " +
               std::to_string(find_gauge(s.gauge)->areas.size()) + " click areas";
    }
    scenario = next;
    state = "paused";
    replaying = true;
    restart();
    replaying = false;
    announce = true;
    return "";
  }

  void scenario_message(const json& m) {
    const std::string action = m.value("action", "");
    if (!m.contains("action") || !m["action"].is_string()) throw BadRequest{"scenario: \"action\" missing"};
    if (action == "load") {
      if (!m.contains("name") || !m["name"].is_string()) throw BadRequest{"scenario load: \"name\" missing"};
      const std::string name = m["name"].get<std::string>();
      const auto it = std::find_if(scenarios.begin(), scenarios.end(), [&](const Scenario& s) { return s.name == name; });
      if (it == scenarios.end()) throw BadRequest{"unknown scenario \"" + name + "\""};
      const std::string problem = load(*it);
      if (!problem.empty()) throw BadRequest{problem};
      return;
    }
    static const char* const kActions[] = {"play", "pause", "stop", "step", "seek", "speed"};
    if (std::none_of(std::begin(kActions), std::end(kActions), [&](const char* a) { return action == a; }))
      throw BadRequest{"scenario: unknown action \"" + action + "\""};
    if (!scenario) throw BadRequest{"scenario " + action + ": no scenario loaded"};
    if (action == "play") {
      if (state == "stopped" || clock >= scenario->duration) restart();
      state = "playing";
    } else if (action == "pause") {
      if (state == "playing") state = "paused";
    } else if (action == "stop") {
      aircraft.reset();
      next_step = 0;
      clock = 0;
      caption.clear();
      state = "stopped";
    } else if (action == "step") {
      if (state == "stopped") restart();
      state = "paused";
      const double target = next_step < scenario->steps.size() ? scenario->steps[next_step].t : scenario->duration;
      advance_to(std::max(target, clock));
    } else if (action == "seek") {
      if (!m.contains("t") || !m["t"].is_number()) throw BadRequest{"scenario seek: \"t\" must be a number"};
      const double t = m["t"].get<double>();
      if (!std::isfinite(t) || t < 0 || t > scenario->duration)
        throw BadRequest{"scenario seek: t must lie between 0 and " + json(scenario->duration).dump()};
      if (state == "stopped") state = "paused";
      seek(t);
    } else if (action == "speed") {
      if (!m.contains("value") || !m["value"].is_number()) throw BadRequest{"scenario speed: \"value\" must be a number"};
      const double v = m["value"].get<double>();
      if (!std::isfinite(v) || v < kMinSpeed || v > kMaxSpeed)
        throw BadRequest{"scenario speed: " + json(v).dump() + " is outside 0.5 to 8"};
      speed = v;
    } else {
      throw BadRequest{"scenario: unknown action \"" + action + "\""};
    }
    announce = true;
  }

  // --- Client messages ---

  const BenchInput& input_named(const json& m) {
    if (!m.contains("name") || !m["name"].is_string()) throw BadRequest{"\"name\" missing"};
    const std::string name = m["name"].get<std::string>();
    const BenchInput* in = find_bench_input(name);
    if (in == nullptr) throw BadRequest{"unknown input \"" + name + "\""};
    return *in;
  }

  void handle(const std::string& text) {
    std::string request;
    try {
      if (text.size() > kMaxMessageBytes)
        throw BadRequest{"message of " + std::to_string(text.size()) + " bytes: the most is 64 KiB"};
      json m;
      try {
        m = json::parse(text);
      } catch (const json::parse_error&) {
        throw BadRequest{"malformed JSON"};
      }
      if (!m.is_object() || !m.contains("type") || !m["type"].is_string())
        throw BadRequest{"a message is a JSON object with a \"type\""};
      request = m["type"].get<std::string>();
      if (request == "set") {
        const BenchInput& in = input_named(m);
        if (!m.contains("value")) throw BadRequest{"\"value\" missing"};
        const json& v = m["value"];
        double value = 0;
        if (v.is_number()) {
          value = v.get<double>();
        } else if (v.is_string()) {
          std::string error;
          const std::optional<double> d = parse_bench_value(in, v.get<std::string>(), &error);
          if (!d) throw BadRequest{error};
          value = *d;
        } else {
          throw BadRequest{"\"value\" must be a number or a number with a unit"};
        }
        if (!std::isfinite(value)) throw BadRequest{in.name + ": the value must be finite"};
        set(in, value);
      } else if (request == "release") {
        release(input_named(m));
      } else if (request == "click") {
        click_message(m);
      } else if (request == "scenario") {
        scenario_message(m);
      } else {
        throw BadRequest{"unknown message type \"" + request + "\""};
      }
    } catch (const BadRequest& e) {
      out->errors_json.push_back(error_json(e.message, request));
    } catch (const json::exception& e) {
      out->errors_json.push_back(error_json(std::string("bad message: ") + e.what(), request));
    }
  }

  void click_message(const json& m) {
    auto coordinate = [&](const char* key) {
      if (!m.contains(key) || !m[key].is_number()) throw BadRequest{std::string("click: \"") + key + "\" must be a number"};
      const double v = m[key].get<double>();
      if (!std::isfinite(v) || std::fabs(v) > 1e6) throw BadRequest{std::string("click: \"") + key + "\" out of range"};
      return static_cast<int>(std::floor(v));
    };
    const int x = coordinate("x"), y = coordinate("y");
    if (m.contains("gauge")) {
      if (!m["gauge"].is_string()) throw BadRequest{"click: \"gauge\" must be a gauge's name"};
      Gauge* g = find_gauge(m["gauge"].get<std::string>());
      if (g == nullptr) throw BadRequest{"unknown gauge \"" + m["gauge"].get<std::string>() + "\""};
      if (x < 0 || y < 0 || x >= g->renderer->width() || y >= g->renderer->height())
        throw BadRequest{"click at (" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside " + g->name +
                         " (" + std::to_string(g->renderer->width()) + " x " + std::to_string(g->renderer->height()) +
                         ")"};
      click(*g, g->module->click(x, y));
      return;
    }
    // A point on the panel: the gauge under it, in its own pixels; where
    // gauges overlap, the one drawn last lies on top.
    for (auto it = gauges.rbegin(); it != gauges.rend(); ++it) {
      Gauge& g = *it;
      const PanelSlot& s = g.slot;
      if (x < s.x || y < s.y || x >= s.x + s.w || y >= s.y + s.h) continue;
      const int gx = static_cast<int>(int64_t{x - s.x} * g.renderer->width() / s.w);
      const int gy = static_cast<int>(int64_t{y - s.y} * g.renderer->height() / s.h);
      click(g, g.module->click(gx, gy));
      return;
    }
    for (const PanelItem& p : placeholders)
      if (x >= p.x && y >= p.y && x < p.x + p.w && y < p.y + p.h)
        throw BadRequest{"click at (" + std::to_string(x) + ", " + std::to_string(y) + ") lies on " + p.line.module +
                         "!" + p.line.gauge + ", a placeholder (" + p.why + ")"};
    throw BadRequest{"click at (" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside every gauge"};
  }

  // --- The tick ---

  TileEncoder& tile_encoder() {
    if (!encoder) encoder = std::make_unique<TileEncoder>();
    return *encoder;
  }

  // Helpers for the pixel work: the panel thread and up to three more, as
  // the machine has cores.
  Workers& pool() {
    if (!workers) {
      const int cores = static_cast<int>(std::thread::hardware_concurrency());
      workers = std::make_unique<Workers>(std::clamp(cores - 1, 0, 3));
    }
    return *workers;
  }

  std::string state_json() const {
    json values = json::object();
    for (const BenchInput& in : bench_inputs())
      values[in.name] = in.token ? to_listed_unit(in, aircraft.token(*in.token)) : aircraft.input(in.name);
    json pinned = json::array();
    for (const BenchInput& in : bench_inputs())
      if (in.token && aircraft.pinned(*in.token)) pinned.push_back(in.name);
    return json{{"type", "state"}, {"tick", ticks}, {"t", ms_round(now())}, {"values", values}, {"pinned", pinned}}
        .dump();
  }

  std::string scenario_json() const {
    json m{{"type", "scenario"},
           {"name", scenario ? scenario->name : ""},
           {"state", state},
           {"t", ms_round(clock)},
           {"duration", scenario ? scenario->duration : 0.0},
           {"speed", speed},
           {"caption", caption}};
    return m.dump();
  }

  void update_gauges(TickOutput& o) {
    const FlightState tokens = aircraft.tokens();
    std::vector<std::unique_ptr<Module>>& modules = panel->modules();
    std::vector<std::vector<double>> values(modules.size());
    const Clock::time_point t0 = Clock::now();
    for (size_t i = 0; i < modules.size(); ++i) {
      Module& m = *modules[i];
      for (const ElementInfo& e : m.gauge().elements) {
        if (e.source == nullptr) continue;
        const auto it = tokens.find(e.token);
        m.set_token(e.token, it == tokens.end() ? 0.0 : it->second);
      }
      values[i] = update_cycle(m);
    }
    o.update_ms = elapsed_ms(t0);
    // The gauges whose values changed: their draw notification here, on the
    // panel thread; then the pixel work shared out.
    std::vector<size_t> changed;
    std::vector<bool> notified(modules.size());  // a module placed twice hears it once
    for (size_t i = 0; i < gauges.size(); ++i) {
      Gauge& g = gauges[i];
      if (g.drawn && same_bits(values[g.index], g.shown)) continue;
      changed.push_back(i);
      if (!notified[g.index]) g.module->service(PANEL_SERVICE_PRE_DRAW);
      notified[g.index] = true;
      g.shown = values[g.index];
      g.drawn = true;
    }
    std::vector<Image> drawn(changed.size());
    const Clock::time_point t1 = Clock::now();
    pool().run(changed.size(), [&](size_t k, TileEncoder&) {
      const Gauge& g = gauges[changed[k]];
      const PanelSlot& s = g.slot;
      drawn[k] = crop(panel->backdrop_image(), s.x, s.y, s.w, s.h);
      g.renderer->draw(drawn[k], 0, 0, s.w, s.h, g.shown);
    }, tile_encoder());
    for (size_t k = 0; k < changed.size(); ++k) paste(image, drawn[k], gauges[changed[k]].slot.x, gauges[changed[k]].slot.y);
    o.draw_ms = elapsed_ms(t1);
    // Each tile only the box where the gauge's pixels changed: a moving
    // needle sends the little it sweeps, not the whole dial.
    const Clock::time_point t2 = Clock::now();
    std::vector<Tile> tiles(changed.size());
    pool().run(changed.size(), [&](size_t k, TileEncoder& encoder) {
      const Gauge& g = gauges[changed[k]];
      int x0 = 0, y0 = 0, x1 = g.slot.w, y1 = g.slot.h;
      if (!g.picture.rgb.empty()) {
        x0 = g.slot.w, y0 = g.slot.h, x1 = 0, y1 = 0;
        for (int y = 0; y < g.slot.h; ++y) {
          const uint8_t* a = drawn[k].at(0, y);
          const uint8_t* b = g.picture.at(0, y);
          const size_t row = static_cast<size_t>(g.slot.w) * 3;
          if (std::memcmp(a, b, row) == 0) continue;
          size_t l = 0, h = row - 1;
          while (a[l] == b[l]) ++l;
          while (a[h] == b[h]) --h;
          x0 = std::min(x0, static_cast<int>(l / 3)), x1 = std::max(x1, static_cast<int>(h / 3) + 1);
          y0 = std::min(y0, y), y1 = y + 1;
        }
      }
      if (x1 <= x0 || y1 <= y0) return;  // the same pixels: nothing to send
      tiles[k] = Tile{g.name, g.slot.x + x0, g.slot.y + y0, x1 - x0, y1 - y0, {}};
      if (options.encode_tiles) tiles[k].png = encoder.encode(crop(drawn[k], x0, y0, x1 - x0, y1 - y0));
    }, tile_encoder());
    {
      std::lock_guard<std::mutex> lock(frame_mutex);
      for (size_t k = 0; k < changed.size(); ++k) gauges[changed[k]].picture = std::move(drawn[k]);
    }
    for (Tile& t : tiles)
      if (t.w > 0) o.tiles.push_back(std::move(t));
    o.encode_ms = elapsed_ms(t2);
  }

  TickOutput tick() {
    TickOutput o;
    out = &o;
    const bool first = ticks == 0;
    if (first && options.encode_tiles) {
      std::lock_guard<std::mutex> lock(frame_mutex);
      backdrop_tile = Tile{"", 0, 0, panel->width(), panel->height(), tile_encoder().encode(panel->backdrop_image())};
    }
    if (first && options.encode_tiles) o.tiles.push_back(backdrop_tile);

    std::deque<std::pair<uint64_t, std::string>> messages;
    {
      std::lock_guard<std::mutex> lock(queue_mutex);
      messages.swap(queue);
    }
    for (const auto& [sender, m] : messages) {
      o.error_senders.resize(o.errors_json.size(), 0);
      handle(m);
      o.error_senders.resize(o.errors_json.size(), sender);
    }

    // The aircraft: live at its own pace, or as the player drives it.
    const bool playing = scenario && state == "playing";
    if (playing) {
      advance_to(clock + speed / kTicksPerSecond);
      if (clock >= scenario->duration) state = "paused";
      announce = true;
    } else if (!scenario || state == "stopped") {
      aircraft.step();
    }

    update_gauges(o);
    o.tick = ticks;
    o.t = now();
    o.state_json = state_json();
    if (announce) o.scenario_json.push_back(scenario_json());
    announce = false;
    out = nullptr;
    ++ticks;
    o.error_senders.resize(o.errors_json.size(), 0);
    return o;
  }
};

Session::Session(const SessionOptions& options) : impl_(std::make_unique<Impl>(options)) {}
Session::~Session() = default;

std::string Session::hello_json() const { return impl_->hello; }

std::vector<Tile> Session::full_frame() const {
  Tile backdrop;
  std::vector<Image> pictures;
  {
    std::lock_guard<std::mutex> lock(impl_->frame_mutex);
    backdrop = impl_->backdrop_tile;
    for (const Impl::Gauge& g : impl_->gauges) pictures.push_back(g.picture);
  }
  std::vector<Tile> tiles;
  if (backdrop.png.empty()) return tiles;  // before the first tick
  tiles.push_back(std::move(backdrop));
  // Encoded on the calling thread, from pictures only: no module is touched.
  TileEncoder encoder;
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (pictures[i].rgb.empty()) continue;
    const PanelSlot& s = impl_->gauges[i].slot;
    tiles.push_back(Tile{impl_->gauges[i].name, s.x, s.y, s.w, s.h, encoder.encode(pictures[i])});
  }
  return tiles;
}

void Session::post(const std::string& message_json, uint64_t sender) {
  std::lock_guard<std::mutex> lock(impl_->queue_mutex);
  impl_->queue.emplace_back(sender, message_json);
}

TickOutput Session::tick() { return impl_->tick(); }

const Bitmap& Session::panel_image() const { return impl_->image; }

const std::vector<std::string>& Session::notes() const { return impl_->notes; }

void Session::load_scenario(const Scenario& scenario) {
  TickOutput scratch;
  impl_->out = &scratch;
  const std::string problem = impl_->load(scenario);
  impl_->out = nullptr;
  if (!problem.empty()) throw std::runtime_error(problem);
}

PlayerStatus Session::player() const {
  PlayerStatus p;
  if (impl_->scenario) {
    p.name = impl_->scenario->name;
    p.duration = impl_->scenario->duration;
  }
  p.state = impl_->state;
  p.t = impl_->clock;
  p.speed = impl_->speed;
  return p;
}

}  // namespace host::bench
