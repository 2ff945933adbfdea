/*
 * Keeps one process-wide switch for owner checks and, when asked, compares the calling thread's
 * Windows id with the one an Owner stored when it was made.
 */
#include "module/threads.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace host::threads {

namespace {

bool default_checks() {
#ifndef NDEBUG
  return true;
#else
  const char* v = std::getenv("PANELHOST_CHECK_THREADS");
  return v != nullptr && std::strcmp(v, "1") == 0;
#endif
}

std::atomic<bool>& checks() {
  // A function-local static: the default is worked out once, on first use, even if that comes from
  // another static object's constructor.
  static std::atomic<bool> on{default_checks()};
  return on;
}

}  // namespace

bool checks_on() { return checks().load(std::memory_order_relaxed); }
void set_checks(bool on) { checks().store(on); }

Owner::Owner() : id_(GetCurrentThreadId()) {}

void Owner::check_now(const char* what) const {
  const uint32_t caller = GetCurrentThreadId();
  if (caller == id_) return;
  throw WrongThread(std::string(what) + " called on thread " + std::to_string(caller) + ", not on its owner's (" +
                    std::to_string(id_) + "): it belongs to the panel thread that made it");
}

}  // namespace host::threads
