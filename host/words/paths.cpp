// Paths as the user typed them, and the few facts about paths every room asks.
#include "words/paths.h"

#include <windows.h>

namespace host {

// Read each time: cheap, and a test may set it for one command.
bool unix_paths() {
  char flag[8] = {};
  const DWORD n = GetEnvironmentVariableA("PANELHOST_UNIX_PATHS", flag, sizeof flag);
  // An unset variable gives n = 0; a value too long for the buffer gives the size it needs, which
  // the second test turns down.
  return n > 0 && n < sizeof flag && std::string(flag) == "1";
}

namespace {

bool word_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string shown(const std::string& text) {
  if (!unix_paths()) return text;
  std::string s;
  s.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The character before must not belong to a word, so "xyz:/a" keeps its letters while a quoted
    // or spaced "Z:/a" loses its drive.
    const bool drive = (text[i] == 'Z' || text[i] == 'z') && i + 2 < text.size() && text[i + 1] == ':' &&
                       text[i + 2] == '/' && (i == 0 || !word_character(text[i - 1]));
    if (drive) {
      // The loop's own step then lands on the slash, so "Z:/home" comes out as "/home".
      ++i;  // the ':' goes with the 'Z'
      continue;
    }
    s += text[i];
  }
  return s;
}

std::string exe_dir() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  const size_t slash = s.find_last_of("\\/");
  s = slash == std::string::npos ? "." : s.substr(0, slash);
  // Turning the backslashes matters because shown() drops a drive only when a forward slash
  // follows it.
  if (unix_paths() && s.size() >= 3 && (s[0] == 'Z' || s[0] == 'z') && s[1] == ':' && s[2] == '\\')
    for (char& c : s)
      if (c == '\\') c = '/';
  return s;
}

std::string file_name(const std::string& path) {
  // The colon counts as a separator too, so "C:panel.cfg" gives "panel.cfg".
  const size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string file_stem(const std::string& path, std::string* extension) {
  std::string name = file_name(path);
  const size_t dot = name.find_last_of('.');
  if (extension) *extension = dot == std::string::npos ? "" : name.substr(dot);
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool is_directory(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  // The failure value has all bits set, so without the first test a missing path would pass as a
  // directory.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace host
