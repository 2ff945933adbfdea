// Conformance walk: every way a loaded module departs from the conventions
// that all gauges of the set follow (records, chain shape, mouse table order,
// pictures).
#pragma once

#include <string>
#include <vector>

#include "module/module.h"

namespace host {

struct Violation {
  std::string where;    // "element 2 (needle)", "mouse record 3", "bitmap 4353", ...
  std::string problem;  // what is wrong, with the value found
};

// Checks the module. Calls its click functions (each must send one event).
std::vector<Violation> lint(Module& module);

}  // namespace host

namespace host {

// What is allowed but likely a mistake (the check still passes): click boxes
// that reach outside the background picture, and one gauge-wide tooltip
// standing for several click areas.
std::vector<Violation> lint_warnings(const Module& module);

}  // namespace host
