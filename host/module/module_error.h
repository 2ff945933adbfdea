// The one error of a module that cannot be loaded or read: which file, which
// record, what is wrong. The PE check, the loader and the walk throw it.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "module/threads.h"

namespace host {

// Anything wrong with a module file or its definition: the file, the record
// concerned ("Linkage", "element 2 (needle)", "bitmap 4352"; empty where the
// problem is the file as a whole) and the problem. what() reads
// "FILE: RECORD: PROBLEM".
class ModuleError : public std::runtime_error {
 public:
  HOST_THREAD(any) ModuleError(std::string file, std::string record, std::string problem)
      : std::runtime_error(file + ": " + (record.empty() ? "" : record + ": ") + problem),
        file(std::move(file)),
        record(std::move(record)),
        problem(std::move(problem)) {}
  std::string file;
  std::string record;
  std::string problem;
};

}  // namespace host
