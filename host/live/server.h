// The live bench's server: the page's files over HTTP and the bench socket,
// fed by a panel thread that ticks at 18 Hz. The panel side is reached only
// through PanelFeed, made and ticked and destroyed on the panel thread; the
// network side only posts messages to it and sends what its ticks produced.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "live/protocol.h"
#include "live/session.h"
#include "module/threads.h"

namespace host::live {

// What the server needs from the panel thread's side; Session is the real
// one. Made, ticked and destroyed on the panel thread, where the server also
// asks for the hello, the full frame and the greeting (between ticks); only
// post() comes from the network thread.
class PanelFeed {
 public:
  HOST_THREAD(panel) virtual ~PanelFeed() = default;
  HOST_THREAD(panel) virtual std::string hello_json() = 0;
  // How many things a tick's tiles may come from (placements, backdrops):
  // what a slow page may be left owing before it is sent a full frame.
  HOST_THREAD(panel) virtual size_t tile_sources() { return 0; }
  HOST_THREAD(panel) virtual std::vector<Tile> full_frame() = 0;
  // Text messages a client that just connected gets before its full frame
  // (the scenario player as it stands).
  HOST_THREAD(panel) virtual std::vector<std::string> greeting_json() { return {}; }
  // Lines for the terminal once it is made (what the panel says of
  // itself). These and each tick's TickOutput::terminal are written by the
  // server, under the lock its own lines take; a feed never writes to the
  // terminal itself.
  HOST_THREAD(panel) virtual std::vector<std::string> opening_lines() { return {}; }
  // Must only queue the request. `sender` names the client, so that an
  // error in reply goes back to it alone.
  HOST_THREAD(network) virtual void post(const Request& command, uint64_t sender) = 0;
  // `early` takes a tick's early tiles, when the feed sends some early (see
  // Session::tick); a feed may ignore it.
  HOST_THREAD(panel) virtual TickOutput tick(const EarlyTiles& early) = 0;
};

// Runs on the panel thread; throws to report that the panel cannot be loaded.
using FeedFactory = std::function<std::unique_ptr<PanelFeed>()>;

struct ServerSettings {
  std::string host = "127.0.0.1";
  int port = 8018;    // 0 picks a free port
  bool open = false;  // open the page in the system's browser
  // Called once listening, with the port taken (the tests' way to learn it).
  std::function<void(int port)> on_listening;
};

// --- Pages for figures ---

// What one page saw of the bench while a figure ran.
struct PageWatch {
  // Each state message: when it arrived (seconds on the steady clock) and
  // its tick.
  std::vector<std::pair<double, uint64_t>> states;
  uint64_t frames = 0;  // panel frames
  uint64_t bytes = 0;   // all it received
};

// For the bench command's figures: `pages` clients of the bench socket at
// 127.0.0.1:`port`, each reading everything it is sent as a page does, on
// two threads of their own. Once every page has had its first frame,
// `during` runs on the calling thread; then the pages go. Returns what each
// saw while `during` ran. Throws std::runtime_error when a page cannot
// connect or is not greeted within 60 s.
std::vector<PageWatch> watch_pages(int port, int pages, const std::function<void()>& during);
// POST /quit to the bench at 127.0.0.1:`port`.
void ask_to_quit(int port);

// Serves until POST /quit or Ctrl-C. Returns 0 after a clean end, 2 when the
// address cannot be taken or the panel cannot be loaded (the reason on err).
int run_server(const FeedFactory& make_feed, const ServerSettings& settings, std::ostream& out, std::ostream& err);

}  // namespace host::live
