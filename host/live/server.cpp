// The live bench's server. The calling thread runs Asio: it accepts HTTP
// connections, serves the page's files from the executable's resources,
// upgrades /ws to the bench socket and sends each client what the panel
// thread's ticks produced. The panel thread makes the feed (loading the
// modules), ticks it at 18 Hz and destroys it at the end, so every call into a
// module happens there. Beast stays in this one file: it is slow to compile.
#include <utility>  // before Asio: Boost 1.74's Asio misses it under C++20

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <windows.h>
#include <mmsystem.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>

#include "live/serve_play.h"
#include "live/protocol.h"
#include "module/guard.h"
#include "live/server.h"
#include "module/guard.h"
#include "words/text.h"
#include "words/paths.h"
#include "bench_web_files.h"  // generated from web/files.txt: served name -> resource id

namespace host::live {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Winsock starts with the first server or client here, not before main. Asio
// starts it from a static object of its header, which would load the socket
// libraries (delay-loaded: host/tool/CMakeLists.txt) at every start of the
// program, twice for each command that loads modules (the guard and its
// child), where only serve, play and bench --serve use them. The object below,
// made before Asio's, tells Asio that this program starts Winsock itself; the
// first Winsock does, and it stays started for the rest of the run.
[[gnu::init_priority(101)]] const asio::detail::winsock_init<>::manual winsock_started_by_the_program;

class Winsock {
 public:
  Winsock() {
    static const int status = [] {
      WSADATA data;
      return WSAStartup(MAKEWORD(2, 0), &data);
    }();
    if (status != 0)
      throw std::runtime_error("the network library could not start (Winsock error " + std::to_string(status) + ")");
  }
};

// A message up to this size is read whole and answered with an error when it
// is over kMaxMessageBytes; past it the socket layer gives up on the
// connection (the page never comes near either).
constexpr size_t kHardMessageBytes = 1024 * 1024;
// Text messages waiting for a slow client; the oldest go first.
constexpr size_t kMaxQueuedTexts = 512;
// States waiting for a client: a few ticks' worth, so that a page whose
// writes are held up for a moment (the network thread busy with many pages,
// a page's own hiccup) still gets every state; past that the oldest go, and
// a page that cannot keep up gets the newest. Frames are not queued but
// merged (see Client::merge).
constexpr size_t kMaxQueuedStates = 4;
// Tiles waiting for a slow client before it is sent a full frame instead:
// this many, or four for each thing a tick's tiles can come from (each
// placement and each window's backdrop) on a larger panel, where one tick
// may change more.
constexpr size_t kMaxPendingTiles = 64;
constexpr size_t kPendingTilesPerSource = 4;
size_t pending_tile_limit(size_t tile_sources) {
  return std::max(kMaxPendingTiles, kPendingTilesPerSource * tile_sources);
}
constexpr auto kHttpReadTimeout = std::chrono::seconds(30);
// How long the pages get to answer the close frame when the bench ends; a
// page that does not is cut off.
constexpr auto kCloseGrace = std::chrono::seconds(2);

// --- The terminal ---

// The bench's two streams while both threads run: each line, its end
// included, is written whole under one lock, so that a line from the panel
// thread (a reload, a tick that failed) never runs into one from the network
// thread. Nothing else writes to them then.
class Terminal {
 public:
  HOST_THREAD(network) Terminal(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
  HOST_THREAD(any) void out(const std::string& lines) { write(out_, lines); }
  HOST_THREAD(any) void err(const std::string& lines) { write(err_, lines); }

 private:
  void write(std::ostream& to, const std::string& lines) {
    std::lock_guard lock(mutex_);
    to << lines << std::endl;
  }

  std::mutex mutex_;
  std::ostream& out_;
  std::ostream& err_;
};

// A line of the feed's, as the terminal shows it.
std::string feed_line(const std::string& line) { return "panelhost serve: " + shown(line); }

// --- The page's files, from the executable's resources ---

struct WebFileData {
  std::string_view body;
  const char* type;
};

const char* content_type(std::string_view name) {
  const auto ends = [&](std::string_view s) { return name.size() >= s.size() && name.substr(name.size() - s.size()) == s; };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js") || ends(".mjs")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".json")) return "application/json";
  if (ends(".png")) return "image/png";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".ico")) return "image/x-icon";
  if (ends(".txt")) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// Only names of the embedded set are looked up, so no request can reach a file.
std::optional<WebFileData> find_web_file(std::string_view name) {
  for (const WebFile& f : kWebFiles) {
    if (name != f.name) continue;
    HMODULE exe = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(exe, MAKEINTRESOURCEA(f.id), MAKEINTRESOURCEA(10) /* RCDATA */);
    if (!found) return std::nullopt;
    HGLOBAL loaded = LoadResource(exe, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return std::nullopt;
    return WebFileData{{static_cast<const char*>(bytes), SizeofResource(exe, found)}, content_type(name)};
  }
  return std::nullopt;
}

// --- Replies ---

std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

class Client;

// What a client that just connected gets once: greeting texts, then every tile.
struct Greeting {
  std::vector<std::string> texts;
  std::vector<Tile> tiles;
};

// Everything the network thread owns: it is made by run_server on the
// thread that then runs Asio. The members tagged any may be reached from
// the panel thread too.
class Server {
 public:
  HOST_THREAD(network)
  explicit Server(const ServerSettings& settings) : settings_(settings), acceptor_(ioc_), close_timer_(ioc_) {}

  // Posting to it is safe from any thread; running it is the network's.
  HOST_THREAD(any) asio::io_context& ioc() { return ioc_; }
  HOST_THREAD(network) tcp::acceptor& acceptor() { return acceptor_; }
  HOST_THREAD(any) const ServerSettings& settings() const { return settings_; }
  HOST_THREAD(network) int port() const { return port_; }
  HOST_THREAD(network) void set_port(int port) {
    port_ = port;
    policy_ = security_policy();
  }

  // Set by the panel thread before the network thread's loop starts (the
  // hand-over under PanelThread's lock); a reload's hello replaces it
  // (deliver()), and its limit comes with it.
  HOST_THREAD(network) std::string hello;
  HOST_THREAD(network) PanelFeed* feed = nullptr;
  HOST_THREAD(network) size_t max_pending_tiles = kMaxPendingTiles;
  // Clients waiting for their first full frame (touched by both threads).
  HOST_THREAD(any) std::atomic<int> want_full{0};

  HOST_THREAD(network) void accept();
  HOST_THREAD(network)
  void deliver(const std::shared_ptr<const TickOutput>& output, const std::shared_ptr<const Greeting>& greeting);
  HOST_THREAD(network) void add_client(const std::shared_ptr<Client>& client) { clients_.push_back(client); }
  // Ends the bench: no more connections, each page's socket closed with
  // 1001 "the bench has ended", then the network thread's loop stops, once
  // the pages have answered or kCloseGrace has passed.
  HOST_THREAD(network) void stop();
  HOST_THREAD(network) bool stopping() const { return stopping_; }

  // Headers on every response, the socket's upgrade included: no framing by
  // another site's page (which could lay its own over the bench's buttons
  // and have them clicked), the page's own files and socket as its only
  // sources, and each file read as the type it is sent as.
  HOST_THREAD(network) void add_headers(http::fields& f) const {
    f.set(http::field::server, "panelhost");
    f.set("X-Frame-Options", "DENY");
    f.set("Content-Security-Policy", policy_);
    f.set("X-Content-Type-Options", "nosniff");
  }

  // The upgrade and /quit are for this server's own page and for scripts on
  // this machine: Host must name this server (which defeats DNS rebinding)
  // and an Origin, when sent, must be this server's.
  HOST_THREAD(network) std::optional<std::string> refuse(const http::request<http::string_body>& req) const;

 private:
  std::vector<std::string> own_addresses() const {
    const std::string p = ":" + std::to_string(port_);
    std::vector<std::string> own{"127.0.0.1" + p, "localhost" + p};
    if (settings_.host != "127.0.0.1") {
      const bool v6 = settings_.host.find(':') != std::string::npos;
      own.push_back(lower(v6 ? "[" + settings_.host + "]" : settings_.host) + p);
    }
    return own;
  }

  // The socket is named as well as 'self', which not every browser takes to
  // cover ws: (an IPv6 address cannot be named in a policy: 'self' only).
  // Images may be data: URLs, as the page's empty icon is.
  std::string security_policy() const {
    std::string sockets;
    for (const std::string& a : own_addresses())
      if (a.front() != '[') sockets += " ws://" + a;
    return "default-src 'self'; connect-src 'self'" + sockets +
           "; img-src 'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
  }

  void closed_one();

  ServerSettings settings_;
  Winsock winsock_;  // before anything of Asio's
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  asio::steady_timer close_timer_;
  int port_ = 0;
  std::string policy_;
  bool stopping_ = false;
  int closing_ = 0;  // sockets whose closing handshake is under way
  std::vector<std::weak_ptr<Client>> clients_;
};


std::optional<std::string> Server::refuse(const http::request<http::string_body>& req) const {
  const std::vector<std::string> own = own_addresses();
  const auto is_own = [&](const std::string& s) { return std::find(own.begin(), own.end(), s) != own.end(); };
  const std::string host = lower(view(req[http::field::host]));
  if (!is_own(host)) return "Host \"" + std::string(req[http::field::host]) + "\" is not this bench's address";
  const auto origin = req.find(http::field::origin);
  if (origin != req.end()) {
    const std::string o = lower(view(origin->value()));
    if (o.rfind("http://", 0) != 0 || !is_own(o.substr(7)))
      return "Origin \"" + std::string(origin->value()) + "\" is not this bench's page";
  }
  return std::nullopt;
}

// --- The bench socket ---

// One page's socket, made and used on the network thread.
class Client : public std::enable_shared_from_this<Client> {
 public:
  HOST_THREAD(network)
  Client(Server& server, tcp::socket&& socket)
      : server_(server), ws_(std::move(socket)), throttle_(ws_.get_executor()) {
    static std::atomic<uint64_t> next_id{1};
    id_ = next_id++;
  }

  // `after` holds what the page sent past the request in the same read (a
  // page may send its first message without waiting for the answer): the
  // socket is handed the request's bytes again with those behind them, and
  // reads its first frames from there before the connection.
  HOST_THREAD(network) void start(const http::request<http::string_body>& request, const beast::flat_buffer& after) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.set_option(websocket::stream_base::decorator(
        [&server = server_](websocket::response_type& res) { server.add_headers(res); }));
    ws_.read_message_max(kHardMessageBytes);
    std::ostringstream bytes;
    bytes << request;
    std::string received = bytes.str();
    received.append(static_cast<const char*>(after.data().data()), after.size());
    // The bytes are copied before async_accept returns.
    ws_.async_accept(asio::buffer(received), [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
  }

  // A tick's output: text messages in order, the newest state, and the
  // changed tiles merged into those not yet sent. A client that has not had
  // its full frame gets that instead of the changes.
  HOST_THREAD(network)
  void deliver(const std::shared_ptr<const TickOutput>& output, const std::shared_ptr<const Greeting>& greeting) {
    if (!open_) return;
    if (!has_full_ && greeting)
      for (const std::string& m : greeting->texts) queue_text(m);
    // A new layout: tiles not yet sent belong to the old one; this tick's
    // tiles hold the new one whole.
    if (!output->layout_json.empty()) {
      if (has_full_) tiles_.clear();
      queue_text(output->layout_json);
    }
    for (const std::string* m : {&output->notes_json, &output->problems_json})
      if (!m->empty()) queue_text(*m);
    // A reply to a message goes to its sender alone; the rest to everyone.
    for (size_t i = 0; i < output->errors_json.size(); ++i) {
      const uint64_t to = i < output->error_senders.size() ? output->error_senders[i] : 0;
      if (to == 0 || to == id_) queue_text(output->errors_json[i]);
    }
    for (const auto* list : {&output->scenario_json, &output->events_json})
      for (const std::string& m : *list) queue_text(m);
    if (!output->state_json.empty()) {
      if (states_.size() >= kMaxQueuedStates) states_.pop_front();
      states_.push_back(output->state_json);
    }
    if (!has_full_) {
      if (greeting) {
        tiles_.clear();
        for (const Tile& t : greeting->tiles) tiles_.push_back(std::shared_ptr<const Tile>(greeting, &t));
        frame_tick_ = output->tick;
        has_full_ = true;
      }
    } else {
      for (const Tile& t : output->tiles) merge(std::shared_ptr<const Tile>(output, &t));
      if (!output->tiles.empty()) frame_tick_ = output->tick;
    }
    pump();
  }

  // The bench is ending: what is still queued is dropped and, after any
  // write under way, the socket is closed with 1001 "the bench has ended".
  // `done` is called once the closing handshake is over, or has failed.
  HOST_THREAD(network) void end(std::function<void()> done) {
    texts_.clear();
    states_.clear();
    tiles_.clear();
    on_closed_ = std::move(done);
    ending_ = true;
    if (!open_ && !writing_) return closed();
    if (!writing_) send_close();
  }

  // For a page that did not answer the close frame in time.
  HOST_THREAD(network) void cut() {
    open_ = false;
    beast::error_code ec;
    ws_.next_layer().shutdown(tcp::socket::shutdown_both, ec);
    ws_.next_layer().close(ec);
  }

  HOST_THREAD(network) bool is_open() const { return open_; }

 private:
  void send_close() {
    open_ = false;  // nothing more goes out
    ws_.async_close(websocket::close_reason(websocket::close_code::going_away, "the bench has ended"),
                    [self = shared_from_this()](beast::error_code) { self->closed(); });
  }

  void closed() {
    if (auto done = std::exchange(on_closed_, nullptr)) done();
  }

  void on_accept(beast::error_code ec) {
    if (ec || server_.stopping()) return;
    open_ = true;
    server_.add_client(shared_from_this());
    queue_text(server_.hello);
    ++server_.want_full;
    pump();
    read();
  }

  void read() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec) {
      // Closed, gone away, or a message past the hard limit (the socket
      // layer has already failed the connection then).
      open_ = false;
      return;
    }
    std::string text = beast::buffers_to_string(in_.data());
    in_.consume(in_.size());
    // Each client's share of the network thread: so many messages and bytes
    // a tick's time, so many error replies a second; past the budget its next read waits for
    // the next slot, and the socket's own flow control holds the client back.
    const auto now = std::chrono::steady_clock::now();
    if (now >= slot_end_) {
      slot_end_ = now + kSlot;
      read_in_slot_ = 0;
      bytes_in_slot_ = 0;
    }
    if (now >= errors_end_) errors_end_ = now + std::chrono::seconds(1), errors_in_second_ = 0;
    ++read_in_slot_;
    bytes_in_slot_ += text.size();
    if (!ws_.got_text()) {
      refuse(error_json("binary messages are not understood; send JSON text", ""));
    } else {
      // Read and checked here, once: only a typed command reaches the panel thread.
      const ParsedMessage m = parse_message(text);
      if (m.command)
        server_.feed->post(*m.command, id_);
      else
        refuse(error_json(m.error, m.type));
    }
    pump();
    if (read_in_slot_ < kReadsPerSlot && bytes_in_slot_ < kBytesPerSlot) {
      read();
      return;
    }
    throttle_.expires_at(slot_end_);
    throttle_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec && self->open_) self->read();
    });
  }

  // An error reply to this client's message, as long as it has had fewer
  // than kErrorsPerSecond this second; past that its bad messages go unanswered.
  void refuse(const std::string& reply) {
    if (errors_in_second_++ < kErrorsPerSecond) queue_text(reply);
  }

  void queue_text(const std::string& message) {
    if (texts_.size() >= kMaxQueuedTexts) texts_.pop_front();
    texts_.push_back(message);
  }

  // Tiles not yet sent are painted in order, so a newer one goes last and
  // any older one it covers whole is dropped. Changes that overlap without
  // covering pile up only so far: past the server's max_pending_tiles (for
  // the layout as it stands) the client is given a full frame instead, as
  // if it had just connected.
  void merge(std::shared_ptr<const Tile> tile) {
    std::erase_if(tiles_, [&](const std::shared_ptr<const Tile>& t) {
      return t->window == tile->window && t->x >= tile->x && t->y >= tile->y && t->x + t->w <= tile->x + tile->w &&
             t->y + t->h <= tile->y + tile->h;
    });
    tiles_.push_back(std::move(tile));
    if (tiles_.size() > server_.max_pending_tiles) {
      tiles_.clear();
      has_full_ = false;
      ++server_.want_full;
    }
  }

  // Starts the next write when none is under way: texts first, then the
  // state, then the frame.
  void pump() {
    if (writing_ || !open_) return;
    bool binary = false;
    if (!texts_.empty()) {
      out_ = std::move(texts_.front());
      texts_.pop_front();
    } else if (!states_.empty()) {
      out_ = std::move(states_.front());
      states_.pop_front();
    } else if (!tiles_.empty()) {
      std::vector<const Tile*> tiles;
      for (const auto& t : tiles_) tiles.push_back(t.get());
      out_ = encode_frame(frame_tick_, tiles);
      tiles_.clear();
      binary = true;
    } else {
      return;
    }
    writing_ = true;
    ws_.binary(binary);
    ws_.async_write(asio::buffer(out_), [self = shared_from_this()](beast::error_code ec, size_t) {
      self->writing_ = false;
      if (ec) {
        self->open_ = false;  // gone away, perhaps in the middle of a frame: nothing more to send
        if (self->ending_) self->closed();
        return;
      }
      if (self->ending_) return self->send_close();
      self->pump();
    });
  }

  Server& server_;
  uint64_t id_ = 0;  // this client, as its messages are tagged for their error replies
  // On the bare socket: the socket's own timeouts (set in start) stand in
  // for the HTTP session's, and its operations are the lighter for it.
  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer in_;
  bool open_ = false;
  bool writing_ = false;
  bool ending_ = false;
  std::function<void()> on_closed_;  // while ending
  bool has_full_ = false;
  std::string out_;
  std::deque<std::string> texts_;
  std::deque<std::string> states_;
  std::vector<std::shared_ptr<const Tile>> tiles_;
  uint64_t frame_tick_ = 0;
  // The read budget (see on_read).
  static constexpr auto kSlot = std::chrono::nanoseconds(1'000'000'000 / kTicksPerSecond);
  static constexpr int kReadsPerSlot = 32;
  static constexpr int kErrorsPerSecond = 36;
  static constexpr size_t kBytesPerSlot = 128 * 1024;
  asio::steady_timer throttle_;
  std::chrono::steady_clock::time_point slot_end_{};
  int read_in_slot_ = 0, errors_in_second_ = 0;
  std::chrono::steady_clock::time_point errors_end_{};
  size_t bytes_in_slot_ = 0;
};

// --- HTTP ---

// One HTTP connection, made and used on the network thread; an upgrade
// hands its stream to a Client.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HOST_THREAD(network)
  HttpSession(Server& server, tcp::socket&& socket) : server_(server), stream_(std::move(socket)) {}

  HOST_THREAD(network) void read() {
    parser_.emplace();
    parser_->header_limit(16 * 1024);
    parser_->body_limit(kMaxMessageBytes);
    stream_.expires_after(kHttpReadTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
  }

 private:
  void on_read(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted) {
      shut();
      return;
    }
    if (ec) {
      http::request<http::string_body> none;
      respond(none, http::status::bad_request, "cannot read the request: " + ec.message() + "\n", false);
      return;
    }
    handle(parser_->release());
  }

  void handle(http::request<http::string_body>&& req) {
    const std::string_view target = view(req.target());
    // A path from the root, nothing else: not a whole URL, not "*".
    if (target.empty() || target.front() != '/')
      return respond(req, http::status::bad_request, "the request's target must be a path starting with /\n");
    const std::string_view path = target.substr(0, target.find('?'));
    if (websocket::is_upgrade(req)) {
      if (path != "/ws") return respond(req, http::status::not_found, "no socket here; the bench socket is /ws\n");
      if (auto why = server_.refuse(req)) return respond(req, http::status::forbidden, *why + "\n");
      std::make_shared<Client>(server_, stream_.release_socket())->start(req, buffer_);
      return;
    }
    if (path == "/quit") {
      if (req.method() != http::verb::post) return respond(req, http::status::method_not_allowed, "POST /quit ends the bench\n");
      if (auto why = server_.refuse(req)) return respond(req, http::status::forbidden, *why + "\n");
      return respond(req, http::status::ok, "the bench is ending\n", true, true);
    }
    if (path == "/ws") return respond(req, http::status::upgrade_required, "/ws is the bench's WebSocket\n");
    if (req.method() != http::verb::get && req.method() != http::verb::head)
      return respond(req, http::status::method_not_allowed, "only GET of the page's files\n");
    const std::string_view name = path == "/" ? std::string_view("index.html") : path.substr(1);
    const auto file = find_web_file(name);
    if (!file) return respond(req, http::status::not_found, "not found\n");
    auto res = std::make_shared<http::response<http::string_body>>(http::status::ok, req.version());
    server_.add_headers(*res);
    res->set(http::field::content_type, file->type);
    res->set(http::field::cache_control, "no-cache");
    res->keep_alive(req.keep_alive());
    if (req.method() == http::verb::get) res->body().assign(file->body.data(), file->body.size());
    res->prepare_payload();
    if (req.method() == http::verb::head) res->content_length(file->body.size());
    send(res, false);
  }

  void respond(const http::request<http::string_body>& req, http::status status, const std::string& text,
               bool keep_alive = true, bool then_quit = false) {
    auto res = std::make_shared<http::response<http::string_body>>(status, req.version() ? req.version() : 11);
    server_.add_headers(*res);
    res->set(http::field::content_type, "text/plain; charset=utf-8");
    res->keep_alive(keep_alive && !then_quit && req.keep_alive());
    res->body() = text;
    res->prepare_payload();
    send(res, then_quit);
  }

  void send(const std::shared_ptr<http::response<http::string_body>>& res, bool then_quit) {
    stream_.expires_after(kHttpReadTimeout);
    http::async_write(stream_, *res, [self = shared_from_this(), res, then_quit](beast::error_code ec, size_t) {
      if (then_quit) {
        self->shut();
        self->server_.stop();
        return;
      }
      if (ec || !res->keep_alive()) {
        self->shut();
        return;
      }
      self->read();
    });
  }

  void shut() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  Server& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

void Server::accept() {
  acceptor_.async_accept(asio::make_strand(ioc_), [this](beast::error_code ec, tcp::socket socket) {
    if (stopping_) return;
    if (!ec) {
      // Small messages go out at once: with Nagle's delay a frame would wait
      // for the acknowledgement of the state before it, a tick's time or more.
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<HttpSession>(*this, std::move(socket))->read();
    }
    accept();
  });
}

void Server::deliver(const std::shared_ptr<const TickOutput>& output,
                     const std::shared_ptr<const Greeting>& greeting) {
  if (stopping_) return;
  if (!output->hello_json.empty()) hello = output->hello_json;  // for pages that join from now
  std::erase_if(clients_, [](const std::weak_ptr<Client>& w) {
    const auto c = w.lock();
    return !c || !c->is_open();
  });
  for (const auto& w : clients_)
    if (const auto c = w.lock()) c->deliver(output, greeting);
}

void Server::stop() {
  if (stopping_) return;
  stopping_ = true;
  beast::error_code ec;
  acceptor_.close(ec);
  // One count held for the loop, so that sockets already closed, which are
  // done at once, do not stop the loop before the others have been asked.
  closing_ = 1;
  for (const auto& w : clients_)
    if (const auto c = w.lock()) {
      ++closing_;
      c->end([this] { closed_one(); });
    }
  close_timer_.expires_after(kCloseGrace);
  close_timer_.async_wait([this](beast::error_code ec) {
    if (ec) return;
    for (const auto& w : clients_)
      if (const auto c = w.lock()) c->cut();
    ioc_.stop();
  });
  closed_one();
}

void Server::closed_one() {
  if (--closing_ > 0) return;
  close_timer_.cancel();
  ioc_.stop();
}

// --- The panel thread ---

// Where the panel thread's time went, told when the bench ends.
struct TickStats {
  uint64_t ticks = 0;
  uint64_t late = 0;       // ticks that took longer than their slot
  double busy_ms = 0;      // tick(), the full frames and handing over
  double update_ms = 0, draw_ms = 0, encode_ms = 0;
  double longest_ms = 0;
  double seconds = 0;

  // Once the panel thread has ended.
  HOST_THREAD(network) std::string summary() const {
    if (!ticks) return "";
    char line[400];
    std::snprintf(line, sizeof line,
                  "panel thread: %llu ticks in %.1f s (%.2f a second); a tick took %.1f ms on average (update %.1f, "
                  "draw %.1f, encode %.1f), %.1f ms at most; %llu took longer than their %.1f ms slot\n",
                  static_cast<unsigned long long>(ticks), seconds, ticks / seconds, busy_ms / ticks,
                  update_ms / ticks, draw_ms / ticks, encode_ms / ticks, longest_ms,
                  static_cast<unsigned long long>(late), 1000.0 / kTicksPerSecond);
    return line;
  }
};

struct PanelThread {
  std::mutex mutex;
  std::condition_variable changed;
  bool ready = false;
  std::string failure;  // why the feed could not be made
  std::atomic<bool> stop{false};
  TickStats stats;      // read once the thread has ended
};

void run_panel(Server& server, const FeedFactory& make_feed, PanelThread& control, Terminal& terminal) {
  guard::name_this_thread("panel");
  std::unique_ptr<PanelFeed> feed;
  {
    std::string failure, hello;
    try {
      feed = make_feed();
      hello = feed->hello_json();
      for (const std::string& line : feed->opening_lines()) terminal.err(feed_line(line));
    } catch (const std::exception& e) {
      failure = *e.what() ? e.what() : "the panel could not be loaded";
      feed.reset();
    }
    std::lock_guard lock(control.mutex);
    if (failure.empty()) {
      server.hello = std::move(hello);
      server.feed = feed.get();
      server.max_pending_tiles = pending_tile_limit(feed->tile_sources());
    }
    control.failure = failure;
    control.ready = true;
    control.changed.notify_all();
    if (!failure.empty()) return;
  }

  // Ticks on a fixed schedule from the start, so the rate does not drift; a
  // tick that overran its slot makes the next ones wait for their own slots
  // (the missed ones are dropped) instead of racing to catch up.
  timeBeginPeriod(1);
  const Clock::time_point first = Clock::now();
  constexpr auto period = std::chrono::nanoseconds(1'000'000'000 / kTicksPerSecond);
  const Clock::time_point start = Clock::now();
  uint64_t n = 0;
  std::string last_failure;
  TickStats& stats = control.stats;
  while (!control.stop) {
    const Clock::time_point began = Clock::now();
    try {
      // A slider's gauge goes out as soon as it is drawn, ahead of the rest.
      const EarlyTiles first = [&server](TickOutput&& part) {
        auto early = std::make_shared<const TickOutput>(std::move(part));
        asio::post(server.ioc(), [&server, early] { server.deliver(early, nullptr); });
      };
      auto output = std::make_shared<const TickOutput>(feed->tick(first));
      for (const std::string& line : output->terminal) terminal.err(feed_line(line));
      stats.update_ms += output->update_ms;
      stats.draw_ms += output->draw_ms;
      stats.encode_ms += output->encode_ms;
      std::shared_ptr<const Greeting> greeting;
      if (server.want_full.exchange(0) > 0)
        greeting = std::make_shared<const Greeting>(Greeting{feed->greeting_json(), feed->full_frame()});
      // A new layout may have more placements or windows: what a page may
      // be left owing follows it, from this tick's tiles (the layout whole) on.
      std::optional<size_t> limit;
      if (!output->hello_json.empty()) limit = pending_tile_limit(feed->tile_sources());
      asio::post(server.ioc(), [&server, output, greeting, limit] {
        if (limit) server.max_pending_tiles = *limit;
        server.deliver(output, greeting);
      });
    } catch (const std::exception& e) {
      // Said once, not 18 times a second; the panel goes on.
      if (e.what() != last_failure) {
        terminal.err("panelhost serve: a tick failed: " + std::string(e.what()));
        last_failure = e.what();
      }
    }
    const auto now = Clock::now();
    const double took = std::chrono::duration<double, std::milli>(now - began).count();
    ++stats.ticks;
    stats.busy_ms += took;
    stats.longest_ms = std::max(stats.longest_ms, took);
    if (now - began > period) ++stats.late;
    const auto slot = [&](uint64_t k) { return start + std::chrono::nanoseconds(k * 1'000'000'000ull / kTicksPerSecond); };
    ++n;
    if (slot(n) < now) n = static_cast<uint64_t>((now - start) / period) + 1;
    std::this_thread::sleep_until(slot(n));
  }
  timeEndPeriod(1);
  control.stats.seconds = std::chrono::duration<double>(Clock::now() - first).count();
  feed.reset();  // here, on the panel thread: each gauge killed, each module's deinit called
}

}  // namespace

int run_server(const FeedFactory& make_feed, const ServerSettings& settings, std::ostream& out, std::ostream& err) {
  Server server(settings);
  beast::error_code ec;
  const asio::ip::address address = asio::ip::make_address(settings.host, ec);
  if (ec) {
    err << "panelhost serve: --host \"" << settings.host << "\" is not an IP address\n";
    return 2;
  }
  if (!address.is_loopback())
    err << "panelhost serve: warning: serving on " << settings.host
        << ", where other machines can reach the bench and drive it; it has no password\n";
  if (settings.port < 0 || settings.port > 65535) {
    err << "panelhost serve: --port " << settings.port << " is not a port (0 to 65535)\n";
    return 2;
  }

  // No address reuse: on Windows it would let a second bench share the port.
  tcp::acceptor& acceptor = server.acceptor();
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(settings.port));
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) {
    beast::error_code ignored;  // not every Windows (nor Wine) knows it; a plain bind is exclusive enough
    acceptor.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ignored);
    acceptor.bind(endpoint, ec);
  }
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    if (ec == asio::error::address_in_use || ec == asio::error::access_denied)
      err << "panelhost serve: port " << settings.port << " on " << settings.host
          << " is in use (another bench?); pick another with --port, or --port 0 for a free one\n";
    else
      err << "panelhost serve: cannot listen on " << settings.host << ":" << settings.port << ": " << ec.message()
          << "\n";
    return 2;
  }
  server.set_port(acceptor.local_endpoint().port());

  Terminal terminal(out, err);
  PanelThread control;
  std::thread panel([&] { run_panel(server, make_feed, control, terminal); });
  {
    std::unique_lock lock(control.mutex);
    control.changed.wait(lock, [&] { return control.ready; });
  }
  if (!control.failure.empty()) {
    panel.join();
    terminal.err("panelhost serve: " + control.failure);
    return 2;
  }

  const std::string shown_host = address.is_v6() ? "[" + settings.host + "]" : settings.host;
  const std::string url = "http://" + shown_host + ":" + std::to_string(server.port()) + "/";
  terminal.out("listening on " + url + "\nopen it in a browser; Ctrl-C or POST /quit ends the bench");
  if (settings.on_listening) settings.on_listening(server.port());
  if (settings.open)
    ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);  // under Wine it may do nothing

  // Ctrl-C and the launcher's signals end the bench as POST /quit does. The
  // listener stays until the end, so that a request during the ending
  // changes nothing.
  const guard::StopListener on_stop([&server] { asio::post(server.ioc(), [&server] { server.stop(); }); });
  guard::name_this_thread("network");
  server.accept();
  // A handler that throws costs its connection, not the bench.
  for (;;) {
    try {
      server.ioc().run();
      break;
    } catch (const std::exception& e) {
      terminal.err("panelhost serve: " + std::string(e.what()));
    }
  }

  control.stop = true;
  panel.join();
  terminal.out(control.stats.summary() + "the bench has ended");
  return 0;
}

// --- Pages for figures ---

namespace {

// One page: connects, upgrades, then reads until told to go. Its handlers
// run on the figure's own network threads, on a strand of its own; it is
// made and started before they run, and what it saw is read once they have
// stopped.
class WatchingPage : public std::enable_shared_from_this<WatchingPage> {
 public:
  HOST_THREAD(network)
  WatchingPage(asio::io_context& ioc, int port, std::atomic<int>& greeted, std::atomic<bool>& watching)
      : ws_(asio::make_strand(ioc)), port_(port), greeted_(greeted), watching_(watching) {}

  HOST_THREAD(network) void start() {
    ws_.next_layer().async_connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)),
        [self = shared_from_this()](beast::error_code ec) {
          if (ec) return self->fail(ec);
          self->ws_.async_handshake("127.0.0.1:" + std::to_string(self->port_), "/ws",
                                    [self](beast::error_code ec) { ec ? self->fail(ec) : self->read(); });
        });
  }

  HOST_THREAD(network) PageWatch seen;
  // Why it stopped early: set once, before `failed`.
  HOST_THREAD(network) std::string failure;
  HOST_THREAD(any) std::atomic<bool> failed{false};

 private:
  void read() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, size_t n) {
      if (ec) return self->fail(ec);
      self->on_message(n);
      self->read();
    });
  }

  void on_message(size_t n) {
    const bool watching = watching_;
    if (watching) seen.bytes += n;
    if (ws_.got_binary()) {
      if (!had_frame_) had_frame_ = true, ++greeted_;
      if (watching) ++seen.frames;
    } else if (watching) {
      const auto data = in_.data();
      const json m = json::parse(static_cast<const char*>(data.data()),
                                 static_cast<const char*>(data.data()) + data.size(), nullptr, false);
      if (m.is_object() && m.value("type", "") == "state")
        seen.states.emplace_back(std::chrono::duration<double>(Clock::now().time_since_epoch()).count(),
                                 m.value("tick", uint64_t{0}));
    }
    in_.consume(in_.size());
  }

  void fail(beast::error_code ec) {
    if (failed) return;
    failure = ec.message();
    failed = true;
  }

  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer in_;
  int port_;
  bool had_frame_ = false;
  std::atomic<int>& greeted_;  // pages that have had their first frame
  std::atomic<bool>& watching_;
};

}  // namespace

std::vector<PageWatch> watch_pages(int port, int pages, const std::function<void()>& during) {
  const Winsock winsock;
  asio::io_context ioc;
  auto work = asio::make_work_guard(ioc);
  std::atomic<int> greeted{0};
  std::atomic<bool> watching{false};
  std::vector<std::shared_ptr<WatchingPage>> all;
  for (int i = 0; i < pages; ++i) {
    all.push_back(std::make_shared<WatchingPage>(ioc, port, greeted, watching));
    all.back()->start();
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([&ioc] { ioc.run(); });
  const auto stop = [&] {
    ioc.stop();
    for (std::thread& t : threads) t.join();
  };
  const Clock::time_point until = Clock::now() + std::chrono::seconds(60);
  while (greeted < pages && Clock::now() < until) {
    for (const auto& p : all)
      if (p->failed) {
        stop();
        throw std::runtime_error("a page of the figure could not join: " + p->failure);
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (greeted < pages) {
    stop();
    throw std::runtime_error(std::to_string(pages - greeted) + " of " + std::to_string(pages) +
                             " pages had no first frame within 60 s");
  }
  watching = true;
  try {
    during();
  } catch (...) {
    stop();
    throw;
  }
  watching = false;
  stop();
  std::vector<PageWatch> seen;
  for (const auto& p : all) seen.push_back(std::move(p->seen));
  return seen;
}

void ask_to_quit(int port) {
  const Winsock winsock;
  asio::io_context ioc;
  tcp::socket stream(ioc);
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  http::request<http::string_body> req(http::verb::post, "/quit", 11);
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  req.prepare_payload();
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  beast::error_code ec;
  http::read(stream, buffer, res, ec);
}

// --- `panelhost serve` on the real panel ---

namespace {

// Made, ticked and destroyed on the panel thread (its owner, checked as
// the session checks its own); only post() comes from the network thread.
// Its lines for the terminal go through the server.
class SessionFeed : public PanelFeed {
 public:
  HOST_THREAD(panel) explicit SessionFeed(const SessionOptions& options) : session_(options) {}
  // What the layout says of itself (placeholders, sizes taken from the
  // gauges), once.
  HOST_THREAD(panel) std::vector<std::string> opening_lines() override {
    owner_.check("SessionFeed::opening_lines");
    std::vector<std::string> lines;
    for (const std::string& n : session_.notes()) lines.push_back("note: " + n);
    return lines;
  }
  HOST_THREAD(panel) std::string hello_json() override {
    owner_.check("SessionFeed::hello_json");
    return session_.hello_json();
  }
  HOST_THREAD(panel) size_t tile_sources() override {
    owner_.check("SessionFeed::tile_sources");
    return session_.tile_sources();
  }
  HOST_THREAD(panel) std::vector<Tile> full_frame() override {
    owner_.check("SessionFeed::full_frame");
    return session_.full_frame();
  }
  HOST_THREAD(panel) std::vector<std::string> greeting_json() override {
    owner_.check("SessionFeed::greeting_json");
    return {scenario_status_json(session_.player()), session_.problems_json()};
  }
  HOST_THREAD(network) void post(const Request& command, uint64_t sender) override { session_.post(command, sender); }
  HOST_THREAD(panel) TickOutput tick(const EarlyTiles& first) override {
    owner_.check("SessionFeed::tick");
    return session_.tick(first);
  }

 private:
  threads::Owner owner_;  // the panel thread, which made it
  Session session_;
};

}  // namespace

std::string check_in_child(const std::string& copy, const std::string& file) {
  char exe[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
  if (n == 0 || n == sizeof exe) return "cannot start panelhost to check it";
  std::string line = "\"" + std::string(exe) + "\" lint --json \"" + copy + "\"";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return "cannot start panelhost to check it";
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = write_end;
  si.hStdError = write_end;
  PROCESS_INFORMATION pi{};
  const BOOL started =
      CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    return "cannot start panelhost to check it";
  }
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (text.size() < 256 * 1024 && ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
    text.append(buffer, got);
  CloseHandle(read_end);
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 2;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  if (code == 0) return "";
  // lint's findings as JSON; or, from a module that crashed or hung, the
  // guard's line on the error stream. Both name the copy, which stands for
  // the user's file.
  for (size_t at; (at = text.find(copy)) != std::string::npos;) text.replace(at, copy.size(), file);
  std::vector<std::string> findings;
  const size_t brace = text.find('{');
  const json report = brace == std::string::npos ? json() : json::parse(text.substr(brace), nullptr, false);
  const json modules = report.is_object() ? report.value("modules", json()) : json();
  if (modules.is_array() && !modules.empty() && modules[0].is_object()) {
    const json& m = modules[0];
    if (m.contains("error") && m["error"].is_string()) findings.push_back(m["error"].get<std::string>());
    if (m.contains("violations") && m["violations"].is_array())
      for (const json& v : m["violations"])
        if (v.is_object()) findings.push_back(v.value("where", "") + ": " + v.value("problem", ""));
  } else {
    std::string l = text.substr(0, std::min(text.find_first_of("\r\n"), text.size()));
    const std::string prefix = "panelhost lint: " + file + ": ";
    if (l.rfind(prefix, 0) == 0) l = l.substr(prefix.size());
    if (!l.empty()) findings.push_back(l);
  }
  if (findings.empty()) return "panelhost lint ended with code " + std::to_string(code);
  std::string text_out = findings.front();
  if (findings.size() > 1) text_out += " (and " + std::to_string(findings.size() - 1) + " more)";
  return text_out;
}

std::function<std::string(const std::string&, const std::string&)> module_checker() {
  char exe[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
  if (lower(file_name(std::string(exe, n < sizeof exe ? n : 0))) != "panelhost.exe") return {};
  return check_in_child;
}

int serve(const ServeOptions& options, std::ostream& out, std::ostream& err) {
  SessionOptions session;
  session.dir = options.dir;
  session.cfg = options.cfg;
  session.window = options.window;
  session.all_windows = true;
  session.sound_dir = options.sound_dir;
  session.watch = !options.no_watch && !options.cfg.empty();
  session.check_module = module_checker();
  session.edit = options.edit;
  if (options.edit && options.cfg.empty()) {
    err << "panelhost serve: --edit moves the gauge lines of a panel.cfg: give the file with --cfg FILE" << std::endl;
    return 2;
  }
  ServerSettings settings;
  settings.host = options.host;
  settings.port = options.port;
  settings.open = options.open;
  return run_server([session] { return std::make_unique<SessionFeed>(session); }, settings, out, err);
}

}  // namespace host::live
