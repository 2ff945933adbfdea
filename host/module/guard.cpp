#include "module/guard.h"

#include <windows.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "module/copies.h"
#include "module/names.h"

namespace host::guard {

namespace {

constexpr const char* kChildVariable = "PANELHOST_GUARDED_CHILD";
constexpr const char* kTimeoutVariable = "PANELHOST_TIMEOUT";
constexpr double kDefaultTimeout = 20.0;
constexpr uint32_t kMagic = 0x47554152;  // "GUAR"
constexpr int kSlots = 64;
constexpr int kNamedThreads = 8;

struct Slot {
  uint32_t base;
  uint32_t size;
  char path[2 * MAX_PATH];
};

// Written by the child (or the in-process user), read by the parent after
// the child has died or stopped moving. One writer: plain volatile stores.
struct State {
  uint32_t magic;
  volatile LONG sequence;  // changes whenever a call starts or returns
  volatile LONG slot;      // module of the last call; -1 before any
  volatile LONG call;
  volatile LONG index;
  volatile LONG detail;
  volatile LONG running;  // inside the call
  volatile LONG faulted;  // the fault filter ran
  volatile LONG fault_code;
  volatile LONG fault_address;
  volatile LONG slots_used;
  volatile LONG caller_thread;  // the thread that calls into modules (the breadcrumbs' one writer)
  volatile LONG fault_thread;   // the thread the fault filter ran on
  uint32_t stop_event;  // the parent's request to end, an inheritable event handle
  Slot slots[kSlots];
  // The host's own threads by name, for a fault outside module code.
  struct NamedThread {
    volatile LONG id;
    char name[24];
  } threads[kNamedThreads];
};

State own_state{kMagic, 0, -1};
State* state = &own_state;
bool child = false;

// --- Requests to end ---
//
// A console event sets the stop event; a thread of the guard's own waits for
// it and calls the listener, or ends the process. In the guarded child the
// event is the one the parent sets too, so a request that reached only the
// parent takes the same path.

constexpr DWORD kStopGraceMs = kStopGraceSeconds * 1000;

std::mutex stop_mutex;
HANDLE stop_event = nullptr;                       // set once, under stop_mutex
const std::function<void()>* stop_listener = nullptr;  // under stop_mutex

BOOL WINAPI on_console_event(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      SetEvent(stop_event);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The system ends the process as soon as this returns: the ending
      // gets its time here (main returning ends the process sooner).
      SetEvent(stop_event);
      Sleep(kStopGraceMs);
      return TRUE;
    default:
      return FALSE;
  }
}

DWORD WINAPI watch_stop(void*) {
  if (WaitForSingleObject(stop_event, INFINITE) != WAIT_OBJECT_0) return 0;
  std::lock_guard lock(stop_mutex);
  if (stop_listener) {
    (*stop_listener)();
    return 0;
  }
  // Nothing to end cleanly: stop where it stands, as a program without a
  // console handler does on Ctrl-C, but without running exit code in a
  // module that may be in the middle of a call. What was printed stays.
  std::fflush(stdout);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), kControlCExit);
  return 0;
}

// Starts watching `event`; stop_mutex held.
void watch_for_stop(HANDLE event) {
  if (stop_event) return;
  stop_event = event ? event : CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(on_console_event, TRUE);
  if (HANDLE t = CreateThread(nullptr, 0, watch_stop, nullptr, 0, nullptr)) CloseHandle(t);
}

// The parent's side: a request passed on to the child, which it waits for.
std::atomic<HANDLE> child_stop{nullptr};
std::atomic<HANDLE> child_process{nullptr};

BOOL WINAPI pass_on_console_event(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT && type != CTRL_LOGOFF_EVENT &&
      type != CTRL_SHUTDOWN_EVENT)
    return FALSE;
  if (HANDLE e = child_stop.load()) SetEvent(e);
  // As above: on these the system ends this process when the handler returns,
  // and the child with it (the job).
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
    if (HANDLE p = child_process.load()) WaitForSingleObject(p, kStopGraceMs);
  return TRUE;
}

LONG WINAPI on_fault(EXCEPTION_POINTERS* e) {
  const EXCEPTION_RECORD* r = e->ExceptionRecord;
  state->fault_code = static_cast<LONG>(r->ExceptionCode);
  state->fault_address = static_cast<LONG>(reinterpret_cast<uintptr_t>(r->ExceptionAddress));
  state->fault_thread = static_cast<LONG>(GetCurrentThreadId());
  state->faulted = 1;
  // No unwinding, no exit handlers, no detach notifications into a module
  // that has just faulted: the parent reports from the breadcrumb.
  TerminateProcess(GetCurrentProcess(), r->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

std::string seconds_text(double s) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, s);
  return std::string(buf, r.ptr) + " s";
}

std::string address_text(uint32_t a) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", a);
  return buf;
}

// Where a fault happened: "at 0x3A0012F0 (+0x12F0)" inside the module of the
// breadcrumb, "at 0x... (outside the module)" elsewhere.
std::string fault_place(const State& s, int slot) {
  if (!s.faulted) return "";
  const auto at = static_cast<uint32_t>(s.fault_address);
  std::string out = ", at " + address_text(at);
  if (slot >= 0 && slot < kSlots && s.slots[slot].size != 0) {
    const Slot& m = s.slots[slot];
    if (at >= m.base && at - m.base < m.size) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "+0x%X", at - m.base);
      return out + " (" + buf + ")";
    }
    return out + " (outside the module)";
  }
  return out;
}

std::optional<double> time_limit(std::ostream& err, const std::string& command) {
  const char* v = std::getenv(kTimeoutVariable);
  if (v == nullptr || *v == '\0') return kDefaultTimeout;
  double s = 0;
  const auto r = std::from_chars(v, v + std::strlen(v), s);
  if (r.ec != std::errc() || *r.ptr != '\0' || !(s >= 0) || s > 86400) {
    err << "panelhost " << command << ": " << kTimeoutVariable << " \"" << v
        << "\" is not a number of seconds from 0 (no limit) to 86400\n";
    return std::nullopt;
  }
  return s;
}

// --- The Linux launcher ---
//
// Under Wine the launcher (a shell script) is this process's Unix parent and
// passes its process id on. Killed outright (SIGKILL, which it cannot turn
// into a request to end), it leaves this process and the child running,
// with the port of a bench taken; so this process watches it, through
// Wine's mapping of the Unix root on Z:, and ends the child when it is gone.

constexpr const char* kLauncherVariable = "PANELHOST_LAUNCHER_PID";
// How long a child whose launcher is gone gets to end on its own, before it
// is ended: nobody reads what it says any more.
constexpr DWORD kOrphanGraceMs = 1500;
constexpr DWORD kLauncherCheckMs = 200;

// The state letter and start time of a Unix process, from /proc/PID/stat;
// nothing when it cannot be read (no such process, or no /proc).
struct UnixProcess {
  char state = 0;
  std::string start_time;
};

std::optional<UnixProcess> read_unix_process(const std::string& pid) {
  const std::string path = "Z:\\proc\\" + pid + "\\stat";
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string text;
  char buf[512];
  DWORD got = 0;
  while (text.size() < 4096 && ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
  CloseHandle(f);
  // "PID (NAME) STATE PPID ...": the name may hold spaces and parentheses;
  // the start time is the 22nd field, the 20th after the name.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::vector<std::string> fields;
  size_t at = close + 1;
  while (at < text.size() && fields.size() < 20) {
    while (at < text.size() && text[at] == ' ') ++at;
    const size_t end = text.find_first_of(" \n", at);
    fields.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end;
  }
  if (fields.size() < 20 || fields[0].empty()) return std::nullopt;
  return UnixProcess{fields[0][0], fields[19]};
}

// The launcher named by the environment, watched; without one (natively
// on Windows, or run without the launcher) it is never gone.
class LauncherWatch {
 public:
  LauncherWatch() {
    const char* v = std::getenv(kLauncherVariable);
    if (v == nullptr || *v == '\0' || std::strspn(v, "0123456789") != std::strlen(v)) return;
    pid_ = v;
    const auto p = read_unix_process(pid_);
    if (p && p->state != 'Z' && p->state != 'X') start_ = p->start_time;
    else pid_.clear();  // no /proc to watch it by, or gone already
  }
  // Whether it has ended (or been killed, or another process has its id).
  bool gone() {
    if (pid_.empty()) return false;
    const DWORD now = GetTickCount();
    if (now - checked_ < kLauncherCheckMs) return false;
    checked_ = now;
    const auto p = read_unix_process(pid_);
    return !p || p->state == 'Z' || p->state == 'X' || p->start_time != start_;
  }

 private:
  std::string pid_, start_;
  DWORD checked_ = 0;
};

HANDLE inheritable(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return h;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) return h;
  return copy;
}

}  // namespace

int register_module(const std::string& path) {
  State& s = *state;
  const int used = s.slots_used;
  for (int i = 0; i < used && i < kSlots; ++i)
    if (path == s.slots[i].path) return i;
  const int slot = used % kSlots;
  Slot& m = s.slots[slot];
  m.base = m.size = 0;
  const size_t n = std::min(path.size(), sizeof m.path - 1);
  std::memcpy(m.path, path.data(), n);
  m.path[n] = '\0';
  if (used < kSlots) s.slots_used = used + 1;
  return slot;
}

void set_image(int slot, uintptr_t base, size_t size) {
  if (slot < 0 || slot >= kSlots) return;
  state->slots[slot].base = static_cast<uint32_t>(base);
  state->slots[slot].size = static_cast<uint32_t>(size);
}

Scope::Scope(int slot, Call call, uint32_t index, int32_t detail) {
  // In the child, what the tool has printed so far must survive a fault.
  // Value callbacks come in runs, between other calls and no printing; they
  // are spared the flush, which would weigh on the cost of each.
  if (child && call != Call::kValueCallback) {
    std::fflush(stdout);
    std::fflush(stderr);
  }
  State& s = *state;
  s.caller_thread = static_cast<LONG>(GetCurrentThreadId());
  s.slot = slot;
  s.call = static_cast<LONG>(call);
  s.index = static_cast<LONG>(index);
  s.detail = detail;
  s.running = 1;
  s.sequence = s.sequence + 1;
}

void name_this_thread(const char* name) {
  State& s = *state;
  const LONG id = static_cast<LONG>(GetCurrentThreadId());
  for (auto& t : s.threads) {
    if (t.id != 0 && t.id != id) continue;
    const size_t n = std::min(std::strlen(name), sizeof t.name - 1);
    std::memcpy(t.name, name, n);
    t.name[n] = '\0';
    t.id = id;
    return;
  }
}

Scope::~Scope() {
  State& s = *state;
  s.running = 0;
  s.sequence = s.sequence + 1;
}

Description describe(Call call, uint32_t index, int32_t detail) {
  switch (call) {
    case Call::kEntryAttach:
      return {"library entry point", "its entry point, while the library loads"};
    case Call::kEntryDetach:
      return {"library entry point", "its entry point, while the library unloads"};
    case Call::kModuleInit:
      return {"Linkage", "module_init"};
    case Call::kModuleDeinit:
      return {"Linkage", "module_deinit"};
    case Call::kService:
      return {"gauge header", "the gauge service callback (service id " + std::to_string(detail) + ")"};
    case Call::kValueCallback:
      return {element_name(index, static_cast<uint32_t>(detail)), "its value callback"};
    case Call::kClick:
      return {"mouse record " + std::to_string(index + 1), "its click function"};
    case Call::kNone:
      break;
  }
  return {"", ""};
}

std::optional<std::string> exception_name(uint32_t code) {
  switch (code) {
    case 0xC0000005: return "access violation";
    case 0xC0000006: return "in-page error";
    case 0xC0000008: return "invalid handle";
    case 0xC000001D: return "illegal instruction";
    case 0xC0000025: return "noncontinuable exception";
    case 0xC0000026: return "invalid disposition";
    case 0xC000008C: return "array bounds exceeded";
    case 0xC000008D: return "floating-point denormal operand";
    case 0xC000008E: return "floating-point division by zero";
    case 0xC000008F: return "floating-point inexact result";
    case 0xC0000090: return "floating-point invalid operation";
    case 0xC0000091: return "floating-point overflow";
    case 0xC0000092: return "floating-point stack check";
    case 0xC0000093: return "floating-point underflow";
    case 0xC0000094: return "integer division by zero";
    case 0xC0000095: return "integer overflow";
    case 0xC0000096: return "privileged instruction";
    case 0xC00000FD: return "stack overflow";
    case 0xC000013A: return "interrupted with Ctrl+C";
    case 0xC0000135: return "a library it needs is missing";
    case 0xC0000139: return "an entry point it needs is missing";
    case 0xC0000142: return "library initialisation failed";
    case 0xC0000374: return "heap corruption";
    case 0xC0000409: return "stack buffer overrun";
    case 0xC0000417: return "invalid run-time library argument";
    case 0x80000001: return "guard page";
    case 0x80000002: return "datatype misalignment";
    case 0x80000003: return "breakpoint";
    case 0x80000004: return "single step";
    case 0x80000100: return "call to a system function that does not exist";
    default: break;
  }
  if ((code & 0xC0000000) == 0xC0000000) return "exception";
  return std::nullopt;
}

bool enter_child() {
  const char* v = std::getenv(kChildVariable);
  if (v == nullptr) return false;
  uintptr_t value = 0;
  const auto r = std::from_chars(v, v + std::strlen(v), value);
  if (r.ec != std::errc() || *r.ptr != '\0') return false;
  auto* view = static_cast<State*>(
      MapViewOfFile(reinterpret_cast<HANDLE>(value), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(State)));
  if (view == nullptr || view->magic != kMagic) return false;
  state = view;
  child = true;
  {
    std::lock_guard lock(stop_mutex);
    watch_for_stop(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(view->stop_event)));
  }
  // Whatever this process starts is not a guarded child of ours.
  SetEnvironmentVariableA(kChildVariable, nullptr);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(on_fault);
  return true;
}

int run_guarded(const std::string& command, std::ostream& err) {
  const std::optional<double> limit = time_limit(err, command);
  if (!limit) return 2;
  const std::string prefix = "panelhost " + command + ": ";

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0, sizeof(State), nullptr);
  auto* view = mapping ? static_cast<State*>(MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
  if (view == nullptr) {
    err << prefix << "cannot set up the guard (shared memory: error " << GetLastError() << ")\n";
    return 2;
  }
  std::memset(view, 0, sizeof(State));
  view->slot = -1;
  view->magic = kMagic;
  HANDLE stop = CreateEventA(&inherit, TRUE, FALSE, nullptr);
  view->stop_event = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stop));
  child_stop = stop;
  SetConsoleCtrlHandler(pass_on_console_event, TRUE);
  SetEnvironmentVariableA(kChildVariable, std::to_string(reinterpret_cast<uintptr_t>(mapping)).c_str());

  wchar_t exe[MAX_PATH * 2];
  const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH * 2);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = inheritable(GetStdHandle(STD_INPUT_HANDLE));
  si.hStdOutput = inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
  si.hStdError = inheritable(GetStdHandle(STD_ERROR_HANDLE));
  // The child sees exactly the command line this process was given.
  std::wstring line = GetCommandLineW();
  PROCESS_INFORMATION pi{};
  if (n == 0 || n >= MAX_PATH * 2 ||
      !CreateProcessW(exe, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi)) {
    err << prefix << "cannot start the guarded run (error " << GetLastError() << ")\n";
    return 2;
  }
  // The child ends with this process, however this one ends. Where the
  // system refuses (this process already in a job of its own), it runs on
  // without.
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !AssignProcessToJobObject(job, pi.hProcess)) {
      CloseHandle(job);
      job = nullptr;
    }
  }
  child_process = pi.hProcess;
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);

  const DWORD limit_ms = static_cast<DWORD>(*limit * 1000.0);
  LauncherWatch launcher;
  bool orphaned = false;
  LONG seen = view->sequence;
  DWORD since = GetTickCount();
  bool timed_out = false;
  bool stop_overran = false;
  std::optional<DWORD> stop_since;  // when a request to end was first seen
  for (;;) {
    if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) break;
    const LONG now_seq = view->sequence;
    const DWORD now = GetTickCount();
    if (!orphaned && launcher.gone()) {
      // Asked to end as Ctrl-C asks, with less time: nobody waits for it.
      orphaned = true;
      if (stop) SetEvent(stop);
    }
    if (!stop_since && stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) stop_since = now;
    if (stop_since && now - *stop_since >= (orphaned ? kOrphanGraceMs : kStopGraceMs)) {
      TerminateProcess(pi.hProcess, 2);
      WaitForSingleObject(pi.hProcess, 10000);
      stop_overran = true;
      break;
    }
    // The clock runs only while the child is inside a call into module code:
    // the tool's own work (and a command that waits, such as a server) has
    // no limit.
    if (now_seq != seen || !view->running) {
      seen = now_seq;
      since = now;
    } else if (limit_ms > 0 && now - since >= limit_ms) {
      TerminateProcess(pi.hProcess, 2);
      WaitForSingleObject(pi.hProcess, 10000);
      timed_out = true;
      break;
    }
  }
  DWORD code = 2;
  GetExitCodeProcess(pi.hProcess, &code);
  child_process = nullptr;
  CloseHandle(pi.hProcess);
  // The child's private module copies, whichever way it ended (after a
  // crash, nothing of its own removed them).
  remove_copies(pi.dwProcessId);
  const bool stop_requested = stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0;
  // An ordinary end: the tool's own exit code. A child that ended inside a
  // call into module code was ended by the module, whatever the code.
  if (!timed_out && !stop_overran && code <= 2 && !view->running) {
    if (job) CloseHandle(job);
    return static_cast<int>(code);
  }
  // Asked to end and stopped where it stood: nothing went wrong, but the
  // work is not done.
  if (stop_requested && !stop_overran && code == kControlCExit) {
    err << prefix << "interrupted" << std::endl;
    if (job) CloseHandle(job);
    return 130;
  }

  // Read the breadcrumb.
  const State& s = *view;
  const int slot = s.slot;
  std::string file;
  if (slot >= 0 && slot < kSlots) file = std::string(s.slots[slot].path, strnlen(s.slots[slot].path, sizeof s.slots[slot].path));
  else if (s.slots_used > 0) file = std::string(s.slots[s.slots_used - 1].path);
  const Description d = describe(static_cast<Call>(s.call), static_cast<uint32_t>(s.index), s.detail);
  // A fault on another thread than the one inside the module call is the
  // host's own, whatever the breadcrumb says.
  bool in_a_module = false;
  for (int i = 0; i < kSlots && i < s.slots_used; ++i)
    if (s.slots[i].size != 0 && static_cast<uint32_t>(s.fault_address) - s.slots[i].base < s.slots[i].size)
      in_a_module = true;
  const bool other_thread =
      s.faulted && s.caller_thread != 0 && s.fault_thread != s.caller_thread && !in_a_module;
  const bool inside = s.running && !d.record.empty() && !other_thread;
  std::string thread_name;
  if (s.faulted) {
    for (const auto& t : s.threads)
      if (t.id != 0 && t.id == s.fault_thread) thread_name = std::string(t.name, strnlen(t.name, sizeof t.name));
    if (thread_name.empty() && s.fault_thread == s.caller_thread) thread_name = "panel";
  }
  std::string msg = prefix + (file.empty() ? "" : file + ": ");
  const std::string after =
      d.record.empty() ? "" : ", after the last call into the module (" + d.record + ": " + d.call + ") had returned";
  if (stop_overran) {
    const std::string late = "did not end within " + seconds_text(kStopGraceSeconds) + " of the request to end";
    if (inside)
      msg += d.record + ": " + late + ", in " + d.call;
    else
      msg = prefix + late + " (Ctrl-C or a signal), in the panel host";
  } else if (timed_out) {
    msg += d.record + ": did not return within " + seconds_text(*limit) + " from " + d.call;
  } else {
    const std::optional<std::string> name = exception_name(code);
    std::string what;
    if (name) {
      what = "crashed (" + *name + ", " + address_text(code) + ")";
    } else {
      what = std::string(inside ? "ended the process" : "ended unexpectedly") + " (exit code " +
             (code < 0x10000 ? std::to_string(code) : address_text(code)) + ")";
    }
    if (inside)
      msg += d.record + ": " + what + " in " + d.call + fault_place(s, slot);
    else if (other_thread)
      // Outside module code, on a thread that never calls into a module: the
      // host's own fault, never the module last called.
      msg = prefix + "panelhost " + what + " on its " + (thread_name.empty() ? "own" : thread_name) + " thread" +
            fault_place(s, -1);
    else
      msg += what + " in the panel host" + after;
  }
  err << msg << "\n";
  err.flush();
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  if (job) CloseHandle(job);
  return 2;
}

StopListener::StopListener(std::function<void()> stop) : stop_(std::move(stop)) {
  std::lock_guard lock(stop_mutex);
  watch_for_stop(nullptr);
  stop_listener = &stop_;
}

StopListener::~StopListener() {
  std::lock_guard lock(stop_mutex);
  if (stop_listener == &stop_) stop_listener = nullptr;
}

}  // namespace host::guard
