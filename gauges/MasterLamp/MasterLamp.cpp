// MasterLamp: the battery lamp. The background is the dark lamp; one icon
// over it shows the dark lamp for 0 and the lit lamp for 1, following the
// battery master (the token MasterButton's icon reads too). No click area.
#include "gauge_model.h"

namespace {

constexpr uint32_t kBatteryMaster = 0x16C;  // 364: source token, battery master

FAILURE_RECORD background_failures[] = {{0, 0, 0}};
FAILURE_RECORD lamp_failures[] = {{0, 0, 0}};

// Bitmaps 4608 dark lamp; 4609 lit lamp.
constinit ELEMENT_ICON lamp = icon_element(0x1200, {0, 0}, kBatteryMaster, identity_callback<>, nullptr, lamp_failures);

ELEMENT_HEADER* background_children[] = {&lamp.header, nullptr};

constinit ELEMENT_STATIC_IMAGE background = background_image(background_children, background_failures);

ELEMENT_HEADER* root_element = &background.header;

MOUSERECT mouse_rects[] = {
    mouse_parent(),
    mouse_end_parent(),
    mouse_end_of_list(),
};

}  // namespace

constinit GAUGEHDR gauge_header = gauge_header_named("MasterLamp", &root_element, mouse_rects);
