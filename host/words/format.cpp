/*
 * Turns numbers, lists and tables into text for people to read. The number formatters deal with
 * nan and inf before any formatting, so these are spelt alike everywhere, and token_value_text
 * builds on them to add units.
 */
#include "words/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace host {

std::string fixed(double v, int digits) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

std::string number(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  // to_chars writes no terminating zero, so the string ends at the returned pointer.
  const auto result = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, result.ptr);
}

std::string readable(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  // Negative zero loses its sign; a tiny negative such as -1e-07 keeps it.
  return std::string(buf) == "-0" ? "0" : buf;
}

std::string join(const std::vector<std::string>& parts, const std::string& sep) {
  std::string s;
  for (size_t i = 0; i < parts.size(); ++i) s += (i ? sep : "") + parts[i];
  return s;
}

void print_table(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> width;
  // Widths are gathered over all rows first; rows may differ in length.
  for (const auto& row : rows)
    for (size_t i = 0; i < row.size(); ++i) {
      if (width.size() <= i) width.push_back(0);
      width[i] = std::max(width[i], row[i].size());
    }
  for (const auto& row : rows) {
    // This space and the one before each cell make the indent of two. Between columns, the one
    // extra space of padding and the next cell's own space make the gap.
    std::string line = " ";
    for (size_t i = 0; i < row.size(); ++i) {
      line += " " + row[i];
      if (i + 1 < row.size()) line += std::string(width[i] - row[i].size() + 1, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  }
}

}  // namespace host

#include "words/vocabulary.h"

namespace host {

namespace {

// One decimal, without a trailing ".0".
std::string tidy(double v) {
  std::string s = fixed(v, 1);
  // 500.0 becomes "500"; -0.04 rounds to "-0.0", is cut to "-0" and returns as "0".
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s == "-0" ? "0" : s;
}

}  // namespace

std::string token_value_text(uint32_t token, double value) {
  std::string s = readable(value);
  const TokenRole* role = token_role(token);
  if (role == nullptr || std::string(role->unit) == "0/1") return s;
  s += std::string(" ") + role->unit;
  // The factor is the number of token units in one alias unit: with 1.30048, 650.24 gives 500. A
  // factor of 1 would only repeat the number.
  for (const UnitAlias& a : unit_aliases())
    if (a.token == token && a.factor != 1.0) return s + " (" + tidy(value / a.factor) + " " + a.suffix + ")";
  return s;
}

}  // namespace host
