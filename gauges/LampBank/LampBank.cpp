// LampBank: the light panel. Four rows, top to bottom landing, nav, strobe and
// beacon lights, each with its label in the background, a "PUSH" button icon
// (both pictures the same, so it never changes its look), a lamp icon that is
// dark for 0 and lit for 1, and a click area over the button that sends the
// row's event. A row's button and lamp read the same token. One tooltip stands
// for the whole gauge.
//
// The elements form one chain: background, the four buttons, the four lamps.
// Every icon has an identity callback of its own.
#include "gauge_builders.h"

namespace {

// Source tokens, the state of each row's light.
constexpr uint32_t kLandingLights = 0xE;  // 14
constexpr uint32_t kNavLights = 0x26B;    // 619
constexpr uint32_t kStrobeLights = 0xB;   // 11
constexpr uint32_t kBeaconLight = 0x170;  // 368

// Events, one per row's click area.
constexpr uint32_t kLandingLightsEvent = 0x100D7;  // 65751
constexpr uint32_t kNavLightsEvent = 0x1034B;      // 66379
constexpr uint32_t kStrobeLightsEvent = 0x10018;   // 65560
constexpr uint32_t kBeaconLightEvent = 0x102BF;    // 66239

const char kTooltip[] = "Push For Strobe Light";
// The tooltip takes no arguments: the list is its all-zero terminator alone.
const MOUSE_TOOLTIP_ARG no_tooltip_args[] = {{}};

constexpr size_t kIcons = 8;

// Every element has an empty failure list of its own: the background's, then
// one per icon in chain order.
EmptyFailureList background_failures = {};
EmptyFailureList icon_failures[kIcons] = {};

// The chain: the background, the four buttons top to bottom, then the four
// lamps top to bottom, each the only child of the one before it.
extern ELEMENT_ICON chain[kIcons];
ChildList background_children = {&chain[0].header, nullptr};
ChildList icon_children[kIcons - 1] = {
    {&chain[1].header, nullptr}, {&chain[2].header, nullptr}, {&chain[3].header, nullptr}, {&chain[4].header, nullptr},
    {&chain[5].header, nullptr}, {&chain[6].header, nullptr}, {&chain[7].header, nullptr},
};

// Icon `index` of the chain, with its own failure list and the next icon (none
// after the last) as its only child.
constexpr ELEMENT_ICON chained_icon(size_t index, uint32_t picture, PIXPOINT position, uint32_t token,
                                    ICON_CALLBACK callback) {
  return icon_element({.picture = picture,
                       .position = position,
                       .token = token,
                       .callback = callback,
                       .next = index + 1 < kIcons ? icon_children[index] : nullptr,
                       .failures = icon_failures[index]});
}

constinit ELEMENT_STATIC_IMAGE background = background_image(background_children, background_failures);

constinit ELEMENT_ICON chain[kIcons] = {
    // Buttons, 150 x 150, over the olive squares of the background, bitmaps
    // 4608/4609, 4864/4865, 5120/5121 and 5376/5377. The row 4 button stands
    // one pixel left of the others; the positions are the artwork's.
    chained_icon(0, 0x1200, {586, 66}, kLandingLights, identity_callback<1>),
    chained_icon(1, 0x1300, {586, 262}, kNavLights, identity_callback<2>),
    chained_icon(2, 0x1400, {586, 474}, kStrobeLights, identity_callback<3>),
    chained_icon(3, 0x1500, {585, 682}, kBeaconLight, identity_callback<4>),
    // Lamps, 60 x 60, dark then lit, bitmaps 5632/5633, 5888/5889, 6144/6145
    // and 6400/6401. They stand a few pixels off the painted red discs of the
    // background, so a thin crescent of red shows beside a dark lamp; the
    // uneven positions are the artwork's.
    chained_icon(4, 0x1600, {472, 109}, kLandingLights, identity_callback<5>),
    chained_icon(5, 0x1700, {477, 313}, kNavLights, identity_callback<6>),
    chained_icon(6, 0x1800, {475, 515}, kStrobeLights, identity_callback<7>),
    chained_icon(7, 0x1900, {473, 730}, kBeaconLight, identity_callback<8>),
};

ELEMENT_HEADER* root_element = &background.header;

// The tooltip stands at parent level, before the click areas, so it shows over
// every row. Each click area is a little larger than its button and reaches
// neither the lamp nor the label; no two overlap.
MOUSERECT mouse_rects[] = {
    mouse_parent(),
    mouse_tooltip(kTooltip, no_tooltip_args),
    // Row 1, landing lights: x 573-745, y 61-221.
    mouse_click_area({573, 61, 173, 161}, CURSOR_UPARROW, send_event_click<kLandingLightsEvent>),
    // Row 2, nav lights: x 581-741, y 259-415.
    mouse_click_area({581, 259, 161, 157}, CURSOR_UPARROW, send_event_click<kNavLightsEvent>),
    // Row 3, strobe lights: x 577-743, y 465-630.
    mouse_click_area({577, 465, 167, 166}, CURSOR_UPARROW, send_event_click<kStrobeLightsEvent>),
    // Row 4, beacon light: x 574-749, y 670-840.
    mouse_click_area({574, 670, 176, 171}, CURSOR_UPARROW, send_event_click<kBeaconLightEvent>),
    mouse_end_parent(),
    mouse_end_of_list(),
};

}  // namespace

constinit GAUGEHDR gauge_header = gauge_header_named("LampBank", &root_element, mouse_rects);
