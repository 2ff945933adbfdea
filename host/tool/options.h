// A command's arguments and options, as its command file declares them, and
// the command line parsed by that declaration. The parser behind it is the
// business of options.cpp alone, so that the command files compile without it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace host::tool {

// One declared argument or option. Each setter returns the same declaration,
// so that one reads as a chain: options.add("--port", port, "...").type_name("N").range(0, 65535).
class Arg {
 public:
  // The command does not run without it.
  Arg& required();
  // The value's name in the synopsis and the help: "FILE", "N", "TOKEN=VALUE".
  Arg& type_name(const std::string& name);
  // Whole numbers from `min` to `max`, both included.
  Arg& range(int min, int max);
  // Numbers from `min` to `max`, both included; `why` (when given) says in
  // the error where the bounds come from.
  Arg& range(double min, double max, const std::string& why = "");
  // An argument of several values: at least `min` of them, at most `max`
  // (-1: no limit).
  Arg& values(int min, int max);
  // A repeatable option takes one value each time it is given: --set A --set B.
  Arg& one_value_each();
  // What the synopsis and the help show for a positional argument, instead of its name.
  Arg& shown_as(const std::string& text);

 private:
  friend class Options;
  explicit Arg(CLI::Option* option) : option_(option) {}
  CLI::Option* option_;  // owned by the command line the declaration belongs to
};

// The declaring side: a name starting with '-' is an option ("-o,--output"
// gives both spellings), any other a positional argument. Each value lands in
// `into` when the command line is parsed, so `into` must outlive the parse.
class Options {
 public:
  Arg add(const std::string& name, std::string& into, const std::string& help);
  Arg add(const std::string& name, std::vector<std::string>& into, const std::string& help);
  Arg add(const std::string& name, int& into, const std::string& help);
  Arg add(const std::string& name, double& into, const std::string& help);
  void flag(const std::string& name, bool& into, const std::string& help);

 private:
  friend class CommandLine;
  explicit Options(CLI::App& app) : app_(app) {}
  CLI::App& app_;
};

// One command's command line: what its declaration gives the synopsis and the
// help, and the parse of its arguments.
class CommandLine {
 public:
  CommandLine(const std::string& name, const std::string& summary);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  Options& options() { return options_; }

  // "render MODULE [--set TOKEN=VALUE]... [--scale N] -o FILE.png": the
  // command's name, then every argument and option in the order declared.
  std::string synopsis() const;
  // The help's table: each argument and option with its description, -h last.
  std::vector<std::vector<std::string>> help_rows() const;

  struct Parsed {
    enum Kind { kRun, kHelp, kError } kind = kRun;
    std::string error;  // for kError: what is wrong, naming the option
  };
  // Parses the arguments (the command's name excluded) into the declared values.
  Parsed parse(const std::vector<std::string>& args);

 private:
  std::string name_;
  std::unique_ptr<CLI::App> app_;
  Options options_;
};

}  // namespace host::tool
