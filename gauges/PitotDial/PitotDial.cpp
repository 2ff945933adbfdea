// PitotDial: the airspeed dial. One needle over a scale numbered 0 to 80,
// fed by the airspeed and clamped to 0.0-82.0; the host turns it through a
// two-point calibration table. No click area.
#include "gauge_builders.h"

namespace {

constexpr uint32_t kAirspeed = 0x3D;  // 61: source token, airspeed
constexpr double kUpperLimit = 82.0;

EmptyFailureList background_failures = {};
EmptyFailureList needle_failures = {};

// Calibration: the inner ends of the 0 tick and of the short tick just past 80.
NONLINEARITY needle_calibration[] = {
    {.pt = {93, 25}, .value = 0.0, .degrees = 0},
    {.pt = {36, 36}, .value = 82.0, .degrees = 0},
};

// Bitmap 4352; pivot (77, 77) on the dial, (5, 5) inside the needle picture.
constinit ELEMENT_NEEDLE needle = needle_element({
    .pivot = {77, 77},
    .pivot_in_picture = {5, 5},
    .token = kAirspeed,
    .calibration = calibration(needle_calibration),
    .callback = clamp_callback<kUpperLimit>,
    .next = nullptr,
    .failures = needle_failures,
});

ChildList background_children = {&needle.header, nullptr};

constinit ELEMENT_STATIC_IMAGE background = background_image(background_children, background_failures);

ELEMENT_HEADER* root_element = &background.header;

MOUSERECT mouse_rects[] = {
    mouse_parent(),
    mouse_end_parent(),
    mouse_end_of_list(),
};

}  // namespace

constinit GAUGEHDR gauge_header = gauge_header_named("PitotDial", &root_element, mouse_rects);
