// Shared pieces of the Windows-side suites: where the built modules and the
// sound doubles are, bit-exact doubles, and a recorder of a module's calls
// to the four library-loading functions.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "built_modules.h"
#include "loaded_module.h"

namespace testing_support {

// Names of the modules this build produced, in deliverable order.
inline std::vector<std::string> built_modules() { return {std::begin(kBuiltModules), std::end(kBuiltModules)}; }

// Whether this build produced the named module.
inline bool is_built(const std::string& name) {
  for (const char* m : kBuiltModules)
    if (name == m) return true;
  return false;
}

// Directory of the running test program, with a trailing backslash.
std::string program_dir();
// Full path of a built module, e.g. module_path("PitotDial").
std::string module_path(const std::string& name);
// Directory of a GaugeSound double: "full", "no_terminate" or "absent".
std::string sound_dir(const std::string& which);
// Picks the GaugeSound double that LoadLibraryA("GaugeSound") will find.
void use_sound(const std::string& which);

inline uint64_t bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// What the sound double reported: "attach", "detach", "TerminateSounds".
std::vector<std::string>& sound_notes();

// One call of the module to LoadLibraryA, GetModuleHandleA, GetProcAddress or
// FreeLibrary, with its argument and result.
struct LoaderCall {
  std::string function;
  std::string name;          // library or entry name
  HMODULE handle = nullptr;  // handle passed (GetProcAddress, FreeLibrary)
  uintptr_t result = 0;
};

// Patches the module's import address table so that its four loader calls go
// through recording wrappers that call the real functions; restores it on
// destruction.
class LoaderTrace {
 public:
  explicit LoaderTrace(HMODULE module);
  ~LoaderTrace();
  LoaderTrace(const LoaderTrace&) = delete;
  LoaderTrace& operator=(const LoaderTrace&) = delete;

  std::vector<LoaderCall> take();  // the calls since the last take()
  // Whether all four functions were found in the module's imports.
  bool complete() const { return patched_ == 4; }

 private:
  struct Patch {
    void** slot;
    void* original;
  };
  std::vector<Patch> patches_;
  int patched_ = 0;
};

// Calls recorded by every LoaderTrace, in order.
std::vector<LoaderCall>& loader_calls();

// Whether GaugeSound is loaded in this process right now.
bool sound_loaded();

}  // namespace testing_support
