#include "words/line_diff.h"

#include <algorithm>
#include <cstdint>

namespace host {

namespace {

// Past this many differing lines the middle is shown removed and added
// whole: the search's memory grows with the square of the count.
constexpr int kMaxEdits = 2000;

enum class Op : char { kSame = ' ', kRemove = '-', kAdd = '+' };

struct Step {
  Op op;
  size_t a, b;  // line indexes in a and b (the one the op does not use is where it stands)
};

// The shortest edit of a[from, from + n) into b[from, from + m) (Myers'
// O((n + m) D) search, D the number of lines removed and added), its steps
// appended to `out`; false, with nothing appended, past kMaxEdits.
bool shortest_edit(const std::vector<std::string>& a, const std::vector<std::string>& b, size_t from, int n, int m,
                   std::vector<Step>& out) {
  const int most = std::min(n + m, kMaxEdits);
  std::vector<int> v(2 * static_cast<size_t>(most) + 3, 0);
  const int off = most + 1;
  // trace[d][k + d]: the furthest x on diagonal k (x - y) after d edits.
  std::vector<std::vector<int>> trace;
  int found = -1;
  for (int d = 0; d <= most && found < 0; ++d) {
    for (int k = -d; k <= d; k += 2) {
      int x = k == -d || (k != d && v[off + k - 1] < v[off + k + 1]) ? v[off + k + 1] : v[off + k - 1] + 1;
      int y = x - k;
      while (x < n && y < m && a[from + x] == b[from + y]) ++x, ++y;
      v[off + k] = x;
      if (x >= n && y >= m) found = d;
    }
    trace.emplace_back(v.begin() + off - d, v.begin() + off + d + 1);
  }
  if (found < 0) return false;
  std::vector<Step> back;
  int x = n, y = m;
  for (int d = found; d > 0; --d) {
    const std::vector<int>& prev = trace[d - 1];
    auto at = [&](int k) { return prev[k + d - 1]; };
    const int k = x - y;
    const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));  // down: a line of b added
    const int pk = down ? k + 1 : k - 1, px = at(pk), py = px - pk;
    for (; x > px + (down ? 0 : 1) && y > py + (down ? 1 : 0); --x, --y)
      back.push_back({Op::kSame, from + x - 1, from + y - 1});
    back.push_back(down ? Step{Op::kAdd, from + px, from + py} : Step{Op::kRemove, from + px, from + py});
    x = px, y = py;
  }
  for (; x > 0 && y > 0; --x, --y) back.push_back({Op::kSame, from + x - 1, from + y - 1});
  out.insert(out.end(), back.rbegin(), back.rend());
  return true;
}

// Every line of a and b in order, as kept, removed or added: the common
// prefix and suffix, and the shortest edit between them.
std::vector<Step> steps(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  const size_t n = a.size() - head - tail, m = b.size() - head - tail;
  std::vector<Step> out;
  for (size_t i = 0; i < head; ++i) out.push_back({Op::kSame, i, i});
  if (!shortest_edit(a, b, head, static_cast<int>(n), static_cast<int>(m), out)) {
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
