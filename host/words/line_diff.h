// A unified diff of two texts given as lines, as `diff -u` prints it.
#pragma once

#include <string>
#include <vector>

namespace host {

// "--- a\n+++ b\n@@ -1,3 +1,4 @@\n ..." with `context` lines around each
// change; empty when the lines are equal. Long inputs whose middle differs
// widely (more than 2000 lines removed and added) show that middle as removed
// and added whole rather than spend the time on the shortest difference.
std::string unified_diff(const std::vector<std::string>& a, const std::vector<std::string>& b,
                         const std::string& name_a, const std::string& name_b, int context = 3);

}  // namespace host
