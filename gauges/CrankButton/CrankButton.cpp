// CrankButton: the red "PUSH TO START" button. One icon over the background
// whose image pair is the background picture twice, so the button never
// changes its look; one click area that sends the start event.
#include "gauge_builders.h"

namespace {

// The icon reads the token with the same number as the event its click sends.
constexpr uint32_t kStartToken = 0x1018B;  // 65931: source token
constexpr uint32_t kStartEvent = 0x1018B;  // 65931: start event

EmptyFailureList background_failures = {};
EmptyFailureList button_failures = {};

// Bitmaps 4864; 4865 the second picture, both the button.
constinit ELEMENT_ICON button = icon_element({.picture = 0x1300,
                                              .position = {0, 0},
                                              .token = kStartToken,
                                              .callback = identity_callback<>,
                                              .next = nullptr,
                                              .failures = button_failures});

ChildList background_children = {&button.header, nullptr};

constinit ELEMENT_STATIC_IMAGE background = background_image(background_children, background_failures);

ELEMENT_HEADER* root_element = &background.header;

MOUSERECT mouse_rects[] = {
    mouse_parent(),
    // x 2-58, y 2-59: all of the 60 x 60 button but a two-pixel strip at the left and top.
    mouse_click_area({2, 2, 57, 58}, CURSOR_UPARROW, send_event_click<kStartEvent>),
    mouse_end_parent(),
    mouse_end_of_list(),
};

}  // namespace

constinit GAUGEHDR gauge_header = gauge_header_named("CrankButton", &root_element, mouse_rects);
