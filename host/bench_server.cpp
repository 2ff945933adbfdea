// Placeholder until the bench's server lands.
#include "bench_commands.h"

namespace host::bench {

int serve(const ServeOptions&, std::ostream&, std::ostream& err) {
  err << "panelhost serve: the live bench's server is not part of this build\n";
  return 2;
}

}  // namespace host::bench
