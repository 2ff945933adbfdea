// Placeholder until the live bench lands: both commands say so.
#include "bench_commands.h"

namespace host::bench {

int serve(const ServeOptions&, std::ostream&, std::ostream& err) {
  err << "panelhost serve: the live bench is not part of this build\n";
  return 2;
}

int play(const PlayOptions&, std::ostream&, std::ostream& err) {
  err << "panelhost play: the live bench is not part of this build\n";
  return 2;
}

}  // namespace host::bench
