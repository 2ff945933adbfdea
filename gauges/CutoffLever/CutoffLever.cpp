// CutoffLever: the fuel ON/OFF lever. One icon over the lettering and the
// empty slot shows the knob at the bottom (OFF) for 0 and at the top (ON) for
// 1; an upper click area sends the ON event and a lower one the OFF event,
// whichever end the knob is at.
#include "gauge_builders.h"

namespace {

constexpr uint32_t kFuelLever = 0x230;  // 560: source token, fuel lever position
constexpr uint32_t kFuelOn = 0x100EE;   // 65774: fuel ON event
constexpr uint32_t kFuelOff = 0x100F2;  // 65778: fuel OFF event

EmptyFailureList background_failures = {};
EmptyFailureList lever_failures = {};

// Bitmaps 4608 knob at OFF; 4609 knob at ON.
constinit ELEMENT_ICON lever = icon_element({.picture = 0x1200,
                                             .position = {0, 0},
                                             .token = kFuelLever,
                                             .callback = identity_callback<>,
                                             .next = nullptr,
                                             .failures = lever_failures});

ChildList background_children = {&lever.header, nullptr};

constinit ELEMENT_STATIC_IMAGE background = background_image(background_children, background_failures);

ELEMENT_HEADER* root_element = &background.header;

// Both areas span x 70-167: the whole slot (x 100-150) and the right part of
// the lettering. Rows y 145-147 belong to neither, and the lower area reaches
// 9 pixels past the bottom of the 256 x 256 artwork, as declared.
MOUSERECT mouse_rects[] = {
    mouse_parent(),
    // Upper area, ON side: y 8-144.
    mouse_click_area({70, 8, 98, 137}, CURSOR_UPARROW, send_event_click<kFuelOn>),
    // Lower area, OFF side: y 148-264.
    mouse_click_area({70, 148, 98, 117}, CURSOR_DOWNARROW, send_event_click<kFuelOff>),
    mouse_end_parent(),
    mouse_end_of_list(),
};

}  // namespace

constinit GAUGEHDR gauge_header = gauge_header_named("CutoffLever", &root_element, mouse_rects);
