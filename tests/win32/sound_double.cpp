// A stand-in for the GaugeSound library. It reports its load, its unload and
// every TerminateSounds call to the test program that loaded it, through a
// function that program exports.
#include <windows.h>

namespace {
void note(const char* what) {
  using Note = void (*)(const char*);
  auto fn = reinterpret_cast<Note>(GetProcAddress(GetModuleHandleA(nullptr), "sound_double_note"));
  if (fn) fn(what);
}
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) note("attach");
  if (reason == DLL_PROCESS_DETACH) note("detach");
  return TRUE;
}

extern "C" __declspec(dllexport) void GaugePlaySound() { note("GaugePlaySound"); }
extern "C" __declspec(dllexport) void GaugeStopSound() { note("GaugeStopSound"); }

#ifdef SOUND_DOUBLE_FULL
extern "C" __declspec(dllexport) void TerminateSounds() { note("TerminateSounds"); }
#endif
