// The panel host's published records, as the gauge modules and our stand-in
// host see them, with the constants the gauges use and the small callback
// templates every gauge definition is made of.
//
// Layouts are the host's: 32-bit, 4-byte packing, __stdcall for every function
// the host calls. Each offset and size is checked below, so a change that would
// stop the modules loading in the real simulator fails to compile.
#pragma once

#include <cstddef>
#include <cstdint>

#if !defined(_WIN32)
#define __stdcall
#endif

#pragma pack(push, 4)

using FLAGS32 = uint32_t;
using GAUGE_BOOL = int32_t;

struct PIXPOINT {
  int32_t x;
  int32_t y;
};

struct PIXBOX {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

struct GAUGEHDR;
struct ELEMENT_HEADER;
struct ELEMENT_NEEDLE;
struct ELEMENT_ICON;
struct MOUSERECT;

using MODULE_ROUTINE = void(__stdcall*)(void);
using GAUGE_ROUTINE = void(__stdcall*)(void);
using GAUGE_SERVICE_CALLBACK = void(__stdcall*)(GAUGEHDR* gauge, int32_t service_id, uint32_t extra);
using NEEDLE_CALLBACK = double(__stdcall*)(ELEMENT_NEEDLE* element);
using ICON_CALLBACK = double(__stdcall*)(ELEMENT_ICON* element);
using MOUSE_FUNCTION = GAUGE_BOOL(__stdcall*)(PIXPOINT* relative_point, FLAGS32 mouse_flags);
using TRIGGER_KEY_EVENT = uint32_t(__stdcall*)(uint32_t event_id, uint32_t value);

// The module's gauge table: module-wide values, then the gauge headers,
// ended by a null pointer. Every module of this set declares one gauge.
inline constexpr size_t kGaugesPerModule = 1;

struct GAUGESLINKAGE {
  uint32_t module_id;
  MODULE_ROUTINE module_init;
  MODULE_ROUTINE module_deinit;
  FLAGS32 flags;
  uint32_t priority;
  uint32_t version;
  GAUGEHDR* gauge_table[kGaugesPerModule + 1];
};

struct GAUGESIMPORT {
  uint32_t id;
  void* pointer;
};

// ImportTable: the host's service table, then the all-zero terminator.
struct GAUGE_IMPORT_TABLE {
  GAUGESIMPORT panels;
  GAUGESIMPORT end;
};

// The host's service table. Only the prefix and trigger_key_event are used.
struct PANELS {
  uint32_t id;
  void* reserved_routines[2];
  FLAGS32 flags;
  uint32_t priority;
  uint32_t version;
  void* service_slots[30];
  TRIGGER_KEY_EVENT trigger_key_event;
};

struct GAUGEHDR {
  uint32_t header_version;
  const char* gauge_name;
  ELEMENT_HEADER** elements_list;
  GAUGE_ROUTINE query_routine;
  GAUGE_ROUTINE install_routine;
  GAUGE_ROUTINE initialize_routine;
  GAUGE_ROUTINE update_routine;
  GAUGE_ROUTINE generate_routine;
  GAUGE_ROUTINE draw_routine;
  GAUGE_ROUTINE kill_routine;
  uint32_t reserved1;
  uint32_t size_x_mm;
  uint32_t size_y_mm;
  float x_adjust;
  float y_adjust;
  uint32_t reserved2;
  uint32_t reserved3;
  PIXPOINT position;  // host
  uint32_t reserved4;
  MOUSERECT* mouse_rect;
  GAUGE_SERVICE_CALLBACK gauge_callback;
  uint32_t user_data;
  const char* parameters;
  const char* usage;
  uint32_t reserved5;
  uint32_t reserved6;
  PIXPOINT size;  // host
  double user_area[10];
  FLAGS32 flags;
  uint32_t reserved7;
};

struct FAILURE_RECORD {
  uint32_t key;  // 0 ends the list
  uint32_t action;
  uint32_t reserved;
};

struct ELEMENT_HEADER {
  uint32_t element_type;
  uint32_t resource_id;
  PIXPOINT position;
  PIXPOINT previous_position;  // host
  PIXPOINT offset;
  GAUGEHDR* gauge_header;
  ELEMENT_HEADER* previous_element;  // host
  ELEMENT_HEADER** next_element;     // null-terminated child list
  FAILURE_RECORD* failure_systems;
  FLAGS32 image_flags;
  FLAGS32 aircraft_special_instrumentation;
  uint32_t reserved;
};

struct ELEMENT_STATIC_IMAGE {
  ELEMENT_HEADER header;
  void* image_data[4];  // host
  uint32_t host_fields[5];
};

union MODULE_VAR_VALUE {
  double n;
  int32_t d;
  uint32_t u;
  uint8_t bytes[8];
};

struct MODULE_VAR {
  uint32_t id;       // the source token
  void* var_ptr;     // host
  uint32_t var_type;  // host
  MODULE_VAR_VALUE var_value;      // the host writes the current value here
  MODULE_VAR_VALUE var_old_value;  // host
};

struct NONLINEARITY {
  PIXPOINT pt;
  double value;
  double degrees;
};

struct ELEMENT_NEEDLE {
  ELEMENT_HEADER header;
  MODULE_VAR source_var;
  void* reserved1;
  void* reserved2[3];
  PIXPOINT reference;
  NONLINEARITY* nonlinearity_table;
  uint32_t nonlinearity_table_size;
  uint32_t max_degrees_per_tick;
  uint8_t host_fields[100];
  NEEDLE_CALLBACK update_cb;
  PIXPOINT host_point;
};

struct ELEMENT_ICON {
  ELEMENT_HEADER header;
  MODULE_VAR source_var;
  void* reserved1;
  uint32_t switch_mode;
  uint32_t switch_count;
  double scale;
  int32_t offset;
  uint32_t num_icons;
  uint32_t host_fields[4];
  ICON_CALLBACK update_cb;
  uint32_t reserved2;
};

// The function slot of a mouse record: a click function, or for a tooltip
// record the tooltip text.
union MOUSE_FUNCTION_SLOT {
  MOUSE_FUNCTION click;
  const char* tooltip_text;
};

struct MOUSE_TOOLTIP_ARG {
  uint8_t zero[72];
};

struct MOUSERECT {
  uint32_t rect_type;
  PIXBOX relative_box;
  int32_t cursor;
  uint32_t help_id;
  FLAGS32 mouse_flags;
  uint32_t event_id;
  MOUSE_FUNCTION_SLOT function;
  const MOUSE_TOOLTIP_ARG* tooltip_args;
};

#pragma pack(pop)

// --- Layout checks: these are the host's published offsets and sizes. ---
static_assert(sizeof(void*) == 4, "the host is a 32-bit program");
static_assert(sizeof(PIXPOINT) == 8);
static_assert(sizeof(PIXBOX) == 16 && offsetof(PIXBOX, height) == 12);
static_assert(offsetof(GAUGESLINKAGE, module_init) == 4 && offsetof(GAUGESLINKAGE, module_deinit) == 8);
static_assert(offsetof(GAUGESLINKAGE, flags) == 12 && offsetof(GAUGESLINKAGE, priority) == 16);
static_assert(offsetof(GAUGESLINKAGE, version) == 20 && offsetof(GAUGESLINKAGE, gauge_table) == 24);
static_assert(sizeof(GAUGESLINKAGE) == 24 + 4 * (kGaugesPerModule + 1));
static_assert(sizeof(GAUGESIMPORT) == 8 && offsetof(GAUGESIMPORT, pointer) == 4);
static_assert(sizeof(GAUGE_IMPORT_TABLE) == 16);
static_assert(offsetof(PANELS, version) == 20 && offsetof(PANELS, service_slots) == 24);
static_assert(offsetof(PANELS, trigger_key_event) == 144 && sizeof(PANELS) == 148);
static_assert(offsetof(GAUGEHDR, gauge_name) == 4 && offsetof(GAUGEHDR, elements_list) == 8);
static_assert(offsetof(GAUGEHDR, query_routine) == 12 && offsetof(GAUGEHDR, kill_routine) == 36);
static_assert(offsetof(GAUGEHDR, reserved1) == 40 && offsetof(GAUGEHDR, size_x_mm) == 44);
static_assert(offsetof(GAUGEHDR, size_y_mm) == 48 && offsetof(GAUGEHDR, x_adjust) == 52);
static_assert(offsetof(GAUGEHDR, y_adjust) == 56 && offsetof(GAUGEHDR, position) == 68);
static_assert(offsetof(GAUGEHDR, reserved4) == 76 && offsetof(GAUGEHDR, mouse_rect) == 80);
static_assert(offsetof(GAUGEHDR, gauge_callback) == 84 && offsetof(GAUGEHDR, user_data) == 88);
static_assert(offsetof(GAUGEHDR, parameters) == 92 && offsetof(GAUGEHDR, usage) == 96);
static_assert(offsetof(GAUGEHDR, size) == 108 && offsetof(GAUGEHDR, user_area) == 116);
static_assert(offsetof(GAUGEHDR, flags) == 196 && sizeof(GAUGEHDR) == 204);
static_assert(sizeof(FAILURE_RECORD) == 12);
static_assert(offsetof(ELEMENT_HEADER, resource_id) == 4 && offsetof(ELEMENT_HEADER, position) == 8);
static_assert(offsetof(ELEMENT_HEADER, previous_position) == 16 && offsetof(ELEMENT_HEADER, offset) == 24);
static_assert(offsetof(ELEMENT_HEADER, gauge_header) == 32 && offsetof(ELEMENT_HEADER, previous_element) == 36);
static_assert(offsetof(ELEMENT_HEADER, next_element) == 40 && offsetof(ELEMENT_HEADER, failure_systems) == 44);
static_assert(offsetof(ELEMENT_HEADER, image_flags) == 48 && offsetof(ELEMENT_HEADER, aircraft_special_instrumentation) == 52);
static_assert(sizeof(ELEMENT_HEADER) == 60);
static_assert(offsetof(ELEMENT_STATIC_IMAGE, image_data) == 60 && sizeof(ELEMENT_STATIC_IMAGE) == 96);
static_assert(offsetof(MODULE_VAR, var_ptr) == 4 && offsetof(MODULE_VAR, var_type) == 8);
static_assert(offsetof(MODULE_VAR, var_value) == 12 && offsetof(MODULE_VAR, var_old_value) == 20);
static_assert(sizeof(MODULE_VAR) == 28);
static_assert(offsetof(ELEMENT_NEEDLE, source_var) == 60 && offsetof(ELEMENT_NEEDLE, reserved1) == 88);
static_assert(offsetof(ELEMENT_NEEDLE, reserved2) == 92 && offsetof(ELEMENT_NEEDLE, reference) == 104);
static_assert(offsetof(ELEMENT_NEEDLE, nonlinearity_table) == 112);
static_assert(offsetof(ELEMENT_NEEDLE, nonlinearity_table_size) == 116);
static_assert(offsetof(ELEMENT_NEEDLE, max_degrees_per_tick) == 120 && offsetof(ELEMENT_NEEDLE, host_fields) == 124);
static_assert(offsetof(ELEMENT_NEEDLE, update_cb) == 224 && offsetof(ELEMENT_NEEDLE, host_point) == 228);
static_assert(sizeof(ELEMENT_NEEDLE) == 236);
static_assert(offsetof(ELEMENT_ICON, source_var) == 60 && offsetof(ELEMENT_ICON, reserved1) == 88);
static_assert(offsetof(ELEMENT_ICON, switch_mode) == 92 && offsetof(ELEMENT_ICON, switch_count) == 96);
static_assert(offsetof(ELEMENT_ICON, scale) == 100 && offsetof(ELEMENT_ICON, offset) == 108);
static_assert(offsetof(ELEMENT_ICON, num_icons) == 112 && offsetof(ELEMENT_ICON, host_fields) == 116);
static_assert(offsetof(ELEMENT_ICON, update_cb) == 132 && sizeof(ELEMENT_ICON) == 140);
static_assert(offsetof(NONLINEARITY, value) == 8 && offsetof(NONLINEARITY, degrees) == 16 && sizeof(NONLINEARITY) == 24);
static_assert(offsetof(MOUSERECT, relative_box) == 4 && offsetof(MOUSERECT, cursor) == 20);
static_assert(offsetof(MOUSERECT, help_id) == 24 && offsetof(MOUSERECT, mouse_flags) == 28);
static_assert(offsetof(MOUSERECT, event_id) == 32 && offsetof(MOUSERECT, function) == 36);
static_assert(offsetof(MOUSERECT, tooltip_args) == 40 && sizeof(MOUSERECT) == 44);
static_assert(sizeof(MOUSE_TOOLTIP_ARG) == 72);

// --- Constants ---
inline constexpr uint32_t kModuleId = 0x00000013;
inline constexpr uint32_t kModuleVersion = 0x0800;
inline constexpr uint32_t kPanelsImportId = 0x0000000F;
inline constexpr uint32_t GAUGE_HEADER_VERSION = 800;
inline constexpr uint32_t kDefaultSizeMm = 100;

inline constexpr uint32_t ELEMENT_TYPE_STATIC_IMAGE = 0;
inline constexpr uint32_t ELEMENT_TYPE_NEEDLE = 1;
inline constexpr uint32_t ELEMENT_TYPE_ICON = 4;

inline constexpr FLAGS32 IMAGE_USE_TRANSPARENCY = 1u << 0;
inline constexpr FLAGS32 IMAGE_USE_ERASE = 1u << 1;
inline constexpr FLAGS32 IMAGE_BILINEAR_COLOR = 1u << 7;
// Every element of the set: transparency, erase and bilinear colour.
inline constexpr FLAGS32 kElementImageFlags = IMAGE_USE_TRANSPARENCY | IMAGE_USE_ERASE | IMAGE_BILINEAR_COLOR;
static_assert(kElementImageFlags == 0x83);

inline constexpr uint32_t ICON_SWITCH_TYPE_STEP_TO = 3;
inline constexpr uint32_t kIconImageCount = 2;

inline constexpr uint32_t MOUSE_RECT_EOL = 0;
inline constexpr uint32_t MOUSE_RECT_PARENT = 1;
inline constexpr uint32_t MOUSE_RECT_CHILD = 2;
inline constexpr uint32_t MOUSE_RECT_END_PARENT = 3;
inline constexpr uint32_t MOUSE_RECT_USER = 4;

inline constexpr int32_t CURSOR_NONE = -1;
inline constexpr int32_t CURSOR_UPARROW = 1;
inline constexpr int32_t CURSOR_DOWNARROW = 2;
inline constexpr int32_t CURSOR_HAND = 5;

inline constexpr FLAGS32 MOUSE_LEFTSINGLE = 0x20000000;

inline constexpr int32_t PANEL_SERVICE_PRE_INITIALIZE = 4;
inline constexpr int32_t PANEL_SERVICE_PRE_UPDATE = 6;
inline constexpr int32_t PANEL_SERVICE_PRE_DRAW = 10;
inline constexpr int32_t PANEL_SERVICE_PRE_KILL = 12;

inline constexpr uint32_t kBackgroundResource = 0x100;

// --- What a gauge module supplies to the shell and takes from it ---
extern "C" GAUGE_IMPORT_TABLE ImportTable;
extern "C" GAUGESLINKAGE Linkage;
// Each gauge definition defines exactly one header under this name.
extern GAUGEHDR gauge_header;
// The shared gauge service callback (sound binding).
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
template <double Limit>
double __stdcall clamp_callback(ELEMENT_NEEDLE* needle) {
  const double v = needle->source_var.var_value.n;
  const double r = v > Limit ? Limit : v;
  return 0.0 > r ? 0.0 : r;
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

// The part every element shares: its kind, picture and place, the next
// element of the chain (null for the last) and its own empty failure list.
constexpr ELEMENT_HEADER element_header(uint32_t kind, uint32_t resource_id, PIXPOINT position, PIXPOINT offset,
                                        ELEMENT_HEADER** next, FAILURE_RECORD* failures) {
  return ELEMENT_HEADER{.element_type = kind,
                        .resource_id = resource_id,
                        .position = position,
                        .offset = offset,
                        .gauge_header = &gauge_header,
                        .next_element = next,
                        .failure_systems = failures,
                        .image_flags = kElementImageFlags};
}

// The root of every element tree: bitmap 256 at (0, 0).
constexpr ELEMENT_STATIC_IMAGE background_image(ELEMENT_HEADER** next, FAILURE_RECORD* failures) {
  return ELEMENT_STATIC_IMAGE{
      .header = element_header(ELEMENT_TYPE_STATIC_IMAGE, kBackgroundResource, {0, 0}, {0, 0}, next, failures)};
}

// A two-picture icon: bitmap `resource_id` for 0, `resource_id` + 1 for 1.
constexpr ELEMENT_ICON icon_element(uint32_t resource_id, PIXPOINT position, uint32_t token, ICON_CALLBACK callback,
                                    ELEMENT_HEADER** next, FAILURE_RECORD* failures) {
  return ELEMENT_ICON{.header = element_header(ELEMENT_TYPE_ICON, resource_id, position, {0, 0}, next, failures),
                      .source_var = {.id = token},
                      .switch_mode = ICON_SWITCH_TYPE_STEP_TO,
                      .num_icons = kIconImageCount,
                      .update_cb = callback};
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

// A click area in background pixels, reacting to the left single click only.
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
