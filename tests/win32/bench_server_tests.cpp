// The live bench's server, fed by a small stand-in panel: which requests it
// answers and refuses, the socket's messages and frames, bad messages, its
// end through POST /quit, and a port in use. The real panel and page are
// exercised by the browser tests.
//
// The suite's client speaks HTTP and the socket's frames itself, byte for
// byte, on Winsock: it shares no code with the server it checks.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <windows.h>

#include <map>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "live/server.h"
#include "words/text.h"

namespace {

using json = nlohmann::json;
using host::live::Tile;
using host::live::TickOutput;

constexpr auto kWait = std::chrono::seconds(20);

// What the stand-in panel saw, and on which threads.
struct FeedLog {
  std::mutex mutex;
  std::vector<std::string> posted;
  std::thread::id made_on, ticked_on, destroyed_on;
  std::atomic<int> ticks{0};
  std::atomic<int> full_frames{0};
};

Tile tile(const std::string& gauge, int x, int y, int w, int h, std::vector<uint8_t> png) {
  return Tile{gauge, x, y, w, h, std::move(png)};
}

// Two tiles in the full frame; every tick a state and, every third, the
// gauge's tile again, in the main window and in a second one at the same
// place, as a changed gauge placed in both would give. Loading the scenario
// "relayout" lays it out again with kRelaidGauges gauges in each window, all
// of which change at every tick from then on.
constexpr int kRelaidGauges = 40;

class StandInFeed : public host::live::PanelFeed {
 public:
  explicit StandInFeed(FeedLog& log) : log_(log) { log_.made_on = std::this_thread::get_id(); }
  ~StandInFeed() override { log_.destroyed_on = std::this_thread::get_id(); }
  std::string hello_json() override { return R"({"type":"hello","version":1,"rate":18})"; }
  std::vector<Tile> full_frame() override {
    ++log_.full_frames;
    return {tile("", 0, 0, 40, 30, {1, 2, 3}), tile("Dial", 5, 6, 7, 8, {9, 9})};
  }
  size_t tile_sources() override { return relaid_ ? 2 * kRelaidGauges + 2 : 0; }
  std::vector<std::string> opening_lines() override { return {"note: a stand-in panel"}; }
  // Loading the scenario "refuse" is answered, at the next tick, with an
  // error for its sender, as the panel answers a request it cannot carry out.
  // The log keeps each command as "set airspeed 41", "load NAME", "other".
  void post(const host::live::Request& command, uint64_t sender) override {
    std::lock_guard lock(log_.mutex);
    if (const auto* set = std::get_if<host::live::SetInput>(&command)) {
      log_.posted.push_back("set " + set->input->name + " " + json(set->value).dump());
    } else if (const auto* load = std::get_if<host::live::LoadScenario>(&command)) {
      log_.posted.push_back("load " + load->name);
      if (load->name == "refuse") refused_.push_back(sender);
      if (load->name == "relayout") relayout_ = true;
    } else {
      log_.posted.push_back("other");
    }
  }
  TickOutput tick(const host::live::EarlyTiles&) override {
    log_.ticked_on = std::this_thread::get_id();
    TickOutput out;
    {
      std::lock_guard lock(log_.mutex);
      for (const uint64_t sender : refused_) {
        out.errors_json.push_back(json{{"type", "error"}, {"message", "refused"}, {"request", "refuse"}}.dump());
        out.error_senders.push_back(sender);
      }
      refused_.clear();
      if (std::exchange(relayout_, false) && !relaid_) {
        relaid_ = true;
        out.hello_json = hello_json();
        out.layout_json = R"({"type":"layout","reason":"panel.cfg"})";
      }
    }
    out.tick = ++n_;
    if (n_ == 1) out.terminal.push_back("the stand-in ticked");
    out.state_json = json{{"type", "state"}, {"tick", n_}}.dump();
    if (relaid_) {
      for (const int window : {0, 1})
        for (int i = 0; i < kRelaidGauges; ++i) {
          out.tiles.push_back(tile("Dial", 10 * i, 0, 8, 8, {static_cast<uint8_t>(n_)}));
          out.tiles.back().window = window;
        }
    } else if (n_ % 3 == 0) {
      for (const int window : {0, 1}) {
        out.tiles.push_back(tile("Dial", 5, 6, 7, 8, {static_cast<uint8_t>(n_)}));
        out.tiles.back().window = window;
      }
    }
    ++log_.ticks;
    return out;
  }

 private:
  FeedLog& log_;
  uint64_t n_ = 0;
  std::vector<uint64_t> refused_;  // senders owed an error at the next tick
  bool relayout_ = false;           // asked for (under the log's lock)
  bool relaid_ = false;             // the panel thread's
};

// A server on a free port, on a thread of its own, ended by POST /quit.
class Bench {
 public:
  Bench() {
    host::live::ServerSettings settings;
    settings.port = 0;
    std::promise<int> listening;
    auto port = listening.get_future();
    settings.on_listening = [&listening](int p) { listening.set_value(p); };
    result_ = std::async(std::launch::async, [this, settings] {
      return host::live::run_server([this] { return std::make_unique<StandInFeed>(log); }, settings, out_, err_);
    });
    if (port.wait_for(kWait) != std::future_status::ready) throw std::runtime_error("the server did not start");
    port_ = port.get();
  }
  ~Bench() {
    if (!ended_) quit();
  }

  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  // POST /quit, then the exit code.
  int quit();
  // What the server wrote to its error stream, once it has ended.
  std::string err() const { return err_.str(); }

  FeedLog log;

 private:
  std::ostringstream out_, err_;
  std::future<int> result_;
  int port_ = 0;
  bool ended_ = false;
};

// --- The client ---

// Winsock, started once for the suite's own sockets.
void start_winsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("Winsock did not start");
}

// A connection to 127.0.0.1:PORT whose reads and writes give up after a
// while instead of hanging; reads are buffered.
class Connection {
 public:
  explicit Connection(int port) {
    start_winsock();
    s_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s_ == INVALID_SOCKET) throw std::runtime_error("no socket: " + std::to_string(WSAGetLastError()));
    const DWORD ms = 20000;
    setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
    setsockopt(s_, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      const int error = WSAGetLastError();
      close();
      throw std::runtime_error("cannot connect to port " + std::to_string(port) + ": " + std::to_string(error));
    }
  }
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void write(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
      const int n = ::send(s_, bytes.data() + at, static_cast<int>(std::min<size_t>(bytes.size() - at, 1 << 20)), 0);
      if (n <= 0) throw std::runtime_error("cannot write: " + std::to_string(WSAGetLastError()));
      at += static_cast<size_t>(n);
    }
  }
  // The next `n` bytes.
  std::string read(size_t n) {
    while (in_.size() < n)
      if (!fill()) throw std::runtime_error("the connection ended");
    std::string out = in_.substr(0, n);
    in_.erase(0, n);
    return out;
  }
  // Everything up to and with the first `end`, at most `limit` bytes.
  std::string read_through(const std::string& end, size_t limit = 65536) {
    size_t at;
    while ((at = in_.find(end)) == std::string::npos)
      if (in_.size() > limit || !fill()) throw std::runtime_error("no \"" + end + "\" in what was read");
    return read(at + end.size());
  }
  // Everything until the other end closes.
  std::string read_to_end() {
    while (fill()) {
    }
    return std::exchange(in_, {});
  }
  void close() {
    if (s_ != INVALID_SOCKET) closesocket(std::exchange(s_, INVALID_SOCKET));
  }

 private:
  // False at the end of the stream; throws on an error or a timeout.
  bool fill() {
    char buf[65536];
    const int n = recv(s_, buf, sizeof buf, 0);
    if (n < 0) throw std::runtime_error("cannot read: " + std::to_string(WSAGetLastError()));
    in_.append(buf, static_cast<size_t>(n));
    return n > 0;
  }

  SOCKET s_ = INVALID_SOCKET;
  std::string in_;
};

struct Request {
  std::string method;
  std::string target;
  std::string host;            // the Host header; empty: none
  std::string origin;          // empty: none
  bool upgrade = false;        // a WebSocket upgrade
};

// The request's bytes, with a Content-Length where the method carries a body.
std::string request_text(const Request& r) {
  std::string text = r.method + " " + r.target + " HTTP/1.1\r\n";
  if (!r.host.empty()) text += "Host: " + r.host + "\r\n";
  if (!r.origin.empty()) text += "Origin: " + r.origin + "\r\n";
  if (r.upgrade)
    text += "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  if (r.method == "POST" || r.method == "PUT") text += "Content-Length: 0\r\n";
  return text + "\r\n";
}

struct Response {
  int status = 0;
  std::map<std::string, std::string> fields;  // by lower-case name
  std::string body;
  std::string operator[](const std::string& name) const {
    const auto it = fields.find(host::lower(name));
    return it == fields.end() ? "" : it->second;
  }
};

// A response's status line and fields, from its head.
Response parse_head(const std::string& head) {
  Response res;
  std::istringstream lines(head);
  std::string line;
  std::getline(lines, line);
  if (line.rfind("HTTP/1.1 ", 0) != 0) throw std::runtime_error("not an HTTP/1.1 answer: " + line);
  res.status = std::stoi(line.substr(9, 3));
  while (std::getline(lines, line) && line != "\r") {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    if (!value.empty() && value.back() == '\r') value.pop_back();
    res.fields[host::lower(line.substr(0, colon))] = value;
  }
  return res;
}

Response send(int port, const Request& r) {
  Connection c(port);
  c.write(request_text(r));
  Response res = parse_head(c.read_through("\r\n\r\n"));
  // Neither a 101 nor a HEAD has a body to wait for.
  if (r.upgrade || r.method == "HEAD") return res;
  const std::string length = res["Content-Length"];
  res.body = length.empty() ? c.read_to_end() : c.read(std::stoul(length));
  return res;
}

// One frame as a client sends it: final, masked (RFC 6455).
std::string client_frame(const std::string& payload, uint8_t opcode = 0x1) {
  const uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
  std::string f{static_cast<char>(0x80 | opcode)};
  const size_t n = payload.size();
  if (n < 126) {
    f.push_back(static_cast<char>(0x80 | n));
  } else if (n < 65536) {
    f += {static_cast<char>(0x80 | 126), static_cast<char>(n >> 8), static_cast<char>(n)};
  } else {
    f.push_back(static_cast<char>(0x80 | 127));
    for (int i = 7; i >= 0; --i) f.push_back(static_cast<char>(static_cast<uint64_t>(n) >> (8 * i)));
  }
  for (const uint8_t m : mask) f.push_back(static_cast<char>(m));
  for (size_t i = 0; i < n; ++i) f.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
  return f;
}

// The server closed the socket with this code and reason.
struct Closed : std::runtime_error {
  Closed(uint16_t c, std::string r) : std::runtime_error("closed"), code(c), reason(std::move(r)) {}
  uint16_t code;
  std::string reason;
};
constexpr uint16_t kGoingAway = 1001;

// A socket client: every read bounded by the connection's timeouts.
struct Socket {
  Connection conn;

  explicit Socket(int port) : conn(port) {
    conn.write(request_text({"GET", "/ws", "127.0.0.1:" + std::to_string(port), "", true}));
    const Response res = parse_head(conn.read_through("\r\n\r\n"));
    if (res.status != 101) throw std::runtime_error("the upgrade was answered " + std::to_string(res.status));
  }

  // The next message, its fragments joined; binary ones come back with
  // `binary` set. A ping is answered; a close frame is answered and thrown.
  std::string next(bool* binary = nullptr) {
    std::string message;
    for (;;) {
      const std::string head = conn.read(2);
      const uint8_t b0 = static_cast<uint8_t>(head[0]), b1 = static_cast<uint8_t>(head[1]);
      uint64_t n = b1 & 0x7F;
      if (n >= 126) {
        const std::string ext = conn.read(n == 126 ? 2 : 8);
        n = 0;
        for (const char c : ext) n = (n << 8) | static_cast<uint8_t>(c);
      }
      const std::string mask = (b1 & 0x80) ? conn.read(4) : "";
      std::string payload = conn.read(static_cast<size_t>(n));
      if (!mask.empty())
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
      const uint8_t opcode = b0 & 0x0F;
      if (opcode == 0x8) {
        const uint16_t code =
            payload.size() >= 2 ? static_cast<uint16_t>(static_cast<uint8_t>(payload[0]) << 8 | static_cast<uint8_t>(payload[1])) : 0;
        try {
          conn.write(client_frame(payload.substr(0, 2), 0x8));
        } catch (const std::exception&) {
          // The server may be gone already.
        }
        throw Closed(code, payload.size() > 2 ? payload.substr(2) : "");
      }
      if (opcode == 0x9) {
        conn.write(client_frame(payload, 0xA));
        continue;
      }
      if (opcode == 0xA) continue;
      if (opcode != 0x0 && binary) *binary = opcode == 0x2;
      message += payload;
      if (b0 & 0x80) return message;
    }
  }
  // The next text message of the type, skipping states and frames.
  json next_of(const std::string& type) {
    for (int i = 0; i < 200; ++i) {
      bool binary = false;
      const std::string m = next(&binary);
      if (binary) continue;
      json j = json::parse(m);
      if (j["type"] == type) return j;
    }
    throw std::runtime_error("no \"" + type + "\" message");
  }
  void send(const std::string& text) { conn.write(client_frame(text)); }
  void send_binary(const std::string& bytes) { conn.write(client_frame(bytes, 0x2)); }
};

int Bench::quit() {
  ended_ = true;
  const Response res = send(port_, {"POST", "/quit", host()});
  EXPECT_EQ(res.status, 200) << res.body;
  if (result_.wait_for(kWait) != std::future_status::ready) {
    ADD_FAILURE() << "the server did not end after POST /quit";
    std::terminate();  // its thread cannot be left running under a finished test
  }
  return result_.get();
}

TEST(BenchServer, AnswersOnlyItsOwnFilesAndItsOwnPage) {
  Bench bench;
  const std::string own = bench.host();
  const std::string local = "localhost:" + std::to_string(bench.port());
  const std::string other_port = "127.0.0.1:" + std::to_string(bench.port() + 1);
  struct Case {
    Request request;
    int status;
  } cases[] = {
      {{"GET", "/", own}, 200},
      {{"GET", "/index.html?x=1", own}, 200},
      {{"HEAD", "/index.html", own}, 200},
      // Nothing outside the embedded set, however it is spelled.
      {{"GET", "/files.txt", own}, 404},
      {{"GET", "/../CMakeLists.txt", own}, 404},
      {{"GET", "/%2e%2e/CMakeLists.txt", own}, 404},
      {{"GET", "/web/index.html", own}, 404},
      {{"GET", "//index.html", own}, 404},
      {{"GET", "/C:/windows/win.ini", own}, 404},
      {{"GET", "/index.html/", own}, 404},
      {{"PUT", "/index.html", own}, 405},
      // A target is a path from the root: not a name without its slash, a
      // whole URL or "*".
      {{"GET", "xindex.html", own}, 400},
      {{"GET", "*app.js", own}, 400},
      {{"GET", "index.html", own}, 400},
      {{"GET", "http://" + own + "/index.html", own}, 400},
      {{"OPTIONS", "*", own}, 400},
      {{"POST", "quit", own}, 400},
      // The socket for this server's own page and for scripts without an Origin.
      {{"GET", "/ws", own, "", true}, 101},
      {{"GET", "/ws", local, "http://" + local, true}, 101},
      {{"GET", "/ws", own, "http://" + local, true}, 101},
      {{"GET", "/ws", "LOCALHOST:" + std::to_string(bench.port()), "", true}, 101},
      // Another site's page, a rebound name, another port, no Host at all.
      {{"GET", "/ws", own, "http://evil.example", true}, 403},
      {{"GET", "/ws", own, "https://" + own, true}, 403},
      {{"GET", "/ws", own, "http://" + other_port, true}, 403},
      {{"GET", "/ws", own, "null", true}, 403},
      {{"GET", "/ws", "evil.example:" + std::to_string(bench.port()), "", true}, 403},
      {{"GET", "/ws", other_port, "", true}, 403},
      {{"GET", "/ws", "", "", true}, 403},
      {{"GET", "/other", own, "", true}, 404},
      {{"GET", "/ws", own}, 426},
      {{"POST", "/quit", "evil.example:" + std::to_string(bench.port())}, 403},
      {{"POST", "/quit", own, "http://evil.example"}, 403},
      {{"GET", "/quit", own}, 405},
  };
  for (const Case& c : cases) {
    std::ostringstream what;
    what << c.request.method << " " << c.request.target << " Host \"" << c.request.host << "\" Origin \""
         << c.request.origin << "\"";
    SCOPED_TRACE(what.str());
    const Response res = send(bench.port(), c.request);
    EXPECT_EQ(res.status, c.status);
    // Every answer, the socket's upgrade and the refusals included, keeps
    // the bench out of other sites' frames and to its own sources.
    EXPECT_EQ(res["X-Frame-Options"], "DENY");
    EXPECT_EQ(res["X-Content-Type-Options"], "nosniff");
    const std::string policy = res["Content-Security-Policy"];
    for (const std::string& part : {std::string("default-src 'self'"), std::string("frame-ancestors 'none'"),
                                     "connect-src 'self' ws://" + own})
      EXPECT_NE(policy.find(part), std::string::npos) << policy;
  }
  // The page itself, with its type; the refused /quit left the server running.
  const auto page = send(bench.port(), {"GET", "/", own});
  EXPECT_EQ(page["Content-Type"], "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("<html"), std::string::npos);
  EXPECT_EQ(bench.quit(), 0);
}

uint32_t u32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

TEST(BenchServer, GreetsSendsTheWholePanelThenTicksAndChanges) {
  Bench bench;
  Socket client(bench.port());
  EXPECT_EQ(json::parse(client.next())["type"], "hello");

  // The first frame holds every tile of the panel, in order, before any change.
  bool binary = false;
  std::string frame;
  for (int i = 0; i < 100 && !binary; ++i) frame = client.next(&binary);
  ASSERT_TRUE(binary);
  ASSERT_EQ(frame.substr(0, 4), "PNL2");
  ASSERT_EQ(u32(frame, 8), 2u);
  EXPECT_EQ(frame.size(), 12u + 24 + 3 + 24 + 2);
  EXPECT_EQ(u32(frame, 12), 0u);        // the main window
  EXPECT_EQ(u32(frame, 12 + 12), 40u);  // the backdrop's width
  EXPECT_EQ(frame.substr(12 + 24 + 3 + 8, 4), std::string("\x06\0\0\0", 4));  // the gauge's y

  // Later frames hold only the changed gauge, in each window (a tile of one
  // window never stands for another's); states keep coming in order.
  uint64_t last = 0;
  int changes = 0;
  for (int i = 0; i < 30; ++i) {
    const std::string m = client.next(&binary);
    if (binary) {
      EXPECT_EQ(u32(m, 8), 2u);
      EXPECT_EQ(m.size(), 12u + 2 * (24 + 1));
      EXPECT_EQ(u32(m, 12), 0u);
      EXPECT_EQ(u32(m, 12 + 25), 1u);
      ++changes;
      continue;
    }
    const json state = json::parse(m);
    ASSERT_EQ(state["type"], "state");
    EXPECT_GT(state["tick"].get<uint64_t>(), last);
    last = state["tick"];
  }
  EXPECT_GT(changes, 0);
  EXPECT_EQ(bench.quit(), 0);
  // The feed's lines for the terminal were written by the server, each whole.
  const std::string err = bench.err();
  EXPECT_NE(err.find("panelhost serve: note: a stand-in panel\n"), std::string::npos) << err;
  EXPECT_NE(err.find("panelhost serve: the stand-in ticked\n"), std::string::npos) << err;
  // The panel thread made, ticked and ended the panel; the network thread never did.
  EXPECT_EQ(bench.log.made_on, bench.log.ticked_on);
  EXPECT_EQ(bench.log.made_on, bench.log.destroyed_on);
  EXPECT_NE(bench.log.made_on, std::this_thread::get_id());
}

TEST(BenchServer, BadMessagesGetAnErrorAndTheSocketGoesOn) {
  Bench bench;
  Socket client(bench.port());
  const struct {
    std::string message;
    const char* error;
  } cases[] = {
      {R"({"type": "set", "name": )", "malformed JSON"},
      {"[1, 2]", "JSON object"},
      {R"({"name": "airspeed"})", "\"type\""},
      {R"({"type": "set", "name": "airspeed", "value": 1e999})", "malformed JSON"},
      {R"({"type": "set", "name": ")" + std::string(70 * 1024, 'x') + "\"}", "over the limit"},
  };
  for (const auto& c : cases) {
    client.send(c.message);
    const json error = client.next_of("error");
    EXPECT_NE(error["message"].get<std::string>().find(c.error), std::string::npos)
        << c.message.substr(0, 60) << " -> " << error["message"];
  }
  // A binary message too.
  client.send_binary("PNL1");
  EXPECT_NE(client.next_of("error")["message"].get<std::string>().find("binary"), std::string::npos);

  // None of them reached the panel; a good one does, and the ticks go on.
  const std::string good = R"({"type": "set", "name": "airspeed", "value": 41})";
  client.send(good);
  client.next_of("state");
  for (int i = 0; i < 40; ++i) {
    std::lock_guard lock(bench.log.mutex);
    if (!bench.log.posted.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  {
    std::lock_guard lock(bench.log.mutex);
    EXPECT_EQ(bench.log.posted, std::vector<std::string>{"set airspeed 41.0"});
  }
  const int ticks = bench.log.ticks;
  client.next_of("state");
  client.next_of("state");
  EXPECT_GT(bench.log.ticks.load(), ticks);
  EXPECT_EQ(bench.quit(), 0);
}

// A client may send its first message without waiting for the upgrade's
// answer: whatever arrives with the request, or half of it, is read as the
// socket's first bytes.
TEST(BenchServer, KeepsAFirstMessageSentInTheSameWriteAsTheUpgrade) {
  Bench bench;
  const std::string upgrade = "GET /ws HTTP/1.1\r\nHost: " + bench.host() +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  const std::string frame = client_frame(R"({"type": "set", "name": "airspeed", "value": 41})");
  const std::string second = client_frame(R"({"type": "set", "name": "rpm", "value": 900})");
  const struct {
    const char* what;
    size_t with_upgrade;  // bytes of the two frames in the upgrade's write; the rest follow
  } cases[] = {{"both frames whole", frame.size() + second.size()}, {"half the first frame", frame.size() / 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard lock(bench.log.mutex);
      bench.log.posted.clear();
    }
    Connection stream(bench.port());
    const std::string frames = frame + second;
    stream.write(upgrade + frames.substr(0, c.with_upgrade));
    // The answer's head, then the rest of the frames.
    const std::string head = stream.read_through("\r\n\r\n", 4096);
    ASSERT_EQ(head.rfind("HTTP/1.1 101", 0), 0u) << head;
    if (c.with_upgrade < frames.size()) stream.write(frames.substr(c.with_upgrade));
    std::vector<std::string> posted;
    for (int i = 0; i < 100 && posted.size() < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::lock_guard lock(bench.log.mutex);
      posted = bench.log.posted;
    }
    EXPECT_EQ(posted, (std::vector<std::string>{"set airspeed 41.0", "set rpm 900.0"}));
  }
  EXPECT_EQ(bench.quit(), 0);
}

// The panel's reply to one page's request goes to that page alone.
TEST(BenchServer, AnErrorGoesBackToItsSenderAlone) {
  Bench bench;
  Socket asking(bench.port()), watching(bench.port());
  asking.send(R"({"type": "scenario", "action": "load", "name": "refuse"})");
  EXPECT_EQ(asking.next_of("error")["message"], "refused");
  // Well after the reply's tick the other page has seen states, never the error.
  const uint64_t until = bench.log.ticks.load() + 4;
  for (;;) {
    bool binary = false;
    const std::string m = watching.next(&binary);
    if (binary) continue;
    const json j = json::parse(m);
    ASSERT_NE(j["type"], "error") << m;
    if (j["type"] == "state" && j["tick"].get<uint64_t>() >= until) break;
  }
  EXPECT_EQ(bench.quit(), 0);
}

// A reload that adds gauges sends the new layout whole, and may change all of
// them at each tick after it: what a page may be left owing grows with the
// layout, so the page gets each tick's changes, not a full frame instead.
TEST(BenchServer, WhatAPageMayOweFollowsANewLayout) {
  Bench bench;
  Socket client(bench.port());
  EXPECT_EQ(json::parse(client.next())["type"], "hello");
  bool binary = false;
  for (int i = 0; i < 100 && !binary; ++i) client.next(&binary);  // the first frame
  ASSERT_TRUE(binary);
  client.send(R"({"type": "scenario", "action": "load", "name": "relayout"})");
  client.next_of("layout");
  int frames = 0;
  for (int i = 0; i < 200 && frames < 8; ++i) {
    const std::string m = client.next(&binary);
    if (!binary) continue;
    ++frames;
    EXPECT_EQ(u32(m, 8), 2u * kRelaidGauges) << "frame " << frames;
  }
  EXPECT_EQ(frames, 8);
  EXPECT_EQ(bench.quit(), 0);
  EXPECT_EQ(bench.log.full_frames, 1) << "the page was sent full frames after the new layout";
}

TEST(BenchServer, ClientsThatGoAwayOrStopReadingDoNotHoldOthersBack) {
  Bench bench;
  // One leaves without closing, in the middle of its first frames; one never reads.
  {
    Socket gone(bench.port());
    gone.next();
    gone.conn.close();
  }
  Socket stalled(bench.port());
  Socket reader(bench.port());
  uint64_t first = 0, last = 0;
  for (int i = 0; i < 36; ++i) {
    bool binary = false;
    const std::string m = reader.next(&binary);
    if (binary) continue;
    const json j = json::parse(m);
    if (j["type"] != "state") continue;
    if (!first) first = j["tick"];
    last = j["tick"];
  }
  EXPECT_GT(last, first);
  EXPECT_EQ(bench.quit(), 0);
}

// Pages are told the bench has ended, in a close frame, not left to find a
// dropped connection.
TEST(BenchServer, EndingClosesEveryPageSocketAsGoingAway) {
  Bench bench;
  Socket first(bench.port()), second(bench.port());
  const auto read_to_close = [](Socket& s) {
    return std::async(std::launch::async, [&s] {
      try {
        for (;;) s.next();
      } catch (const Closed& e) {
        return std::make_pair(e.code, e.reason);
      } catch (const std::exception& e) {
        return std::make_pair(uint16_t{0}, std::string("no close frame: ") + e.what());
      }
    });
  };
  auto a = read_to_close(first), b = read_to_close(second);
  EXPECT_EQ(bench.quit(), 0);
  for (auto* f : {&a, &b}) {
    ASSERT_EQ(f->wait_for(kWait), std::future_status::ready);
    const auto [code, reason] = f->get();
    EXPECT_EQ(code, kGoingAway) << reason;
    EXPECT_EQ(reason, "the bench has ended");
  }
}

TEST(BenchServer, EndsWithExitCodeTwoWhenThePortIsTakenOrThePanelWillNotLoad) {
  start_winsock();
  const SOCKET taken = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(taken, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  int length = sizeof at;
  getsockname(taken, reinterpret_cast<sockaddr*>(&at), &length);
  const int port = ntohs(at.sin_port);
  bool made = false;
  std::ostringstream out, err;
  host::live::ServerSettings settings;
  settings.port = port;
  FeedLog log;
  EXPECT_EQ(host::live::run_server(
                [&] {
                  made = true;
                  return std::make_unique<StandInFeed>(log);
                },
                settings, out, err),
            2);
  EXPECT_NE(err.str().find("port " + std::to_string(port) + " on 127.0.0.1 is in use"), std::string::npos)
      << err.str();
  EXPECT_FALSE(made) << "the panel was loaded for a server that cannot listen";
  EXPECT_EQ(out.str(), "");

  std::ostringstream out2, err2;
  settings.port = 0;
  EXPECT_EQ(host::live::run_server([]() -> std::unique_ptr<host::live::PanelFeed> {
              throw std::runtime_error("Dial.gau: not a gauge module");
            },
                                    settings, out2, err2),
            2);
  EXPECT_NE(err2.str().find("Dial.gau: not a gauge module"), std::string::npos) << err2.str();
  EXPECT_EQ(out2.str().find("listening"), std::string::npos);
  closesocket(taken);
}

}  // namespace
