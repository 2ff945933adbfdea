// Private copies of module files. The live bench loads every module from a
// copy of its own in a temporary folder, never from the user's file: Windows
// keeps a loaded library's file locked, and a build must be able to replace
// RevDial.gau while the bench runs it.
//
// The folder is <temp>\panelhost-<process id>. It goes when its owner is
// destroyed (an ordinary end, Ctrl-C); the guard's parent process removes
// it after its child ends in any way, a module's crash among them
// (remove_copies); and a new owner removes those of processes that have ended
// without either (the machine lost power, the process was killed from
// outside).
#pragma once

#include <cstdint>
#include <string>

#include "module/threads.h"

namespace host {

// Thread: its owner's (the panel thread in the bench).
class ModuleCopies {
 public:
  // Makes the folder; throws ModuleError when it cannot.
  HOST_THREAD(panel) ModuleCopies();
  // Removes every copy and the folder. Destroy it after the modules loaded
  // from its copies are unloaded (Windows refuses to delete a loaded library).
  HOST_THREAD(panel) ~ModuleCopies();
  ModuleCopies(const ModuleCopies&) = delete;
  ModuleCopies& operator=(const ModuleCopies&) = delete;

  // Copies `file` into a subfolder of its own (a module's file name is the
  // name the system knows it by, so it is kept) and returns the copy's path.
  // Each call makes a new copy: the one a module runs from is never
  // overwritten. Throws ModuleError naming `file` when it cannot be read or
  // the copy cannot be written.
  HOST_THREAD(panel) std::string copy(const std::string& file);

  HOST_THREAD(panel) const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  uint32_t copies_ = 0;
};

// The copies' folder of process `pid`.
HOST_THREAD(any) std::string copies_folder(uint32_t pid);
// Removes the copies' folder of process `pid`, which has ended, if there is one.
HOST_THREAD(any) void remove_copies(uint32_t pid);

}  // namespace host
