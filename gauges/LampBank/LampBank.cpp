// LampBank: the light panel. Four rows, top to bottom landing, nav, strobe and
// beacon lights, each with its label in the background, a "PUSH" button icon
// (both pictures the same, so it never changes its look), a lamp icon that is
// dark for 0 and lit for 1, and a click area over the button that sends the
// row's event. A row's button and lamp read the same token. One tooltip stands
// for the whole gauge.
//
// The elements form one chain: background, the four buttons, the four lamps.
// Every icon has an identity callback of its own.
#include "gauge_model.h"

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

FAILURE_RECORD background_failures[] = {{0, 0, 0}};
FAILURE_RECORD landing_button_failures[] = {{0, 0, 0}};
FAILURE_RECORD nav_button_failures[] = {{0, 0, 0}};
FAILURE_RECORD strobe_button_failures[] = {{0, 0, 0}};
FAILURE_RECORD beacon_button_failures[] = {{0, 0, 0}};
FAILURE_RECORD landing_lamp_failures[] = {{0, 0, 0}};
FAILURE_RECORD nav_lamp_failures[] = {{0, 0, 0}};
FAILURE_RECORD strobe_lamp_failures[] = {{0, 0, 0}};
FAILURE_RECORD beacon_lamp_failures[] = {{0, 0, 0}};

// Each child list names the next element of the chain, so the icons are
// declared here and defined below in chain order.
extern ELEMENT_ICON landing_button, nav_button, strobe_button, beacon_button;
extern ELEMENT_ICON landing_lamp, nav_lamp, strobe_lamp, beacon_lamp;

ELEMENT_HEADER* background_children[] = {&landing_button.header, nullptr};
ELEMENT_HEADER* landing_button_children[] = {&nav_button.header, nullptr};
ELEMENT_HEADER* nav_button_children[] = {&strobe_button.header, nullptr};
ELEMENT_HEADER* strobe_button_children[] = {&beacon_button.header, nullptr};
ELEMENT_HEADER* beacon_button_children[] = {&landing_lamp.header, nullptr};
ELEMENT_HEADER* landing_lamp_children[] = {&nav_lamp.header, nullptr};
ELEMENT_HEADER* nav_lamp_children[] = {&strobe_lamp.header, nullptr};
ELEMENT_HEADER* strobe_lamp_children[] = {&beacon_lamp.header, nullptr};

constinit ELEMENT_STATIC_IMAGE background = background_image(background_children, background_failures);

// Buttons, 150 x 150, over the olive squares of the background. The row 4
// button stands one pixel left of the others; the positions are the artwork's.
// Bitmaps 4608 / 4609.
constinit ELEMENT_ICON landing_button = icon_element(0x1200, {586, 66}, kLandingLights, identity_callback<1>,
                                                     landing_button_children, landing_button_failures);

// Bitmaps 4864 / 4865.
constinit ELEMENT_ICON nav_button =
    icon_element(0x1300, {586, 262}, kNavLights, identity_callback<2>, nav_button_children, nav_button_failures);

// Bitmaps 5120 / 5121.
constinit ELEMENT_ICON strobe_button = icon_element(0x1400, {586, 474}, kStrobeLights, identity_callback<3>,
                                                    strobe_button_children, strobe_button_failures);

// Bitmaps 5376 / 5377.
constinit ELEMENT_ICON beacon_button = icon_element(0x1500, {585, 682}, kBeaconLight, identity_callback<4>,
                                                    beacon_button_children, beacon_button_failures);

// Lamps, 60 x 60, dark then lit. They stand a few pixels off the painted red
// discs of the background, so a thin crescent of red shows beside a dark lamp;
// the uneven positions are the artwork's.
// Bitmaps 5632 / 5633.
constinit ELEMENT_ICON landing_lamp = icon_element(0x1600, {472, 109}, kLandingLights, identity_callback<5>,
                                                   landing_lamp_children, landing_lamp_failures);

// Bitmaps 5888 / 5889.
constinit ELEMENT_ICON nav_lamp =
    icon_element(0x1700, {477, 313}, kNavLights, identity_callback<6>, nav_lamp_children, nav_lamp_failures);

// Bitmaps 6144 / 6145.
constinit ELEMENT_ICON strobe_lamp =
    icon_element(0x1800, {475, 515}, kStrobeLights, identity_callback<7>, strobe_lamp_children, strobe_lamp_failures);

// Bitmaps 6400 / 6401.
constinit ELEMENT_ICON beacon_lamp =
    icon_element(0x1900, {473, 730}, kBeaconLight, identity_callback<8>, nullptr, beacon_lamp_failures);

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
