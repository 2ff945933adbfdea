// The dispatcher: the command table, the overview and `help COMMAND` read
// from it, argument parsing through each command's one declaration, and the
// exit codes.
#include "tool/tool.h"

#include <windows.h>

#include <memory>
#include <new>
#include <sstream>

#include "panel/panel.h"
#include "tool/command.h"
#include "tool/options.h"
#include "words/format.h"
#include "words/suggest.h"

namespace host::tool {

namespace {

const char* const kToolVersion = PANELHOST_VERSION;  // from the top CMakeLists.txt

// Built on the first call and kept until the program ends, so pointers into it stay valid. Its
// order is the order in which the overview lists the commands.
const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      inspect_command(), render_command(), click_command(), panel_command(), lint_command(),
      bench_command(),   tokens_command(), serve_command(), play_command(),  install_command(),
      uninstall_command(),
  };
  return table;
}

// Matches the exact name, case included, and returns a pointer into the static table, or null.
// "help" is not in the table, so callers deal with it themselves.
const Command* find_command(const std::string& name) {
  for (const Command& c : commands())
    if (c.name == name) return &c;
  return nullptr;
}

// "no command "pnael"; did you mean panel?": for a name that is none.
std::string no_command(const std::string& name) {
  // run() answers help without the table, so it is added here by hand; otherwise a mistyped "hlep"
  // could not be matched to it.
  std::vector<std::string> names{"help"};
  for (const Command& c : commands()) names.push_back(c.name);
  return "no command \"" + name + "\"" + did_you_mean(name, names) + " (the commands are listed by panelhost help)";
}

// Keeps a command's parser and its runner together: parsing through `line` fills the values that
// `runner` then reads.
struct Declared {
  std::unique_ptr<CommandLine> line;
  Runner runner;
};

// Each call makes a new parser and new option storage, so a declaration made for help text shares
// no parsed values with the one that is run.
Declared declare(const Command& c) {
  Declared d{std::make_unique<CommandLine>(c.name, c.summary), {}};
  d.runner = c.declare(d.line->options());
  return d;
}

// Declares the command only to read its synopsis and option rows; the runner is dropped uncalled.
std::string command_help(const Command& c) {
  const Declared d = declare(c);
  std::ostringstream table;
  print_table(table, d.line->help_rows());
  return "Usage: panelhost " + d.line->synopsis() + "\n\n" + c.description + "\n\n" + table.str();
}

std::string overview() {
  std::string s =
      "panelhost - the stand-in panel host for the gauge modules\n"
      "\n"
      "Usage: panelhost COMMAND [ARGUMENTS]\n"
      "\n"
      "Commands:\n";
  // Synopses come from the same declarations that parse the arguments, so a changed option shows
  // up here without editing this text.
  for (const Command& c : commands()) {
    const Declared d = declare(c);
    s += "  " + d.line->synopsis() + "\n      " + c.summary + "\n";
  }
  s += "  help [COMMAND]\n      this text, or a command's (help tokens lists the tokens)\n";
  s +=
      "\n"
      "MODULE is a gauge module file (NAME.gau). TOKEN is a name such as airspeed or\n"
      "vertical-speed (see panelhost tokens), or a number, decimal or 0x hexadecimal.\n"
      "--version [DIR] prints the tool's version and the file version of the modules\n"
      "in DIR (default: beside panelhost.exe).\n"
      "\n"
      "Exit status: 0 done, 1 a check found violations, 2 a usage error or an input\n"
      "that cannot be read or loaded.\n";
  return s;
}

// The file version of the first of our modules in DIR.
std::string modules_version(const std::string& dir) {
  // Slots are tried in layout order and the first module with a readable version answers for all;
  // the versions of the others are not compared.
  for (const PanelSlot& slot : panel_layout().slots) {
    const std::string path = join_path(dir, slot.module + ".gau");
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    // Zero means that no version data can be had, for example because the file is missing, so the
    // next slot is tried.
    if (size == 0) continue;
    std::vector<char> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The "\\" query asks for the root block. `info` then points into `data`, so it must be read
    // before `data` goes out of scope.
    if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length) || info == nullptr)
      continue;
    // Each 32-bit half packs two 16-bit parts: an MS half of 0x00010002 reads as 1.2.
    return "gauge modules " + std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionMS)) + "." + std::to_string(HIWORD(info->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionLS)) + " (" + shown(path) + ")";
  }
  return "gauge modules: none in " + shown(dir);
}

int help(const std::vector<std::string>& args, Streams& io) {
  if (args.empty()) {
    io.out << overview();
    return kOk;
  }
  // Runs the tokens command itself in place of showing its usage. Nothing is parsed, so its
  // options keep their defaults.
  if (args.size() == 1 && args[0] == "tokens") {
    const Command* tokens = find_command("tokens");
    Declared d = declare(*tokens);
    return d.runner(io);
  }
  const Command* c = args.size() == 1 ? find_command(args[0]) : nullptr;
  // Must come before the null check below, since find_command knows no "help".
  if (args.size() == 1 && args[0] == "help") {
    io.out << "Usage: panelhost help [COMMAND]\n\nThe overview of every command, or one command's help.\n";
    return kOk;
  }
  if (c == nullptr) {
    io.err << "panelhost help: " << no_command(args[0]) << "\n";
    return kUsage;
  }
  io.out << command_help(*c);
  return kOk;
}

// Sends the message to the error stream with a pointer to the command's help, for errors found by
// the parser and for UsageError thrown by a runner.
int usage_error(const std::string& command, const std::string& message, Streams& io) {
  io.err << "panelhost " << command << ": " << shown(message) << "\n"
         << "see panelhost help " << command << "\n";
  return kUsage;
}

}  // namespace

// With no arguments the overview goes to `err` with status 2; asked for through help, the same
// text goes to `out` with status 0.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Streams io{out, err};
  if (args.empty()) {
    err << overview();
    return kUsage;
  }
  const std::string& name = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (name == "help" || name == "--help" || name == "-h") return help(rest, io);
  if (name == "--version" || name == "version") {
    if (rest.size() > 1) {
      err << "panelhost --version: wants at most one DIR; see panelhost help\n";
      return kUsage;
    }
    out << "panelhost " << kToolVersion << "\n" << modules_version(rest.empty() ? exe_dir() : rest[0]) << "\n";
    return kOk;
  }
  const Command* command = find_command(name);
  if (command == nullptr) {
    err << "panelhost: " << no_command(name) << "\n";
    return kUsage;
  }
  try {
    Declared d = declare(*command);
    // Parsing writes into the storage that d.runner captured, so it has to come before the runner
    // is called.
    const CommandLine::Parsed parsed = d.line->parse(rest);
    if (parsed.kind == CommandLine::Parsed::kHelp) {
      out << command_help(*command);
      return kOk;
    }
    if (parsed.kind == CommandLine::Parsed::kError) return usage_error(name, parsed.error, io);
    // The runner's result becomes the exit status, which lets a command report kCheckFailed
    // without throwing.
    return d.runner(io);
  } catch (const UsageError& e) {
    // Caught ahead of std::exception, whose handler gives no hint to see the help.
    return usage_error(name, e.what(), io);
  } catch (const std::bad_alloc&) {
    err << "panelhost " << name << ": not enough memory\n";
  } catch (const std::exception& e) {
    // ModuleError, InputError, a picture that cannot be written: all name their input.
    err << "panelhost " << name << ": " << shown(e.what()) << "\n";
  }
  // Reached only from the last two handlers: running out of memory or an input that fails also
  // ends with status 2.
  return kUsage;
}

}  // namespace host::tool
