#include "live/session.h"

#include <chrono>
#include <stdexcept>
#include <utility>

#include "live/aircraft.h"
#include "live/inbox.h"
#include "live/loop.h"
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
  const SessionOptions options;
  CfgFile file;  // the panel.cfg as first read
  Views views;
  std::string hello;
  Aircraft aircraft;
  Player player{aircraft};
  Requests requests;
  Publisher publisher;
  // The watched files and the edit mode, with a panel.cfg.
  std::unique_ptr<Loop> loop;
  bool relaid = false;  // a new layout since the last tick: its backdrops go first
  uint64_t ticks = 0;

  // Shared with other threads, behind its own lock.
  Inbox inbox;

  explicit Impl(const SessionOptions& o)
      : options(o),
        file(read_cfg_file(o.cfg)),
        views(options, o.cfg.empty() ? nullptr : &file.cfg),
        requests(views, aircraft, player, available_scenarios(o.scenario_dir), o.dir),
        publisher(views, o.encode_tiles, o.draw_threads) {
    if (!o.cfg.empty() && (o.watch || o.edit))
      loop = std::make_unique<Loop>(options, views, std::move(file),
                                    [this](const std::string& reason, TickOutput& out) { relay(reason, out); });
    make_hello();
  }

  void make_hello() {
    std::vector<ScenarioListing> scenarios;
    for (const Scenario& s : requests.scenarios()) scenarios.push_back({s.name, s.title, s.duration});
    hello = live::hello_json(views.listing(), views.notes(), scenarios, loop ? loop->edit_listing() : EditListing{});
  }

  // The views were laid out anew (`reason`: what changed; empty: nothing a
  // page shows, the pictures kept): every page is sent the layout, and the
  // new layout's tiles whole.
  void relay(const std::string& reason, TickOutput& o) {
    make_hello();
    if (reason.empty()) return;
    publisher.reset();
    relaid = true;
    o.layout_json = layout_json(hello, reason);
    o.hello_json = hello;
  }

  double now() const { return static_cast<double>(ticks) / kPanelRate; }

  TickOutput tick(const EarlyTiles& early) {
    TickOutput o;
    if (loop) loop->look(o);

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
        if (const auto* move = std::get_if<MoveGauge>(&p.command); move && loop)
          loop->move(*move, now());
        else if (const auto* edit = std::get_if<EditAction>(&p.command); edit && loop)
          loop->act(*edit, p.sender, o);
        else
          commanded.merge(requests.apply(p.command, events));
      } catch (const BadRequest& e) {
        o.errors_json.push_back(error_json(e.what(), message_type(p.command)));
        o.error_senders.push_back(p.sender);
      }
    }
    if (loop) loop->end_of_commands(o);
    // The first tick, and the first of each new layout, lay every window's
    // backdrop before its gauges.
    if (ticks == 0 || std::exchange(relaid, false)) publisher.publish_backdrops(o);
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

std::string Session::problems_json() const {
  return impl_->loop ? impl_->loop->problems_message() : live::problems_json({});
}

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
