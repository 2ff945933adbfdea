// The contract between the panel host and a gauge module: the host's
// published records, the constants and the conventions both sides rely on,
// and the functions each side calls, with who calls what, when and from
// which thread.
//
// Both the modules and our stand-in host are built against this header and
// nothing else of each other. Layouts are the host's: 32-bit, 4-byte packing,
// __stdcall for every function the host calls. Each offset and size is checked
// below, so a change that would stop the modules loading in the real simulator
// fails to compile.
//
// Threading: the host calls every function of a module from its panel thread,
// one call at a time. A module creates no thread, takes no lock and allocates
// nothing; it relies on that single thread for its module-wide state.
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

// module_init / module_deinit. The host calls module_init once it has stored
// its PANELS table and read Linkage, and module_deinit before it unloads the
// module. Both may be called any number of times; in this set they do nothing.
using MODULE_ROUTINE = void(__stdcall*)(void);

// The gauge-level routines of GAUGEHDR. None of this set's gauges has one.
using GAUGE_ROUTINE = void(__stdcall*)(void);

// The gauge service callback. The host calls it for each instance of a gauge
// with the instance's header, a service id (PANEL_SERVICE_*) and one extra
// word: PRE_INITIALIZE once when the instance is created, PRE_UPDATE on every
// update cycle before the values are read, PRE_DRAW before drawing, PRE_KILL
// when the instance is destroyed. It must return promptly, must not call back
// into the host and must ignore every id it does not know.
using GAUGE_SERVICE_CALLBACK = void(__stdcall*)(GAUGEHDR* gauge, int32_t service_id, uint32_t extra);

// Value callbacks. On every update the host writes the element's source value
// into its MODULE_VAR (var_value.n, a double) and calls the element's callback,
// which returns the value to show: a needle's value, looked up in its
// calibration table, or an icon's picture index. A callback reads only its own
// element's current value, writes nothing, keeps no state, runs in constant
// time, and must keep the calling convention whatever the value (NaN,
// infinities, denormals included).
using NEEDLE_CALLBACK = double(__stdcall*)(ELEMENT_NEEDLE* element);
using ICON_CALLBACK = double(__stdcall*)(ELEMENT_ICON* element);

// Click functions. On a left single click inside a click area the host calls
// the area's function with the click point relative to the area and the mouse
// flags. It sends its event through PANELS::trigger_key_event and returns
// FALSE; it must not keep the point.
using MOUSE_FUNCTION = GAUGE_BOOL(__stdcall*)(PIXPOINT* relative_point, FLAGS32 mouse_flags);

// The host's event entry: applies an event with a value to the simulation.
// Called by click functions only, on the panel thread; the result means
// nothing to a module.
using TRIGGER_KEY_EVENT = uint32_t(__stdcall*)(uint32_t event_id, uint32_t value);

// Linkage, exported by name (ordinal 1): the module's identity, its module
// routines and its gauge table, ended by a null pointer. The host reads it
// after it has stored PANELS into ImportTable and never writes it. Every
// module of this set declares one gauge.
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

// ImportTable, exported by name (ordinal 2): the host's service table, then
// the all-zero terminator. The host stores its PANELS pointer into the first
// entry before it calls anything in the module; the module never writes or
// tests that pointer, and reads it afresh on every use. It lies in writable
// data, because the host writes it.
struct GAUGE_IMPORT_TABLE {
  GAUGESIMPORT panels;
  GAUGESIMPORT end;
};

// The host's service table, owned by the host and alive while the module is
// loaded. Modules of this set use trigger_key_event alone; a host may leave
// every other slot null.
struct PANELS {
  uint32_t id;
  void* reserved_routines[2];
  FLAGS32 flags;
  uint32_t priority;
  uint32_t version;
  void* service_slots[30];
  TRIGGER_KEY_EVENT trigger_key_event;
};

// A gauge's header, one per module, reached through Linkage's gauge table.
// The module fills the definition fields; fields marked "host" are the
// host's to write while the gauge runs.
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

// A failure list: records a host matches against simulated failures, ended by
// a record whose key is 0. Each element has a list of its own.
struct FAILURE_RECORD {
  uint32_t key;  // 0 ends the list
  uint32_t action;
  uint32_t reserved;
};

// What every element starts with. Elements form a tree from the root the
// header's element list names: each child list is null-terminated, and the
// host draws an element before its children. Fields marked "host" are the
// host's to write.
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

// An element's source variable: the module sets the token; the host writes the
// current value before each value callback.
struct MODULE_VAR {
  uint32_t id;                     // the source token
  void* var_ptr;                   // host
  uint32_t var_type;               // host
  MODULE_VAR_VALUE var_value;      // the host writes the current value here
  MODULE_VAR_VALUE var_old_value;  // host
};

// One calibration point of a needle: a point on the background and the value
// it stands for. The host turns the needle towards the point; between two
// points in proportion to the value, clockwise from the earlier to the later.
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

// An entry of a tooltip's argument list; an all-zero entry ends the list.
struct MOUSE_TOOLTIP_ARG {
  uint8_t zero[72];
};

// The mouse table: a parent record for the whole gauge, optionally a tooltip
// record, the click areas (boxes in background pixels, scaled with the gauge),
// then end-parent and end-of-list records. The host hit-tests the click areas
// in table order.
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
static_assert(offsetof(ELEMENT_HEADER, image_flags) == 48 &&
              offsetof(ELEMENT_HEADER, aircraft_special_instrumentation) == 52);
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
static_assert(offsetof(NONLINEARITY, value) == 8 && offsetof(NONLINEARITY, degrees) == 16 &&
              sizeof(NONLINEARITY) == 24);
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

// Element kinds.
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

// Mouse record kinds.
inline constexpr uint32_t MOUSE_RECT_EOL = 0;
inline constexpr uint32_t MOUSE_RECT_PARENT = 1;
inline constexpr uint32_t MOUSE_RECT_CHILD = 2;
inline constexpr uint32_t MOUSE_RECT_END_PARENT = 3;
inline constexpr uint32_t MOUSE_RECT_USER = 4;

// Cursors a click area may ask for.
inline constexpr int32_t CURSOR_NONE = -1;
inline constexpr int32_t CURSOR_UPARROW = 1;
inline constexpr int32_t CURSOR_DOWNARROW = 2;
inline constexpr int32_t CURSOR_HAND = 5;

// Mouse flags: the left single click, the only click this set reacts to.
inline constexpr FLAGS32 MOUSE_LEFTSINGLE = 0x20000000;

// Service ids of the gauge service callback; a module ignores every other id.
inline constexpr int32_t PANEL_SERVICE_PRE_INITIALIZE = 4;
inline constexpr int32_t PANEL_SERVICE_PRE_UPDATE = 6;
inline constexpr int32_t PANEL_SERVICE_PRE_DRAW = 10;
inline constexpr int32_t PANEL_SERVICE_PRE_KILL = 12;

// --- Pictures ---
// Every picture is an RT_BITMAP resource (type 2) in language 1033: a 40-byte
// information header, 24 bits per pixel, uncompressed, rows bottom-up. Pure
// black (0, 0, 0) is transparent where an element asks for transparency.
inline constexpr uint32_t kBitmapResourceType = 2;    // RT_BITMAP
inline constexpr uint16_t kPictureLanguage = 0x0409;  // 1033, English (United States)
// 256 is every gauge's background; element pictures take multiples of 256
// from 4352 to 6400, an icon's second picture its first one's id + 1.
inline constexpr uint32_t kBackgroundResource = 0x100;
inline constexpr uint32_t kFirstElementPicture = 0x1100;
inline constexpr uint32_t kLastElementPicture = 0x1900;
inline constexpr uint32_t kElementPictureStep = 0x100;
// Every needle's picture.
inline constexpr uint32_t kNeedlePicture = 0x1100;
