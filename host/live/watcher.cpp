/*
 * Finds changed files by comparing each poll's size and write time with the remembered ones.
 * watch_files and watch_folder record a starting state; poll then runs check on each path, and
 * settling tells whether a difference still waits. A file's starting state is not itself reported,
 * so a watch must be set before the change it should catch.
 */
#include "live/watcher.h"

#include <windows.h>

#include <algorithm>
#include <set>

#include "panel/panel.h"

namespace host::live {

Watcher::Look Watcher::look(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  // A folder of that name counts as absent, the same as a path that cannot be read.
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a) || (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return {};
  return {true, (uint64_t{a.nFileSizeHigh} << 32) | a.nFileSizeLow,
          (uint64_t{a.ftLastWriteTime.dwHighDateTime} << 32) | a.ftLastWriteTime.dwLowDateTime};
}

void Watcher::watch_files(const std::vector<std::string>& files) {
  std::map<std::string, Entry> kept;
  for (const std::string& f : files) {
    if (kept.count(f)) continue;
    const auto it = entries_.find(f);
    if (it != entries_.end()) {
      // Keeps a change that is still settling; a fresh look would take it as the starting state
      // and lose it.
      kept.emplace(f, it->second);
    } else {
      const Look now = look(f);
      kept.emplace(f, Entry{now, now, Clock::now()});
    }
  }
  entries_ = std::move(kept);
  files_.clear();
  for (const std::string& f : files)
    if (std::find(files_.begin(), files_.end(), f) == files_.end()) files_.push_back(f);
}

std::vector<std::string> Watcher::folder_files() const {
  std::vector<std::string> paths;
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(join_path(dir_, pattern_).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return paths;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) paths.push_back(join_path(dir_, found.cFileName));
  } while (FindNextFileA(h, &found));
  FindClose(h);
  return paths;
}

void Watcher::watch_folder(const std::string& dir, const std::string& pattern) {
  dir_ = dir, pattern_ = pattern;
  in_dir_.clear();
  for (const std::string& path : folder_files()) {
    const Look now = look(path);
    in_dir_.emplace(path, Entry{now, now, Clock::now()});
  }
}

void Watcher::check(const std::string& path, Entry& e, Clock::time_point now, std::vector<std::string>& changed) {
  const Look l = look(path);
  // Each new difference restarts the wait. With a settle time of 300 ms, a file seen changed at 0
  // and again at 200 is reported from 500 on; one back in its reported state by then is not
  // reported.
  if (!(l == e.seen)) e.seen = l, e.since = now;
  if (!(e.seen == e.reported) && now - e.since >= settle_) {
    e.reported = e.seen;
    changed.push_back(path);
  }
}

std::vector<std::string> Watcher::poll(Clock::time_point now) {
  std::vector<std::string> changed;
  for (const std::string& f : files_) check(f, entries_.at(f), now, changed);
  if (dir_.empty()) return changed;
  // Files that appeared since: absent until now, so their arrival is a change.
  for (const std::string& path : folder_files())
    if (!in_dir_.count(path)) in_dir_.emplace(path, Entry{{}, {}, now});
  // Entries stay after their file is gone, so check sees the missing file as a change.
  for (auto& [path, e] : in_dir_) check(path, e, now, changed);
  return changed;
}

bool Watcher::settling() const {
  for (const auto* m : {&entries_, &in_dir_})
    for (const auto& [path, e] : *m)
      if (!(e.seen == e.reported)) return true;
  return false;
}

}  // namespace host::live
