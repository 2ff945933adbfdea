// "Did you mean ...?": the known name nearest to one that was typed, for
// messages about names that match nothing (gauges, windows, commands,
// scenarios, tokens).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The number of edits from one name to the other, ASCII case ignored: each
// letter put in, taken out or changed, and each swap of two neighbouring
// letters, counts one.
size_t name_distance(std::string_view a, std::string_view b);

// The name of `names` nearest to `typed` if it is at most two edits away;
// the first listed among equally near ones. A name that differs from
// `typed` in case alone is zero edits away.
std::optional<std::string> closest(std::string_view typed, const std::vector<std::string>& names);

// "; did you mean RevDial?" for the nearest name, or "" when none is near.
std::string did_you_mean(std::string_view typed, const std::vector<std::string>& names);

}  // namespace host
