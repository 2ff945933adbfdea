#include "words/suggest.h"

#include <algorithm>

#include "words/text.h"

namespace host {

namespace {

constexpr size_t kNearEnough = 2;

}  // namespace

size_t name_distance(std::string_view a, std::string_view b) {
  const std::string x = lower(a), y = lower(b);
  // Three rows of the table: two back (for swaps), the last and this one.
  std::vector<size_t> before(y.size() + 1), last(y.size() + 1), row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) last[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      const size_t change = x[i - 1] == y[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + change});
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1]) row[j] = std::min(row[j], before[j - 2] + 1);
    }
    std::swap(before, last);
    std::swap(last, row);
  }
  return last[y.size()];
}

std::optional<std::string> closest(std::string_view typed, const std::vector<std::string>& names) {
  std::optional<std::string> best;
  size_t best_distance = kNearEnough + 1;
  for (const std::string& name : names) {
    // Names whose lengths differ by more than the limit are never near, and
    // skipping them keeps a long typed text cheap.
    const size_t gap = typed.size() > name.size() ? typed.size() - name.size() : name.size() - typed.size();
    if (gap > kNearEnough) continue;
    const size_t d = name_distance(typed, name);
    if (d < best_distance) best = name, best_distance = d;
  }
  return best;
}

std::string did_you_mean(std::string_view typed, const std::vector<std::string>& names) {
  const std::optional<std::string> nearest = closest(typed, names);
  return nearest ? "; did you mean " + *nearest + "?" : "";
}

}  // namespace host
