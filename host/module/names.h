// How the host's numbers read in messages and listings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host_abi.h"

namespace host {

std::string hex(uint32_t v);                   // "0x1018B"
std::string number_and_hex(uint32_t v);        // "65931 (0x1018B)"
std::string point_text(PIXPOINT p);            // "(77, 77)"
std::string box_text(PIXBOX b);                // "(70, 8, 98, 137)": x, y, width, height
std::string element_kind_name(uint32_t kind);  // "needle"; unknown kinds by number
// How messages and listings name an element of the chain: "element 2 (needle)",
// counting from 1.
std::string element_name(size_t index, uint32_t kind);
std::string mouse_kind_name(uint32_t kind);  // "click area"
std::string cursor_name(int32_t cursor);     // "up arrow"

}  // namespace host
