// Watches files and folders for changes, by looking at them: a file's size
// and last-write time, or that it is not there. A change is reported once the
// file has stayed the same for the settle time, so that a file an editor or a
// build is still writing is not read half done; one that keeps changing is
// not reported until it stays still.
//
// Looking is cheap (one attribute read a file, one listing a folder) and
// works alike on every file system and under Wine, where change
// notifications depend on the host's.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "module/threads.h"

namespace host::live {

// Thread: its owner's (the panel thread, which looks between ticks).
class Watcher {
 public:
  using Clock = std::chrono::steady_clock;

  HOST_THREAD(panel) explicit Watcher(Clock::duration settle) : settle_(settle) {}

  // The files to watch, replacing the list: a file already watched keeps
  // what was seen of it; a new one is taken as it stands now.
  HOST_THREAD(panel) void watch_files(const std::vector<std::string>& files);
  // Every file of `dir` whose name matches `pattern` ("*.gau"), those that
  // appear later among them. Replaces an earlier folder.
  HOST_THREAD(panel) void watch_folder(const std::string& dir, const std::string& pattern);

  // Looks at every file; returns those that changed (written, made or
  // removed) and have stayed the same for the settle time since, each once
  // a change, in the order watched (the files, then the folder's by name).
  HOST_THREAD(panel) std::vector<std::string> poll(Clock::time_point now = Clock::now());

  // Whether a change has been seen that is not yet reported (one settling).
  HOST_THREAD(panel) bool settling() const;

 private:
  struct Look {
    bool exists = false;
    uint64_t size = 0;
    uint64_t written = 0;
    bool operator==(const Look&) const = default;
  };
  struct Entry {
    Look reported;  // as last reported (or first seen)
    Look seen;      // as last looked at
    Clock::time_point since;  // when `seen` was first seen
  };
  static Look look(const std::string& path);
  // The files of the watched folder that match its pattern, as they are now.
  std::vector<std::string> folder_files() const;
  void check(const std::string& path, Entry& e, Clock::time_point now, std::vector<std::string>& changed);

  Clock::duration settle_;
  std::vector<std::string> files_;
  std::map<std::string, Entry> entries_;  // by path, the files' and the folder's
  std::string dir_, pattern_;
  std::map<std::string, Entry> in_dir_;  // the folder's files, by path
};

}  // namespace host::live
