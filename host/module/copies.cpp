/*
 * Keeps module copies in one temporary folder per process, named by process id. The constructor
 * first clears the folders of ended processes, then its own, and creates it afresh; copy fills
 * numbered subfolders and the destructor removes the lot. remove_copies builds the same path from
 * an id alone, so another process can clean up too.
 */
#include "module/copies.h"

#include <windows.h>

#include <string>
#include <vector>

#include "module/module_error.h"
#include "picture/win_error.h"

namespace host {

namespace {

constexpr char kPrefix[] = "panelhost-";

std::string temp_folder() {
  char buffer[MAX_PATH + 1];
  // When the buffer is too small the result is the size needed, so a length not below the buffer's
  // counts as failure and the current folder is used.
  const DWORD n = GetTempPathA(sizeof buffer, buffer);
  std::string dir = n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string(".\\");
  if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return dir;
}

// Removes a folder and what it holds, to a bounded depth (the copies lie one
// level down); what cannot be removed stays.
void remove_tree(const std::string& dir, int depth = 0) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string path = dir + "\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // The starting folder is depth 0, so levels 1 and 2 are entered; a deeper one stays, and
        // with it the folders above it, since only an empty folder can be removed.
        if (depth < 2) remove_tree(path, depth + 1);
      } else {
        // A read-only file cannot be deleted, and CopyFileA carries that attribute over to the
        // copy.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(h, &found));
    FindClose(h);
  }
  RemoveDirectoryA(dir.c_str());
}

bool process_running(DWORD pid) {
  HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (p == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;  // someone else's: leave it
  // A process handle is signalled once the process ends, so a zero wait times out only while it
  // runs.
  const bool running = WaitForSingleObject(p, 0) == WAIT_TIMEOUT;
  CloseHandle(p);
  return running;
}

// The copies' folders of processes that have ended.
void remove_abandoned() {
  const std::string temp = temp_folder();
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((temp + kPrefix + "*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return;
  std::vector<DWORD> ended;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    // sizeof counts the closing zero: 11 - 1 skips the ten characters of the prefix, so
    // "panelhost-1234" leaves "1234".
    const std::string digits = found.cFileName + sizeof kPrefix - 1;
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const DWORD pid = static_cast<DWORD>(std::stoull(digits));
    if (pid != GetCurrentProcessId() && !process_running(pid)) ended.push_back(pid);
  } while (FindNextFileA(h, &found));
  FindClose(h);
  // Deleted after the search is closed, so the listing does not change while it is walked.
  for (DWORD pid : ended) remove_copies(pid);
}

std::string file_name(const std::string& path) {
  const size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string copies_folder(uint32_t pid) { return temp_folder() + kPrefix + std::to_string(pid); }

void remove_copies(uint32_t pid) {
  const std::string dir = copies_folder(pid);
  if (GetFileAttributesA(dir.c_str()) != INVALID_FILE_ATTRIBUTES) remove_tree(dir);
}

ModuleCopies::ModuleCopies() : folder_(copies_folder(GetCurrentProcessId())) {
  remove_abandoned();
  remove_tree(folder_);  // an earlier process of the same number left it
  if (!CreateDirectoryA(folder_.c_str(), nullptr))
    throw ModuleError(folder_, "", "cannot make the folder for the modules' private copies (" +
                                       system_message(GetLastError()) + ")");
}

ModuleCopies::~ModuleCopies() { remove_tree(folder_); }

std::string ModuleCopies::copy(const std::string& file) {
  // The counter gives each copy its own subfolder, so two modules with the same file name do not
  // collide.
  const std::string dir = folder_ + "\\" + std::to_string(++copies_);
  if (!CreateDirectoryA(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    throw ModuleError(file, "", "cannot be copied to " + dir + " (" + system_message(GetLastError()) + ")");
  const std::string to = dir + "\\" + file_name(file);
  if (!CopyFileA(file.c_str(), to.c_str(), FALSE)) {
    // Taken at once, before another system call can overwrite it.
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) throw ModuleError(file, "", "no such file");
    throw ModuleError(file, "", "cannot be copied (" + system_message(code) + ")");
  }
  return to;
}

}  // namespace host
