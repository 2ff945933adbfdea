// A stand-in for the GaugeSound library. It reports its load, its unload and
// every TerminateSounds call to the test program that loaded it, through a
// function that program exports, and reports every call into any of its
// entries together with whether it was loaded at that moment.
//   SOUND_DOUBLE_PLAY       exports GaugePlaySound and GaugeStopSound
//   SOUND_DOUBLE_TERMINATE  exports TerminateSounds
//   SOUND_DOUBLE_HANG       whose TerminateSounds never returns
#include <windows.h>

namespace {

// Set between the process attach and detach notifications.
bool attached = false;
HINSTANCE self = nullptr;

template <typename Fn>
Fn program_function(const char* name) {
  return reinterpret_cast<Fn>(GetProcAddress(GetModuleHandleA(nullptr), name));
}

void note(const char* what) {
  if (auto fn = program_function<void (*)(const char*)>("sound_double_note")) fn(what);
}

// Reports a call into one of the entries. Loaded means attached and found by
// its name at the address this code runs from.
void entered(const char* entry) {
  const bool loaded = attached && GetModuleHandleA("GaugeSound") == self;
  if (auto fn = program_function<void (*)(const char*, int)>("sound_double_call")) fn(entry, loaded);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    self = instance;
    attached = true;
    note("attach");
  }
  if (reason == DLL_PROCESS_DETACH) {
    attached = false;
    note("detach");
  }
  return TRUE;
}

#ifdef SOUND_DOUBLE_PLAY
extern "C" __declspec(dllexport) void GaugePlaySound() {
  entered("GaugePlaySound");
  note("GaugePlaySound");
}
extern "C" __declspec(dllexport) void GaugeStopSound() {
  entered("GaugeStopSound");
  note("GaugeStopSound");
}
#endif

#ifdef SOUND_DOUBLE_TERMINATE
extern "C" __declspec(dllexport) void TerminateSounds() {
  entered("TerminateSounds");
  note("TerminateSounds");
#ifdef SOUND_DOUBLE_HANG
  Sleep(INFINITE);
#endif
}
#endif
