// MasterButton: the olive "PUSH" battery master button. One icon over the
// background whose image pair is the background picture twice, so the button
// never changes its look; a tooltip for the whole gauge and one click area,
// with the hand cursor, that sends the master event.
#include "gauge_builders.h"

namespace {

constexpr uint32_t kBatteryMaster = 0x16C;  // 364: source token, battery master
constexpr uint32_t kMasterEvent = 0x102C1;  // 66241: master event

const char kTooltip[] = "Master/battery/magnetos ON";
// The tooltip takes no arguments: the list is its all-zero terminator alone.
const MOUSE_TOOLTIP_ARG no_tooltip_args[] = {{}};

EmptyFailureList background_failures = {};
EmptyFailureList button_failures = {};

// Bitmaps 4352; 4353 the second picture, both the button.
constinit ELEMENT_ICON button = icon_element({.picture = 0x1100,
                                              .position = {0, 0},
                                              .token = kBatteryMaster,
                                              .callback = identity_callback<>,
                                              .next = nullptr,
                                              .failures = button_failures});

ChildList background_children = {&button.header, nullptr};

constinit ELEMENT_STATIC_IMAGE background = background_image(background_children, background_failures);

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

constinit GAUGEHDR gauge_header = gauge_header_named("MasterButton", &root_element, mouse_rects);
