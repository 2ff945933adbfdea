// How the tool lays numbers and tables out as text.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace host {

// `v` with `digits` decimals; nan and inf spelt out.
std::string fixed(double v, int digits);
// The shortest form of `v` that reads back the same.
std::string number(double v);
std::string join(const std::vector<std::string>& parts, const std::string& sep);

// Left-aligned columns, two spaces apart, each line indented by two.
void print_table(std::ostream& out, const std::vector<std::vector<std::string>>& rows);

}  // namespace host
