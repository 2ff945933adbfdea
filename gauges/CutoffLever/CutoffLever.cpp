// CutoffLever: the fuel ON/OFF lever. One icon over the lettering and the
// empty slot shows the knob at the bottom (OFF) for 0 and at the top (ON) for
// 1; an upper click area sends the ON event and a lower one the OFF event,
// whichever end the knob is at.
#include "gauge_model.h"

namespace {

constexpr uint32_t kFuelLever = 0x230;  // 560: source token, fuel lever position
constexpr uint32_t kFuelOn = 0x100EE;   // 65774: fuel ON event
constexpr uint32_t kFuelOff = 0x100F2;  // 65778: fuel OFF event

FAILURE_RECORD background_failures[] = {{0, 0, 0}};
FAILURE_RECORD lever_failures[] = {{0, 0, 0}};

ELEMENT_ICON lever = {
    .header = {.element_type = ELEMENT_TYPE_ICON,
               .resource_id = 0x1200,  // 4608 knob at OFF; 4609 knob at ON
               .position = {0, 0},
               .offset = {0, 0},
               .gauge_header = &gauge_header,
               .next_element = nullptr,
               .failure_systems = lever_failures,
               .image_flags = kElementImageFlags},
    .source_var = {.id = kFuelLever},
    .switch_mode = ICON_SWITCH_TYPE_STEP_TO,
    .num_icons = kIconImageCount,
    .update_cb = identity_callback<>,
};

ELEMENT_HEADER* background_children[] = {&lever.header, nullptr};

ELEMENT_STATIC_IMAGE background = {
    .header = {.element_type = ELEMENT_TYPE_STATIC_IMAGE,
               .resource_id = kBackgroundResource,
               .position = {0, 0},
               .offset = {0, 0},
               .gauge_header = &gauge_header,
               .next_element = background_children,
               .failure_systems = background_failures,
               .image_flags = kElementImageFlags},
};

ELEMENT_HEADER* root_element = &background.header;

// Both areas span x 70-167: the whole slot (x 100-150) and the right part of
// the lettering. Rows y 145-147 belong to neither, and the lower area reaches
// 9 pixels past the bottom of the 256 x 256 artwork, as declared.
MOUSERECT mouse_rects[] = {
    mouse_parent(),
    // Upper area, ON side: y 8-144.
    mouse_click_area({70, 8, 98, 137}, CURSOR_UPARROW, send_event_click<kFuelOn>),
    // Lower area, OFF side: y 148-264.
    mouse_click_area({70, 148, 98, 117}, CURSOR_DOWNARROW, send_event_click<kFuelOff>),
    mouse_end_parent(),
    mouse_end_of_list(),
};

}  // namespace

GAUGEHDR gauge_header = {
    .header_version = GAUGE_HEADER_VERSION,
    .gauge_name = "CutoffLever",
    .elements_list = &root_element,
    .size_x_mm = kDefaultSizeMm,
    .mouse_rect = mouse_rects,
    .gauge_callback = gauge_service_callback,
};
