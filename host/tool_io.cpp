// The tool's inputs and outputs: paths as the user typed them, pictures to
// files or standard output, token values from --set and state files.
#include <windows.h>

#include <utility>

#include "tool_command.h"

namespace host::tool {

namespace {

// Each path the launcher translated, as handed over and as typed.
std::vector<std::pair<std::string, std::string>>& launcher_paths() {
  static std::vector<std::pair<std::string, std::string>> paths;
  return paths;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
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

void check_png_name(const std::string& output) {
  if (output == "-") return;
  std::string lower = output;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (!ends_with(lower, ".png"))
    throw UsageError("-o " + shown(output) + ": the picture is written as PNG; give a name ending in .png, or - for "
                     "standard output");
}

void write_picture(const Image& image, const std::string& output, std::ostream& out) {
  if (output == "-") {
    const std::vector<uint8_t> png = encode_png(image);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    out.flush();
    if (!out) throw InputError("cannot write the picture to standard output");
    return;
  }
  write_png(image, output);
}

void apply_sets(const std::vector<std::string>& sets, FlightState& state) {
  for (const std::string& s : sets) {
    try {
      const auto [token, value] = parse_assignment(s);
      state[token] = value;
    } catch (const std::invalid_argument& e) {
      throw UsageError(std::string("--set ") + s + ": " + e.what());
    }
  }
}

FlightState load_state(const std::string& state_file) {
  if (state_file.empty()) return default_flight_state();
  try {
    return read_state_file(state_file);
  } catch (const std::runtime_error& e) {
    throw InputError(e.what());
  }
}

}  // namespace host::tool
