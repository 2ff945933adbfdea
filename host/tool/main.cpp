// panelhost: the stand-in panel host on the command line.
//
// Commands that load modules run in a guarded child process of this program
// (guard.h): a module that faults or hangs ends the run with an error naming
// the module and the record, never with a crashed or stuck tool.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>

#include "module/guard.h"
#include "tool/tool.h"

namespace {

// Every command but help may load modules.
bool loads_modules(const std::vector<std::string>& args) {
  return !args.empty() && args[0] != "help" && args[0] != "--help" && args[0] != "-h";
}

}  // namespace

int main(int argc, char** argv) {
  // Plain line ends, so the output reads the same through Wine on Linux.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool guarded_child = host::guard::enter_child();
  host::guard::name_this_thread("main");
  if (!guarded_child && loads_modules(args)) {
    const int code = host::guard::run_guarded(args[0], std::cerr);
    std::cerr.flush();
    return code;
  }
  const int code = host::tool::run(args, std::cout, std::cerr);
  std::cout.flush();
  std::cerr.flush();
  return code;
}
