#include "live/session.h"

#include <chrono>
#include <stdexcept>
#include <utility>

#include "live/aircraft.h"
#include "live/inbox.h"
#include "live/player.h"
#include "live/publisher.h"
#include "live/requests.h"
#include "live/scenario.h"
#include "live/views.h"
#include "panel/panel.h"

namespace host::live {

namespace {

using Clock = std::chrono::steady_clock;

double elapsed_ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

}  // namespace

struct Session::Impl {
  threads::Owner owner;  // the panel thread, which made it
  // What the modules send outside a click (from an update or a notice),
  // open on the panel thread for the session's life and emptied each tick:
  // the aircraft answers clicks alone, as the bench always has.
  EventRecord unasked;
  // Declared in the order they are made; destroyed the other way round: the
  // publisher's workers first, the gauges off the panel, then the panel's.
  Views views;
  std::string hello;
  Aircraft aircraft;
  Player player{aircraft};
  Requests requests;
  Publisher publisher;
  uint64_t ticks = 0;

  // Shared with other threads, behind its own lock.
  Inbox inbox;

  explicit Impl(const SessionOptions& o)
      : views(o),
        requests(views, aircraft, player, available_scenarios(o.scenario_dir), o.dir),
        publisher(views, o.encode_tiles, o.draw_threads) {
    std::vector<ScenarioListing> scenarios;
    for (const Scenario& s : requests.scenarios()) scenarios.push_back({s.name, s.title, s.duration});
    hello = live::hello_json(views.listing(), views.notes(), scenarios);
  }

  double now() const { return static_cast<double>(ticks) / kPanelRate; }

  TickOutput tick(const EarlyTiles& early) {
    TickOutput o;
    if (ticks == 0) publisher.publish_backdrops(o);

    Inbox::Taken taken = inbox.take();
    for (const uint64_t sender : taken.dropped) {
      o.errors_json.push_back(error_json("too many messages waiting: the bench keeps " +
                                             std::to_string(kMaxPendingPerSender) +
                                             " from one page at a time; the newest were dropped",
                                         ""));
      o.error_senders.push_back(sender);
    }
    // The tokens this tick's requests change, whose gauges go first.
    std::set<uint32_t> commanded;
    std::vector<SentEvent> events;
    for (const Posted& p : taken.requests) {
      try {
        commanded.merge(requests.apply(p.command, events));
      } catch (const BadRequest& e) {
        o.errors_json.push_back(error_json(e.what(), message_type(p.command)));
        o.error_senders.push_back(p.sender);
      }
    }
    // The aircraft: live at its own pace, or as the player drives it.
    requests.tick_player(events);
    for (const SentEvent& e : events) o.events_json.push_back(event_json(e.id, e.gauge, now()));

    o.tick = ticks;
    o.t = now();
    o.state_json = state_json(ticks, now(), aircraft);
    const Clock::time_point t0 = Clock::now();
    const std::vector<std::vector<double>> values = panel_cycle(views.modules(), aircraft.tokens());
    o.update_ms = elapsed_ms(t0);
    std::vector<bool> urgent(views.modules().size());
    for (size_t i = 0; i < urgent.size(); ++i)
      for (const ElementInfo& e : views.modules()[i]->gauge().elements)
        if (e.source != nullptr && commanded.count(e.token)) urgent[i] = true;
    publisher.publish(values, urgent, o, early);
    if (player.take_announcement()) o.scenario_json.push_back(scenario_status_json(player.status()));
    unasked.take();
    ++ticks;
    return o;
  }
};

Session::Session(const SessionOptions& options) : impl_(std::make_unique<Impl>(options)) {}
Session::~Session() = default;

const std::string& Session::hello_json() const { return impl_->hello; }

size_t Session::tile_sources() const { return impl_->views.placements().size() + impl_->views.views().size(); }

std::vector<Tile> Session::full_frame() {
  impl_->owner.check("Session::full_frame");
  return impl_->publisher.full_frame();
}

Session::Memory Session::memory() const {
  impl_->owner.check("Session::memory");
  const Publisher::Memory m = impl_->publisher.memory();
  return {m.draw_caches, m.pictures, m.tiles};
}

void Session::post(const Request& command, uint64_t sender) { impl_->inbox.post(sender, command); }

TickOutput Session::tick(const EarlyTiles& early) {
  impl_->owner.check("Session::tick");
  return impl_->tick(early);
}

const Image& Session::panel_image() const {
  impl_->owner.check("Session::panel_image");
  return impl_->publisher.image(0);
}

const std::vector<std::string>& Session::notes() const { return impl_->views.notes(); }

void Session::load_scenario(const Scenario& scenario) {
  impl_->owner.check("Session::load_scenario");
  impl_->requests.load(scenario);  // a BadRequest is a std::runtime_error
}

std::map<std::string, uint64_t> Session::notices(int32_t service_id) const {
  impl_->owner.check("Session::notices");
  std::map<std::string, uint64_t> counts;
  for (const Module* m : impl_->views.modules()) counts[m->gauge().name] = m->notices(service_id);
  return counts;
}

PlayerStatus Session::player() const {
  impl_->owner.check("Session::player");
  return impl_->player.status();
}

}  // namespace host::live
