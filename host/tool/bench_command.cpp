// `bench` on the command line; the bench itself is bench.cpp.
#include <windows.h>

#include "timing/bench.h"
#include "tool/command.h"

namespace host::tool {

namespace {

// --sound names a directory the modules' loads of GaugeSound are pointed at.
void check_sound_dir(const std::string& dir) {
  // Throws UsageError unless dir is a directory with a GaugeSound.dll entry in it, so a mistyped
  // path ends the command before run_bench starts. It looks at file attributes only and does not
  // try to load the DLL.
  if (!is_directory(dir)) {
    // Reached only when dir is not a directory, so valid attributes here mean the path exists as
    // something else, which gets its own message.
    if (GetFileAttributesA(dir.c_str()) != INVALID_FILE_ATTRIBUTES)
      throw UsageError("--sound " + dir + ": is a file; give the directory that holds GaugeSound.dll");
    throw UsageError("--sound " + dir + ": no such directory");
  }
  const DWORD a = GetFileAttributesA((dir + "\\GaugeSound.dll").c_str());
  // The second test turns down a subdirectory that happens to be called GaugeSound.dll, since its
  // attributes are valid too.
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY))
    throw UsageError("--sound " + dir + ": holds no GaugeSound.dll; give the directory of your GaugeSound.dll");
}

}  // namespace

Command bench_command() {
  return {"bench", "time update and draw cycles",
          "Times update and draw cycles and prints the mean per cycle: for each module\n"
          "given, or for each of the ten modules of DIR (default: the directory of\n"
          "panelhost.exe) and then for the whole panel. For DIR it then prints figures\n"
          "measured side by side (the median over interleaved batches, with its spread):\n"
          "  binding    an update notification over its system calls: at most 1.05x\n"
          "  callbacks  each value callback over an empty call: at most 1.25x\n"
          "  files      each module's size, payload and sections: overhead at most 8 KiB\n"
          "  panel      a whole-panel cycle, GaugeSound present, absent and its failed loads\n"
          "With --serve it prints instead the live bench's panel-thread figures:\n"
          "  ticks      quiet, 1, 4 and 8 gauges changed: one gauge to its tile at most 5 ms\n"
          "  frame      a whole panel frame (update, draw and encode): at most 25 ms\n"
          "  windows    four windows, forty gauges: every token changed within a tick's slot\n"
          "  scale      10 to 200 gauges on 1, 2 and 4 cores: every token changed within the slot\n"
          "  failed     the share of a tick the failed loads of GaugeSound take\n"
          "  dial       PitotDial drawn at its own size, magnified and reduced\n"
          "  play       a 60 s scenario written to a GIF, at most 0.5x real time, and its\n"
          "             frames coded by our LZW coder and the platform's GIF encoder\n"
          "Figures with GaugeSound present need --sound DIR, a directory holding your\n"
          "GaugeSound.dll; without it they are skipped. Absent, GaugeSound costs a failed\n"
          "load per gauge per update under Wine.",
          [](Options& options) -> Runner {
            // The options write into this object while the returned runner reads it later, after
            // this lambda has ended. Shared ownership through the runner's capture keeps it alive
            // until then.
            auto given = std::make_shared<BenchOptions>();
            options.add("INPUT", given->inputs, "a directory of the ten modules, or module files")
                .shown_as("DIR | MODULE...");
            // The default of 100 here is only help text; the value used when the option is absent
            // is whatever BenchOptions starts with, so change both together. The range keeps out
            // zero, for which a mean per cycle has no meaning.
            options.add("--cycles", given->cycles, "cycles per measurement (default 100)")
                .type_name("N")
                .range(1, 1000000);
            options.add("--sound", given->sound_dir, "a directory holding GaugeSound.dll").type_name("DIR");
            options.flag("--serve", given->serve, "the live bench's panel-thread figures instead");
            options.flag("--json", given->json, "one JSON object with every figure instead of the tables");
            options.flag("--quick", given->quick, "few and short batches: a check that runs, not figures to quote");
            return [given](Streams& io) {
              // Works on a copy, so the default directory added below does not end up in the
              // parsed options.
              BenchOptions o = *given;
              // Must come before dir is computed: with no INPUT the list becomes one directory,
              // and --serve and --sound are then accepted.
              if (o.inputs.empty()) o.inputs.push_back(exe_dir());
              // True only for a single input that is a directory. With two module files the size
              // is 2, dir is false, and --serve or --sound is refused.
              const bool dir = o.inputs.size() == 1 && is_directory(o.inputs[0]);
              if (!dir && o.serve) throw UsageError("--serve times the whole panel: give DIR, not module files");
              if (!dir && !o.sound_dir.empty())
                throw UsageError("--sound applies to the whole panel: give DIR, not module files");
              // An empty sound_dir counts as no --sound at all, so it skips the check.
              if (!o.sound_dir.empty()) check_sound_dir(o.sound_dir);
              // Runs only once every usage check has passed, and before run_bench.
              load_delayed_libraries();
              return run_bench(o, io.out, io.err);
            };
          }};
}

}  // namespace host::tool
