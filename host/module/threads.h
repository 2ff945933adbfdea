// The host's threads by role, the fixed set of tags that says on which of
// them each public member of the module room's and the live room's classes
// may be called, and the run-time check of the owner thread.
//
//   panel    the one thread that owns the modules and what is made from
//            them: the live bench's panel thread, a command's main thread, a
//            test's own thread. Module code runs only here, one call at a
//            time, as on the simulator's panel thread.
//   network  the live bench's network thread (Asio): it parses messages,
//            posts commands and sends what the panel thread produced.
//   worker   a helper that draws and encodes pictures for the panel thread,
//            touching only what the job it was handed owns.
//   any      any thread: the member reads what never changes, or takes a
//            lock of its own.
//
// A tag stands before the member it marks: `HOST_THREAD(panel) void tick();`.
// A name outside the set does not compile.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace host::threads {

enum class Tag { panel, network, worker, any };

}  // namespace host::threads

// Marks the thread a member may be called on; one of panel, network,
// worker, any.
#define HOST_THREAD(tag) static_assert(::host::threads::Tag::tag == ::host::threads::Tag::tag);

namespace host::threads {

// A call made on another thread than its object's owner.
class WrongThread : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Whether owners are checked: in builds without NDEBUG, in a process whose
// environment has PANELHOST_CHECK_THREADS=1 (the test suites run with it),
// or once turned on here. Thread: any.
bool checks_on();
void set_checks(bool on);

// The thread that owns an object: the one that made it.
class Owner {
 public:
  HOST_THREAD(any) Owner();
  // Throws WrongThread naming `what` when checks are on and the calling
  // thread is not the owner.
  HOST_THREAD(any) void check(const char* what) const {
    if (checks_on()) check_now(what);
  }

 private:
  void check_now(const char* what) const;
  uint32_t id_;
};

}  // namespace host::threads
