// Small text helpers that the readers of names, values and files share.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Without spaces, tabs, carriage returns and line feeds at either end.
std::string_view trim(std::string_view s);
// ASCII letters in lower case; every other byte as it is.
std::string lower(std::string_view s);
// Equal but for the case of ASCII letters.
bool same_name(std::string_view a, std::string_view b);

}  // namespace host
