// Paths as the user typed them, and the few facts about paths every room asks.
#include "words/paths.h"

#include <windows.h>

#include <utility>

namespace host {

namespace {

// Each path the launcher translated, as handed over and as typed.
std::vector<std::pair<std::string, std::string>>& launcher_paths() {
  static std::vector<std::pair<std::string, std::string>> paths;
  return paths;
}

}  // namespace

void note_launcher_paths(const std::vector<std::string>& args) {
  launcher_paths().clear();
  char flag[8] = {};
  const DWORD n = GetEnvironmentVariableA("PANELHOST_UNIX_PATHS", flag, sizeof flag);
  if (n == 0 || n >= sizeof flag || std::string(flag) != "1") return;
  std::vector<std::string> paths = args;
  paths.push_back(exe_dir());  // where the tool looks by default
  for (const std::string& a : paths) {
    if (a.size() < 3 || (a[0] != 'Z' && a[0] != 'z') || a[1] != ':' || a[2] != '\\') continue;
    std::string unix_form = a.substr(2);
    for (char& c : unix_form)
      if (c == '\\') c = '/';
    launcher_paths().emplace_back(a, unix_form);
  }
}

std::string shown(const std::string& text) {
  std::string s = text;
  for (const auto& [handed, typed] : launcher_paths()) {
    for (size_t at = s.find(handed); at != std::string::npos; at = s.find(handed, at)) {
      s.replace(at, handed.size(), typed);
      at += typed.size();
      // A file the command found inside a directory the user named: its
      // separators in the user's form too, up to the end of the path.
      for (; at < s.size() && s[at] != ':' && s[at] != '"' && s[at] != '\n'; ++at)
        if (s[at] == '\\') s[at] = '/';
    }
  }
  return s;
}

std::string exe_dir() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  const size_t slash = s.find_last_of("\\/");
  return slash == std::string::npos ? "." : s.substr(0, slash);
}

bool is_directory(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace host
