// How the tool lays numbers and tables out as text.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace host {

// `v` with `digits` decimals; nan and inf spelt out.
std::string fixed(double v, int digits);
// The shortest form of `v` that reads back the same.
std::string number(double v);
// Six significant digits, for reading: 650.24, 500, 1e+07.
std::string readable(double v);
std::string join(const std::vector<std::string>& parts, const std::string& sep);

// Left-aligned columns, two spaces apart, each line indented by two.
void print_table(std::ostream& out, const std::vector<std::vector<std::string>>& rows);

}  // namespace host

namespace host {

// A token's value with its unit, and in its other unit where the gauge shows
// that one: "650.24 1/256 m/s (500 fpm)", "41 kt", "1".
std::string token_value_text(uint32_t token, double value);

}  // namespace host
