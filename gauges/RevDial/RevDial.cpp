// RevDial: the tachometer. One needle, drawn on a canvas as large as the dial,
// over a scale of dots from 0 to 5000 rpm; fed by the engine speed and clamped
// to 0.0-5000.0, and turned by the host through an eleven-point calibration
// table, one point every 500 rpm. No click area.
#include "gauge_builders.h"

namespace {

constexpr uint32_t kEngineSpeed = 0x186;  // 390: source token, engine speed in rpm
constexpr double kUpperLimit = 5000.0;

EmptyFailureList background_failures = {};
EmptyFailureList needle_failures = {};

// Calibration in rpm: the grey dot outside each numeral, clockwise from the
// bottom, up the left side and over the top. The artwork has no dot at 1000;
// that point lies on the inner edge of the bezel ring outside the numeral 10.
// The steps between points are uneven because the marks are.
NONLINEARITY needle_calibration[] = {
    {.pt = {273, 462}, .value = 0.0, .degrees = 0},     // bottom dot, no numeral
    {.pt = {189, 450}, .value = 500.0, .degrees = 0},   // 5
    {.pt = {108, 402}, .value = 1000.0, .degrees = 0},  // 10
    {.pt = {66, 334}, .value = 1500.0, .degrees = 0},   // 15
    {.pt = {48, 247}, .value = 2000.0, .degrees = 0},   // 20
    {.pt = {63, 179}, .value = 2500.0, .degrees = 0},   // 25
    {.pt = {110, 108}, .value = 3000.0, .degrees = 0},  // 30
    {.pt = {174, 60}, .value = 3500.0, .degrees = 0},   // 35
    {.pt = {267, 43}, .value = 4000.0, .degrees = 0},   // 40
    {.pt = {351, 65}, .value = 4500.0, .degrees = 0},   // red 45
    {.pt = {404, 103}, .value = 5000.0, .degrees = 0},  // red 50
};

// Bitmap 4352; pivot (260, 255) on the dial, (258, 260) inside the needle picture.
constinit ELEMENT_NEEDLE needle = needle_element({
    .pivot = {260, 255},
    .pivot_in_picture = {258, 260},
    .token = kEngineSpeed,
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

constinit GAUGEHDR gauge_header = gauge_header_named("RevDial", &root_element, mouse_rects);
