#include "words/line_diff.h"

#include <algorithm>
#include <cstdint>

namespace host {

namespace {

constexpr size_t kMaxPairs = 4'000'000;

enum class Op : char { kSame = ' ', kRemove = '-', kAdd = '+' };

struct Step {
  Op op;
  size_t a, b;  // line indexes in a and b (the one the op does not use is where it stands)
};

// Every line of a and b in order, as kept, removed or added: the longest
// common subsequence of the middle between the common prefix and suffix.
std::vector<Step> steps(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  const size_t n = a.size() - head - tail, m = b.size() - head - tail;
  std::vector<Step> out;
  for (size_t i = 0; i < head; ++i) out.push_back({Op::kSame, i, i});
  if ((n + 1) * (m + 1) <= kMaxPairs) {
    // lcs[i][j]: the longest common run of a[head+i..] and b[head+j..].
    std::vector<uint32_t> lcs((n + 1) * (m + 1), 0);
    auto at = [&](size_t i, size_t j) -> uint32_t& { return lcs[i * (m + 1) + j]; };
    for (size_t i = n; i-- > 0;)
      for (size_t j = m; j-- > 0;)
        at(i, j) = a[head + i] == b[head + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    size_t i = 0, j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && a[head + i] == b[head + j]) {
        out.push_back({Op::kSame, head + i++, head + j++});
      } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
        out.push_back({Op::kRemove, head + i++, head + j});  // removals first, as diff -u shows a change
      } else {
        out.push_back({Op::kAdd, head + i, head + j++});
      }
    }
  } else {
    for (size_t i = 0; i < n; ++i) out.push_back({Op::kRemove, head + i, head});
    for (size_t j = 0; j < m; ++j) out.push_back({Op::kAdd, head + n, head + j});
  }
  for (size_t k = 0; k < tail; ++k) out.push_back({Op::kSame, head + n + k, head + m + k});
  return out;
}

std::string range(size_t start, size_t count) {
  // diff -u: the first line counted from 1; an empty range names the line before it.
  const size_t first = count == 0 ? start : start + 1;
  return std::to_string(first) + (count == 1 ? "" : "," + std::to_string(count));
}

}  // namespace

std::string unified_diff(const std::vector<std::string>& a, const std::vector<std::string>& b,
                         const std::string& name_a, const std::string& name_b, int context) {
  const std::vector<Step> all = steps(a, b);
  const size_t c = static_cast<size_t>(std::max(context, 0));
  std::string out;
  size_t k = 0;
  while (k < all.size()) {
    while (k < all.size() && all[k].op == Op::kSame) ++k;
    if (k == all.size()) break;
    // A hunk: from `context` lines before this change to `context` after
    // the last change that lies within 2 * context of the one before.
    const size_t from = k >= c ? k - c : 0;
    size_t end = k;
    for (;;) {
      while (end < all.size() && all[end].op != Op::kSame) ++end;
      size_t same = end;
      while (same < all.size() && all[same].op == Op::kSame) ++same;
      if (same == all.size() || same - end > 2 * c) {
        end = std::min(end + c, all.size());
        break;
      }
      end = same;
    }
    size_t a_count = 0, b_count = 0;
    for (size_t i = from; i < end; ++i) {
      if (all[i].op != Op::kAdd) ++a_count;
      if (all[i].op != Op::kRemove) ++b_count;
    }
    if (out.empty()) out = "--- " + name_a + "\n+++ " + name_b + "\n";
    out += "@@ -" + range(all[from].a, a_count) + " +" + range(all[from].b, b_count) + " @@\n";
    for (size_t i = from; i < end; ++i) {
      out += static_cast<char>(all[i].op);
      out += all[i].op == Op::kAdd ? b[all[i].b] : a[all[i].a];
      out += "\n";
    }
    k = end;
  }
  return out;
}

}  // namespace host
