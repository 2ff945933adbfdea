#include "timing/figures.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "words/flight_state.h"
#include "module/module.h"
#include "panel/panel.h"
#include "panel/render.h"
#include "words/format.h"

namespace host {

namespace {

using nlohmann::json;

// Given without an extension: the loader appends .dll both when loading and when looking up the
// handle.
const char kSoundLibrary[] = "GaugeSound";

// Counter ticks scaled to nanoseconds. At 10 MHz one tick is 100 ns, longer than many a short
// call, which is why such calls are timed in batches.
double now_ns() {
  static const double ns_per_tick = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return 1e9 / static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) * ns_per_tick;
}

// "median (min-max)" of a spread.
std::string describe(const Spread& s, int digits, const char* unit = "") {
  return fixed(s.median, digits) + unit + " (" + fixed(s.min, digits) + "-" + fixed(s.max, digits) + ")";
}

// A batch: `calls` calls of the measured operation; returns nanoseconds.
using Batch = std::function<double(int calls)>;

// The time includes the loop and the std::function call, a cost both sides of a pair bear alike.
double time_batch(const std::function<void()>& op, int calls) {
  const double t0 = now_ns();
  for (int i = 0; i < calls; ++i) op();
  return now_ns() - t0;
}

// How many calls of the slower operation fill a batch of `batch_ms`.
int calls_per_batch(const std::function<void()>& a, const std::function<void()>& b, double batch_ms) {
  // Doubles n until the slower operation reaches the batch time: at 300 ns a call and 0.2 ms
  // (200000 ns) a batch, 512 calls take 153600 ns and 1024 take 307200, so n is 1024. The bound of
  // 1 << 24 ends the search for an operation too short to fill a batch.
  int n = 1;
  while (n < (1 << 24)) {
    const double t = std::max(time_batch(a, n), time_batch(b, n));
    if (t >= batch_ms * 1e6) break;
    n *= 2;
  }
  return n;
}

// Interleaved pairs of batches of `a` and `b`, the order alternating from pair
// to pair: per-call times of each and the ratio a / b of every pair.
struct PairFigure {
  // `ratio` is the spread of the pairs' own ratios, not the ratio of the two medians: the batches
  // of a pair run back to back, so a slow spell of the machine tends to hit both and cancel out.
  Spread a_ns, b_ns, ratio;
  int calls_per_batch = 0;
  int pairs = 0;
};

PairFigure measure_pairs(const std::function<void()>& a, const std::function<void()>& b,
                         const BenchFigureOptions& options) {
  PairFigure f;
  f.calls_per_batch = calls_per_batch(a, b, options.batch_ms);
  f.pairs = options.pairs;
  std::vector<double> ta, tb, ratio;
  for (int p = 0; p < options.pairs; ++p) {
    double x, y;
    // Even pairs run `a` first and odd pairs `b`, so that a steady drift of the machine does not
    // favour one side throughout.
    if (p % 2 == 0) {
      x = time_batch(a, f.calls_per_batch);
      y = time_batch(b, f.calls_per_batch);
    } else {
      y = time_batch(b, f.calls_per_batch);
      x = time_batch(a, f.calls_per_batch);
    }
    ta.push_back(x / f.calls_per_batch);
    tb.push_back(y / f.calls_per_batch);
    // A time of 0 for `b` gives the ratio 0 in place of a division by zero.
    ratio.push_back(y > 0 ? x / y : 0);
  }
  f.a_ns = spread_of(ta);
  f.b_ns = spread_of(tb);
  f.ratio = spread_of(ratio);
  return f;
}

// `a` and `b` name the two sides in the keys: "update" becomes "update_ns".
json to_json(const PairFigure& f, const char* a, const char* b) {
  return json{{std::string(a) + "_ns", to_json(f.a_ns)},
              {std::string(b) + "_ns", to_json(f.b_ns)},
              {"ratio", to_json(f.ratio)},
              {"calls_per_batch", f.calls_per_batch},
              {"pairs", f.pairs}};
}

// The four loader functions as the module calls them: the values of its own
// import address table.
struct LoaderImports {
  // A pointer stays null when the module does not import that function by name from KERNEL32.dll.
  HMODULE(WINAPI* load_library)(LPCSTR) = nullptr;
  HMODULE(WINAPI* get_module_handle)(LPCSTR) = nullptr;
  FARPROC(WINAPI* get_proc_address)(HMODULE, LPCSTR) = nullptr;
  BOOL(WINAPI* free_library)(HMODULE) = nullptr;
  bool complete() const { return load_library && get_module_handle && get_proc_address && free_library; }
};

// Works on the image as loaded, where an RVA is simply an offset from the base. It goes through
// the import descriptors, up to the one with a zero Name, and looks for the four names under
// KERNEL32.dll.
LoaderImports loader_imports(const Module& m) {
  LoaderImports out;
  auto* base = reinterpret_cast<uint8_t*>(m.image_base());
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return out;
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
    if (_stricmp(reinterpret_cast<const char*>(base + d->Name), "KERNEL32.dll") != 0) continue;
    // Two parallel arrays: OriginalFirstThunk still leads to the names after loading, while the
    // loader has overwritten FirstThunk with the functions' addresses. They have to advance
    // together, or a name would be paired with another function's address.
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + d->OriginalFirstThunk);
    const auto* slots = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      // An import by ordinal carries a number where the others have the RVA of a name, so there is
      // nothing to compare.
      if (names->u1.Ordinal & IMAGE_ORDINAL_FLAG32) continue;
      const char* fn = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
      void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(slots->u1.Function));
      if (!std::strcmp(fn, "LoadLibraryA")) out.load_library = reinterpret_cast<decltype(out.load_library)>(p);
      if (!std::strcmp(fn, "GetModuleHandleA"))
        out.get_module_handle = reinterpret_cast<decltype(out.get_module_handle)>(p);
      if (!std::strcmp(fn, "GetProcAddress"))
        out.get_proc_address = reinterpret_cast<decltype(out.get_proc_address)>(p);
      if (!std::strcmp(fn, "FreeLibrary")) out.free_library = reinterpret_cast<decltype(out.free_library)>(p);
    }
  }
  return out;
}

// Exactly the system calls of an update with the library present, and absent.
__attribute__((noinline)) void present_calls(const LoaderImports& k) {
  // The calls go through the module's own pointers, so both sides of the binding figure enter the
  // loader the same way. The results are dropped, as only the time matters.
  HMODULE h = k.get_module_handle(kSoundLibrary);
  k.get_proc_address(h, "GaugePlaySound");
  k.get_proc_address(h, "GaugeStopSound");
  k.get_proc_address(h, "TerminateSounds");
}
__attribute__((noinline)) void absent_calls(const LoaderImports& k) {
  // With the library absent both calls run and fail. A load that succeeded would leave a reference
  // behind, so this is called only after select_sound has confirmed the absence.
  if (k.get_module_handle(kSoundLibrary) == nullptr) k.load_library(kSoundLibrary);
}

__attribute__((noinline)) void update_notification(const Module& m) {
  // Calls the gauge's callback directly and not through Module::service, so that no host code is
  // timed with it.
  m.gauge().service_callback(m.gauge().header, PANEL_SERVICE_PRE_UPDATE, 0);
}

// An empty callback of the value callbacks' convention.
__attribute__((noinline)) double __stdcall empty_callback(void*) { return 0.0; }

void release_sound() {
  // One FreeLibrary drops one reference, and several may be held, so it repeats until the name is
  // no longer found. The handle is looked up afresh each time, since an old one is invalid after
  // the last release. The bound ends the loop for a library that cannot be unloaded, such as a
  // pinned one.
  for (int i = 0; i < 100000 && GetModuleHandleA(kSoundLibrary); ++i) FreeLibrary(GetModuleHandleA(kSoundLibrary));
}

std::string module_file(const BenchFigureOptions& o, const std::string& name) {
  return join_path(o.modules_dir, name + ".gau");
}

}  // namespace

SoundSelector::SoundSelector(std::string sound_dir) : sound_dir_(std::move(sound_dir)) {
  // Numbered: selectors may overlap within the process.
  static std::atomic<int> made{0};
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  empty_ = std::string(tmp) + "panelhost_no_sound_" + std::to_string(GetCurrentProcessId()) + "_" +
           std::to_string(made++);
  CreateDirectoryA(empty_.c_str(), nullptr);
}

SoundSelector::~SoundSelector() {
  SetDllDirectoryA(nullptr);
  release_sound();
  RemoveDirectoryA(empty_.c_str());
}

bool SoundSelector::select(bool present) {
  if (present && sound_dir_.empty()) return false;
  if (!present) release_sound();
  SetDllDirectoryA(present ? sound_dir_.c_str() : empty_.c_str());
  HMODULE h = LoadLibraryA(kSoundLibrary);
  if (h) FreeLibrary(h);
  return (h != nullptr) == present;
}

// Takes the samples by value because it sorts them: panel_figures still needs its own in the order
// taken, to subtract them one by one. No samples give a default Spread.
Spread spread_of(std::vector<double> v) {
  Spread s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  auto at = [&](double q) {
    // Quantiles are interpolated between neighbours: with 4 samples, q = 0.25 gives pos 0.75, so
    // the result is a quarter of v[0] plus three quarters of v[1].
    const double pos = q * static_cast<double>(v.size() - 1);
    const size_t i = static_cast<size_t>(pos);
    const double frac = pos - static_cast<double>(i);
    // With a single sample pos is 0 and there is no v[1] to read, so v[0] serves for every
    // quantile.
    return i + 1 < v.size() ? v[i] * (1 - frac) + v[i + 1] * frac : v[i];
  };
  s.median = at(0.5);
  s.q1 = at(0.25);
  s.q3 = at(0.75);
  s.min = v.front();
  s.max = v.back();
  return s;
}

json to_json(const Spread& s) {
  return json{{"median", s.median}, {"min", s.min}, {"q1", s.q1}, {"q3", s.q3}, {"max", s.max}};
}

json binding_figures(const BenchFigureOptions& options, std::ostream& out) {
  out << "The binding: one update notification against exactly the system calls it makes,\n"
         "through the module's own import pointers (per call, median (min-max) over "
      << options.pairs << " pairs)\n";
  const std::string first = panel_layout().slots.front().module;
  auto m = Module::load(module_file(options, first));
  const LoaderImports k = loader_imports(*m);
  json result{{"module", first}};
  if (!k.complete()) throw ModuleError(m->path(), "imports", "the four loader functions are not all imported");
  SoundSelector sound(options.sound_dir);

  struct State {
    const char* key;
    const char* label;
    bool present;
    const char* calls;
    std::function<void()> system_calls;
    const char* skipped;
  };
  const State states[] = {
      {"present", "GaugeSound present", true, "GetModuleHandleA + 3 GetProcAddress",
       [&] { present_calls(k); }, "no GaugeSound.dll given"},
      {"absent", "GaugeSound absent", false, "GetModuleHandleA + failing LoadLibraryA",
       [&] { absent_calls(k); }, "a GaugeSound.dll is on the search path"},
  };
  for (const State& s : states) {
    if (!sound.select(s.present)) {
      out << "  " << s.label << ": skipped (" << s.skipped << ")\n";
      result[s.key] = nullptr;
      continue;
    }
    m->service(PANEL_SERVICE_PRE_INITIALIZE);
    const PairFigure f = measure_pairs([&] { update_notification(*m); }, s.system_calls, options);
    m->service(PANEL_SERVICE_PRE_KILL);
    out << "  " << s.label << ": update " << describe(f.a_ns, 0, " ns") << ", " << s.calls << " "
        << describe(f.b_ns, 0, " ns") << ", ratio " << describe(f.ratio, 3, "x") << " (target 1.05x)\n";
    json j = to_json(f, "update", "system_calls");
    j["meets_target"] = f.ratio.median <= 1.05;
    result[s.key] = j;
  }
  return result;
}

// Loads the module of each slot and times its element callbacks against empty_callback. Both get
// the same record through the same function type, so the ratio shows what the callback's work adds
// to a bare call. Elements lacking a callback or a source are left out.
json callback_figures(const BenchFigureOptions& options, std::ostream& out) {
  out << "Value callbacks: per call against an empty double __stdcall f(void*) (median (min-max))\n";
  json list = json::array();
  Spread worst;
  for (const PanelSlot& slot : panel_layout().slots) {
    auto m = Module::load(module_file(options, slot.module));
    const auto& elements = m->gauge().elements;
    for (size_t i = 0; i < elements.size(); ++i) {
      const ElementInfo& e = elements[i];
      if (!e.callback || !e.source) continue;
      // A value inside every table, so each callback takes its ordinary path.
      e.source->var_value.n = 1.0;
      using Callback = double(__stdcall*)(void*);
      // The volatile pointers hide from the compiler which function is called, so neither call can
      // be inlined or removed; the volatile `sink` keeps the results in use.
      Callback volatile callback = reinterpret_cast<Callback>(e.callback);
      Callback volatile empty = empty_callback;
      void* record = e.record;
      volatile double sink = 0;
      const PairFigure f = measure_pairs([&] { sink = callback(record); }, [&] { sink = empty(record); }, options);
      const std::string kind = e.is_needle() ? "needle" : "icon";
      out << "  " << slot.module << " element " << i << " (" << kind << "): " << describe(f.a_ns, 2, " ns")
          << ", empty " << describe(f.b_ns, 2, " ns") << ", ratio " << describe(f.ratio, 3, "x") << " (target 1.25x)\n";
      json j = to_json(f, "callback", "empty");
      j["module"] = slot.module;
      j["element"] = i;
      j["kind"] = kind;
      j["meets_target"] = f.ratio.median <= 1.25;
      list.push_back(j);
      // Keeps the whole spread of the callback with the highest median ratio, which need not
      // contain the highest single sample.
      if (f.ratio.median > worst.median) worst = f.ratio;
    }
  }
  return json{{"callbacks", list}, {"worst_ratio", to_json(worst)}};
}

// Splits each module file into resource payload and everything else. Since the file is parsed as
// bytes and not loaded, positions are file offsets, and an RVA has to pass through offset_of
// first.
json module_file_figures(const BenchFigureOptions& options, std::ostream& out) {
  out << "Module files: size, resource payload and overhead (bytes), and each section's bytes in the file\n";
  json list = json::array();
  for (const PanelSlot& slot : panel_layout().slots) {
    const std::string path = module_file(options, slot.module);
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto fail = [&](const std::string& problem) { throw ModuleError(path, "PE header", problem); };
    // A file that cannot be opened reads as no bytes and ends here as well.
    if (bytes.size() < sizeof(IMAGE_DOS_HEADER)) fail("the file is too short");
    IMAGE_DOS_HEADER dos;
    // The headers are copied out with memcpy because their place in the byte vector need not be
    // aligned for the structure.
    std::memcpy(&dos, bytes.data(), sizeof dos);
    // e_lfanew is signed; a negative value is refused before the cast to size_t would make a huge
    // offset of it.
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 ||
        static_cast<size_t>(dos.e_lfanew) + sizeof(IMAGE_NT_HEADERS32) > bytes.size())
      fail("no PE header");
    IMAGE_NT_HEADERS32 nt;
    std::memcpy(&nt, bytes.data() + dos.e_lfanew, sizeof nt);
    if (nt.Signature != IMAGE_NT_SIGNATURE) fail("no PE signature");
    // The section table starts where the optional header ends, and that length is taken from the
    // file header, not from the structure's size.
    const size_t first_section =
        dos.e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
    std::vector<IMAGE_SECTION_HEADER> sections(nt.FileHeader.NumberOfSections);
    if (first_section + sections.size() * sizeof(IMAGE_SECTION_HEADER) > bytes.size()) fail("section table cut off");
    std::memcpy(sections.data(), bytes.data() + first_section, sections.size() * sizeof(IMAGE_SECTION_HEADER));

    // File offset of an RVA, or 0 where no section holds it in the file.
    auto offset_of = [&](uint32_t rva, uint32_t length) -> size_t {
      // Compares with SizeOfRawData, not the virtual size, because only that much of a section is
      // in the file. For a section at RVA 0x3000 stored at 0x1200, RVA 0x3010 gives 0x1210. Offset
      // 0 holds the DOS header, so 0 is free to mean "not found".
      for (const auto& s : sections)
        if (rva >= s.VirtualAddress && rva + length <= s.VirtualAddress + s.SizeOfRawData &&
            s.PointerToRawData + (rva - s.VirtualAddress) + length <= bytes.size())
          return s.PointerToRawData + (rva - s.VirtualAddress);
      return 0;
    };
    // The resource payload: the sum of every data entry's size, walking the
    // three levels of the resource directory (type, name, language).
    const IMAGE_DATA_DIRECTORY rsrc = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
    size_t payload = 0;
    const size_t root = rsrc.VirtualAddress ? offset_of(rsrc.VirtualAddress, sizeof(IMAGE_RESOURCE_DIRECTORY)) : 0;
    // Recurses into subdirectories and adds up the leaves. Offsets within the tree count from its
    // root, so `root` is added to each. It is a std::function because a lambda held in `auto`
    // could not call itself by name.
    std::function<void(uint32_t, int)> walk = [&](uint32_t at, int depth) {
      // The regular levels are depths 0 to 2. The limit makes a tree whose entry points back to a
      // parent end in an error and not in endless recursion.
      if (depth > 3 || root + at + sizeof(IMAGE_RESOURCE_DIRECTORY) > bytes.size()) fail("resource directory");
      IMAGE_RESOURCE_DIRECTORY d;
      std::memcpy(&d, bytes.data() + root + at, sizeof d);
      const size_t n = size_t{d.NumberOfNamedEntries} + d.NumberOfIdEntries;
      for (size_t i = 0; i < n; ++i) {
        const size_t e_at = root + at + sizeof d + i * sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY);
        if (e_at + sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY) > bytes.size()) fail("resource directory");
        IMAGE_RESOURCE_DIRECTORY_ENTRY e;
        std::memcpy(&e, bytes.data() + e_at, sizeof e);
        if (e.DataIsDirectory) {
          walk(e.OffsetToDirectory, depth + 1);
        } else {
          IMAGE_RESOURCE_DATA_ENTRY data;
          if (root + e.OffsetToData + sizeof data > bytes.size()) fail("resource data entry");
          std::memcpy(&data, bytes.data() + root + e.OffsetToData, sizeof data);
          // Size is the resource's own length; the padding between resources is not in it and so
          // ends up in the overhead.
          payload += data.Size;
        }
      }
    };
    // A module without resources keeps a payload of 0, and its whole size counts as overhead.
    if (root) walk(0, 0);

    // A file of 50000 bytes with 43000 bytes of resources has an overhead of 7000, within the
    // target of 8192.
    const size_t overhead = bytes.size() - payload;
    json section_list = json::array();
    std::string breakdown = "headers " + std::to_string(nt.OptionalHeader.SizeOfHeaders);
    for (size_t i = 0; i < sections.size(); ++i) {
      const IMAGE_SECTION_HEADER& s = sections[i];
      // A section name of 8 characters has no terminator in the header; the ninth byte supplies
      // it.
      char name[9] = {};
      std::memcpy(name, s.Name, 8);
      // The bytes the section occupies in the file, up to the next section
      // (or the end), so the padding to the file alignment counts as its.
      size_t end = bytes.size();
      // Looks for the nearest start above this section's, without relying on the table's order:
      // with starts at 0x400 and 0x1000, the first section counts 0xC00 bytes.
      for (const auto& other : sections)
        if (other.PointerToRawData > s.PointerToRawData && other.PointerToRawData < end) end = other.PointerToRawData;
      // A section with no raw data, such as one for zeroed variables, takes nothing in the file.
      const size_t file_bytes = s.PointerToRawData && s.SizeOfRawData ? end - s.PointerToRawData : 0;
      json j{{"name", name}, {"file_bytes", file_bytes}, {"virtual_size", s.Misc.VirtualSize}};
      if (!std::strcmp(name, ".rsrc")) {
        j["payload"] = payload;
        j["directory_and_padding"] = file_bytes - payload;
        breakdown += ", .rsrc " + std::to_string(file_bytes) + " (directory and padding " +
                     std::to_string(file_bytes - payload) + ")";
      } else {
        breakdown += ", " + std::string(name) + " " + std::to_string(file_bytes) + " (" +
                     std::to_string(s.Misc.VirtualSize) + " used)";
      }
      section_list.push_back(j);
    }
    out << "  " << slot.module << ": " << bytes.size() << " = payload " << payload << " + overhead " << overhead
        << (overhead <= 8192 ? "" : " (over 8 KiB)") << "; " << breakdown << "\n";
    list.push_back(json{{"module", slot.module},
                        {"file_bytes", bytes.size()},
                        {"resource_payload", payload},
                        {"overhead", overhead},
                        {"headers", nt.OptionalHeader.SizeOfHeaders},
                        {"sections", section_list},
                        {"meets_target", overhead <= 8192}});
  }
  return list;
}

json panel_figures(const BenchFigureOptions& options, std::ostream& out) {
  out << "The whole panel: one update-and-draw cycle of the ten gauges (median (min-max))\n";
  Panel panel(options.modules_dir);
  const FlightState state = default_flight_state();
  std::vector<LoaderImports> imports;
  for (auto& m : panel.modules()) imports.push_back(loader_imports(*m));
  SoundSelector sound(options.sound_dir);
  json result;

  // The failed loads alone: what every module's update calls when the
  // library is absent, for the ten modules.
  std::function<void()> failed_loads = [&] {
    for (const LoaderImports& k : imports) absent_calls(k);
  };
  const bool can_be_absent = sound.select(false);
  const bool can_be_present = sound.select(true);
  // One cycle in a given state; switching state costs a load or an unload,
  // so the first cycle after a switch is not counted.
  auto cycles = [&](bool present, int n) {
    sound.select(present);
    panel.draw(state);
    const double t0 = now_ns();
    for (int i = 0; i < n; ++i) panel.draw(state);
    return (now_ns() - t0) / n;
  };

  std::vector<double> present_ms, absent_ms, loads_ms;
  const int per_batch = 3;
  for (int p = 0; p < options.pairs; ++p) {
    if (can_be_present) present_ms.push_back(cycles(true, per_batch) / 1e6);
    if (can_be_absent) {
      absent_ms.push_back(cycles(false, per_batch) / 1e6);
      loads_ms.push_back(time_batch(failed_loads, 1) / 1e6);
    }
  }
  if (can_be_present) {
    const Spread s = spread_of(present_ms);
    out << "  GaugeSound present: " << describe(s, 2, " ms") << " per cycle\n";
    result["present_ms"] = to_json(s);
  } else {
    out << "  GaugeSound present: skipped (no GaugeSound.dll given)\n";
    result["present_ms"] = nullptr;
  }
  if (can_be_absent) {
    const Spread s = spread_of(absent_ms), l = spread_of(loads_ms);
    std::vector<double> rest;
    for (size_t i = 0; i < absent_ms.size(); ++i) rest.push_back(absent_ms[i] - loads_ms[i]);
    const Spread r = spread_of(rest);
    out << "  GaugeSound absent: " << describe(s, 2, " ms") << " per cycle, of which the failed loads of the ten "
        << "updates " << describe(l, 2, " ms") << " and the rest " << describe(r, 2, " ms") << "\n";
    result["absent_ms"] = to_json(s);
    result["absent_failed_loads_ms"] = to_json(l);
    result["absent_without_failed_loads_ms"] = to_json(r);
  } else {
    out << "  GaugeSound absent: skipped (a GaugeSound.dll is on the search path)\n";
    result["absent_ms"] = nullptr;
    result["absent_failed_loads_ms"] = nullptr;
    result["absent_without_failed_loads_ms"] = nullptr;
  }
  result["cycles_per_batch"] = per_batch;
  result["pairs"] = options.pairs;
  return result;
}

namespace {

// Displayed values that move every element from one draw to the next:
// needles step across their tables, icons flip.
std::vector<double> moving_values(const Module& m, int step) {
  // Gives a value for every element, also for those without a source, so that the vector matches
  // the gauge's elements index for index.
  std::vector<double> values;
  for (const ElementInfo& e : m.gauge().elements) {
    double v = step % 2;
    if (e.is_needle() && !e.calibration.empty()) {
      const double lo = e.calibration.front().value, hi = e.calibration.back().value;
      // With a table from 0 to 200, step 25 gives 50, and step 101 starts over at the low end.
      v = lo + (hi - lo) * (step % 101) / 100.0;
    }
    values.push_back(v);
  }
  return values;
}

// How many calls of `op` fill a batch of `batch_ms` (one at the least).
int calls_to_fill(const std::function<void()>& op, double batch_ms) {
  // For a single operation, unlike calls_per_batch: a draw at x4 covers about 16 times the pixels
  // of one at x1, and a count shared between them would make its batches far longer than asked.
  int n = 1;
  while (n < (1 << 24) && time_batch(op, n) < batch_ms * 1e6) n *= 2;
  return n;
}

// One gauge at one size, drawn as a placement draws it.
struct SizedDraw {
  int w = 0, h = 0;
  Image canvas;
  DrawCache cache;
  // Goes up with each draw at this size, so that the values move on from those its cache saw last.
  int step = 0;
};

}  // namespace

// Draws each gauge first with a cache and then without, and pairs x2 and x4 each with x1 batches
// of their own. The figure judged is time per pixel relative to x1: a draw whose cost grows
// exactly with its area has the ratio 1.
json render_figures(const BenchFigureOptions& options, std::ostream& out) {
  const int scales[] = {2, 4};
  const char* const keys[] = {"x2", "x4"};
  out << "Drawing at other sizes: every gauge at x1, x2 and x4 of its own size, kept (through a\n"
         "placement's cache, the values moving from draw to draw) and afresh (no cache); ms per\n"
         "draw and, per output pixel, the ratio to x1 (median over "
      << options.pairs << " interleaved pairs; target " << fixed(kRenderRatioTarget, 1) << "x)\n";
  std::vector<std::vector<std::string>> rows{{"gauge", "size", "draw", "x1 ms", "x2 ms", "x2 per pixel", "x4 ms",
                                              "x4 per pixel"}};
  json list = json::array();
  Spread worst[2];  // kept, afresh
  for (const PanelSlot& slot : panel_layout().slots) {
    auto m = Module::load(module_file(options, slot.module));
    const GaugeRenderer renderer(*m);
    json gauge{{"gauge", slot.module}, {"own_size", {renderer.width(), renderer.height()}}};
    for (const bool kept : {true, false}) {
      // Made anew for each mode, so no cache carries over from one to the other.
      SizedDraw sizes[3];
      for (int k = 0; k < 3; ++k) {
        const int scale = k == 0 ? 1 : scales[k - 1];
        sizes[k].w = GaugeRenderer::scaled(renderer.width(), scale);
        sizes[k].h = GaugeRenderer::scaled(renderer.height(), scale);
        sizes[k].canvas = make_image(sizes[k].w, sizes[k].h, panel_layout().colour);
      }
      auto draw = [&](SizedDraw& s) {
        // moving_values runs inside the timed draw, at x1 as at the larger sizes.
        renderer.draw(s.canvas, 0, 0, s.w, s.h, moving_values(*m, s.step++), {}, kept ? &s.cache : nullptr);
      };
      for (SizedDraw& s : sizes) draw(s);  // fills a kept cache
      std::vector<double> own_ms;
      json mode;
      // The empty fourth cell is the x1 time, filled in through row[3] once both comparisons have
      // added their samples.
      std::vector<std::string> row{slot.module, std::to_string(sizes[0].w) + "x" + std::to_string(sizes[0].h),
                                   kept ? "kept" : "afresh", ""};
      for (int k = 1; k < 3; ++k) {
        const std::function<void()> own = [&] { draw(sizes[0]); }, other = [&] { draw(sizes[k]); };
        const int own_calls = calls_to_fill(own, options.batch_ms), other_calls = calls_to_fill(other, options.batch_ms);
        const double pixels = static_cast<double>(sizes[k].w) * sizes[k].h / (static_cast<double>(sizes[0].w) * sizes[0].h);
        std::vector<double> other_ms, ratio;
        for (int p = 0; p < options.pairs; ++p) {
          double a, b;
          // The order alternates as in measure_pairs, but each side is divided by its own number
          // of calls.
          if (p % 2 == 0) {
            a = time_batch(own, own_calls) / own_calls;
            b = time_batch(other, other_calls) / other_calls;
          } else {
            b = time_batch(other, other_calls) / other_calls;
            a = time_batch(own, own_calls) / own_calls;
          }
          // Both comparisons add to this list, so the x1 spread rests on twice as many samples as
          // that of x2 or x4.
          own_ms.push_back(a / 1e6);
          other_ms.push_back(b / 1e6);
          // If x1 is 100 by 100 and x2 is 200 by 200, `pixels` is 4; with a = 1 ms and b = 3 ms
          // the ratio is 3 / 1 / 4 = 0.75, cheaper per pixel than x1.
          ratio.push_back(a > 0 ? b / a / pixels : 0);
        }
        const Spread ms = spread_of(other_ms), r = spread_of(ratio);
        const bool meets = r.median <= kRenderRatioTarget;
        mode[keys[k - 1]] = json{{"size", {sizes[k].w, sizes[k].h}},
                                 {"ms", to_json(ms)},
                                 {"ratio_per_pixel", to_json(r)},
                                 {"meets_target", meets}};
        row.push_back(fixed(ms.median, 3));
        row.push_back(fixed(r.median, 2) + "x" + (meets ? "" : " OVER"));
        // Each mode keeps its own worst case over the gauges and both scales, chosen by the
        // median.
        if (r.median > worst[kept ? 0 : 1].median) worst[kept ? 0 : 1] = r;
      }
      const Spread own = spread_of(own_ms);
      mode["x1"] = json{{"size", {sizes[0].w, sizes[0].h}}, {"ms", to_json(own)}};
      row[3] = fixed(own.median, 3);
      rows.push_back(row);
      gauge[kept ? "kept" : "afresh"] = mode;
    }
    list.push_back(gauge);
  }
  print_table(out, rows);
  json worst_json, meets_json;
  out << "  worst per-pixel ratio:";
  for (const bool kept : {true, false}) {
    const Spread& w = worst[kept ? 0 : 1];
    const char* mode = kept ? "kept" : "afresh";
    const bool meets = w.median <= kRenderRatioTarget;
    out << (kept ? " " : "; ") << mode << " " << describe(w, 2, "x") << (meets ? "" : " OVER");
    worst_json[mode] = to_json(w);
    meets_json[mode] = meets;
  }
  out << "\n";
  return json{{"gauges", list}, {"target_ratio", kRenderRatioTarget}, {"worst_ratio", worst_json},
              {"meets_target", meets_json}};
}

// Uses the same keys as the parts table in bench(), but reports no progress between parts. An
// exception from one part ends the run, and the JSON gathered so far is lost, though the text
// already written stays.
json run_bench_figures(const BenchFigureOptions& options, std::ostream& out) {
  json all;
  all["binding"] = binding_figures(options, out);
  out << "\n";
  all["callbacks"] = callback_figures(options, out);
  out << "\n";
  all["files"] = module_file_figures(options, out);
  out << "\n";
  all["panel"] = panel_figures(options, out);
  out << "\n";
  all["render"] = render_figures(options, out);
  return all;
}

}  // namespace host
