// MasterButton: the olive "PUSH" battery master button. One icon over the
// background whose image pair is the background picture twice, so the button
// never changes its look; a tooltip for the whole gauge and one click area,
// with the hand cursor, that sends the master event.
#include "gauge_model.h"

namespace {

constexpr uint32_t kBatteryMaster = 0x16C;  // 364: source token, battery master
constexpr uint32_t kMasterEvent = 0x102C1;  // 66241: master event

const char kTooltip[] = "Master/battery/magnetos ON";
// The tooltip takes no arguments: the list is its all-zero terminator alone.
const MOUSE_TOOLTIP_ARG no_tooltip_args[] = {{}};

FAILURE_RECORD background_failures[] = {{0, 0, 0}};
FAILURE_RECORD button_failures[] = {{0, 0, 0}};

ELEMENT_ICON button = {
    .header = {.element_type = ELEMENT_TYPE_ICON,
               .resource_id = 0x1100,  // 4352; 4353 the second picture, both the button
               .position = {0, 0},
               .offset = {0, 0},
               .gauge_header = &gauge_header,
               .next_element = nullptr,
               .failure_systems = button_failures,
               .image_flags = kElementImageFlags},
    .source_var = {.id = kBatteryMaster},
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
    mouse_tooltip(kTooltip, no_tooltip_args),
    // x 2-152, y 2-151: reaches 3 pixels past the right and 2 past the bottom
    // edge of the 150 x 150 button, and is declared so.
    mouse_click_area({2, 2, 151, 150}, CURSOR_HAND, send_event_click<kMasterEvent>),
    mouse_end_parent(),
    mouse_end_of_list(),
};

}  // namespace

GAUGEHDR gauge_header = {
    .header_version = GAUGE_HEADER_VERSION,
    .gauge_name = "MasterButton",
    .elements_list = &root_element,
    .size_x_mm = kDefaultSizeMm,
    .mouse_rect = mouse_rects,
    .gauge_callback = gauge_service_callback,
};
