/*
 * Loads a gauge module (a 32-bit Windows library) and turns its tables into a checked description
 * that the host can draw, update and click. Loading binds and walks a private copy of the image
 * first, then lets the system load the library, runs module_init and walks the loaded image, whose
 * pointers are the ones kept. Later calls work from that description: token values go in through
 * update, clicks go through hit_test to press, and key events the module sends back land in the
 * newest open EventRecord of the thread. Each call into module code sits in its own guard scope.
 * Problems in the file surface as ModuleError, naming the path and the record.
 */
#include "module/module.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "module/guard.h"
#include "module/names.h"
#include "module/pe_check.h"
#include "picture/win_error.h"

namespace host {

namespace {

// The newest record open on this thread.
thread_local EventRecord* open_record = nullptr;

// Formats a pointer as eight hex digits; with "0x" and the terminator that takes 11 of the 16
// bytes.
std::string address(const void* p) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
  return buf;
}

}  // namespace

// The module calls this through the host's table with no context argument, so the target record
// comes from the thread's open_record. With no record open the event is dropped.
uint32_t __stdcall EventRecord::trigger_key_event(uint32_t event_id, uint32_t value) {
  EventRecord* r = open_record;
  if (r == nullptr) return 0;
  // A full record keeps its first capacity_ events and only counts the rest.
  if (r->events_.size() < r->capacity_) r->events_.push_back(KeyEvent{event_id, value});
  else ++r->lost_;
  return 0;
}

// outer_ takes the previous newest record before open_record is replaced, which links the open
// records into a chain from newest to oldest.
EventRecord::EventRecord(size_t capacity) : capacity_(capacity), outer_(open_record) { open_record = this; }

// Walks by the address of each link, so the head and a record further in are unlinked by the same
// assignment. With C open over B over A, destroying B makes C's outer_ point to A, and events
// still go to C.
EventRecord::~EventRecord() {
  // Records normally close newest first; one closed out of turn is taken
  // out of the chain where it stands.
  for (EventRecord** at = &open_record; *at != nullptr; at = &(*at)->outer_)
    if (*at == this) {
      *at = outer_;
      break;
    }
}

// Hands over the events and leaves the record open and empty. The lost count is cleared too, so it
// has to be read before this call.
std::vector<KeyEvent> EventRecord::take() {
  lost_ = 0;
  return std::exchange(events_, {});
}

// Throws ModuleError at the first step that fails. The half-built Module is then destroyed, and
// its destructor undoes just the steps that were reached.
std::unique_ptr<Module> Module::load(const std::string& path, const std::string& from) {
  std::unique_ptr<Module> m(new Module());
  m->path_ = path;
  // Everything below reads the file it loads; messages and breadcrumbs name `path`.
  const std::string& file = from.empty() ? path : from;
  if (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) throw ModuleError(path, "", "no such file");
  m->guard_slot_ = guard::register_module(path);

  // The file's headers are checked before the system loader sees them, and the
  // definition is walked in our own copy of the image before any of the
  // module's code runs (its entry point runs as the loader loads it).
  {
    // pe owns the bytes that probe points into, so it is declared first and destroyed last. probe
    // has no handle_, which makes its destructor return without calling or freeing anything.
    PeImage pe = check_pe_file(file, path);
    Module probe;
    probe.path_ = path;
    probe.base_ = reinterpret_cast<uintptr_t>(pe.image.data());
    probe.size_ = pe.image.size();
    probe.bind();
    probe.walk();
  }

  // Load by full path so that a module of the same name elsewhere is never taken.
  char full[MAX_PATH];
  if (GetFullPathNameA(file.c_str(), MAX_PATH, full, nullptr) == 0) throw ModuleError(path, "", "bad path");
  {
    guard::Scope call(m->guard_slot_, guard::Call::kEntryAttach);
    // With a full path this flag makes the loader look for the module's own dependencies in the
    // module's folder first.
    m->handle_ = LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  if (m->handle_ == nullptr) {
    // Taken once into a variable, because the calls that build the messages below may change the
    // thread's last error.
    const DWORD code = GetLastError();
    // The loader reports a fault in the library's entry point as the fault's code.
    if (const auto fault = guard::exception_name(code))
      throw ModuleError(path, "library entry point",
                        "crashed (" + *fault + ", " + address(reinterpret_cast<const void*>(uintptr_t{code})) +
                            ") while the library loaded");
    if (code == ERROR_BAD_EXE_FORMAT || code == ERROR_INVALID_DATA)
      throw ModuleError(path, "", "not a 32-bit Windows library (" + system_message(code) + ")");
    if (code == ERROR_DLL_INIT_FAILED)
      throw ModuleError(path, "library entry point", "refused to load (" + system_message(code) + ")");
    throw ModuleError(path, "", "cannot load (" + system_message(code) + ")");
  }
  // A module handle is the address at which the image is mapped, so offsets from its headers can
  // be added to it directly.
  m->base_ = reinterpret_cast<uintptr_t>(m->handle_);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(m->base_);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(m->base_ + dos->e_lfanew);
  m->size_ = nt->OptionalHeader.SizeOfImage;
  guard::set_image(m->guard_slot_, m->base_, m->size_);
  // Bound again because the probe's pointers led into the copy, which is gone by now. A throw here
  // unloads the library without calling module_deinit, since initialised_ is still false.
  m->bind();

  // The host's table goes in before anything of the module is called; then
  // module_init runs, and only then is the gauge header read.
  m->panels_.trigger_key_event = EventRecord::trigger_key_event;
  // The module keeps a pointer to a member of this object, so the Module must stay at its address
  // while the library is loaded.
  m->imports_->panels.pointer = &m->panels_;
  if (m->linkage_->module_init) {
    guard::Scope call(m->guard_slot_, guard::Call::kModuleInit);
    m->linkage_->module_init();
  }
  // Set only once module_init has returned or is absent; the destructor pairs module_deinit with
  // it. If the walk below throws, module_deinit still runs before the unload.
  m->initialised_ = true;
  // The tables are checked afresh, as module_init may have changed them since the probe's walk.
  m->walk();
  return m;
}

// Finds the two exported tables from base_ and size_ alone, so it works on the probe's copy and on
// the loaded image alike. Each table's extent is checked before its fields are read.
void Module::bind() {
  const auto* image = reinterpret_cast<const uint8_t*>(base_);
  const auto linkage = find_export(image, size_, path_, "Linkage");
  if (!linkage) throw ModuleError(path_, "", "not a gauge module: no export named Linkage");
  const auto imports = find_export(image, size_, path_, "ImportTable");
  if (!imports) throw ModuleError(path_, "", "not a gauge module: no export named ImportTable");
  linkage_ = reinterpret_cast<GAUGESLINKAGE*>(base_ + *linkage);
  imports_ = reinterpret_cast<GAUGE_IMPORT_TABLE*>(base_ + *imports);
  // Only the part up to one pointer at gauge_table has to fit; walk checks the table's entries one
  // by one.
  if (!contains(linkage_, offsetof(GAUGESLINKAGE, gauge_table) + sizeof(void*)))
    throw ModuleError(path_, "Linkage", "lies outside the module image");
  if (!contains(imports_, sizeof(GAUGE_IMPORT_TABLE)))
    throw ModuleError(path_, "ImportTable", "lies outside the module image");
  if (linkage_->module_id != kModuleId)
    throw ModuleError(path_, "Linkage", "module id " + hex(linkage_->module_id) + ", expected " + hex(kModuleId));
  if (linkage_->version != kModuleVersion)
    throw ModuleError(path_, "Linkage",
                      "module version " + hex(linkage_->version) + ", expected " + hex(kModuleVersion));
  if (imports_->panels.id != kPanelsImportId)
    throw ModuleError(path_, "ImportTable",
                      "first entry id " + hex(imports_->panels.id) + ", expected " + hex(kPanelsImportId));
  // The module routines must lie in its code before either is called.
  for (const auto& [routine, what] :
       {std::pair{linkage_->module_init, "module_init"}, std::pair{linkage_->module_deinit, "module_deinit"}}) {
    // A null routine is allowed and means there is nothing to call; load and the destructor both
    // test for it.
    if (routine != nullptr && !executable(reinterpret_cast<const void*>(routine)))
      throw ModuleError(path_, "Linkage",
                        std::string(what) + " does not point into the module's code (" +
                            address(reinterpret_cast<const void*>(routine)) + ")");
  }
}

// module_deinit has to run before FreeLibrary, which may unmap its code. The second scope covers
// the entry point, which the system calls during the unload.
Module::~Module() {
  if (handle_ == nullptr) return;
  if (initialised_ && linkage_->module_deinit) {
    guard::Scope call(guard_slot_, guard::Call::kModuleDeinit);
    linkage_->module_deinit();
  }
  guard::Scope call(guard_slot_, guard::Call::kEntryDetach);
  FreeLibrary(handle_);
}

// True if all the bytes from p on lie in the image. Testing bytes against size_ first keeps the
// subtraction from wrapping, and no end address is computed that could overflow. With base 0x1000
// and size 0x200, four bytes at 0x11FC fit (0x1FC <= 0x1FC) but at 0x11FD they do not.
bool Module::contains(const void* p, size_t bytes) const {
  const auto a = reinterpret_cast<uintptr_t>(p);
  return a >= base_ && bytes <= size_ && a - base_ <= size_ - bytes;
}

// Looks the address up in the image's section table; the first section that covers it decides. An
// address in the headers or in a gap between sections is not executable.
bool Module::executable(const void* p) const {
  if (!contains(p)) return false;
  const auto rva = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) - base_);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base_);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base_ + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    // What the loader maps: the virtual size, or the file data where that is 0.
    const uint32_t size = section->Misc.VirtualSize ? section->Misc.VirtualSize : section->SizeOfRawData;
    // Comparing the distance from the section's start avoids adding start and size, a sum that
    // could wrap in 32 bits.
    if (rva >= section->VirtualAddress && rva - section->VirtualAddress < size)
      return (section->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0;
  }
  return false;
}

// Follows the module's pointers from Linkage and copies what they lead to, testing each range
// before reading it and capping each list. The result is built in a local and stored at the end,
// so a failed walk leaves gauge_ as it was. Needs bind first.
void Module::walk() {
  // Throws and so does not return; the code after each call relies on the tested condition
  // holding.
  auto fail = [&](const std::string& record, const std::string& problem) { throw ModuleError(path_, record, problem); };
  // Null passes, since a callback is optional; callers test for null before calling it.
  auto check_code = [&](const void* fn, const std::string& record, const std::string& what) {
    if (fn == nullptr) return;
    if (!contains(fn)) fail(record, what + " points outside the module image (" + address(fn) + ")");
    if (!executable(fn)) fail(record, what + " points into data, not code (" + address(fn) + ")");
  };
  // Checks each byte's address before reading it, so a string cut off by the end of the image is
  // reported rather than read past. The terminator is tested before the length, so a string of
  // exactly kMaxString characters is accepted.
  auto read_string = [&](const char* s, const std::string& record, const std::string& what) {
    if (!contains(s)) fail(record, what + " points outside the module image (" + address(s) + ")");
    std::string out;
    for (const char* c = s;; ++c) {
      if (!contains(c)) fail(record, what + " runs past the end of the module image");
      if (*c == '\0') break;
      if (out.size() >= kMaxString) fail(record, what + " is not terminated");
      out.push_back(*c);
    }
    return out;
  };

  // Gauge table: header pointers ended by null.
  GAUGEHDR* header = nullptr;
  // The terminating null must be among the first kMaxGauges entries. The loop runs to it even
  // though just the first header is used, so a bad later entry still rejects the module.
  for (size_t i = 0;; ++i) {
    if (i >= kMaxGauges) fail("Linkage", "gauge table is not terminated");
    GAUGEHDR** entry = &linkage_->gauge_table[i];
    if (!contains(entry, sizeof *entry)) fail("Linkage", "gauge table runs past the end of the module image");
    if (*entry == nullptr) break;
    if (!contains(*entry, sizeof(GAUGEHDR)))
      fail("Linkage",
           "gauge table entry " + std::to_string(i + 1) + " points outside the module image (" + address(*entry) + ")");
    if (header == nullptr) header = *entry;
  }
  if (header == nullptr) fail("Linkage", "gauge table holds no gauge header");

  GaugeInfo g;
  g.header = header;
  g.header_version = header->header_version;
  g.name = read_string(header->gauge_name, "gauge header", "gauge name");
  g.size_x_mm = header->size_x_mm;
  g.size_y_mm = header->size_y_mm;
  g.service_callback = header->gauge_callback;
  check_code(reinterpret_cast<const void*>(header->gauge_callback), "gauge header", "gauge service callback");

  // Element tree, drawn parent before children: flatten it in that order.
  if (!contains(header->elements_list, sizeof(ELEMENT_HEADER*)))
    fail("gauge header", "element list points outside the module image (" + address(header->elements_list) + ")");
  // Each element to visit, with where its pointer was found.
  struct Pending {
    ELEMENT_HEADER* element;
    std::string from;  // "the root in the gauge header's element list", "child 1 of element 2 (needle)"
  };
  // Any record reached a second time is refused, whether through a loop or because two parents
  // list it, so the walk visits each record once.
  std::map<const void*, size_t> seen;  // record -> element index
  // The open work is held in a vector instead of by recursion, so a deep element chain does not
  // use up the call stack.
  std::vector<Pending> pending{{*header->elements_list, "the root in the gauge header's element list"}};
  while (!pending.empty()) {
    // A copy, because pop_back destroys the entry.
    const Pending next = pending.back();
    pending.pop_back();
    ELEMENT_HEADER* e = next.element;
    // The element's place in g.elements, valid once it is appended at the end of this pass.
    // Messages count from 1, so index 0 reads "element 1".
    const size_t index = g.elements.size();
    const std::string here = "element " + std::to_string(index + 1);
    if (index >= kMaxElements)
      fail("element chain", "is not terminated: it runs past " + std::to_string(kMaxElements) + " elements (element " +
                                std::to_string(index + 1) + " is " + next.from + ")");
    // Only the root can be null here, as a child list ends at its first null.
    if (e == nullptr) fail(here, next.from + " is a null pointer");
    // Covers the common header, enough to read element_type; the full size is checked once the
    // kind is known.
    if (!contains(e, sizeof(ELEMENT_HEADER)))
      fail(here, next.from + " points outside the module image (" + address(e) + ")");
    if (const auto again = seen.find(e); again != seen.end())
      fail(here, next.from + " is " + element_name(again->second, g.elements[again->second].kind) +
                     " again: the element chain is cyclic");
    seen.emplace(e, index);
    const std::string name = element_name(index, e->element_type);

    ElementInfo info;
    info.record = e;
    info.kind = e->element_type;
    info.resource_id = e->resource_id;
    info.position = e->position;
    info.offset = e->offset;
    info.gauge_header = e->gauge_header;
    info.previous_element = e->previous_element;
    info.image_flags = e->image_flags;
    info.special_flags = e->aircraft_special_instrumentation;

    // A needle's or an icon's source variable and value callback.
    const auto read_source = [&](auto* record) {
      if (!contains(record, sizeof *record)) fail(name, "runs past the end of the module image");
      // Points into the module's own record: update writes the value there for the callback to
      // find.
      info.source = &record->source_var;
      info.token = record->source_var.id;
      info.callback = reinterpret_cast<void*>(record->update_cb);
      check_code(info.callback, name, "value callback");
    };
    switch (e->element_type) {
      case ELEMENT_TYPE_STATIC_IMAGE:
        if (!contains(e, sizeof(ELEMENT_STATIC_IMAGE))) fail(name, "runs past the end of the module image");
        break;
      case ELEMENT_TYPE_NEEDLE: {
        auto* n = reinterpret_cast<ELEMENT_NEEDLE*>(e);
        read_source(n);
        info.max_degrees_per_tick = n->max_degrees_per_tick;
        const uint32_t count = n->nonlinearity_table_size;
        // The count comes from the file, so it is capped before it is multiplied and used as a
        // loop bound.
        if (count > kMaxCalibration) fail(name, "calibration table claims " + std::to_string(count) + " points");
        // With a count of 0 the table pointer is not looked at and may hold anything.
        if (count > 0 && !contains(n->nonlinearity_table, count * sizeof(NONLINEARITY)))
          fail(name, "calibration table of " + std::to_string(count) + " points lies outside the module image (" +
                         address(n->nonlinearity_table) + ")");
        for (uint32_t i = 0; i < count; ++i) {
          const NONLINEARITY& p = n->nonlinearity_table[i];
          info.calibration.push_back(CalibrationPoint{p.pt.x, p.pt.y, p.value, p.degrees});
        }
        break;
      }
      case ELEMENT_TYPE_ICON: {
        auto* icon = reinterpret_cast<ELEMENT_ICON*>(e);
        read_source(icon);
        info.switch_mode = icon->switch_mode;
        info.switch_count = icon->switch_count;
        info.scale = icon->scale;
        info.icon_offset = icon->offset;
        info.image_count = icon->num_icons;
        break;
      }
      default:
        fail(name, "unknown element kind " + std::to_string(e->element_type));
    }

    if (e->failure_systems != nullptr) {
      info.failure_list = e->failure_systems;
      for (size_t i = 0;; ++i) {
        if (i >= kMaxFailures) fail(name, "failure list is not terminated");
        const FAILURE_RECORD* f = &e->failure_systems[i];
        if (!contains(f, sizeof *f)) fail(name, "failure list points outside the module image (" + address(f) + ")");
        info.failures.push_back(*f);
        // The record with key 0 ends the list and is copied along with the others.
        if (f->key == 0) break;
      }
    }

    // Collected in list order, then pushed in reverse. For children A and B the stack gets B, then
    // A, so A and everything below it come before B.
    std::vector<Pending> children;
    if (e->next_element != nullptr) {
      for (size_t i = 0;; ++i) {
        if (i >= kMaxChildren)
          fail(name, "child list is not terminated: no null entry among its first " + std::to_string(kMaxChildren));
        ELEMENT_HEADER** c = &e->next_element[i];
        if (!contains(c, sizeof *c))
          fail(name, std::string("child list ") + (i == 0 ? "points" : "runs") + " outside the module image (" +
                         address(c) + ")");
        if (*c == nullptr) break;
        children.push_back({*c, "child " + std::to_string(i + 1) + " of " + name});
      }
    }
    info.child_count = children.size();
    // Depth first, children in list order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
    g.elements.push_back(std::move(info));
  }

  // Mouse table, up to and including its end-of-list record.
  if (header->mouse_rect != nullptr) {
    for (size_t i = 0;; ++i) {
      const std::string name = "mouse record " + std::to_string(i + 1);
      if (i >= kMaxMouseRects) fail("mouse table", "is not terminated");
      MOUSERECT* r = &header->mouse_rect[i];
      if (!contains(r, sizeof *r))
        fail(name, std::string(i == 0 ? "the gauge header's mouse table points" : "the mouse table runs") +
                       " outside the module image (" + address(r) + ")");
      MouseRectInfo m;
      m.kind = r->rect_type;
      m.box = r->relative_box;
      m.cursor = r->cursor;
      m.help_id = r->help_id;
      m.mouse_flags = r->mouse_flags;
      m.event_field = r->event_id;
      // Copied for every kind but checked as code only for child records, the only kind press
      // calls.
      m.function = reinterpret_cast<void*>(r->function.click);
      m.arguments = r->tooltip_args;
      if (r->rect_type == MOUSE_RECT_USER && r->function.tooltip_text != nullptr) {
        m.tooltip = read_string(r->function.tooltip_text, name, "tooltip text");
        if (r->tooltip_args != nullptr) {
          if (!contains(r->tooltip_args, sizeof(MOUSE_TOOLTIP_ARG)))
            fail(name, "tooltip argument list points outside the module image");
          m.tooltip_args_all_zero = true;
          // One nonzero byte clears the flag for good. Only the first argument record is looked
          // at.
          for (uint8_t b : r->tooltip_args->zero) m.tooltip_args_all_zero &= b == 0;
        }
      } else if (r->rect_type == MOUSE_RECT_CHILD) {
        check_code(m.function, name, "click function");
      }
      // The end-of-list record is stored too, so gauge_.mouse holds one entry more than the usable
      // records; hit_test and tooltip pass over it by its kind.
      g.mouse.push_back(m);
      if (r->rect_type == MOUSE_RECT_EOL) break;
    }
  }
  gauge_ = std::move(g);
}

// Counts the notice before looking for a callback, so notices() also reports those sent to a gauge
// without one.
void Module::service(int32_t service_id, uint32_t extra) {
  owner_.check("Module::service");
  ++notices_[service_id];
  if (!gauge_.service_callback) return;
  guard::Scope call(guard_slot_, guard::Call::kService, 0, service_id);
  gauge_.service_callback(gauge_.header, service_id, extra);
}

// Uses find rather than operator[], so asking about an id that was not sent gives 0 and adds no
// entry.
uint64_t Module::notices(int32_t service_id) const {
  const auto it = notices_.find(service_id);
  return it == notices_.end() ? 0 : it->second;
}

// A token that has not been set reads as 0.0.
double Module::token(uint32_t t) const {
  const auto it = tokens_.find(t);
  return it == tokens_.end() ? 0.0 : it->second;
}

// Returns one value per element, at the same index as in gauge_.elements; an element without a
// source, such as a static image, stays 0.0.
std::vector<double> Module::update() {
  owner_.check("Module::update");
  std::vector<double> values(gauge_.elements.size(), 0.0);
  for (size_t i = 0; i < gauge_.elements.size(); ++i) {
    const ElementInfo& e = gauge_.elements[i];
    if (e.source == nullptr) continue;
    // Must come before the callback, which gets only the element record and can read the current
    // value from it. Without a callback this value is the result as it stands.
    e.source->var_value.n = token(e.token);
    if (e.callback == nullptr) {
      values[i] = e.source->var_value.n;
      continue;
    }
    // Opened anew for each element, so a fault or a hang is pinned to the one whose callback was
    // running.
    guard::Scope call(guard_slot_, guard::Call::kValueCallback, static_cast<uint32_t>(i),
                      static_cast<int32_t>(e.kind));
    // walk sets a source only for needles and icons, so whatever is not a needle here is an icon.
    if (e.is_needle()) {
      values[i] = reinterpret_cast<NEEDLE_CALLBACK>(e.callback)(reinterpret_cast<ELEMENT_NEEDLE*>(e.record));
    } else {
      values[i] = reinterpret_cast<ICON_CALLBACK>(e.callback)(reinterpret_cast<ELEMENT_ICON*>(e.record));
    }
  }
  return values;
}

// The first matching record in table order wins where areas overlap. The right and bottom edges
// are outside: a box at x 10 with width 5 covers 10 to 14.
std::optional<size_t> Module::hit_test(int x, int y) const {
  for (size_t i = 0; i < gauge_.mouse.size(); ++i) {
    const MouseRectInfo& r = gauge_.mouse[i];
    if (r.kind != MOUSE_RECT_CHILD) continue;
    if (x >= r.box.x && y >= r.box.y && x < r.box.x + r.box.width && y < r.box.y + r.box.height) return i;
  }
  return std::nullopt;
}

std::optional<std::string> Module::tooltip() const {
  for (const MouseRectInfo& r : gauge_.mouse)
    if (r.kind == MOUSE_RECT_USER && !r.tooltip.empty()) return r.tooltip;
  return std::nullopt;
}

// A point outside all click areas gives a default result, and no module code runs.
Module::ClickResult Module::click(int x, int y, FLAGS32 mouse_flags) {
  owner_.check("Module::click");
  const std::optional<size_t> area = hit_test(x, y);
  if (!area) return ClickResult{};
  return press(*area, x, y, mouse_flags);
}

// Presses a given record without testing that the point lies in its box. area and cursor are
// filled in even when the function is not called, so called is what tells whether it ran.
Module::ClickResult Module::press(size_t record, int x, int y, FLAGS32 mouse_flags) {
  owner_.check("Module::press");
  ClickResult out;
  if (record >= gauge_.mouse.size() || gauge_.mouse[record].kind != MOUSE_RECT_CHILD) return out;
  out.area = record;
  const MouseRectInfo& r = gauge_.mouse[record];
  out.cursor = r.cursor;
  // One flag in common is enough to call the function; a record without flags does not react to
  // anything.
  if ((r.mouse_flags & mouse_flags) == 0 || r.function == nullptr) return out;
  // The function gets the point relative to its area: a click at 112, 57 in a box at 100, 50
  // arrives as 12, 7.
  PIXPOINT relative{x - r.box.x, y - r.box.y};
  // Opened before the call so that key events sent by the function are collected here and not in a
  // record further out.
  EventRecord sent;
  {
    guard::Scope call(guard_slot_, guard::Call::kClick, static_cast<uint32_t>(record));
    out.result = reinterpret_cast<MOUSE_FUNCTION>(r.function)(&relative, mouse_flags);
  }
  out.called = true;
  out.events = sent.take();
  return out;
}

bool Module::has_bitmap(uint32_t id) const {
  return FindResourceA(handle_, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(kBitmapResourceType)) != nullptr;
}

// The resource bytes belong to the loaded library and are not freed here. decode_dib copies the
// pixels, so the result can outlive the module.
Bitmap Module::bitmap(uint32_t id) const {
  const std::string what = "bitmap " + std::to_string(id);
  HRSRC res = FindResourceA(handle_, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(kBitmapResourceType));
  if (res == nullptr) throw ModuleError(path_, what, "missing");
  HGLOBAL data = LoadResource(handle_, res);
  const DWORD size = SizeofResource(handle_, res);
  if (data == nullptr || size == 0) throw ModuleError(path_, what, "unreadable");
  return decode_dib(static_cast<const uint8_t*>(LockResource(data)), size, path_, what);
}

// Turns the stored rows, bottom row first in blue, green, red order, into packed RGB from the top
// down. file and what serve only the messages.
Bitmap decode_dib(const uint8_t* data, size_t size, const std::string& file, const std::string& what) {
  if (size < sizeof(BITMAPINFOHEADER)) throw ModuleError(file, what, "is shorter than its header");
  BITMAPINFOHEADER h;
  // Copied out because data is a plain byte pointer and need not be aligned for the struct.
  std::memcpy(&h, data, sizeof h);
  if (h.biSize != 40) throw ModuleError(file, what, "header is not 40 bytes");
  // A negative height, which marks a bitmap stored top row first, is refused as well. The upper
  // limit also keeps the sizes below within 32 bits: 49152 bytes a row times 16384 rows is
  // 805306368.
  if (h.biWidth <= 0 || h.biHeight <= 0 || h.biWidth > 16384 || h.biHeight > 16384)
    throw ModuleError(file, what, "unusable size " + std::to_string(h.biWidth) + " x " + std::to_string(h.biHeight));
  // No compression and no colour table means that the pixels start right after the 40-byte header.
  if (h.biPlanes != 1 || h.biBitCount != 24 || h.biCompression != BI_RGB || h.biClrUsed != 0)
    throw ModuleError(file, what, "not an uncompressed 24-bit bitmap");
  // Rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, stored as 16.
  const size_t row = (static_cast<size_t>(h.biWidth) * 3 + 3) & ~size_t{3};
  // For 5 x 2 pixels at least 40 + 16 * 2 = 72 bytes are needed; extra bytes at the end are
  // ignored.
  if (size < 40 + row * h.biHeight) throw ModuleError(file, what, "pixel data is truncated");
  Bitmap b;
  b.width = h.biWidth;
  b.height = h.biHeight;
  b.rgb.resize(static_cast<size_t>(b.width) * b.height * 3);
  for (int y = 0; y < b.height; ++y) {
    // The top row is stored last: with height 2 and rows of 16 bytes, y = 0 reads from offset 56
    // and y = 1 from 40.
    const uint8_t* src = data + 40 + row * (b.height - 1 - y);
    for (int x = 0; x < b.width; ++x) {
      uint8_t* p = b.at(x, y);
      // Swaps the outer two bytes, since the source holds blue first.
      p[0] = src[3 * x + 2];
      p[1] = src[3 * x + 1];
      p[2] = src[3 * x];
    }
  }
  return b;
}

}  // namespace host
