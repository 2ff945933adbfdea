// The panelhost program against damaged modules, run as its users run it:
//  - Guard: copies of shipped modules with one routine patched to fault or to
//    spin; each run ends with exit status 2 and a message naming the file, the
//    record and the call.
//  - Mutations: damaged copies of the ten modules from a fixed seed (600 by
//    default; PANELHOST_MUTATIONS=N for a longer search): bits flipped in the
//    PE headers, the directories, the records and the code; truncations;
//    record pointers aimed outside the image, into code, into the headers and
//    into cycles. Each copy is given to lint, inspect and render. Every run
//    must end by itself with exit status 0, 1 or 2, and a 2 must name the
//    file. The runs go in parallel; the figures are printed. The variants are
//    cut into slices (MUTATION_SLICES, set by the build), each a test of its
//    own that the build runs as a CTest entry of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "host_test_support.h"
#include "module/names.h"

namespace {

using host_testing::TempDir;
using testing_support::module_path;

// --- Running the program ---

struct Outcome {
  int code = -1;
  bool hung = false;  // still running at our own limit, far above the guard's
  std::string out, err;
  std::string all() const { return out + err; }
};

// Files are read and written through handles no child inherits (the run-time
// library's streams are inheritable), so that no worker's child holds another
// worker's file open.
std::string slurp(const std::string& path) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  std::string out;
  if (f == INVALID_HANDLE_VALUE) return out;
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  CloseHandle(f);
  return out;
}

// No crash dialog and no debugger from Wine for a program that dies of an
// exception: only the exit status tells.
void quiet_crashes() {
  static std::once_flag once;
  std::call_once(once, [] {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\WineDbg", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
      const DWORD off = 0;
      RegSetValueExA(key, "ShowCrashDialog", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof off);
      RegCloseKey(key);
    }
  });
}

// Runs panelhost.exe with `args`, its streams in files of `dir` named after
// `tag`; gives up after `limit_ms`.
Outcome run_program(const std::vector<std::string>& args, const TempDir& dir, const std::string& tag,
                    DWORD limit_ms = 120000) {
  quiet_crashes();
  std::string command = "\"" + host_testing::panelhost_exe() + "\"";
  for (const std::string& a : args) command += " \"" + a + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  PROCESS_INFORMATION pi{};
  Outcome r;
  // Workers start children at the same time, and each child inherits every
  // inheritable handle open at that moment: each run's files have names of
  // their own and any sharing, so that a handle held by another worker's child
  // changes nothing.
  static std::atomic<unsigned> serial{0};
  const std::string unique = std::to_string(serial++);
  const std::string out_path = dir.file(tag + "-" + unique + ".out"), err_path = dir.file(tag + "-" + unique + ".err");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  si.hStdOutput = CreateFileA(out_path.c_str(), GENERIC_WRITE, share, &inherit, CREATE_ALWAYS, 0, nullptr);
  si.hStdError = CreateFileA(err_path.c_str(), GENERIC_WRITE, share, &inherit, CREATE_ALWAYS, 0, nullptr);
  const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  CloseHandle(si.hStdOutput);
  CloseHandle(si.hStdError);
  if (started) {
    if (WaitForSingleObject(pi.hProcess, limit_ms) == WAIT_TIMEOUT) {
      r.hung = true;
      TerminateProcess(pi.hProcess, 0xDEAD);
      WaitForSingleObject(pi.hProcess, 10000);
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    r.code = static_cast<int>(code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  DeleteFileA(out_path.c_str());
  DeleteFileA(err_path.c_str());
  return r;
}

// Sets an environment variable of this process (and so of the programs it
// starts) for a scope.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    char old[256];
    const DWORD n = GetEnvironmentVariableA(name, old, sizeof old);
    if (n > 0 && n < sizeof old) old_ = std::string(old, n);
    SetEnvironmentVariableA(name, value);
  }
  ~EnvVar() { SetEnvironmentVariableA(name_, old_ ? old_->c_str() : nullptr); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

using host_testing::has;

// --- Module files as bytes ---

using host_testing::read_file;

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE) << path;
  DWORD n = 0;
  WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  CloseHandle(f);
  EXPECT_EQ(n, bytes.size()) << path;
}

template <typename T>
T get(const std::vector<uint8_t>& b, size_t at) {
  T v{};
  if (at + sizeof v <= b.size()) std::memcpy(&v, &b[at], sizeof v);
  return v;
}
template <typename T>
void put(std::vector<uint8_t>& b, size_t at, T v) {
  if (at + sizeof v <= b.size()) std::memcpy(&b[at], &v, sizeof v);
}

struct Range {
  uint32_t begin, size;  // file offsets
};

// What a shipped module offers to damage: its header and directory bytes, its
// records and their pointer fields, its code; file offsets throughout.
struct Target {
  std::string name;
  std::vector<uint8_t> bytes;
  uint32_t preferred_base = 0, image_size = 0, headers_size = 0;
  Range dos{}, nt{};             // the DOS header; NT headers with the section table
  std::vector<Range> directories;  // export, import, resource, relocation, TLS contents
  std::vector<Range> records;
  Range code{};  // the code section
  uint32_t code_rva = 0;
  struct Pointer {
    uint32_t at;   // file offset of the field
    uint32_t rva;  // and where it lies in the image
    bool code;     // a routine, not data
    std::string what;
  };
  std::vector<Pointer> pointers;
  std::vector<uint32_t> record_addresses;  // preferred-base addresses of records, for cycles
  uint32_t entry = 0, module_init = 0, first_value_callback = 0, first_click = 0, service = 0;  // file offsets

  uint32_t rva_to_file(uint32_t rva) const {
    const auto nt_at = get<uint32_t>(bytes, offsetof(IMAGE_DOS_HEADER, e_lfanew));
    const auto fh = get<IMAGE_FILE_HEADER>(bytes, nt_at + 4);
    const size_t table = nt_at + 4 + sizeof(IMAGE_FILE_HEADER) + fh.SizeOfOptionalHeader;
    for (unsigned i = 0; i < fh.NumberOfSections; ++i) {
      const auto s = get<IMAGE_SECTION_HEADER>(bytes, table + i * sizeof(IMAGE_SECTION_HEADER));
      if (rva >= s.VirtualAddress && rva - s.VirtualAddress < s.SizeOfRawData) return s.PointerToRawData + rva - s.VirtualAddress;
    }
    return 0;
  }
};

// Reads the module's layout from its file and its records from an
// in-process load of the sound original.
Target make_target(const std::string& name) {
  Target t;
  t.name = name;
  t.bytes = read_file(module_path(name));
  const auto& b = t.bytes;
  const auto nt_at = get<uint32_t>(b, offsetof(IMAGE_DOS_HEADER, e_lfanew));
  const auto nt = get<IMAGE_NT_HEADERS32>(b, nt_at);
  const uint32_t table = nt_at + 4 + sizeof(IMAGE_FILE_HEADER) + nt.FileHeader.SizeOfOptionalHeader;
  t.dos = {0, sizeof(IMAGE_DOS_HEADER)};
  t.nt = {nt_at, table + nt.FileHeader.NumberOfSections * static_cast<uint32_t>(sizeof(IMAGE_SECTION_HEADER)) - nt_at};
  t.preferred_base = nt.OptionalHeader.ImageBase;
  t.image_size = nt.OptionalHeader.SizeOfImage;
  t.headers_size = nt.OptionalHeader.SizeOfHeaders;
  for (int d : {IMAGE_DIRECTORY_ENTRY_EXPORT, IMAGE_DIRECTORY_ENTRY_IMPORT, IMAGE_DIRECTORY_ENTRY_RESOURCE,
                IMAGE_DIRECTORY_ENTRY_BASERELOC, IMAGE_DIRECTORY_ENTRY_TLS}) {
    const IMAGE_DATA_DIRECTORY dir = nt.OptionalHeader.DataDirectory[d];
    // The resource directory's tables only, not the pictures after them.
    const uint32_t size = d == IMAGE_DIRECTORY_ENTRY_RESOURCE ? std::min<uint32_t>(dir.Size, 0x400) : dir.Size;
    if (dir.Size) t.directories.push_back({t.rva_to_file(dir.VirtualAddress), size});
  }
  for (unsigned i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
    const auto s = get<IMAGE_SECTION_HEADER>(b, table + i * sizeof(IMAGE_SECTION_HEADER));
    if ((s.Characteristics & IMAGE_SCN_MEM_EXECUTE) && t.code.size == 0) {
      t.code = {s.PointerToRawData, std::min(s.SizeOfRawData, s.Misc.VirtualSize)};
      t.code_rva = s.VirtualAddress;
    }
  }
  t.entry = t.rva_to_file(nt.OptionalHeader.AddressOfEntryPoint);

  auto m = host::Module::load(module_path(name));
  const uintptr_t base = m->image_base();
  // A record or field the file holds no bytes of could not be damaged: the
  // mutation would land on the DOS header instead.
  auto file_of = [&](const void* p) -> uint32_t {
    if (p == nullptr) return 0;
    const auto rva = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) - base);
    const uint32_t at = t.rva_to_file(rva);
    if (at == 0) ADD_FAILURE() << name << ": RVA " << host::hex(rva) << " lies in no section's file data";
    return at;
  };
  auto record = [&](const void* p, size_t size) {
    if (p == nullptr || !m->contains(p, size)) return;
    t.records.push_back({file_of(p), static_cast<uint32_t>(size)});
    t.record_addresses.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) - base) + t.preferred_base);
  };
  auto pointer = [&](const void* field, bool code, const std::string& what) {
    t.pointers.push_back(
        {file_of(field), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(field) - base), code, what});
  };
  GAUGESLINKAGE* l = m->linkage();
  record(l, offsetof(GAUGESLINKAGE, gauge_table) + 2 * sizeof(void*));
  pointer(&l->module_init, true, "module_init");
  pointer(&l->module_deinit, true, "module_deinit");
  pointer(&l->gauge_table[0], false, "gauge table entry");
  t.module_init = file_of(reinterpret_cast<const void*>(l->module_init));
  const host::GaugeInfo& g = m->gauge();
  GAUGEHDR* h = g.header;
  record(h, sizeof(GAUGEHDR));
  record(h->gauge_name, g.name.size() + 1);
  record(h->elements_list, sizeof(void*));
  pointer(&h->gauge_name, false, "gauge name");
  pointer(&h->elements_list, false, "element list");
  pointer(h->elements_list, false, "root element");
  pointer(&h->mouse_rect, false, "mouse table");
  pointer(&h->gauge_callback, true, "service callback");
  t.service = file_of(reinterpret_cast<const void*>(h->gauge_callback));
  for (const host::ElementInfo& e : g.elements) {
    ELEMENT_HEADER* r = e.record;
    record(r, e.is_needle() ? sizeof(ELEMENT_NEEDLE) : e.is_icon() ? sizeof(ELEMENT_ICON) : sizeof(ELEMENT_STATIC_IMAGE));
    pointer(&r->next_element, false, "child list");
    pointer(&r->failure_systems, false, "failure list");
    if (r->next_element) {
      record(r->next_element, (e.child_count + 1) * sizeof(void*));
      for (size_t c = 0; c < e.child_count; ++c) pointer(&r->next_element[c], false, "child");
    }
    if (e.failure_list) record(e.failure_list, e.failures.size() * sizeof(FAILURE_RECORD));
    if (e.is_needle()) {
      auto* n = reinterpret_cast<ELEMENT_NEEDLE*>(r);
      pointer(&n->update_cb, true, "value callback");
      pointer(&n->nonlinearity_table, false, "calibration table");
      record(n->nonlinearity_table, n->nonlinearity_table_size * sizeof(NONLINEARITY));
    }
    if (e.is_icon()) pointer(&reinterpret_cast<ELEMENT_ICON*>(r)->update_cb, true, "value callback");
    if (e.callback && t.first_value_callback == 0) t.first_value_callback = file_of(e.callback);
  }
  if (h->mouse_rect) {
    record(h->mouse_rect, g.mouse.size() * sizeof(MOUSERECT));
    for (size_t i = 0; i < g.mouse.size(); ++i) {
      MOUSERECT* r = &h->mouse_rect[i];
      if (r->rect_type == MOUSE_RECT_CHILD) {
        pointer(&r->function.click, true, "click function");
        if (r->function.click && t.first_click == 0) t.first_click = file_of(reinterpret_cast<const void*>(r->function.click));
      } else if (r->rect_type == MOUSE_RECT_USER) {
        pointer(&r->function.tooltip_text, false, "tooltip text");
        pointer(&r->tooltip_args, false, "tooltip arguments");
      }
    }
  }
  return t;
}

const std::vector<Target>& targets() {
  static const std::vector<Target> all = [] {
    std::vector<Target> v;
    for (const std::string& name : testing_support::gauge_modules()) v.push_back(make_target(name));
    return v;
  }();
  return all;
}

const Target& target(const std::string& name) {
  for (const Target& t : targets())
    if (t.name == name) return t;
  throw std::runtime_error("no module " + name);
}

// --- Guard ---

struct GuardCase {
  std::string name;
  std::string module;
  uint32_t Target::*routine;
  std::vector<uint8_t> code;  // written over the routine's first bytes
  std::vector<std::string> command;  // MODULE stands for the patched copy
  const char* timeout;               // PANELHOST_TIMEOUT, or null
  std::vector<std::string> expected;
};

std::string module_with_click() {
  for (const Target& t : targets())
    if (t.first_click) return t.name;
  return "";
}

std::string module_with_value_callback() {
  for (const Target& t : targets())
    if (t.first_value_callback) return t.name;
  return "";
}

TEST(Guard, FaultsAndHangsInModuleCodeAreNamed) {
  const std::string clicker = module_with_click(), dial = module_with_value_callback();
  ASSERT_FALSE(clicker.empty());
  ASSERT_FALSE(dial.empty());
  const std::vector<uint8_t> int3{0xCC}, hlt{0xF4}, ud2{0x0F, 0x0B}, spin{0xEB, 0xFE};
  const std::vector<GuardCase> cases = {
      {"entry point", dial, &Target::entry, int3, {"inspect", "MODULE"}, nullptr,
       {"MODULE: library entry point: crashed (breakpoint, 0x80000003)"}},
      {"module_init", dial, &Target::module_init, hlt, {"render", "MODULE", "-o", "OUT"}, nullptr,
       {"panelhost render: MODULE: Linkage: crashed (privileged instruction, 0xC0000096) in module_init, at 0x",
        " (+0x"}},
      {"service callback", dial, &Target::service, ud2, {"render", "MODULE", "-o", "OUT"}, nullptr,
       {"MODULE: gauge header: crashed (illegal instruction, 0xC000001D) in the gauge service callback (service id "}},
      {"value callback that never returns", dial, &Target::first_value_callback, spin,
       {"render", "MODULE", "-o", "OUT"}, "1", {"MODULE: element ", ": did not return within 1 s from its value callback"}},
      // The good module's line, printed before the fault, is kept.
      {"click function", clicker, &Target::first_click, int3, {"lint", "GOOD", "MODULE"}, nullptr,
       {"GOOD: ok\n", "MODULE: mouse record ", ": crashed (breakpoint, 0x80000003) in its click function"}},
  };
  TempDir dir;
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Target& t = target(c.module);
    std::vector<uint8_t> bytes = t.bytes;
    const uint32_t at = t.*c.routine;
    ASSERT_NE(at, 0u);
    std::copy(c.code.begin(), c.code.end(), bytes.begin() + at);
    const std::string patched = dir.file(c.module + "-" + std::to_string(&c - cases.data()) + ".gau");
    write_file(patched, bytes);
    std::vector<std::string> args;
    for (const std::string& a : c.command)
      args.push_back(a == "MODULE" ? patched : a == "GOOD" ? module_path(c.module) : a == "OUT" ? dir.file("out.png") : a);
    std::optional<EnvVar> timeout;
    if (c.timeout) timeout.emplace("PANELHOST_TIMEOUT", c.timeout);
    const auto t0 = std::chrono::steady_clock::now();
    const Outcome r = run_program(args, dir, "guard");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.code, 2) << r.all();
    for (std::string e : c.expected) {
      for (const auto& [word, value] : {std::pair{"MODULE", patched}, std::pair{"GOOD", module_path(c.module)}})
        for (size_t p; (p = e.find(word)) != std::string::npos;) e.replace(p, std::strlen(word), value);
      EXPECT_HAS(r.all(), e);
    }
    if (c.timeout) EXPECT_LT(seconds, 30.0) << "the time limit was not kept";
  }
}

TEST(Guard, BadTimeLimitIsAUsageError) {
  TempDir dir;
  EnvVar timeout("PANELHOST_TIMEOUT", "soon");
  const Outcome r = run_program({"inspect", module_path(targets().front().name)}, dir, "limit");
  EXPECT_EQ(r.code, 2);
  EXPECT_HAS(r.err, "PANELHOST_TIMEOUT \"soon\" is not a number of seconds");
  EXPECT_TRUE(r.out.empty()) << r.out;
}

// --- Mutations ---

enum class Kind { kHeaderBits, kHeaderField, kDirectoryBits, kRecordBits, kTruncation, kPointer, kCodeBits };
const char* kind_name(Kind k) {
  switch (k) {
    case Kind::kHeaderBits: return "header bits";
    case Kind::kHeaderField: return "header field";
    case Kind::kDirectoryBits: return "directory bits";
    case Kind::kRecordBits: return "record bits";
    case Kind::kTruncation: return "truncation";
    case Kind::kPointer: return "record pointer";
    case Kind::kCodeBits: return "code bits";
  }
  return "";
}

struct Variant {
  const Target* target;
  Kind kind;
  std::string description;
  std::vector<uint8_t> bytes;
};

constexpr uint32_t kSeed = 0x6A0E5EED;

// Variant `index`, the same on every run and whatever the order of the work.
Variant make_variant(size_t index) {
  std::mt19937 rng(kSeed ^ static_cast<uint32_t>(index * 0x9E3779B9u));
  auto below = [&](uint64_t n) { return n == 0 ? 0 : static_cast<uint32_t>(rng() % n); };
  const auto& all = targets();
  Variant v{&all[index % all.size()], Kind::kHeaderBits, "", {}};
  const Target& t = *v.target;
  v.bytes = t.bytes;
  auto& b = v.bytes;
  // Shares of the kinds, out of 100.
  const uint32_t roll = below(100);
  v.kind = roll < 22   ? Kind::kHeaderBits
           : roll < 37 ? Kind::kHeaderField
           : roll < 52 ? Kind::kDirectoryBits
           : roll < 67 ? Kind::kRecordBits
           : roll < 75 ? Kind::kTruncation
           : roll < 95 ? Kind::kPointer
                       : Kind::kCodeBits;
  auto flip_in = [&](Range r, int flips) {
    for (int i = 0; i < flips; ++i) {
      const uint32_t at = r.begin + below(r.size);
      const int bit = static_cast<int>(below(8));
      b[at] ^= static_cast<uint8_t>(1 << bit);
      v.description += " bit " + std::to_string(bit) + " at " + host::hex(at);
    }
  };
  switch (v.kind) {
    case Kind::kHeaderBits:
      flip_in(below(100) < 15 ? t.dos : t.nt, 1 + static_cast<int>(below(3)));
      break;
    case Kind::kHeaderField: {
      const uint32_t at = t.nt.begin + 4 * below(t.nt.size / 4);
      const uint32_t old = get<uint32_t>(b, at);
      const uint32_t values[] = {0, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, old + 1, old - 1, old << 4, old >> 4,
                                 old ^ 0x1000, static_cast<uint32_t>(rng())};
      const uint32_t value = values[below(std::size(values))];
      put<uint32_t>(b, at, value);
      v.description = " dword at " + host::hex(at) + " " + host::hex(old) + " -> " + host::hex(value);
      break;
    }
    case Kind::kDirectoryBits:
      flip_in(t.directories[below(t.directories.size())], 1 + static_cast<int>(below(3)));
      break;
    case Kind::kRecordBits:
      for (int i = 0, n = 1 + static_cast<int>(below(3)); i < n; ++i) flip_in(t.records[below(t.records.size())], 1);
      break;
    case Kind::kTruncation: {
      // Anywhere, or just short of the end.
      const uint32_t size = below(2) ? below(static_cast<uint32_t>(b.size()))
                                     : static_cast<uint32_t>(b.size()) - 1 - below(64);
      b.resize(size);
      v.description = " to " + std::to_string(size) + " bytes";
      break;
    }
    case Kind::kPointer: {
      const Target::Pointer& p = t.pointers[below(t.pointers.size())];
      const uint32_t end = t.preferred_base + t.image_size;
      const uint32_t code = t.preferred_base + t.code_rva + below(t.code.size);
      const uint32_t record = t.record_addresses[below(t.record_addresses.size())];
      struct Aim {
        const char* where;
        uint32_t value;
      };
      const Aim aims[] = {
          {"outside the image", end + 4 * below(0x4000)},
          {"just before the image", t.preferred_base - 4},
          {"the image's last bytes", end - 1 - below(8)},
          {"a small number", 1 + below(0x10000)},
          {"the top of memory", 0xFFFFFFFF - below(16)},
          {"the shared user page", 0x7FFE0000},
          {"the headers", t.preferred_base + below(t.headers_size)},
          {"code", code},
          {"a record (cycle or data)", record},
          {"its own field", t.preferred_base + p.rva},
          {"another pointer's target", get<uint32_t>(t.bytes, t.pointers[below(t.pointers.size())].at)},
      };
      const Aim& a = aims[below(std::size(aims))];
      put<uint32_t>(b, p.at, a.value);
      v.description = " " + p.what + " at " + host::hex(p.at) + " -> " + host::hex(a.value) + " (" + a.where + ")";
      break;
    }
    case Kind::kCodeBits:
      flip_in(t.code, 1 + static_cast<int>(below(4)));
      break;
  }
  v.description = t.name + ": " + kind_name(v.kind) + ":" + v.description;
  return v;
}

struct Tally {
  size_t runs = 0, clean = 0, violations = 0, errors = 0, guarded_crashes = 0, guarded_hangs = 0, failures = 0;
  void add(const Tally& o) {
    runs += o.runs, clean += o.clean, violations += o.violations, errors += o.errors;
    guarded_crashes += o.guarded_crashes, guarded_hangs += o.guarded_hangs, failures += o.failures;
  }
};

// How many variants: as many as two cores run in about two minutes under
// Wine (three runs each, ~5 variants a second); PANELHOST_MUTATIONS changes it
// for a longer search.
size_t variant_count() {
  char text[32];
  const DWORD n = GetEnvironmentVariableA("PANELHOST_MUTATIONS", text, sizeof text);
  if (n > 0 && n < sizeof text) return std::max<size_t>(1, std::strtoul(text, nullptr, 10));
  return 600;
}

// Whether `text` is "N WORD" or "N WORDs" (N a whole number) and nothing else.
bool is_count_of(const std::string& text, const std::string& word) {
  const size_t digits = text.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string::npos) return false;
  const std::string rest = text.substr(digits);
  return rest == " " + word || rest == " " + word + "s";
}

// How lint ended for one file of a batch, from its lines: "FILE: ok",
// "FILE: N violations", either followed by ", M warnings", or "FILE: cannot
// be checked: ..."; nothing when the run stopped before reaching it.
std::optional<int> lint_verdict(const std::string& out, const std::string& path) {
  const std::string head = path + ": ";
  for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
    if (at > 0 && out[at - 1] != '\n') continue;
    const size_t eol = out.find('\n', at);
    std::string rest = out.substr(at + head.size(), eol == std::string::npos ? std::string::npos : eol - at - head.size());
    if (rest.rfind("cannot be checked: ", 0) == 0) return 2;
    // Warnings leave the verdict as it is.
    const size_t comma = rest.find(", ");
    if (comma != std::string::npos) {
      if (!is_count_of(rest.substr(comma + 2), "warning")) continue;
      rest.resize(comma);
    }
    if (rest == "ok") return 0;
    if (is_count_of(rest, "violation")) return 1;
  }
  return std::nullopt;
}

// Whether a line of `text` starts with `start`.
bool has_line(const std::string& text, const std::string& start) {
  for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1))
    if (at == 0 || text[at - 1] == '\n') return true;
  return false;
}

// How inspect ended for one file of a batch: its report, which begins
// "FILE: gauge", printed once the module is unloaded; or "panelhost inspect:
// FILE: ..." on standard error; nothing when the run stopped before reaching it.
std::optional<int> inspect_verdict(const Outcome& r, const std::string& path) {
  if (has_line(r.out, path + ": gauge \"")) return 0;
  if (has_line(r.err, "panelhost inspect: " + path + ": ")) return 2;
  return std::nullopt;
}

// How render ended for one file of a batch: its report, which begins with a
// line "FILE:", printed once the module is unloaded; or "panelhost render:
// FILE: ..." on standard error; nothing when the run stopped before reaching it.
std::optional<int> render_verdict(const Outcome& r, const std::string& path) {
  if (has_line(r.out, path + ":\n")) return 0;
  if (has_line(r.err, "panelhost render: " + path + ": ")) return 2;
  return std::nullopt;
}

// One run's verdict: a result (0, 1), a clear error (2), or a failure.
Tally judge(const Outcome& r, int code, const std::string& path, std::string& problem) {
  Tally one;
  one.runs = 1;
  if (r.hung)
    problem = "hung";
  else if (r.code < 0 || r.code > 2)
    problem = "exit status " + std::to_string(r.code) + " (" + host::hex(static_cast<uint32_t>(r.code)) + ")";
  else if (code == 2 && !has(r.all(), path))
    problem = "an error that does not name the file";
  else if (has(r.err, "Unhandled exception") || has(r.err, "wine: "))
    problem = "a crash report from Wine";
  if (!problem.empty()) {
    one.failures = 1;
  } else if (code == 0) {
    one.clean = 1;
  } else if (code == 1) {
    one.violations = 1;
  } else {
    one.errors = 1;
  }
  return one;
}

// The lines of `text` that name `path`: what a batch's run said of that file.
std::string lines_naming(const std::string& text, const std::string& path) {
  std::string lines;
  for (size_t at = text.find(path); at != std::string::npos; at = text.find(path, at + 1)) {
    const size_t begin = text.rfind('\n', at), end = text.find('\n', at);
    const size_t from = begin == std::string::npos ? 0 : begin + 1;
    lines += text.substr(from, end == std::string::npos ? std::string::npos : end + 1 - from);
    if (end == std::string::npos) break;
    at = end;
  }
  return lines;
}

void count_guarded(Tally& one, const std::string& err, const std::string& path) {
  if (!one.errors || !has(err, path)) return;
  if (has(err, ": crashed (") || has(err, "ended unexpectedly") || has(err, "ended the process"))
    one.guarded_crashes = 1;
  if (has(err, "did not return within")) one.guarded_hangs = 1;
}

#ifndef MUTATION_SLICES
#define MUTATION_SLICES 1
#endif
constexpr int kSlices = MUTATION_SLICES;

class Mutations : public testing::TestWithParam<int> {};

TEST_P(Mutations, EveryRunEndsWithAResultOrAClearError) {
  const size_t count = variant_count();
  // render, lint and inspect take a batch of modules a run, and after a fault
  // the rest of the batch again: a fault costs one more start of the program,
  // never a file run twice, so the batches are large (the program's starts
  // under Wine were two fifths of the search's time at ten files a run).
  constexpr size_t kBatch = 50;
  // This slice's share of the batches, in order: the slices together make the
  // runs of one whole search, batch for batch.
  const size_t batches = (count + kBatch - 1) / kBatch, slice = static_cast<size_t>(GetParam());
  const size_t begin = kBatch * (batches * slice / kSlices);
  const size_t end = std::min(count, kBatch * (batches * (slice + 1) / kSlices));
  // A guarded hang costs the guard's limit; keep it short here.
  EnvVar timeout("PANELHOST_TIMEOUT", "2");
  TempDir dir;
  const unsigned workers = std::max(2u, std::thread::hardware_concurrency() * 2);
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::map<std::string, Tally> by_kind, by_command;
  std::vector<std::string> failures;
  size_t processes = 0;
  const std::string keep_dir = testing_support::program_dir() + "mutation_failures";

  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w) {
    pool.emplace_back([&, w] {
      const std::string tag = "w" + std::to_string(w);
      auto record = [&](const Variant& v, const std::string& name, const std::string& path, const std::string& command,
                        const Tally& one, const std::string& problem, const Outcome& r) {
        std::lock_guard<std::mutex> g(lock);
        by_kind[kind_name(v.kind)].add(one);
        by_command[command].add(one);
        if (!one.failures) return;
        CreateDirectoryA(keep_dir.c_str(), nullptr);
        CopyFileA(path.c_str(), (keep_dir + "\\" + name).c_str(), FALSE);
        if (failures.size() < 30)
          failures.push_back(name + " (" + v.description + "), " + command + ": " + problem + "\n" +
                             r.all().substr(0, 600));
      };
      for (size_t first; (first = begin + kBatch * next++) < end;) {
        std::vector<Variant> variants;
        std::vector<std::string> names, paths;
        for (size_t i = first; i < std::min(end, first + kBatch); ++i) {
          variants.push_back(make_variant(i));
          // Each in a directory of its own under the module's own name, so
          // that lint's file name check holds for a sound copy.
          char folder[32];
          std::snprintf(folder, sizeof folder, "v%05u", static_cast<unsigned>(i));
          CreateDirectoryA(dir.file(folder).c_str(), nullptr);
          names.push_back(std::string(folder) + "-" + variants.back().target->name + ".gau");
          paths.push_back(dir.file(folder) + "\\" + variants.back().target->name + ".gau");
          write_file(paths.back(), variants.back().bytes);
        }
        // render draws the batch into one directory, under each file's name:
        // it has copies of its own, each named after its variant.
        std::vector<std::string> render_paths;
        for (size_t k = 0; k < variants.size(); ++k) {
          render_paths.push_back(dir.file(names[k]));
          write_file(render_paths.back(), variants[k].bytes);
        }
        // There from the start, so that a batch's last file, run again alone
        // after a fault, is drawn into it too.
        const std::string pictures = dir.file(tag + "-pictures");
        CreateDirectoryA(pictures.c_str(), nullptr);
        size_t runs = 0;
        // Each command takes the batch in one run, and after a fault the rest
        // of it again; each file's verdict is read from the output.
        using Verdict = std::function<std::optional<int>(const Outcome&, const std::string&)>;
        struct Batched {
          const char* command;
          const std::vector<std::string>& paths;
          std::vector<std::string> after;  // arguments after the files
          Verdict verdict_of;
        };
        const Batched batched[] = {
            {"render", render_paths, {"-o", pictures}, render_verdict},
            {"lint", paths, {}, [](const Outcome& r, const std::string& path) { return lint_verdict(r.out, path); }},
            {"inspect", paths, {}, inspect_verdict}};
        for (const auto& [command, paths, after, verdict_of] : batched) {
          for (size_t from = 0; from < variants.size();) {
            std::vector<std::string> args{command};
            args.insert(args.end(), paths.begin() + static_cast<std::ptrdiff_t>(from), paths.end());
            args.insert(args.end(), after.begin(), after.end());
            const Outcome r = run_program(args, dir, tag + "-" + command, 60000);
            ++runs;
            size_t k = from;
            for (; k < variants.size(); ++k) {
              const std::optional<int> verdict = verdict_of(r, paths[k]);
              if (!verdict) break;
              std::string problem;
              Tally one = judge(r, *verdict, paths[k], problem);
              // inspect's guard names a fault of a file among the other
              // files' messages: only the lines that name this one count.
              count_guarded(one, lines_naming(r.err, paths[k]), paths[k]);
              record(variants[k], names[k], paths[k], command, one, problem, r);
            }
            if (k == variants.size()) break;
            // A fault while the file before was closed, after its verdict: the
            // guard names that one; the command goes on from this file.
            if (k > from && r.code == 2 && !r.hung && !has(r.err, paths[k]) && has(r.err, paths[k - 1])) {
              from = k;
              continue;
            }
            // The run stopped at file k: the guard must have named it.
            std::string problem;
            Tally one = judge(r, 2, paths[k], problem);
            if (problem.empty() && (r.code != 2 || !has(r.err, paths[k])))
              problem = std::string(command) + " stopped at this file without naming it", one = Tally{1, 0, 0, 0, 0, 0, 1};
            count_guarded(one, lines_naming(r.err, paths[k]), paths[k]);
            record(variants[k], names[k], paths[k], command, one, problem, r);
            from = k + 1;
          }
        }
        for (const std::string& p : paths) {
          DeleteFileA(p.c_str());
          RemoveDirectoryA(p.substr(0, p.find_last_of('\\')).c_str());
        }
        for (const std::string& p : render_paths) DeleteFileA(p.c_str());
        std::lock_guard<std::mutex> g(lock);
        processes += runs;
      }
    });
  }
  for (std::thread& t : pool) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  Tally total;
  for (const auto& [k, t] : by_command) total.add(t);
  auto line = [](const std::string& label, const Tally& t) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "  %-16s %6zu %7zu %10zu %7zu %9zu %7zu %8zu\n", label.c_str(), t.runs, t.clean,
                  t.violations, t.errors, t.guarded_crashes, t.guarded_hangs, t.failures);
    return std::string(buf);
  };
  std::string report = "mutation runs, slice " + std::to_string(slice + 1) + " of " + std::to_string(kSlices) +
                       ": variants " + std::to_string(begin) + " to " + std::to_string(end) + " of " +
                       std::to_string(count) + " (seed " + host::hex(kSeed) + "), " +
                       std::to_string(total.runs) + " runs (" + std::to_string(processes) +
                       " starts of the program; each takes " + std::to_string(kBatch) + " files a run) on " +
                       std::to_string(workers) + " workers in " + std::to_string(static_cast<int>(seconds + 0.5)) +
                       " s (" + std::to_string(static_cast<int>(total.runs / std::max(seconds, 1e-3) + 0.5)) +
                       " runs/s)\n" +
                       "  " + std::string(16, ' ') + "   runs   clean violations  errors  (crashed    hung) failures\n";
  for (const auto& [k, t] : by_kind) report += line(k, t);
  report += "  --\n";
  for (const auto& [k, t] : by_command) report += line(k, t);
  report += line("all", total);
  std::cout << report;
  for (const std::string& f : failures) ADD_FAILURE() << f;
  EXPECT_EQ(total.failures, 0u) << "damaged copies kept in " << keep_dir;
  EXPECT_EQ(total.runs, (end - begin) * 3);
}

INSTANTIATE_TEST_SUITE_P(Slice, Mutations, testing::Range(0, kSlices));

}  // namespace
