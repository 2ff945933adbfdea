// The JSON forms the tool's outputs share: tokens, events and cursors as
// number and name, points and boxes as named numbers.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "module/module.h"

namespace host {

using Json = nlohmann::ordered_json;

Json token_json(uint32_t token);  // {"id": 65, "name": "vertical-speed", "unit": "1/256 m/s"}
Json event_json(const KeyEvent& event);  // {"id": 65774, "name": "fuel-on", "value": 0}
Json cursor_json(int32_t cursor);        // {"id": 5, "name": "hand"}
Json point_json(PIXPOINT p);             // {"x": 77, "y": 77}
Json box_json(PIXBOX b);                 // {"x": .., "y": .., "width": .., "height": ..}
// A number, or null where JSON has none (nan, inf).
Json number_json(double v);

}  // namespace host
