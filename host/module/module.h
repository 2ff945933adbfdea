// The stand-in panel host: loads a real gauge module the way the simulator
// does, walks and checks its gauge definition, drives it through the gauge
// service callback and the value callbacks, and hit-tests and clicks its mouse
// table. Used by the test suites and by the panelhost tool.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_abi.h"
#include "module/module_error.h"
#include "module/threads.h"
#include "picture/image.h"

namespace host {

// Bounds on what a definition may hold; a longer chain or table is taken as
// unterminated rather than walked into unrelated memory.
inline constexpr size_t kMaxGauges = 16;
inline constexpr size_t kMaxElements = 256;
inline constexpr size_t kMaxChildren = 64;
inline constexpr size_t kMaxFailures = 64;
inline constexpr size_t kMaxCalibration = 256;
inline constexpr size_t kMaxMouseRects = 256;
inline constexpr size_t kMaxString = 4096;
// Pictures an icon is drawn from at the most.
inline constexpr uint32_t kMaxIconImages = 16;

// One call of the host's trigger_key_event.
struct KeyEvent {
  uint32_t event_id;
  uint32_t value;
  bool operator==(const KeyEvent&) const = default;
};

// The events the modules send (their calls of trigger_key_event) while a
// record is open on the sending thread, in order: the first `capacity` are
// kept, the rest only counted. A record is open from its construction to its
// destruction, on the thread that made it, and the newest one open there
// takes the events. Module::press opens one around each click, so that the
// click returns what it sent; an owner that calls a module otherwise (the
// live session, a test calling a click function directly) opens its own.
// Nothing is kept where none is open.
//
// Made, read and destroyed on one thread, the one whose calls it records.
class EventRecord {
 public:
  static constexpr size_t kDefaultCapacity = 256;
  HOST_THREAD(panel) explicit EventRecord(size_t capacity = kDefaultCapacity);
  HOST_THREAD(panel) ~EventRecord();
  EventRecord(const EventRecord&) = delete;
  EventRecord& operator=(const EventRecord&) = delete;

  HOST_THREAD(panel) const std::vector<KeyEvent>& events() const { return events_; }
  // Events sent past the capacity: counted, not kept.
  HOST_THREAD(panel) size_t lost() const { return lost_; }
  HOST_THREAD(panel) size_t capacity() const { return capacity_; }
  // Hands over what it holds and starts empty again.
  HOST_THREAD(panel) std::vector<KeyEvent> take();

 private:
  friend class Module;
  // The host's trigger_key_event, as every loaded module's PANELS holds it.
  static uint32_t __stdcall trigger_key_event(uint32_t event_id, uint32_t value);
  size_t capacity_;
  std::vector<KeyEvent> events_;
  size_t lost_ = 0;
  EventRecord* outer_;  // the record open on this thread before it
};

struct CalibrationPoint {
  int32_t x, y;
  double value;
  double degrees;
};

// One element of the chain, read out of the module.
struct ElementInfo {
  ELEMENT_HEADER* record = nullptr;  // the module's own record
  uint32_t kind = 0;
  uint32_t resource_id = 0;
  PIXPOINT position{};
  PIXPOINT offset{};
  GAUGEHDR* gauge_header = nullptr;
  ELEMENT_HEADER* previous_element = nullptr;
  size_t child_count = 0;                // entries in its child list before the null
  std::vector<FAILURE_RECORD> failures;  // up to and including the terminator
  FAILURE_RECORD* failure_list = nullptr;
  FLAGS32 image_flags = 0;
  FLAGS32 special_flags = 0;
  // Needles and icons.
  MODULE_VAR* source = nullptr;
  uint32_t token = 0;
  void* callback = nullptr;
  // Needles.
  std::vector<CalibrationPoint> calibration;
  uint32_t max_degrees_per_tick = 0;
  // Icons.
  uint32_t switch_mode = 0;
  uint32_t switch_count = 0;
  double scale = 0;
  int32_t icon_offset = 0;
  uint32_t image_count = 0;

  bool is_needle() const { return kind == ELEMENT_TYPE_NEEDLE; }
  bool is_icon() const { return kind == ELEMENT_TYPE_ICON; }
};

struct MouseRectInfo {
  uint32_t kind = 0;
  PIXBOX box{};
  int32_t cursor = 0;
  uint32_t help_id = 0;
  FLAGS32 mouse_flags = 0;
  uint32_t event_field = 0;
  void* function = nullptr;  // click function, or tooltip text for a tooltip record
  const void* arguments = nullptr;
  std::string tooltip;  // for a tooltip record
  bool tooltip_args_all_zero = false;
};

// The gauge definition as plain values.
struct GaugeInfo {
  GAUGEHDR* header = nullptr;
  uint32_t header_version = 0;
  std::string name;
  uint32_t size_x_mm = 0, size_y_mm = 0;
  GAUGE_SERVICE_CALLBACK service_callback = nullptr;
  std::vector<ElementInfo> elements;  // the chain, background first
  std::vector<MouseRectInfo> mouse;   // every record up to and including end-of-list
};

// One loaded module, as the simulator's panel holds it.
//
// Made, used and destroyed on its owner's thread (threads.h: panel): every
// member that calls into the module's code runs there, as the simulator's
// panel thread calls its modules one at a time, and checks it where owners
// are checked (WrongThread); the guard's breadcrumbs assume it. Owners hand
// out no references to other threads: the live session keeps its modules
// behind its panel-thread interface, and what other threads see are
// pictures and messages made from them. The members tagged `any` read what
// the load fixed.
class Module {
 public:
  // Checks the file's PE headers and walks the definition in a copy of the
  // image of our own, before any of the module's code runs; then loads the
  // module, stores our PANELS stand-in into its ImportTable, reads Linkage,
  // calls module_init and walks the definition again as module_init left it.
  // Throws ModuleError. Every call into the module's code leaves a breadcrumb
  // for the guard (guard.h). With `from`, that file is loaded (a private
  // copy, module/copies.h) while errors, breadcrumbs and path() name `path`,
  // the user's file.
  HOST_THREAD(panel) static std::unique_ptr<Module> load(const std::string& path, const std::string& from = "");
  HOST_THREAD(panel) ~Module();  // module_deinit, then FreeLibrary
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  HOST_THREAD(any) const std::string& path() const { return path_; }
  HOST_THREAD(any) HMODULE handle() const { return handle_; }
  HOST_THREAD(any) uintptr_t image_base() const { return base_; }
  HOST_THREAD(any) size_t image_size() const { return size_; }
  HOST_THREAD(any) GAUGESLINKAGE* linkage() const { return linkage_; }
  HOST_THREAD(any) GAUGE_IMPORT_TABLE* import_table() const { return imports_; }
  HOST_THREAD(panel) PANELS* panels() { return &panels_; }
  HOST_THREAD(any) const GaugeInfo& gauge() const { return gauge_; }

  // Sends the gauge service callback one notification.
  HOST_THREAD(panel) void service(int32_t service_id, uint32_t extra = 0);
  // How many notifications of this id the module has been sent.
  HOST_THREAD(panel) uint64_t notices(int32_t service_id) const;

  // Token values fed to the elements; tokens never set read 0.
  HOST_THREAD(panel) void set_token(uint32_t token, double value) { tokens_[token] = value; }
  HOST_THREAD(panel) double token(uint32_t token) const;
  // One update cycle: writes each needle's and icon's current value from the
  // token table and calls its value callback. Returns the values, by element
  // index (the background's entry is 0).
  HOST_THREAD(panel) std::vector<double> update();

  // The click area under a point in background pixels, if any (table order).
  HOST_THREAD(any) std::optional<size_t> hit_test(int x, int y) const;
  // The gauge-wide tooltip, if the table has a tooltip record.
  HOST_THREAD(any) std::optional<std::string> tooltip() const;

  struct ClickResult {
    std::optional<size_t> area;  // mouse record index
    int32_t cursor = CURSOR_NONE;
    bool called = false;  // the area declares this kind of click and its function ran
    GAUGE_BOOL result = 0;
    std::vector<KeyEvent> events;
  };
  HOST_THREAD(panel) ClickResult click(int x, int y, FLAGS32 mouse_flags = MOUSE_LEFTSINGLE);
  // Clicks the click area of mouse record `record` directly, at (x, y) in
  // background pixels, whether or not the point lies in its box or another
  // area comes first. Nothing happens for a record that is no click area.
  HOST_THREAD(panel) ClickResult press(size_t record, int x, int y, FLAGS32 mouse_flags = MOUSE_LEFTSINGLE);

  // Bitmap resource `id`; throws ModuleError when missing or not a 24-bit DIB.
  HOST_THREAD(any) Bitmap bitmap(uint32_t id) const;
  HOST_THREAD(any) bool has_bitmap(uint32_t id) const;

  HOST_THREAD(any) bool contains(const void* p, size_t bytes = 1) const;
  // Whether p lies in an executable section of the module.
  HOST_THREAD(any) bool executable(const void* p) const;

 private:
  Module() = default;
  // Finds Linkage and ImportTable in the image at base_ and checks them and
  // the module routines' addresses.
  void bind();
  void walk();

  std::string path_;
  HMODULE handle_ = nullptr;
  bool initialised_ = false;  // module_init has run: module_deinit runs on close
  int guard_slot_ = -1;
  uintptr_t base_ = 0;
  size_t size_ = 0;
  GAUGESLINKAGE* linkage_ = nullptr;
  GAUGE_IMPORT_TABLE* imports_ = nullptr;
  PANELS panels_{};
  GaugeInfo gauge_;
  std::map<uint32_t, double> tokens_;
  std::map<int32_t, uint64_t> notices_;  // by service id
  threads::Owner owner_;                 // the thread that loaded it
};

// Reads a 24-bit uncompressed DIB (the form of a bitmap resource); errors name
// `file` and the record `what`.
Bitmap decode_dib(const uint8_t* data, size_t size, const std::string& file, const std::string& what);

}  // namespace host
