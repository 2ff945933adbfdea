// What makes a gauge module a module: the two exported records through which
// the host finds the gauge and hands over its service table, the empty module
// routines and the library entry.
#include <windows.h>

#include "gauge_builders.h"

namespace {
void __stdcall module_init(void) {}
void __stdcall module_deinit(void) {}
}  // namespace

// The host stores its PANELS table into the first entry before it calls
// anything in the module; the module never writes or tests it.
GAUGE_IMPORT_TABLE ImportTable = {
    .panels = {.id = kPanelsImportId, .pointer = nullptr},
    .end = {.id = 0, .pointer = nullptr},
};

GAUGESLINKAGE Linkage = {
    .module_id = kModuleId,
    .module_init = module_init,
    .module_deinit = module_deinit,
    .flags = 0,
    .priority = 0,
    .version = kModuleVersion,
    .gauge_table = {&gauge_header, nullptr},
};

// The library's entry point itself: no run-time start-up runs before it, so
// nothing here may rely on one (no constructors, no heap, no C library).
// Accepts every notification and does nothing else; thread notifications stay on.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
