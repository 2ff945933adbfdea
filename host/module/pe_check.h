// Checks a module file's PE headers and directories from the file itself,
// before the system loader ever sees it: a damaged header, a section past the
// end of the file or a directory outside the image becomes a ModuleError that
// names the record ("PE header", "section 3 (.rdata)", "export directory"),
// not a fault or a hang inside the loader.
//
// A file that passes is laid out as the loader would map it, in memory of our
// own, with its relocations applied for that memory: the gauge definition can
// then be walked there before any of the module's code runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "module/threads.h"

namespace host {

struct PeSection {
  std::string name;  // up to eight characters, as in the section table
  uint32_t rva = 0;
  uint32_t virtual_size = 0;  // what the image holds: the larger of the virtual and raw sizes
  uint32_t raw_offset = 0;
  uint32_t raw_size = 0;
  uint32_t characteristics = 0;
};

// Memory holding a laid-out image: at the preferred base when that range is
// free (so that addresses read as they will once the module is loaded),
// elsewhere otherwise. Read-write, never executable.
class ImageMemory {
 public:
  HOST_THREAD(any) ImageMemory() = default;
  HOST_THREAD(any) ImageMemory(uint32_t preferred_base, size_t size);
  HOST_THREAD(any) ~ImageMemory();
  HOST_THREAD(any) ImageMemory(ImageMemory&& other) noexcept;
  HOST_THREAD(any) ImageMemory& operator=(ImageMemory&& other) noexcept;
  HOST_THREAD(any) uint8_t* data() const { return data_; }
  HOST_THREAD(any) size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

struct PeImage {
  uint32_t image_base = 0;  // preferred base, from the optional header
  uint32_t size_of_headers = 0;
  uint32_t entry_point = 0;  // RVA; 0 when the library has none
  std::vector<PeSection> sections;
  // The image as mapped: headers, then each section at its RVA, zero filled
  // elsewhere; relocated for the address it lies at.
  ImageMemory image;
};

// Reads and checks `file`. Errors name `shown`, or `file` when it is empty.
PeImage check_pe_file(const std::string& file, const std::string& shown = "");
// The same for a file's contents already read; errors name `file`.
PeImage check_pe_bytes(const std::string& file, const std::vector<uint8_t>& bytes);

// The RVA of the export `name` of an image laid out in memory at `image`
// (`size` bytes, headers first), or nothing when it has no such export.
// Every table it reads is checked to lie inside the image first; a damaged
// export directory is a ModuleError naming `file` and "export directory".
std::optional<uint32_t> find_export(const uint8_t* image, size_t size, const std::string& file, const char* name);

}  // namespace host
