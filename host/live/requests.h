// The bench's requests applied on the panel thread: inputs set and
// released, clicks on a gauge or a window, scenarios loaded and the player
// driven. Each handler returns the tokens it changed, so that the tick draws
// their gauges first; the events the clicks send are handed back too.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "live/aircraft.h"
#include "live/player.h"
#include "live/protocol.h"
#include "live/scenario.h"
#include "live/views.h"
#include "module/threads.h"

namespace host::live {

// A request's own fault, answered with an error reply to its sender; what()
// is the reply's text.
class BadRequest : public std::runtime_error {
 public:
  HOST_THREAD(any) using std::runtime_error::runtime_error;
};

// The reply to an edit mode's message while the mode is off.
std::string edit_mode_off(const std::string& type);

// An event a gauge sent, with the gauge that sent it.
struct SentEvent {
  uint32_t id = 0;
  std::string gauge;
};

// The views, the aircraft and the player it drives are its owner's, and
// outlive it.
class Requests {
 public:
  // `dir` holds the modules a scenario may click off the panel.
  HOST_THREAD(panel)
  Requests(const Views& views, Aircraft& aircraft, Player& player, std::vector<Scenario> scenarios, std::string dir);
  HOST_THREAD(panel) ~Requests();  // kills the gauges loaded off the panel, then unloads them
  Requests(const Requests&) = delete;
  Requests& operator=(const Requests&) = delete;

  // Applies a request; returns the tokens it changed. The events its clicks
  // send are added to `events`. Throws BadRequest.
  HOST_THREAD(panel) std::set<uint32_t> apply(const Request& request, std::vector<SentEvent>& events);
  // The player's tick; the events its click steps send are added to `events`.
  HOST_THREAD(panel) void tick_player(std::vector<SentEvent>& events);
  // Loads a scenario, paused at 0; throws BadRequest when it clicks a gauge
  // or an area the panel lacks (and cannot load off the panel).
  HOST_THREAD(panel) void load(const Scenario& scenario);

  HOST_THREAD(panel) const std::vector<Scenario>& scenarios() const { return scenarios_; }

 private:
  // A gauge a scenario clicks that no window holds: loaded off the panel, so
  // that its click function still sends its event.
  struct OffPanel {
    std::shared_ptr<Module> module;
    std::vector<size_t> areas;
  };

  std::set<uint32_t> click_panel(int window, int x, int y, std::vector<SentEvent>& events);
  std::set<uint32_t> report(const std::string& gauge, const Module::ClickResult& c, std::vector<SentEvent>* events);
  void click_step(const ScenarioStep& s, bool replaying, std::vector<SentEvent>* events);
  Player::ClickStep clicker(std::vector<SentEvent>* events);
  std::string unplayable(const Scenario& next);
  std::string load_off_panel(const std::string& name);

  const Views& views_;
  Aircraft& aircraft_;
  Player& player_;
  const std::vector<Scenario> scenarios_;
  const std::string dir_;
  std::map<std::string, OffPanel> off_panel_;
  std::set<std::string> said_off_panel_;  // this scenario's captions already said so
};

}  // namespace host::live
