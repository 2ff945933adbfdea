// The panelhost command-line tool, callable in-process: the program's main
// only hands its arguments and standard streams to run().
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace host::tool {

enum ExitCode {
  kOk = 0,
  kCheckFailed = 1,  // lint found violations
  kUsage = 2,        // bad arguments, or an input that cannot be read or loaded
};

// Runs one command; `args` excludes the program name.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace host::tool
