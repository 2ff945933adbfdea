// What only a gauge module needs: the value-callback and click templates, the
// record builders every gauge definition is written with, and the names the
// shell and a definition share. The host never includes this header.
#pragma once

#if defined(PANEL_HOST_SIDE)
#error "the host sees modules only through host_abi.h"
#endif

#include <cstddef>
#include <iterator>

#include "host_abi.h"

// --- What a gauge module supplies to the shell and takes from it ---
extern "C" GAUGE_IMPORT_TABLE ImportTable;
extern "C" GAUGESLINKAGE Linkage;
// Each gauge definition defines exactly one header under this name.
extern GAUGEHDR gauge_header;
// The shared gauge service callback (the sound binding).
void __stdcall gauge_service_callback(GAUGEHDR* gauge, int32_t service_id, uint32_t extra);

// --- Value callbacks. Each instantiation is its own function, so every
// element can point to a callback of its own. ---

// Identity: the icon's picture index is its source value as it stands.
template <int Tag = 0>
double __stdcall identity_callback(ELEMENT_ICON* icon) {
  return icon->source_var.var_value.n;
}

// Clamp to [0.0, Limit]. Both comparisons are ordered, so NaN and -0.0 come
// back unchanged and every other value ends inside the calibration table.
//
// The result is always one of three doubles in memory (the value, the limit
// or zero), so the comparisons choose which one and the x87 return register
// is loaded from it directly: no arithmetic, and no trip from an SSE register
// through the stack.
template <double Limit>
inline constexpr double kClampBounds[2] = {0.0, Limit};

template <double Limit>
double __stdcall clamp_callback(ELEMENT_NEEDLE* needle) {
  const double* v = &needle->source_var.var_value.n;
  const double* r = *v > Limit ? &kClampBounds<Limit>[1] : v;
  r = 0.0 > *r ? &kClampBounds<Limit>[0] : r;
  // Keeps the choice a choice of address: otherwise the compiler picks the
  // value in an SSE register and stores it to the stack for the return.
  asm("" : "+r"(r));
  return *r;
}

// Vertical speed: 1/256 metre per second to feet per minute, multiplied in
// this order and in double precision, with no limit.
template <int Tag = 0>
double __stdcall vertical_speed_callback(ELEMENT_NEEDLE* needle) {
  const double v = needle->source_var.var_value.n;
  return 0.00390625 * v * 3.28084 * 60.0;
}

// Click function: sends one event with the value 0 through the host's table,
// whose pointer is read from ImportTable on every call, and reports FALSE.
template <uint32_t EventId>
GAUGE_BOOL __stdcall send_event_click(PIXPOINT*, FLAGS32) {
  PANELS* panels = static_cast<PANELS*>(*static_cast<void* volatile*>(&ImportTable.panels.pointer));
  panels->trigger_key_event(EventId, 0);
  return 0;
}

// --- Records in the shape every gauge definition uses. All of them are
// constant-initialised (declare the records constinit): nothing is built at
// run time. ---

// A failure list holding only its terminator: no element reacts to failures.
using EmptyFailureList = FAILURE_RECORD[1];

// A child list of one element: the next element of the chain, then null.
using ChildList = ELEMENT_HEADER* [2];

// A needle's calibration table with its number of points, taken from the array.
struct Calibration {
  NONLINEARITY* points;
  uint32_t count;
};
template <size_t N>
constexpr Calibration calibration(NONLINEARITY (&points)[N]) {
  return Calibration{points, static_cast<uint32_t>(std::size(points))};
}

// The part every element shares: its kind, picture and place, the next
// element of the chain (null for the last) and its own empty failure list.
struct ElementPlace {
  uint32_t kind;
  uint32_t picture;
  PIXPOINT position;  // on the background
  PIXPOINT offset;    // inside the picture: a needle's pivot
  ELEMENT_HEADER** next;
  FAILURE_RECORD* failures;
};
constexpr ELEMENT_HEADER element_header(const ElementPlace& e) {
  return ELEMENT_HEADER{.element_type = e.kind,
                        .resource_id = e.picture,
                        .position = e.position,
                        .offset = e.offset,
                        .gauge_header = &gauge_header,
                        .next_element = e.next,
                        .failure_systems = e.failures,
                        .image_flags = kElementImageFlags};
}

// The root of every element tree: bitmap 256 at (0, 0).
constexpr ELEMENT_STATIC_IMAGE background_image(ELEMENT_HEADER** next, FAILURE_RECORD* failures) {
  return ELEMENT_STATIC_IMAGE{.header = element_header({.kind = ELEMENT_TYPE_STATIC_IMAGE,
                                                        .picture = kBackgroundResource,
                                                        .position = {0, 0},
                                                        .offset = {0, 0},
                                                        .next = next,
                                                        .failures = failures})};
}

// A needle: its picture turned about `pivot` on the background, the pivot
// being `pivot_in_picture` of the needle picture.
struct NeedleSpec {
  PIXPOINT pivot;
  PIXPOINT pivot_in_picture;
  uint32_t token;
  Calibration calibration;
  NEEDLE_CALLBACK callback;
  ELEMENT_HEADER** next;
  FAILURE_RECORD* failures;
};
constexpr ELEMENT_NEEDLE needle_element(const NeedleSpec& n) {
  return ELEMENT_NEEDLE{.header = element_header({.kind = ELEMENT_TYPE_NEEDLE,
                                                  .picture = kNeedlePicture,
                                                  .position = n.pivot,
                                                  .offset = n.pivot_in_picture,
                                                  .next = n.next,
                                                  .failures = n.failures}),
                        .source_var = {.id = n.token},
                        .nonlinearity_table = n.calibration.points,
                        .nonlinearity_table_size = n.calibration.count,
                        .max_degrees_per_tick = 0,
                        .update_cb = n.callback};
}

// A two-picture icon: bitmap `picture` for 0, `picture` + 1 for 1, its
// top-left corner at `position` on the background.
struct IconSpec {
  uint32_t picture;
  PIXPOINT position;
  uint32_t token;
  ICON_CALLBACK callback;
  ELEMENT_HEADER** next;
  FAILURE_RECORD* failures;
};
constexpr ELEMENT_ICON icon_element(const IconSpec& i) {
  return ELEMENT_ICON{.header = element_header({.kind = ELEMENT_TYPE_ICON,
                                                .picture = i.picture,
                                                .position = i.position,
                                                .offset = {0, 0},
                                                .next = i.next,
                                                .failures = i.failures}),
                      .source_var = {.id = i.token},
                      .switch_mode = ICON_SWITCH_TYPE_STEP_TO,
                      .num_icons = kIconImageCount,
                      .update_cb = i.callback};
}

// The gauge header: name, root element variable and mouse table; every other
// field stays empty.
constexpr GAUGEHDR gauge_header_named(const char* name, ELEMENT_HEADER** elements, MOUSERECT* mouse) {
  return GAUGEHDR{.header_version = GAUGE_HEADER_VERSION,
                  .gauge_name = name,
                  .elements_list = elements,
                  .size_x_mm = kDefaultSizeMm,
                  .mouse_rect = mouse,
                  .gauge_callback = gauge_service_callback};
}

// --- Mouse records in the fixed shape every mouse table has ---
constexpr MOUSERECT mouse_parent() {
  return MOUSERECT{.rect_type = MOUSE_RECT_PARENT, .relative_box = {0, 0, 0, 0}, .cursor = CURSOR_NONE};
}

// A tooltip for the whole gauge; it stands directly after the parent.
constexpr MOUSERECT mouse_tooltip(const char* text, const MOUSE_TOOLTIP_ARG* empty_args) {
  return MOUSERECT{.rect_type = MOUSE_RECT_USER,
                   .relative_box = {0, 0, 0, 0},
                   .cursor = CURSOR_NONE,
                   .function = {.tooltip_text = text},
                   .tooltip_args = empty_args};
}

// A click area, its box (x, y, width, height) in background pixels, reacting
// to the left single click only.
constexpr MOUSERECT mouse_click_area(PIXBOX box, int32_t cursor, MOUSE_FUNCTION click) {
  return MOUSERECT{.rect_type = MOUSE_RECT_CHILD,
                   .relative_box = box,
                   .cursor = cursor,
                   .mouse_flags = MOUSE_LEFTSINGLE,
                   .function = {.click = click}};
}

constexpr MOUSERECT mouse_end_parent() {
  return MOUSERECT{.rect_type = MOUSE_RECT_END_PARENT, .relative_box = {0, 0, 0, 0}, .cursor = CURSOR_NONE};
}

constexpr MOUSERECT mouse_end_of_list() {
  return MOUSERECT{.rect_type = MOUSE_RECT_EOL, .relative_box = {0, 0, 0, 0}, .cursor = CURSOR_NONE};
}
