// CrankButton: the red "PUSH TO START" button. One icon over the background
// whose image pair is the background picture twice, so the button never
// changes its look; one click area that sends the start event.
#include "gauge_model.h"

namespace {

// The icon reads the token with the same number as the event its click sends.
constexpr uint32_t kStartToken = 0x1018B;  // 65931: source token
constexpr uint32_t kStartEvent = 0x1018B;  // 65931: start event

FAILURE_RECORD background_failures[] = {{0, 0, 0}};
FAILURE_RECORD button_failures[] = {{0, 0, 0}};

ELEMENT_ICON button = {
    .header = {.element_type = ELEMENT_TYPE_ICON,
               .resource_id = 0x1300,  // 4864; 4865 the second picture, both the button
               .position = {0, 0},
               .offset = {0, 0},
               .gauge_header = &gauge_header,
               .next_element = nullptr,
               .failure_systems = button_failures,
               .image_flags = kElementImageFlags},
    .source_var = {.id = kStartToken},
    .switch_mode = ICON_SWITCH_TYPE_STEP_TO,
    .num_icons = kIconImageCount,
    .update_cb = identity_callback<>,
};

ELEMENT_HEADER* background_children[] = {&button.header, nullptr};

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

MOUSERECT mouse_rects[] = {
    mouse_parent(),
    // x 2-58, y 2-59: all of the 60 x 60 button but a two-pixel strip at the left and top.
    mouse_click_area({2, 2, 57, 58}, CURSOR_UPARROW, send_event_click<kStartEvent>),
    mouse_end_parent(),
    mouse_end_of_list(),
};

}  // namespace

GAUGEHDR gauge_header = {
    .header_version = GAUGE_HEADER_VERSION,
    .gauge_name = "CrankButton",
    .elements_list = &root_element,
    .size_x_mm = kDefaultSizeMm,
    .mouse_rect = mouse_rects,
    .gauge_callback = gauge_service_callback,
};
