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

#include "gauge_modules.h"
#include "module/module.h"

namespace testing_support {

// Names of the ten modules, in deliverable order. Every one is always built:
// a suite that cannot load one fails.
inline std::vector<std::string> gauge_modules() { return {std::begin(kGaugeModules), std::end(kGaugeModules)}; }

// Directory of the running test program, with a trailing backslash.
std::string program_dir();
// Full path of a built module, e.g. module_path("PitotDial").
std::string module_path(const std::string& name);
// Directory of a GaugeSound double: "full", "no_terminate", "terminate_only"
// or "absent".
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

// One call into the sound double's entries, and whether the double was loaded
// at that moment (attached, not yet detached, and found by name at the
// address it runs from).
struct SoundCall {
  std::string entry;
  bool loaded;
};
std::vector<SoundCall>& sound_calls();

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

// GaugeSound's reference count in this process, found by releasing it until
// it unloads and then loading it the same number of times again from the
// double selected by use_sound. The library ends loaded as many times as it
// was, though possibly at another address (modules find it again by name).
int sound_reference_count();

// Releases every reference to GaugeSound this process holds.
void release_sound();

}  // namespace testing_support
