// The gauge service callback. Its one job is the binding to the optional sound
// library: bound by name at initialise, found again at every update, told to
// end its sounds and released at every kill. The library is never imported,
// and every failure simply leaves the binding null until the next try.
#include <windows.h>

#include "gauge_builders.h"

namespace {

const char kSoundLibrary[] = "GaugeSound";

// One binding per module, shared by every instance of its gauge. The host
// calls the callback from its panel thread only, one call at a time.
HMODULE sound_library = nullptr;
FARPROC play_entry = nullptr;
FARPROC stop_entry = nullptr;
FARPROC terminate_entry = nullptr;

// Looks all three entries up afresh, in order; never outside the sound library.
void look_up_entries() {
  if (sound_library == nullptr) {
    play_entry = stop_entry = terminate_entry = nullptr;
    return;
  }
  play_entry = GetProcAddress(sound_library, "GaugePlaySound");
  stop_entry = GetProcAddress(sound_library, "GaugeStopSound");
  terminate_entry = GetProcAddress(sound_library, "TerminateSounds");
}

// Finds the loaded library by name, loading it when it is not loaded.
void find_or_load() {
  sound_library = GetModuleHandleA(kSoundLibrary);
  if (sound_library == nullptr) sound_library = LoadLibraryA(kSoundLibrary);
}

}  // namespace

void __stdcall gauge_service_callback(GAUGEHDR*, int32_t service_id, uint32_t) {
  switch (service_id) {
    case PANEL_SERVICE_PRE_INITIALIZE:
      if (sound_library == nullptr) {
        sound_library = LoadLibraryA(kSoundLibrary);
      } else {
        // A handle kept from an earlier kill may name a library that has been
        // unloaded since: confirm it by name, taking no reference either way.
        sound_library = GetModuleHandleA(kSoundLibrary);
      }
      look_up_entries();
      break;
    case PANEL_SERVICE_PRE_UPDATE:
      find_or_load();
      look_up_entries();
      break;
    case PANEL_SERVICE_PRE_KILL:
      find_or_load();
      look_up_entries();
      if (terminate_entry != nullptr) reinterpret_cast<void(__stdcall*)(void)>(terminate_entry)();
      if (sound_library != nullptr) FreeLibrary(sound_library);
      break;
    default:
      break;
  }
}
