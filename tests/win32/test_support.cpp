/*
 * Locates the built modules and sound doubles and records what happens to GaugeSound. LoaderTrace
 * points a module's import slots at the traced_ wrappers, which call the real function and then
 * append to one list shared by all traces. The doubles report separately, through the two exported
 * functions at the end, into their own lists. A test picks a double with use_sound before anything
 * loads the library, drives the module, then reads and empties the lists.
 */
#include "test_support.h"

#include <dbghelp.h>

namespace testing_support {

std::string program_dir() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  // Adding 1 keeps the trailing backslash, so callers can append a relative path directly.
  return s.substr(0, s.find_last_of("\\/") + 1);
}

std::string module_path(const std::string& name) { return program_dir() + "..\\modules\\" + name + ".gau"; }

std::string sound_dir(const std::string& which) { return program_dir() + "sound\\" + which; }

void use_sound(const std::string& which) { SetDllDirectoryA(sound_dir(which).c_str()); }

std::vector<std::string>& sound_notes() {
  static std::vector<std::string> notes;
  return notes;
}

std::vector<SoundCall>& sound_calls() {
  static std::vector<SoundCall> calls;
  return calls;
}

std::vector<LoaderCall>& loader_calls() {
  static std::vector<LoaderCall> calls;
  return calls;
}

bool sound_loaded() { return GetModuleHandleA("GaugeSound") != nullptr; }

// Counting really unloads and reloads the library, so the double reports it: with two references,
// the two frees add one "detach" note and the two loads one "attach".
int sound_reference_count() {
  int count = 0;
  // Bounded, so a library that will not unload cannot hang the suite.
  for (; count < 100000 && sound_loaded(); ++count) FreeLibrary(GetModuleHandleA("GaugeSound"));
  for (int i = 0; i < count; ++i) LoadLibraryA("GaugeSound");
  return count;
}

void release_sound() {
  for (int i = 0; i < 100000 && sound_loaded(); ++i) FreeLibrary(GetModuleHandleA("GaugeSound"));
}

namespace {

HMODULE WINAPI traced_LoadLibraryA(LPCSTR name) {
  HMODULE h = LoadLibraryA(name);
  loader_calls().push_back({"LoadLibraryA", name ? name : "", nullptr, reinterpret_cast<uintptr_t>(h)});
  return h;
}

HMODULE WINAPI traced_GetModuleHandleA(LPCSTR name) {
  HMODULE h = GetModuleHandleA(name);
  loader_calls().push_back({"GetModuleHandleA", name ? name : "", nullptr, reinterpret_cast<uintptr_t>(h)});
  return h;
}

FARPROC WINAPI traced_GetProcAddress(HMODULE module, LPCSTR name) {
  FARPROC p = GetProcAddress(module, name);
  // A name below 0x10000 is an ordinal rather than a pointer and must not be read as text; ordinal
  // 7 is recorded as "#7".
  const bool by_ordinal = reinterpret_cast<uintptr_t>(name) < 0x10000;
  loader_calls().push_back({"GetProcAddress",
                            by_ordinal ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name)) : name, module,
                            reinterpret_cast<uintptr_t>(p)});
  return p;
}

BOOL WINAPI traced_FreeLibrary(HMODULE module) {
  const BOOL ok = FreeLibrary(module);
  loader_calls().push_back({"FreeLibrary", "", module, static_cast<uintptr_t>(ok)});
  return ok;
}

}  // namespace

LoaderTrace::LoaderTrace(HMODULE module) {
  ULONG size = 0;
  auto* desc = static_cast<IMAGE_IMPORT_DESCRIPTOR*>(
      ImageDirectoryEntryToData(module, TRUE, IMAGE_DIRECTORY_ENTRY_IMPORT, &size));
  auto* base = reinterpret_cast<uint8_t*>(module);
  for (; desc && desc->Name; ++desc) {
    if (_stricmp(reinterpret_cast<char*>(base + desc->Name), "KERNEL32.dll") != 0) continue;
    // The name table still holds the imported names after loading, while the loader has
    // overwritten the slots with addresses; the two run in parallel, so they advance together.
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + desc->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + desc->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      // An import by ordinal has no name to compare.
      if (names->u1.Ordinal & IMAGE_ORDINAL_FLAG32) continue;
      const char* fn = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
      void* wrapper = nullptr;
      if (!std::strcmp(fn, "LoadLibraryA")) wrapper = reinterpret_cast<void*>(traced_LoadLibraryA);
      if (!std::strcmp(fn, "GetModuleHandleA")) wrapper = reinterpret_cast<void*>(traced_GetModuleHandleA);
      if (!std::strcmp(fn, "GetProcAddress")) wrapper = reinterpret_cast<void*>(traced_GetProcAddress);
      if (!std::strcmp(fn, "FreeLibrary")) wrapper = reinterpret_cast<void*>(traced_FreeLibrary);
      if (!wrapper) continue;
      void** slot = reinterpret_cast<void**>(&slots->u1.Function);
      DWORD old;
      // The import table may be mapped read-only, so the page is made writable for the swap and
      // its old protection then put back.
      VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old);
      patches_.push_back({slot, *slot});
      *slot = wrapper;
      VirtualProtect(slot, sizeof(void*), old, &old);
      ++patched_;
    }
  }
  // The list is shared, so creating a trace also discards calls an earlier one recorded but nobody
  // took.
  loader_calls().clear();
}

// The slots lie inside the module's image, so a trace must be destroyed while its module is still
// loaded; SoundBinding clears traces_ before modules_ for this reason.
LoaderTrace::~LoaderTrace() {
  for (const Patch& p : patches_) {
    DWORD old;
    VirtualProtect(p.slot, sizeof(void*), PAGE_READWRITE, &old);
    *p.slot = p.original;
    VirtualProtect(p.slot, sizeof(void*), old, &old);
  }
}

std::vector<LoaderCall> LoaderTrace::take() {
  std::vector<LoaderCall> out;
  // Returns the calls of every traced module, not just this one's, and leaves the shared list
  // empty.
  out.swap(loader_calls());
  return out;
}

}  // namespace testing_support

// The sound doubles report here.
extern "C" __declspec(dllexport) void sound_double_note(const char* what) {
  // The text is copied into a std::string, so the note outlives the double's unloading.
  testing_support::sound_notes().push_back(what);
}
extern "C" __declspec(dllexport) void sound_double_call(const char* entry, int loaded) {
  testing_support::sound_calls().push_back({entry, loaded != 0});
}
