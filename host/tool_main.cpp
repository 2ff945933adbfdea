// panelhost: the stand-in panel host on the command line.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>

#include "tool.h"

int main(int argc, char** argv) {
  // Plain line ends, so the output reads the same through Wine on Linux.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args(argv + 1, argv + argc);
  const int code = host::tool::run(args, std::cout, std::cerr);
  std::cout.flush();
  std::cerr.flush();
  return code;
}
