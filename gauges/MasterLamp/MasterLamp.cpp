// MasterLamp: the battery lamp. The background is the dark lamp; one icon
// over it shows the dark lamp for 0 and the lit lamp for 1, following the
// battery master (the token MasterButton's icon reads too). No click area.
#include "gauge_model.h"

namespace {

constexpr uint32_t kBatteryMaster = 0x16C;  // 364: source token, battery master

FAILURE_RECORD background_failures[] = {{0, 0, 0}};
FAILURE_RECORD lamp_failures[] = {{0, 0, 0}};

ELEMENT_ICON lamp = {
    .header = {.element_type = ELEMENT_TYPE_ICON,
               .resource_id = 0x1200,  // 4608 dark lamp; 4609 lit lamp
               .position = {0, 0},
               .offset = {0, 0},
               .gauge_header = &gauge_header,
               .next_element = nullptr,
               .failure_systems = lamp_failures,
               .image_flags = kElementImageFlags},
    .source_var = {.id = kBatteryMaster},
    .switch_mode = ICON_SWITCH_TYPE_STEP_TO,
    .num_icons = kIconImageCount,
    .update_cb = identity_callback<>,
};

ELEMENT_HEADER* background_children[] = {&lamp.header, nullptr};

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
    mouse_end_parent(),
    mouse_end_of_list(),
};

}  // namespace

GAUGEHDR gauge_header = {
    .header_version = GAUGE_HEADER_VERSION,
    .gauge_name = "MasterLamp",
    .elements_list = &root_element,
    .size_x_mm = kDefaultSizeMm,
    .mouse_rect = mouse_rects,
    .gauge_callback = gauge_service_callback,
};
