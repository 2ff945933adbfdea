// Pieces shared by the suites of the host's drawing and the panelhost tool.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "panel/render.h"
#include "test_support.h"

namespace host_testing {

// A whole file's bytes; empty when it cannot be read.
inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A test module of tests/win32/fixtures, e.g. fixture_path("Cyclic").
inline std::string fixture_path(const std::string& name) {
  return testing_support::program_dir() + "fixtures\\" + name + ".gau";
}
inline std::string plain_library_path() { return testing_support::program_dir() + "fixtures\\Plain.dll"; }
inline std::string modules_dir() { return testing_support::program_dir() + "..\\modules"; }
inline std::string panelhost_exe() { return testing_support::program_dir() + "..\\bin\\panelhost.exe"; }

// A fresh directory of its own under the system's temporary directory,
// removed with everything in it at the end of the scope (folders too, a few
// levels deep: the suites' own trees).
class TempDir {
 public:
  TempDir() {
    char base[MAX_PATH], name[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    GetTempFileNameA(base, "ph", 0, name);
    DeleteFileA(name);
    CreateDirectoryA(name, nullptr);
    path_ = name;
  }
  ~TempDir() { remove(path_, 0); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "\\" + name; }
  // Writes the file, making the folders of a name such as "Plane\\panel\\panel.cfg" on the way.
  std::string write(const std::string& name, const std::string& text) const {
    for (size_t slash = name.find('\\'); slash != std::string::npos; slash = name.find('\\', slash + 1))
      CreateDirectoryA(file(name.substr(0, slash)).c_str(), nullptr);
    std::ofstream(file(name), std::ios::binary) << text;
    return file(name);
  }
  std::string folder(const std::string& name) const {
    CreateDirectoryA(file(name).c_str(), nullptr);
    return file(name);
  }
  // The names in a folder of it ("" for itself), sorted.
  std::vector<std::string> list(const std::string& name = "") const {
    std::vector<std::string> names;
    WIN32_FIND_DATAA f;
    HANDLE h = FindFirstFileA(((name.empty() ? path_ : file(name)) + "\\*").c_str(), &f);
    if (h == INVALID_HANDLE_VALUE) return names;
    do
      if (std::string(f.cFileName) != "." && std::string(f.cFileName) != "..") names.push_back(f.cFileName);
    while (FindNextFileA(h, &f));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  static void remove(const std::string& dir, int depth) {
    WIN32_FIND_DATAA f;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &f);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = f.cFileName, full = dir + "\\" + name;
        if (name == "." || name == "..") continue;
        SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        if ((f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && depth < 6)
          remove(full, depth + 1);
        else
          DeleteFileA(full.c_str());
      } while (FindNextFileA(h, &f));
      FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
  }
  std::string path_;
};

// Difference of two bearings, in degrees, across the 0/360 seam: 0 to 180.
inline double angle_apart(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180.0 ? 360.0 - d : d;
}

inline std::ostream& operator<<(std::ostream& o, const host::Rgb& c) {
  return o << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
}

}  // namespace host_testing

namespace host {
using host_testing::operator<<;
}

#define EXPECT_HAS(text, part) \
  EXPECT_TRUE(host_testing::has(text, part)) << "no \"" << (part) << "\" in:\n" << (text)
