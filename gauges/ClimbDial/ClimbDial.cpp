// ClimbDial: the vertical speed dial. One needle over a scale from -1000 feet
// per minute at the bottom, through 0 at the left, to +1000 at the top. The
// source arrives in 1/256 metre per second and the scale callback turns it
// into feet per minute without limiting it; the host turns the needle through
// a three-point calibration table. No click area.
#include "gauge_builders.h"

namespace {

constexpr uint32_t kVerticalSpeed = 0x41;  // 65: source token, vertical speed in 1/256 m/s

EmptyFailureList background_failures = {};
EmptyFailureList needle_failures = {};

// Calibration in feet per minute: the inner ends of the bottom 10 mark, the
// 0 mark at the left and the top 10 mark. Clockwise from the bottom, so the
// needle turns clockwise for climb and anticlockwise for descent.
NONLINEARITY needle_calibration[] = {
    {.pt = {73, 118}, .value = -1000.0, .degrees = 0},
    {.pt = {20, 67}, .value = 0.0, .degrees = 0},
    {.pt = {70, 19}, .value = 1000.0, .degrees = 0},
};

// Bitmap 4352, the airspeed dial's needle picture; pivot (70, 67) on the dial,
// (5, 5) inside the needle picture.
constinit ELEMENT_NEEDLE needle = needle_element({
    .pivot = {70, 67},
    .pivot_in_picture = {5, 5},
    .token = kVerticalSpeed,
    .calibration = calibration(needle_calibration),
    .callback = vertical_speed_callback<>,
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

constinit GAUGEHDR gauge_header = gauge_header_named("ClimbDial", &root_element, mouse_rects);
