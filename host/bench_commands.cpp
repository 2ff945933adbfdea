// `panelhost play`: runs a scenario on the bench's panel-thread session,
// faster than real time, and writes the animation.
#include "bench_commands.h"

namespace host::bench {

int play(const PlayOptions&, std::ostream&, std::ostream& err) {
  err << "panelhost play: not part of this build yet\n";
  return 2;
}

}  // namespace host::bench
