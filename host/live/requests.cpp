#include "live/requests.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <variant>

#include "live/bench_inputs.h"
#include "words/vocabulary.h"

namespace host::live {

namespace {

// Every token the aircraft owns: what a scenario loaded, replayed or reset may move.
std::set<uint32_t> every_token() {
  std::set<uint32_t> all;
  for (const TokenRole& r : token_roles()) all.insert(r.token);
  return all;
}

}  // namespace

std::string edit_mode_off(const std::string& type) {
  return type + ": the edit mode is off; start the bench with serve DIR --cfg FILE --edit";
}

Requests::Requests(const Views& views, Aircraft& aircraft, Player& player, std::vector<Scenario> scenarios,
                   std::string dir)
    : views_(views), aircraft_(aircraft), player_(player), scenarios_(std::move(scenarios)), dir_(std::move(dir)) {}

Requests::~Requests() {
  for (auto& [name, g] : off_panel_) g.module->service(PANEL_SERVICE_PRE_KILL);
  off_panel_.clear();
}

std::set<uint32_t> Requests::apply(const Request& request, std::vector<SentEvent>& events) {
  struct Visitor {
    Requests& s;
    std::vector<SentEvent>& events;
    std::set<uint32_t> operator()(const SetInput& c) const { return set_input(s.aircraft_, *c.input, c.value); }
    std::set<uint32_t> operator()(const ReleaseInput& c) const { return release_input(s.aircraft_, *c.input); }
    std::set<uint32_t> operator()(const ClickGauge& c) const {
      const Placement* g = s.views_.find(c.gauge);
      if (g == nullptr) throw BadRequest("unknown gauge \"" + c.gauge + "\"");
      const int w = g->renderer->width(), h = g->renderer->height();
      if (c.x < 0 || c.y < 0 || c.x >= w || c.y >= h)
        throw BadRequest("click at (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ") lies outside " + g->name +
                         " (" + std::to_string(w) + " x " + std::to_string(h) + ")");
      return s.report(g->name, g->module->click(c.x, c.y), &events);
    }
    std::set<uint32_t> operator()(const ClickPanel& c) const { return s.click_panel(c.window, c.x, c.y, events); }
    std::set<uint32_t> operator()(const LoadScenario& c) const {
      const auto it =
          std::find_if(s.scenarios_.begin(), s.scenarios_.end(), [&](const Scenario& sc) { return sc.name == c.name; });
      if (it == s.scenarios_.end()) throw BadRequest("unknown scenario \"" + c.name + "\"");
      s.load(*it);
      return every_token();
    }
    std::set<uint32_t> operator()(const PlayerAction& c) const {
      try {
        s.player_.act(c, s.clicker(&events));
      } catch (const std::runtime_error& e) {
        throw BadRequest(e.what());
      }
      // A pause or a new speed moves nothing; the rest may start the flight again.
      if (c.kind == PlayerAction::Kind::kPause || c.kind == PlayerAction::Kind::kSpeed) return {};
      return every_token();
    }
    // The edit mode's, which the session takes itself when it is on.
    std::set<uint32_t> operator()(const MoveGauge&) const { throw BadRequest{edit_mode_off(MoveGauge::kType)}; }
    std::set<uint32_t> operator()(const EditAction& c) const { throw BadRequest{edit_mode_off(c.type())}; }
  };
  return std::visit(Visitor{*this, events}, request);
}

void Requests::tick_player(std::vector<SentEvent>& events) { player_.tick(clicker(&events)); }

// A point on the panel: the gauge under it, in its own pixels.
std::set<uint32_t> Requests::click_panel(int window, int x, int y, std::vector<SentEvent>& events) {
  const std::vector<View>& views = views_.views();
  if (window < 0 || static_cast<size_t>(window) >= views.size())
    throw BadRequest("click: the panel has no window " + std::to_string(window) + " (it has " +
                     std::to_string(views.size()) + ", from 0)");
  const View& view = views[static_cast<size_t>(window)];
  const std::vector<Placement>& gauges = views_.placements();
  const auto hit = item_at(view.drawn_items, x, y, [&](size_t k) {
    const Placement& g = gauges[view.placements[k]];
    return std::pair{g.renderer->width(), g.renderer->height()};
  });
  if (hit) {
    const Placement& g = gauges[view.placements[hit->item]];
    return report(g.name, g.module->click(hit->x, hit->y), &events);
  }
  for (const PanelItem& p : view.placeholders)
    if (x >= p.x && y >= p.y && x < p.x + p.w && y < p.y + p.h)
      throw BadRequest("click at (" + std::to_string(x) + ", " + std::to_string(y) + ") lies on " + p.line.module +
                       "!" + p.line.gauge + ", a placeholder (" + p.why + ")");
  throw BadRequest("click at (" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside every gauge");
}

// What the aircraft hears of a click; the events reported unless `events` is null.
std::set<uint32_t> Requests::report(const std::string& gauge, const Module::ClickResult& c,
                                    std::vector<SentEvent>* events) {
  std::set<uint32_t> moved;
  for (const KeyEvent& e : c.events) {
    aircraft_.event(e.event_id, &moved);
    if (events) events->push_back({e.event_id, gauge});
  }
  return moved;
}

Player::ClickStep Requests::clicker(std::vector<SentEvent>* events) {
  return [this, events](const ScenarioStep& s, bool replaying) { click_step(s, replaying, events); };
}

void Requests::click_step(const ScenarioStep& s, bool replaying, std::vector<SentEvent>* events) {
  std::vector<SentEvent>* out = replaying ? nullptr : events;
  Module* module = nullptr;
  const std::vector<size_t>* areas = nullptr;
  if (const Placement* g = views_.find(s.gauge)) {
    module = g->module, areas = &g->areas;
  } else {
    // Loaded with the scenario, or now: a new layout may have taken it off the panel.
    if (!load_off_panel(s.gauge).empty()) return;
    OffPanel& off = off_panel_.at(s.gauge);
    module = off.module.get(), areas = &off.areas;
    if (said_off_panel_.insert(s.gauge).second) player_.add_note(s.gauge + " is not on this panel: clicked off-panel");
  }
  Module::ClickResult c;
  if (s.area) {
    if (*s.area >= areas->size()) return;  // checked when loaded
    const MouseRectInfo& r = module->gauge().mouse[(*areas)[*s.area]];
    c = module->press((*areas)[*s.area], r.box.x + r.box.width / 2, r.box.y + r.box.height / 2);
  } else {
    c = module->click(s.x, s.y);
  }
  report(s.gauge, c, out);
}

// The reason a scenario cannot be played on this panel, if any.
std::string Requests::unplayable(const Scenario& next) {
  for (size_t i = 0; i < next.steps.size(); ++i) {
    const ScenarioStep& s = next.steps[i];
    if (s.kind != ScenarioStep::Kind::kClick) continue;
    // A layout of the user's may leave out a gauge the scenario clicks: it
    // is loaded off the panel, and clicked there.
    const std::vector<size_t>* areas = nullptr;
    if (const Placement* g = views_.find(s.gauge)) {
      areas = &g->areas;
    } else {
      const std::string problem = load_off_panel(s.gauge);
      if (!problem.empty())
        return next.name + ": steps[" + std::to_string(i) + "].click.gauge: " + s.gauge +
               " is not on this panel, and " + problem;
      areas = &off_panel_.at(s.gauge).areas;
    }
    if (s.area && *s.area >= areas->size())
      return next.name + ": steps[" + std::to_string(i) + "].click.area: " + s.gauge + " has " +
             std::to_string(areas->size()) + " click areas";
  }
  return "";
}

// Loads one of our gauges off the panel; the reason it cannot be, if any.
std::string Requests::load_off_panel(const std::string& name) {
  if (off_panel_.count(name)) return "";
  const bool ours = std::any_of(panel_layout().slots.begin(), panel_layout().slots.end(),
                                [&](const PanelSlot& s) { return s.module == name; });
  if (!ours) return "it is none of our gauges";
  try {
    OffPanel off;
    // From a private copy too, where the panel's modules run from copies.
    const std::string file = join_path(dir_, name + ".gau");
    ModuleCopies* copies = views_.copies();
    off.module = Module::load(file, copies ? copies->copy(file) : "");
    off.module->service(PANEL_SERVICE_PRE_INITIALIZE);
    off.areas = click_areas(*off.module);
    off_panel_.emplace(name, std::move(off));
    return "";
  } catch (const std::exception& e) {
    return std::string("it cannot be loaded off the panel: ") + e.what();
  }
}

void Requests::load(const Scenario& next) {
  const std::string problem = unplayable(next);
  if (!problem.empty()) throw BadRequest(problem);
  said_off_panel_.clear();
  // Loading replays the steps at 0, whose events go unreported.
  player_.load(next, clicker(nullptr));
}

}  // namespace host::live
