// CrankLamp: the starter-on lamp. The background is the dark lamp; one icon
// over it shows the dark lamp for 0 and the lit lamp for 1, following the
// starter. No click area.
#include "gauge_builders.h"

namespace {

constexpr uint32_t kStarter = 0x233;  // 563: source token, starter on

EmptyFailureList background_failures = {};
EmptyFailureList lamp_failures = {};

// Bitmaps 4352 dark lamp; 4353 lit lamp.
constinit ELEMENT_ICON lamp = icon_element({.picture = 0x1100,
                                            .position = {0, 0},
                                            .token = kStarter,
                                            .callback = identity_callback<>,
                                            .next = nullptr,
                                            .failures = lamp_failures});

ChildList background_children = {&lamp.header, nullptr};

constinit ELEMENT_STATIC_IMAGE background = background_image(background_children, background_failures);

ELEMENT_HEADER* root_element = &background.header;

MOUSERECT mouse_rects[] = {
    mouse_parent(),
    mouse_end_parent(),
    mouse_end_of_list(),
};

}  // namespace

constinit GAUGEHDR gauge_header = gauge_header_named("CrankLamp", &root_element, mouse_rects);
