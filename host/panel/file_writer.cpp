#include "panel/file_writer.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "picture/win_error.h"

namespace host {

namespace {

std::string last_error() { return system_message(GetLastError()); }

class SystemFileSystem final : public FileSystem {
 public:
  std::optional<std::string> read(const std::string& path, std::string& error) override {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
      error = last_error();
      return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(f, buffer, sizeof buffer, &got, nullptr)) && got > 0) bytes.append(buffer, got);
    if (!ok) error = last_error();
    CloseHandle(f);
    if (!ok) return std::nullopt;
    return bytes;
  }

  bool create(const std::string& path, std::string_view bytes, std::string& error) override {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
      error = last_error();
      return false;
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
      DWORD wrote = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
      ok = WriteFile(f, bytes.data() + done, chunk, &wrote, nullptr) && wrote == chunk;
      done += wrote;
    }
    ok = ok && FlushFileBuffers(f);
    if (!ok) error = last_error();
    CloseHandle(f);
    if (!ok) DeleteFileA(path.c_str());
    return ok;
  }

  bool replace(const std::string& from, const std::string& to, std::string& error) override {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    error = last_error();
    return false;
  }

  bool remove(const std::string& path, std::string& error) override {
    if (DeleteFileA(path.c_str())) return true;
    error = last_error();
    return false;
  }

  bool exists(const std::string& path) override { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
};

// A name beside `path` that is free: "<path><stem><suffix>", with "-2", ...
// before the suffix where it is taken.
std::string free_name(FileSystem& fs, const std::string& path, const std::string& stem, const std::string& suffix) {
  std::string name = path + stem + suffix;
  for (int n = 2; fs.exists(name) && n < 1000; ++n) name = path + stem + "-" + std::to_string(n) + suffix;
  return name;
}

// The temporary file's way into place: written, then renamed over `path`
// once `ready` says the original may be replaced. A failure removes it.
WriteResult through_temporary(FileSystem& fs, const std::string& path, std::string_view bytes, WriteResult r,
                              const ContentHash* read_as) {
  const std::string temp = free_name(fs, path, ".panelhost-new", ".tmp");
  std::string error;
  if (!fs.create(temp, bytes, error)) {
    r.error = "cannot write the new file " + temp + " (" + error + "); " + path + " is unchanged";
    return r;
  }
  auto fail = [&](std::string why) {
    std::string ignored;
    fs.remove(temp, ignored);
    r.error = std::move(why);
    return r;
  };
  if (read_as != nullptr) {
    const std::optional<std::string> now = fs.read(path, error);
    if (!now) return fail("cannot read " + path + " again before replacing it (" + error + "); it is unchanged");
    if (content_hash(*now) != *read_as)
      return fail(path + " changed on disk while panelhost was working on it; it was not overwritten: run the "
                         "command again");
  }
  if (!fs.replace(temp, path, error))
    return fail("cannot replace " + path + " (" + error + "); it is unchanged");
  r.ok = true;
  return r;
}

}  // namespace

FileSystem& system_file_system() {
  static SystemFileSystem fs;
  return fs;
}

ContentHash content_hash(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return {h, bytes.size()};
}

std::string backup_name(FileSystem& fs, const std::string& path) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, ".%04u%02u%02u-%02u%02u%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return free_name(fs, path, stamp, ".bak");
}

WriteResult write_replacing(FileSystem& fs, const std::string& path, const ContentHash& read_as,
                            std::string_view bytes, bool backup) {
  WriteResult r;
  std::string error;
  const std::optional<std::string> original = fs.read(path, error);
  if (!original) {
    r.error = "cannot read " + path + " (" + error + "); it is unchanged";
    return r;
  }
  if (content_hash(*original) != read_as) {
    r.error = path + " changed on disk while panelhost was working on it; it was not overwritten: run the command again";
    return r;
  }
  if (backup) {
    r.backup = backup_name(fs, path);
    if (!fs.create(r.backup, *original, error)) {
      r.error = "cannot write the backup " + r.backup + " (" + error + "); " + path + " is unchanged";
      r.backup.clear();
      return r;
    }
  }
  return through_temporary(fs, path, bytes, r, &read_as);
}

WriteResult write_new_or_replace(FileSystem& fs, const std::string& path, std::string_view bytes) {
  return through_temporary(fs, path, bytes, WriteResult{}, nullptr);
}

}  // namespace host
