// The bench: times update and draw cycles of single gauges and of the whole
// panel and prints the figures; for the ten modules of a directory it adds
// the figures of figures.h, or with `serve` those of the live bench's panel
// thread (serve_figures.h) instead.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace host {

struct BenchOptions {
  // Module files, or one directory holding the ten modules (then the whole
  // panel is timed as well).
  std::vector<std::string> inputs;
  int cycles = 100;        // cycles per measurement, at least 1
  std::string sound_dir;   // a directory holding a GaugeSound.dll; empty: none
  bool serve = false;      // the live bench's panel-thread figures instead
  bool json = false;       // one JSON object on `out` instead of the tables
  bool quick = false;      // few and short batches: every figure taken, none to quote
};

// Returns the tool's exit code: 0 done, 2 a module that cannot be loaded
// (the message goes to `err`). Progress goes to `err` as well.
int run_bench(const BenchOptions& options, std::ostream& out, std::ostream& err);

}  // namespace host
