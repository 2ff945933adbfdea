// What the tool's command files share: the command table's entry, the errors
// a command throws, and the helpers for paths, outputs and token values.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "words/flight_state.h"
#include "picture/image.h"
#include "picture/png.h"
#include "words/paths.h"
#include "tool/options.h"

namespace host::tool {

// Bad usage found after parsing; the message is the one line that is wrong.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An input that cannot be read; the message names it.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Streams {
  std::ostream& out;
  std::ostream& err;
};

// Runs a command once its arguments are parsed; returns the exit code.
using Runner = std::function<int(Streams&)>;

// One entry of the command table, which the dispatcher, the overview and
// `help COMMAND` all read.
struct Command {
  std::string name;
  std::string summary;      // one line in the overview
  std::string description;  // what `help NAME` says after the usage line
  // Declares the command's arguments and options and returns what runs it
  // with the values parsed into them.
  std::function<Runner(Options&)> declare;
};

Command inspect_command();
Command render_command();
Command click_command();
Command panel_command();
Command lint_command();
Command bench_command();
Command tokens_command();
Command serve_command();
Command play_command();
Command install_command();
Command uninstall_command();

// --- Arguments ---

// "A, B,C" -> {"A", "B", "C"}: the names of a comma-separated list, trimmed, empty ones dropped.
std::vector<std::string> comma_list(const std::string& list);

// --- install and uninstall (install_command.cpp) ---

struct InstallArgs {
  std::string target, panel, modules, gauges, only, window, at;
  bool dry_run = false, json = false;
};
// The options both commands take; install's own ones where `install`.
void declare_install_options(Options& options, InstallArgs& args, bool install);
int run_install_command(const InstallArgs& args, bool install, Streams& io);

// --- Outputs ---

// "-" (standard output) or a name ending in .png; throws UsageError otherwise.
void check_png_name(const std::string& output);
// Writes the picture to the file, or as PNG bytes to `out` for "-".
void write_picture(const Image& image, const std::string& output, std::ostream& out);
// Where the command's own report goes: standard error when the picture goes
// to standard output.
// The directory and every missing one above it; throws InputError, saying
// `why` where a file stands in its place.
void make_directory(const std::string& path, const std::string& why);
inline std::ostream& report_stream(const std::string& output, Streams& io) { return output == "-" ? io.err : io.out; }

// --- System libraries ---

// Loads now the system libraries that panelhost.exe otherwise loads on first
// use (text, the picture codecs, the 1 ms timer, the browser). The live
// commands use them from their first tick on: that tick should not wait for
// them, nor should the figures bench times include their loading.
void load_delayed_libraries();

// --- Token values ---

// Each --set TOKEN=VALUE applied on top of `state`; throws UsageError.
void apply_sets(const std::vector<std::string>& sets, FlightState& state);
// The state file's values, or the default cruise without one; throws InputError.
FlightState load_state(const std::string& state_file);

}  // namespace host::tool
