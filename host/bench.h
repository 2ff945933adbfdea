// The bench: times update and draw cycles of single gauges and of the whole
// panel and prints the figures.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace host {

struct BenchOptions {
  // Module files, or one directory holding the ten modules (then the whole
  // panel is timed as well).
  std::vector<std::string> inputs;
  int cycles = 100;  // cycles per measurement, at least 1
};

// Returns the tool's exit code: 0 done, 2 a module that cannot be loaded
// (the message goes to `err`).
int run_bench(const BenchOptions& options, std::ostream& out, std::ostream& err);

}  // namespace host
