// Stands in for the panel-thread session while it is not part of the build:
// `serve` then says so and ends with exit code 2.
#include <stdexcept>

#include "bench_session.h"

namespace host::bench {

Session::Session(const SessionOptions&) {
  throw std::runtime_error("the live bench's panel session is not part of this build");
}
Session::~Session() = default;
std::string Session::hello_json() const { return {}; }
std::vector<Tile> Session::full_frame() const { return {}; }
void Session::post(const std::string&) {}
TickOutput Session::tick() { return {}; }

}  // namespace host::bench
