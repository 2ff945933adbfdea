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

ELEMENT_STATIC_IMAGE background = {
    .header = {.element_type = ELEMENT_TYPE_STATIC_IMAGE,
               .resource_id = kBackgroundResource,
               .position = {0, 0},
               .offset = {0, 0},
               .gauge_header = &gauge_header,
               .next_element = background_children,
               .failure_systems = background_failures,
               .image_flags = kElementImageFlags},
};

// Buttons, 150 x 150, over the olive squares of the background. The row 4
// button stands one pixel left of the others; the positions are the artwork's.
ELEMENT_ICON landing_button = {
    .header = {.element_type = ELEMENT_TYPE_ICON,
               .resource_id = 0x1200,  // 4608 / 4609
               .position = {586, 66},
               .offset = {0, 0},
               .gauge_header = &gauge_header,
               .next_element = landing_button_children,
               .failure_systems = landing_button_failures,
               .image_flags = kElementImageFlags},
    .source_var = {.id = kLandingLights},
    .switch_mode = ICON_SWITCH_TYPE_STEP_TO,
    .num_icons = kIconImageCount,
    .update_cb = identity_callback<1>,
};

ELEMENT_ICON nav_button = {
    .header = {.element_type = ELEMENT_TYPE_ICON,
               .resource_id = 0x1300,  // 4864 / 4865
               .position = {586, 262},
               .offset = {0, 0},
               .gauge_header = &gauge_header,
               .next_element = nav_button_children,
               .failure_systems = nav_button_failures,
               .image_flags = kElementImageFlags},
    .source_var = {.id = kNavLights},
    .switch_mode = ICON_SWITCH_TYPE_STEP_TO,
    .num_icons = kIconImageCount,
    .update_cb = identity_callback<2>,
};

ELEMENT_ICON strobe_button = {
    .header = {.element_type = ELEMENT_TYPE_ICON,
               .resource_id = 0x1400,  // 5120 / 5121
               .position = {586, 474},
               .offset = {0, 0},
               .gauge_header = &gauge_header,
               .next_element = strobe_button_children,
               .failure_systems = strobe_button_failures,
               .image_flags = kElementImageFlags},
    .source_var = {.id = kStrobeLights},
    .switch_mode = ICON_SWITCH_TYPE_STEP_TO,
    .num_icons = kIconImageCount,
    .update_cb = identity_callback<3>,
};

ELEMENT_ICON beacon_button = {
    .header = {.element_type = ELEMENT_TYPE_ICON,
               .resource_id = 0x1500,  // 5376 / 5377
               .position = {585, 682},
               .offset = {0, 0},
               .gauge_header = &gauge_header,
               .next_element = beacon_button_children,
               .failure_systems = beacon_button_failures,
               .image_flags = kElementImageFlags},
    .source_var = {.id = kBeaconLight},
    .switch_mode = ICON_SWITCH_TYPE_STEP_TO,
    .num_icons = kIconImageCount,
    .update_cb = identity_callback<4>,
};

// Lamps, 60 x 60, dark then lit. They stand a few pixels off the painted red
// discs of the background, so a thin crescent of red shows beside a dark lamp;
// the uneven positions are the artwork's.
ELEMENT_ICON landing_lamp = {
    .header = {.element_type = ELEMENT_TYPE_ICON,
               .resource_id = 0x1600,  // 5632 / 5633
               .position = {472, 109},
               .offset = {0, 0},
               .gauge_header = &gauge_header,
               .next_element = landing_lamp_children,
               .failure_systems = landing_lamp_failures,
               .image_flags = kElementImageFlags},
    .source_var = {.id = kLandingLights},
    .switch_mode = ICON_SWITCH_TYPE_STEP_TO,
    .num_icons = kIconImageCount,
    .update_cb = identity_callback<5>,
};

ELEMENT_ICON nav_lamp = {
    .header = {.element_type = ELEMENT_TYPE_ICON,
               .resource_id = 0x1700,  // 5888 / 5889
               .position = {477, 313},
               .offset = {0, 0},
               .gauge_header = &gauge_header,
               .next_element = nav_lamp_children,
               .failure_systems = nav_lamp_failures,
               .image_flags = kElementImageFlags},
    .source_var = {.id = kNavLights},
    .switch_mode = ICON_SWITCH_TYPE_STEP_TO,
    .num_icons = kIconImageCount,
    .update_cb = identity_callback<6>,
};

ELEMENT_ICON strobe_lamp = {
    .header = {.element_type = ELEMENT_TYPE_ICON,
               .resource_id = 0x1800,  // 6144 / 6145
               .position = {475, 515},
               .offset = {0, 0},
               .gauge_header = &gauge_header,
               .next_element = strobe_lamp_children,
               .failure_systems = strobe_lamp_failures,
               .image_flags = kElementImageFlags},
    .source_var = {.id = kStrobeLights},
    .switch_mode = ICON_SWITCH_TYPE_STEP_TO,
    .num_icons = kIconImageCount,
    .update_cb = identity_callback<7>,
};

ELEMENT_ICON beacon_lamp = {
    .header = {.element_type = ELEMENT_TYPE_ICON,
               .resource_id = 0x1900,  // 6400 / 6401
               .position = {473, 730},
               .offset = {0, 0},
               .gauge_header = &gauge_header,
               .next_element = nullptr,
               .failure_systems = beacon_lamp_failures,
               .image_flags = kElementImageFlags},
    .source_var = {.id = kBeaconLight},
    .switch_mode = ICON_SWITCH_TYPE_STEP_TO,
    .num_icons = kIconImageCount,
    .update_cb = identity_callback<8>,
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

GAUGEHDR gauge_header = {
    .header_version = GAUGE_HEADER_VERSION,
    .gauge_name = "LampBank",
    .elements_list = &root_element,
    .size_x_mm = kDefaultSizeMm,
    .mouse_rect = mouse_rects,
    .gauge_callback = gauge_service_callback,
};
