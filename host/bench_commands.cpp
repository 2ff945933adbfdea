// Placeholder until the scenario player lands: `play` says so. `serve` lives
// in bench_server.cpp.
#include "bench_commands.h"

namespace host::bench {

int play(const PlayOptions&, std::ostream&, std::ostream& err) {
  err << "panelhost play: the live bench is not part of this build\n";
  return 2;
}

}  // namespace host::bench
