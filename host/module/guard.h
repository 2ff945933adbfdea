// Module code runs under a guard: a fault or a hang inside a call into a
// module becomes an error naming the module and the record, not a crashed or
// stuck tool.
//
// The panelhost program runs its command in a child process of itself
// ("the guarded child") and waits for it. Before each call into module code
// the child leaves a breadcrumb (which file, which record, which call) in
// memory shared with the parent; when the child dies of an exception, or one
// call does not return within the time limit, the parent reads the last one
// and reports it. In-process users (the test suites) have no parent: their
// breadcrumbs go to memory of their own and cost a few stores per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "module/threads.h"

namespace host::guard {

// What is about to run.
enum class Call : int32_t {
  kNone = 0,
  kEntryAttach,    // the library's entry point, while the system loads it
  kEntryDetach,    // the same, while it unloads
  kModuleInit,     // Linkage's module_init
  kModuleDeinit,   // Linkage's module_deinit
  kService,        // the gauge service callback; detail: the service id
  kValueCallback,  // index: element (from 0); detail: element kind
  kClick,          // index: mouse record (from 0)
};

// Names a module file for later breadcrumbs; the same path gets the same slot.
int register_module(const std::string& path);
// Where the module lies once loaded, so that a fault address reads as an
// offset into it.
void set_image(int slot, uintptr_t base, size_t size);

// Names the calling thread in a report of a fault outside module code
// ("panelhost crashed (stack overflow) on its network thread").
// Thread: any; each thread names itself once, when it starts.
void name_this_thread(const char* name);

// Marks a call into module code for its scope.
//
// On the one thread that calls into modules (threads.h: panel). The
// breadcrumbs have a single writer: a Scope on another thread while one is
// open would overwrite them. A fault on any other thread is reported as the
// host's own.
class Scope {
 public:
  HOST_THREAD(panel) Scope(int slot, Call call, uint32_t index = 0, int32_t detail = 0);
  HOST_THREAD(panel) ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

// How a breadcrumb reads: the record ("element 2 (needle)") and the call
// ("its value callback").
struct Description {
  std::string record;
  std::string call;
};
Description describe(Call call, uint32_t index, int32_t detail);

// The name of an exception code ("access violation"), or nothing for a code
// that is no exception the system raises.
std::optional<std::string> exception_name(uint32_t code);

// --- The program's side ---

// True in the guarded child, which this call sets up: its breadcrumbs go to
// the parent and a fault ends it with the exception's code at once.
bool enter_child();

// Runs this program again, with the same command line, as a guarded child;
// passes its streams through and waits. Returns the exit code to end with:
// the child's own, or 2 with a message on `err` after a fault or a hang.
// The time limit is 20 s for each call into module code (PANELHOST_TIMEOUT,
// in seconds, changes it; 0 means none); the tool's own work has none.
//
// A request to end (Ctrl-C, Ctrl-Break, the console closing; the Linux
// launcher turns SIGTERM and SIGHUP into Ctrl-C) may reach this process, the
// child or both (under Wine a signal reaches only the process it is sent
// to): this one passes it on to the child and waits, at most
// kStopGraceSeconds, for it to end. The child's own code is returned as
// before (0 after a clean end); 130 with "interrupted" on `err` when the
// child had no way to end cleanly and stopped at once; 2 with a message when
// it did not end in time and was ended.
int run_guarded(const std::string& command, std::ostream& err);

inline constexpr int kStopGraceSeconds = 10;
// The exit code of a process that ended on Ctrl-C without a handler.
inline constexpr uint32_t kControlCExit = 0xC000013A;

// --- Ending on request ---

// While a StopListener exists, a request to end this process calls `stop`,
// once, on a thread of the guard's own, which must only set the ending in
// motion and return. Without one, the request ends the process at once
// (with kControlCExit, no module code run), as a program without a console
// handler ends on Ctrl-C. One listener at a time; `stop` never runs after
// the destructor has returned.
class StopListener {
 public:
  HOST_THREAD(any) explicit StopListener(std::function<void()> stop);
  HOST_THREAD(any) ~StopListener();
  StopListener(const StopListener&) = delete;
  StopListener& operator=(const StopListener&) = delete;

 private:
  std::function<void()> stop_;
};

}  // namespace host::guard
