// TankDial: the fuel quantity dial. An orange needle on an off-centre pivot
// over a scale from "E" at the bottom, through 1 at the left, to 2 at the top;
// fed by the fuel quantity in gallons, clamped to 0.0-2.0, and turned by the
// host through a nine-point calibration table, one point every quarter gallon.
// No click area.
#include "gauge_builders.h"

namespace {

constexpr uint32_t kFuelQuantity = 0x131;  // 305: source token, fuel quantity in gallons
constexpr double kUpperLimit = 2.0;

EmptyFailureList background_failures = {};
EmptyFailureList needle_failures = {};

// Calibration in gallons, clockwise from the "E" up the left side to the tick
// at 2. The pivot is off the face's centre, so the points follow the marks as
// drawn and the steps between them are uneven.
NONLINEARITY needle_calibration[] = {
    {.pt = {263, 470}, .value = 0.0, .degrees = 0},   // bottom bar of the "E"
    {.pt = {184, 459}, .value = 0.25, .degrees = 0},  // band, red-yellow meets yellow-white
    {.pt = {108, 413}, .value = 0.5, .degrees = 0},   // inner corner of the band's upper end
    {.pt = {59, 351}, .value = 0.75, .degrees = 0},   // tick at 3/4
    {.pt = {38, 267}, .value = 1.0, .degrees = 0},    // tick at 1
    {.pt = {47, 196}, .value = 1.25, .degrees = 0},   // tick at 1 1/4
    {.pt = {95, 108}, .value = 1.5, .degrees = 0},    // tick at 1 1/2
    {.pt = {177, 55}, .value = 1.75, .degrees = 0},   // tick at 1 3/4
    {.pt = {263, 36}, .value = 2.0, .degrees = 0},    // tick at 2
};

// Bitmap 4352; pivot (271, 270) on the dial, (36, 30) inside the needle picture
// (the hub's centre).
constinit ELEMENT_NEEDLE needle = needle_element({
    .pivot = {271, 270},
    .pivot_in_picture = {36, 30},
    .token = kFuelQuantity,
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

constinit GAUGEHDR gauge_header = gauge_header_named("TankDial", &root_element, mouse_rects);
