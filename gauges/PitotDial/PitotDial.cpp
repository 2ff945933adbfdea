// PitotDial: the airspeed dial. One needle over a scale numbered 0 to 80,
// fed by the airspeed and clamped to 0.0-82.0; the host turns it through a
// two-point calibration table. No click area.
#include "gauge_model.h"

namespace {

constexpr uint32_t kAirspeed = 0x3D;  // 61: source token, airspeed
constexpr double kUpperLimit = 82.0;

FAILURE_RECORD background_failures[] = {{0, 0, 0}};
FAILURE_RECORD needle_failures[] = {{0, 0, 0}};

// Calibration: the inner ends of the 0 tick and of the short tick just past 80.
NONLINEARITY needle_calibration[] = {
    {.pt = {93, 25}, .value = 0.0, .degrees = 0},
    {.pt = {36, 36}, .value = 82.0, .degrees = 0},
};

ELEMENT_NEEDLE needle = {
    .header = {.element_type = ELEMENT_TYPE_NEEDLE,
               .resource_id = 0x1100,
               .position = {77, 77},  // pivot on the dial
               .offset = {5, 5},      // pivot inside the needle picture
               .gauge_header = &gauge_header,
               .next_element = nullptr,
               .failure_systems = needle_failures,
               .image_flags = kElementImageFlags},
    .source_var = {.id = kAirspeed},
    .nonlinearity_table = needle_calibration,
    .nonlinearity_table_size = 2,
    .max_degrees_per_tick = 0,
    .update_cb = clamp_callback<kUpperLimit>,
};

ELEMENT_HEADER* background_children[] = {&needle.header, nullptr};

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
    .gauge_name = "PitotDial",
    .elements_list = &root_element,
    .size_x_mm = kDefaultSizeMm,
    .mouse_rect = mouse_rects,
    .gauge_callback = gauge_service_callback,
};
