// Writing a user's file so that a failure at any step leaves the original:
// read it and keep its hash; build the new bytes; write a timestamped backup
// beside it; write the new bytes to a temporary file in the same folder;
// check that the original on disk is still what was read; rename the
// temporary file over it. The steps go through a FileSystem, so that the
// suites can make any of them fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The file operations the writer needs. Each returns false with `error` set
// (the platform's message) on failure. Paths are the platform's.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The whole file; nullopt when it cannot be read.
  virtual std::optional<std::string> read(const std::string& path, std::string& error) = 0;
  // Creates the file, failing where it exists; writes every byte and flushes.
  virtual bool create(const std::string& path, std::string_view bytes, std::string& error) = 0;
  // Moves `from` over `to`, replacing it.
  virtual bool replace(const std::string& from, const std::string& to, std::string& error) = 0;
  virtual bool remove(const std::string& path, std::string& error) = 0;
  virtual bool exists(const std::string& path) = 0;
};

// The platform's file system.
FileSystem& system_file_system();

// 64-bit FNV-1a of the bytes, with their length: what "unchanged" compares.
struct ContentHash {
  uint64_t fnv = 0;
  size_t size = 0;
  bool operator==(const ContentHash&) const = default;
};
ContentHash content_hash(std::string_view bytes);

// "panel.cfg.20270104-031055.bak" for the local time now; a name taken
// already gets "-2", "-3", ... before ".bak".
std::string backup_name(FileSystem& fs, const std::string& path);

struct WriteResult {
  bool ok = false;
  std::string backup;  // the backup written (it stays, on success too)
  std::string error;   // why nothing was replaced; the original is untouched
};

// Replaces `path` by `bytes` as above. `read_as` is the hash of the bytes the
// new ones were built from: a file changed since is not overwritten.
// `backup` false writes none (a file we create, a module we copy).
WriteResult write_replacing(FileSystem& fs, const std::string& path, const ContentHash& read_as,
                            std::string_view bytes, bool backup = true);

// Writes a file that may not exist yet (a module copied into a folder)
// through a temporary file beside it and a rename, so that a failure leaves
// whatever was there.
WriteResult write_new_or_replace(FileSystem& fs, const std::string& path, std::string_view bytes);

}  // namespace host
