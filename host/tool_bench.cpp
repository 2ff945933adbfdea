// `bench` on the command line; the bench itself is bench.cpp.
#include "bench.h"
#include "tool_command.h"

namespace host::tool {

// The lambda runs in two stages: the outer part declares the arguments on `app`, and the Runner it
// returns does the timing.
Command bench_command() {
  return {"bench", "time update and draw cycles",
          "Times update and draw cycles and prints the mean per cycle: for each module\n"
          "given, or for each of the ten modules of DIR (default: the directory of\n"
          "panelhost.exe) and then for the whole panel.",
          [](CLI::App& app) -> Runner {
            // Shared, because the options bound below write into it and the Runner reads it after
            // this lambda has returned.
            auto options = std::make_shared<BenchOptions>();
            app.add_option("INPUT", options->inputs, "a directory of the ten modules, or module files")
                ->option_text("DIR | MODULE...");
            app.add_option("--cycles", options->cycles, "cycles per measurement (default 100)")
                ->type_name("N")
                ->check(CLI::Range(1, 1000000).description(""));
            return [options](Streams& io) {
              // A copy, so the default directory filled in next doesn't end up in the shared
              // options.
              BenchOptions o = *options;
              if (o.inputs.empty()) o.inputs.push_back(exe_dir());
              return run_bench(o, io.out, io.err);
            };
          }};
}

}  // namespace host::tool
