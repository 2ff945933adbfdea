/*
 * Turns the bytes of a PE file into a checked, relocated memory image without running any of its
 * code, and looks up exports in such an image. check_pe_file reads the file and hands it to
 * check_pe_bytes, where a Checker parses the headers and sections, copies them to their RVAs and
 * then checks each directory through a View, a bounds-checked window on that copy. The steps build
 * on one another: each relies on ranges proved earlier, and relocation comes last because the
 * checks before it still expect preferred-base addresses. The first broken rule throws ModuleError
 * naming the record concerned, so a caller gets either a complete image or none. find_export
 * depends on none of that state and can be given any image laid out by RVA.
 */
#include "module/pe_check.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <set>

#include "module/module_error.h"
#include "module/names.h"

namespace host {

namespace {

// Far beyond any gauge module; a larger claim is a damaged header.
constexpr uint32_t kMaxImageSize = 64u << 20;
constexpr size_t kMaxFileSize = 64u << 20;
// These counts cap loops and tables whose lengths come from the file. They also keep index
// arithmetic small: with at most 0x10000 exports, 4 * i stays below 256 KiB.
constexpr uint32_t kMaxSections = 96;
constexpr uint32_t kMaxExports = 0x10000;
constexpr uint32_t kMaxImportLibraries = 256;
constexpr uint32_t kMaxImportsPerLibrary = 0x10000;
constexpr size_t kMaxName = 512;
constexpr uint32_t kMaxResourceEntries = 0x10000;
constexpr uint32_t kMaxTlsCallbacks = 256;

// Indexed by the IMAGE_DIRECTORY_ENTRY_* constants, so the order is fixed: slot 0 is the export
// directory, slot 5 the relocations, slot 9 TLS.
const char* const kDirectoryNames[IMAGE_NUMBEROF_DIRECTORY_ENTRIES] = {
    "export directory",      "import directory",          "resource directory",    "exception directory",
    "security directory",    "relocation directory",      "debug directory",       "architecture directory",
    "global pointer",        "TLS directory",             "load configuration",    "bound import directory",
    "import address table",  "delay import directory",    "CLR header",            "reserved directory entry"};

// A power of two shares no bit with its predecessor: 0x1000 & 0xFFF is 0, while 0x1800 & 0x17FF
// leaves 0x1000. Zero would pass that test too and is excluded separately.
bool power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }
// Rounds up to a multiple of a, which must not be zero: align_up(0x1234, 0x1000) gives 0x2233 /
// 0x1000 * 0x1000 = 0x2000. The sum is taken in 64 bits, so a value near 4 GiB does not wrap.
uint64_t align_up(uint64_t v, uint32_t a) { return (v + a - 1) / a * a; }

// Copies the bytes out instead of casting the pointer, since records in a file may lie at
// addresses unaligned for T. It checks no bounds: the caller must have shown that sizeof(T) bytes
// are there.
template <typename T>
T read_at(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Bounded reads of an image laid out in memory, by RVA. Every check is made in
// 64 bits, so no sum of fields can wrap around.
class View {
 public:
  // Owns nothing: the image and the file name string must both outlive the view.
  View(const uint8_t* base, size_t size, const std::string& file) : base_(base), size_(size), file_(file) {}

  // The first comparison has to come first, as it keeps size_ - rva from wrapping. With a size of
  // 0x5000, 4 bytes at 0x4FFE fail because only 2 are left; zero bytes at exactly 0x5000 pass.
  bool has(uint64_t rva, uint64_t bytes) const { return rva <= size_ && bytes <= size_ - rva; }
  template <typename T>
  T get(uint32_t rva) const {
    // Unchecked, for callers that have already covered the range with has() or a directory check;
    // record() is the checked form.
    return read_at<T>(base_ + rva);
  }
  // Reads a record that must lie inside the image.
  template <typename T>
  T record(uint64_t rva, const std::string& where, const std::string& what) const {
    // The range is tested on the full 64-bit value before it is narrowed, so an RVA past 4 GiB
    // cannot come back as a small, valid-looking one.
    if (!has(rva, sizeof(T))) fail(where, what + " at " + hex(static_cast<uint32_t>(rva)) + " lies outside the image");
    return get<T>(static_cast<uint32_t>(rva));
  }
  // A NUL-terminated name that must end inside the image.
  std::string name(uint32_t rva, const std::string& where, const std::string& what) const {
    if (!has(rva, 1)) fail(where, what + " at " + hex(rva) + " lies outside the image");
    std::string out;
    // The position is 64 bits wide, so it reaches size_ and stops instead of wrapping to 0. A name
    // of exactly 512 characters followed by its NUL is accepted, one character more is refused,
    // and an immediate NUL gives an empty string.
    for (uint64_t at = rva;; ++at) {
      if (at >= size_) fail(where, what + " at " + hex(rva) + " runs past the end of the image");
      const char c = static_cast<char>(base_[at]);
      if (c == '\0') return out;
      if (out.size() >= kMaxName) fail(where, what + " at " + hex(rva) + " is not terminated");
      out.push_back(c);
    }
  }
  [[noreturn]] void fail(const std::string& where, const std::string& problem) const {
    throw ModuleError(file_, where, problem);
  }
  const uint8_t* base() const { return base_; }
  size_t size() const { return size_; }

 private:
  const uint8_t* base_;
  size_t size_;
  const std::string& file_;
};

// The export directory's header and tables, checked; `name` looked up
// (nothing looked up when null).
std::optional<uint32_t> lookup_export(const View& v, uint32_t dir_rva, uint32_t dir_size, const char* name) {
  const std::string where = "export directory";
  // Only the fixed header is read here. The three tables it points to may lie elsewhere in the
  // image and get their own range checks; dir_size serves only to recognise forwarders.
  const auto d = v.record<IMAGE_EXPORT_DIRECTORY>(dir_rva, where, "the directory");
  if (d.NumberOfFunctions > kMaxExports) v.fail(where, "claims " + std::to_string(d.NumberOfFunctions) + " functions");
  if (d.NumberOfNames > kMaxExports) v.fail(where, "claims " + std::to_string(d.NumberOfNames) + " names");
  // The 4ull makes the product 64-bit. An empty table is let through whatever its address says,
  // because nothing will be read from it.
  if (d.NumberOfFunctions > 0 && !v.has(d.AddressOfFunctions, 4ull * d.NumberOfFunctions))
    v.fail(where, "its table of " + std::to_string(d.NumberOfFunctions) + " addresses at " +
                      hex(d.AddressOfFunctions) + " lies outside the image");
  if (d.NumberOfNames > 0) {
    if (!v.has(d.AddressOfNames, 4ull * d.NumberOfNames))
      v.fail(where, "its table of " + std::to_string(d.NumberOfNames) + " names at " + hex(d.AddressOfNames) +
                        " lies outside the image");
    if (!v.has(d.AddressOfNameOrdinals, 2ull * d.NumberOfNames))
      v.fail(where, "its table of " + std::to_string(d.NumberOfNames) + " ordinals at " +
                        hex(d.AddressOfNameOrdinals) + " lies outside the image");
  }
  // Every entry is checked, not only the one asked for: the loader and the
  // system's own look-ups may read any of them.
  for (uint32_t i = 0; i < d.NumberOfFunctions; ++i) {
    const uint32_t rva = v.get<uint32_t>(d.AddressOfFunctions + 4 * i);
    // A zero address is a gap in the ordinal numbering, not an error, unless the export asked for
    // by name leads to it.
    if (rva == 0) continue;
    if (!v.has(rva, 1))
      v.fail(where, "export ordinal " + std::to_string(d.Base + i) + " points outside the image (" + hex(rva) + ")");
    // An address inside the export directory itself is no code but the text of a forwarder, naming
    // a function in another library, so it must end as a string. Subtracting before comparing
    // avoids the overflow that dir_rva + dir_size could have.
    if (rva >= dir_rva && rva - dir_rva < dir_size) v.name(rva, where, "forwarder name");
  }
  std::optional<uint32_t> found;
  for (uint32_t i = 0; i < d.NumberOfNames; ++i) {
    const std::string what = "export name " + std::to_string(i + 1);
    const std::string n = v.name(v.get<uint32_t>(d.AddressOfNames + 4 * i), where, what);
    // The name and ordinal tables run in parallel. The ordinal found here is a zero-based index
    // into the address table, without Base: with Base 1, index 2 picks the third address, exported
    // as ordinal 3.
    const uint16_t ordinal = v.get<uint16_t>(d.AddressOfNameOrdinals + 2 * i);
    if (ordinal >= d.NumberOfFunctions)
      v.fail(where, what + " (" + n + ") has ordinal index " + std::to_string(ordinal) + ", beyond the " +
                        std::to_string(d.NumberOfFunctions) + " functions");
    // Skips to the next name instead of leaving the loop, so the remaining names are still checked
    // after a match. If a name occurs twice, the first entry wins.
    if (found || name == nullptr || n != name) continue;
    const uint32_t rva = v.get<uint32_t>(d.AddressOfFunctions + 4 * ordinal);
    // A forwarder is a valid export in general but useless to a caller who wants an address in
    // this image, so it is an error only for the name asked for.
    if (rva >= dir_rva && rva - dir_rva < dir_size)
      v.fail(where, std::string("export ") + name + " is forwarded to another library");
    if (rva == 0) v.fail(where, std::string("export ") + name + " has no address");
    found = rva;
  }
  // Empty when no name was asked for or none matched; a missing export is left for the caller to
  // judge.
  return found;
}

// Single-use: run() fills the members step by step and finally moves the result out. It keeps
// references to the file name and bytes, which must live until run() returns.
class Checker {
 public:
  Checker(const std::string& file, const std::vector<uint8_t>& bytes) : file_(file), bytes_(bytes) {}

  PeImage run() {
    // headers() fills nt_ and table_at_, sections() the section list and lay_out() the image; the
    // checks after that read only through the view. relocate() must stay last: tls() subtracts the
    // preferred base from the addresses it reads, which would come out wrong once they had been
    // shifted.
    headers();
    sections();
    lay_out();
    const View v(out_.image.data(), out_.image.size(), file_);
    directories(v);
    exports(v);
    imports(v);
    resources(v);
    tls(v);
    relocate(v);
    // The image keeps its address when ImageMemory is moved, so the relocations just applied stay
    // right for the caller.
    return std::move(out_);
  }

 private:
  [[noreturn]] void fail(const std::string& where, const std::string& problem) const {
    throw ModuleError(file_, where, problem);
  }
  [[noreturn]] void header_fail(const std::string& problem) const { fail("PE header", problem); }
  // A file that is no 32-bit Windows library at all.
  [[noreturn]] void foreign(const std::string& problem) const {
    fail("PE header", "not a 32-bit Windows library: " + problem);
  }

  // The section holding [rva, rva + bytes), if one holds all of it.
  const PeSection* section_of(uint64_t rva, uint64_t bytes) const {
    // The whole range must fit in one section; a range that crosses from one section into its
    // neighbour gives null even if both are mapped. Comparing the bytes with what is left after
    // rva avoids an overflowing sum.
    for (const PeSection& s : out_.sections)
      if (rva >= s.rva && rva - s.rva <= s.virtual_size && bytes <= s.virtual_size - (rva - s.rva)) return &s;
    return nullptr;
  }
  bool in_code(uint64_t rva) const {
    // Looks at the section of this one byte only, which is enough for an entry point or callback
    // address.
    const PeSection* s = section_of(rva, 1);
    return s && (s->characteristics & IMAGE_SCN_MEM_EXECUTE);
  }
  // A virtual address of the preferred image as an RVA, if it lies inside it.
  std::optional<uint32_t> rva_of_va(uint32_t va, uint32_t bytes) const {
    // Must precede the subtraction, which would otherwise wrap. With image base 0x10000000,
    // address 0x10002000 becomes RVA 0x2000, while 0x0FFFFFFF has none.
    if (va < nt_.OptionalHeader.ImageBase) return std::nullopt;
    const uint64_t rva = va - nt_.OptionalHeader.ImageBase;
    if (rva > out_.image.size() || bytes > out_.image.size() - rva) return std::nullopt;
    return static_cast<uint32_t>(rva);
  }

  void headers() {
    const size_t size = bytes_.size();
    if (size < sizeof(IMAGE_DOS_HEADER))
      foreign("the file (" + std::to_string(size) + " bytes) is too short to hold a DOS header");
    const auto dos = read_at<IMAGE_DOS_HEADER>(bytes_.data());
    if (dos.e_magic != IMAGE_DOS_SIGNATURE) foreign("no DOS header: the file does not start with MZ");
    const uint64_t nt_at = static_cast<uint32_t>(dos.e_lfanew);
    const uint64_t fixed_part = offsetof(IMAGE_NT_HEADERS32, OptionalHeader);
    // e_lfanew is signed, so the signed comparison catches negative offsets as well as ones inside
    // the DOS header. The fixed part is 24 bytes, the 4-byte signature and the 20-byte file
    // header, and this test covers both reads below.
    if (dos.e_lfanew < static_cast<LONG>(sizeof(IMAGE_DOS_HEADER)) || nt_at + fixed_part > size)
      foreign("the NT header offset " + hex(static_cast<uint32_t>(dos.e_lfanew)) + " lies outside the file (" +
                  std::to_string(size) + " bytes)");
    if (nt_at % 4 != 0) header_fail("the NT header offset " + hex(static_cast<uint32_t>(nt_at)) + " is not aligned");
    nt_at_ = static_cast<uint32_t>(nt_at);
    if (read_at<uint32_t>(&bytes_[nt_at_]) != IMAGE_NT_SIGNATURE) foreign("no PE signature at the NT header");
    const auto fh = read_at<IMAGE_FILE_HEADER>(&bytes_[nt_at_ + 4]);
    if (fh.Machine != IMAGE_FILE_MACHINE_I386)
      foreign("machine " + hex(fh.Machine) + " is not 32-bit x86 (" + hex(IMAGE_FILE_MACHINE_I386) + ")");
    if (!(fh.Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE)) header_fail("the file is not marked as an executable image");
    if (!(fh.Characteristics & IMAGE_FILE_DLL)) foreign("the DLL flag is clear: a program, not a library");
    // The optional header up to its directory table is 96 bytes; each directory adds 8, so a full
    // set of 16 needs 224. Any smaller count is accepted as long as the declared size holds it.
    const uint32_t optional_min = offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
    if (fh.SizeOfOptionalHeader < optional_min)
      header_fail("the optional header of " + std::to_string(fh.SizeOfOptionalHeader) + " bytes is too short");
    if (nt_at + fixed_part + fh.SizeOfOptionalHeader > size)
      header_fail("the optional header runs past the end of the file");
    // Starts zeroed, and the copy is cut to the shorter of the declared size and the structure. A
    // short optional header therefore leaves zeros, and a long one cannot write past the
    // structure.
    IMAGE_NT_HEADERS32 nt{};
    std::memcpy(&nt, &bytes_[nt_at_],
                std::min<size_t>(fixed_part + fh.SizeOfOptionalHeader, sizeof(IMAGE_NT_HEADERS32)));
    const IMAGE_OPTIONAL_HEADER32& o = nt.OptionalHeader;
    if (o.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
      foreign("optional header magic " + hex(o.Magic) + " is not that of a 32-bit image (" +
                  hex(IMAGE_NT_OPTIONAL_HDR32_MAGIC) + ")");
    if (o.NumberOfRvaAndSizes > IMAGE_NUMBEROF_DIRECTORY_ENTRIES)
      header_fail("claims " + std::to_string(o.NumberOfRvaAndSizes) + " data directories, more than " +
                  std::to_string(IMAGE_NUMBEROF_DIRECTORY_ENTRIES));
    if (fh.SizeOfOptionalHeader < optional_min + sizeof(IMAGE_DATA_DIRECTORY) * o.NumberOfRvaAndSizes)
      header_fail("the optional header of " + std::to_string(fh.SizeOfOptionalHeader) + " bytes cannot hold its " +
                  std::to_string(o.NumberOfRvaAndSizes) + " data directories");
    // Entries past the count are not there: read them as empty.
    for (uint32_t i = o.NumberOfRvaAndSizes; i < IMAGE_NUMBEROF_DIRECTORY_ENTRIES; ++i)
      nt.OptionalHeader.DataDirectory[i] = {};
    // Excluding zero matters beyond the format rules, as sections() divides by SectionAlignment
    // through align_up.
    if (!power_of_two(o.SectionAlignment) || !power_of_two(o.FileAlignment) || o.FileAlignment > o.SectionAlignment ||
        o.FileAlignment < 0x200 || o.FileAlignment > 0x10000)
      header_fail("section alignment " + hex(o.SectionAlignment) + " and file alignment " + hex(o.FileAlignment) +
                  " are not powers of two with 512 <= file alignment <= 64 KiB and <= section alignment");
    if (o.SectionAlignment < 0x1000 && o.SectionAlignment != o.FileAlignment)
      header_fail("a section alignment below a page (" + hex(o.SectionAlignment) +
                  ") must equal the file alignment (" + hex(o.FileAlignment) + ")");
    if (o.ImageBase % 0x10000 != 0) header_fail("image base " + hex(o.ImageBase) + " is not a multiple of 64 KiB");
    // Bounds what lay_out() will allocate on the word of the file.
    if (o.SizeOfImage == 0 || o.SizeOfImage > kMaxImageSize)
      header_fail("image size " + hex(o.SizeOfImage) + " is not between 1 byte and 64 MiB");
    // An image ending exactly at 4 GiB is still accepted. The rule lets base plus RVA fit in 32
    // bits for every byte of the image.
    if (uint64_t{o.ImageBase} + o.SizeOfImage > 0x100000000ull)
      header_fail("image base " + hex(o.ImageBase) + " and size " + hex(o.SizeOfImage) + " run past 4 GiB");
    // The section table follows the declared optional header size, not the size of the structure,
    // so a longer header moves the table.
    const uint64_t table_at = nt_at + fixed_part + fh.SizeOfOptionalHeader;
    if (fh.NumberOfSections == 0 || fh.NumberOfSections > kMaxSections)
      header_fail("claims " + std::to_string(fh.NumberOfSections) + " sections");
    const uint64_t table_end = table_at + uint64_t{fh.NumberOfSections} * sizeof(IMAGE_SECTION_HEADER);
    if (table_end > size) header_fail("the section table runs past the end of the file");
    // lay_out() copies SizeOfHeaders bytes from file to image without a further test, so both ends
    // are proved here: no more than the file holds and no more than the image takes.
    if (o.SizeOfHeaders < table_end || o.SizeOfHeaders > size || o.SizeOfHeaders > o.SizeOfImage)
      header_fail("headers size " + hex(o.SizeOfHeaders) + " does not cover the section table (" +
                  hex(static_cast<uint32_t>(table_end)) + ") within the file and the image");
    // Stored only once every header check has passed; the later steps use these members without
    // checking them again.
    nt_ = nt;
    table_at_ = static_cast<uint32_t>(table_at);
  }

  void sections() {
    const IMAGE_OPTIONAL_HEADER32& o = nt_.OptionalHeader;
    // The lowest RVA the next section may start at. Sections must come in ascending order without
    // overlap, but gaps are allowed. Headers of 0x400 bytes with 0x1000 alignment free 0x1000; a
    // section there of 0x2345 bytes moves the mark to 0x1000 + 0x3000 = 0x4000.
    uint64_t next_free = align_up(o.SizeOfHeaders, o.SectionAlignment);
    for (uint32_t i = 0; i < nt_.FileHeader.NumberOfSections; ++i) {
      const auto h = read_at<IMAGE_SECTION_HEADER>(&bytes_[table_at_ + i * sizeof(IMAGE_SECTION_HEADER)]);
      PeSection s;
      // The field is 8 bytes and has no NUL when the name fills it, hence strnlen. Unprintable
      // bytes become question marks because the name goes into messages.
      s.name.assign(reinterpret_cast<const char*>(h.Name), strnlen(reinterpret_cast<const char*>(h.Name), 8));
      for (char& c : s.name)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
      s.rva = h.VirtualAddress;
      s.raw_offset = h.PointerToRawData;
      s.raw_size = h.SizeOfRawData;
      s.characteristics = h.Characteristics;
      // A virtual size of zero means the raw size counts as the size in memory.
      s.virtual_size = h.Misc.VirtualSize ? h.Misc.VirtualSize : h.SizeOfRawData;
      const std::string where = "section " + std::to_string(i + 1) + " (" + s.name + ")";
      // Proves the source range of the copy in lay_out(). A section without file data may carry
      // any offset, since nothing is read from it.
      if (s.raw_size > 0 && uint64_t{s.raw_offset} + s.raw_size > bytes_.size())
        fail(where, "its " + std::to_string(s.raw_size) + " bytes of data at " + hex(s.raw_offset) +
                        " run past the end of the file (" + std::to_string(bytes_.size()) + " bytes)");
      if (s.rva % o.SectionAlignment != 0)
        fail(where, "address " + hex(s.rva) + " is not a multiple of the section alignment " +
                        hex(o.SectionAlignment));
      if (s.rva < next_free)
        fail(where, "address " + hex(s.rva) + " overlaps the headers or the section before it (free from " +
                        hex(static_cast<uint32_t>(next_free)) + ")");
      if (uint64_t{s.rva} + s.virtual_size > o.SizeOfImage)
        fail(where, std::to_string(s.virtual_size) + " bytes at " + hex(s.rva) + " run past the image size " +
                        hex(o.SizeOfImage));
      if (s.virtual_size > 0 && !(s.characteristics & IMAGE_SCN_MEM_READ))
        fail(where, "is not readable (characteristics " + hex(s.characteristics) + ")");
      // Even an empty section takes up one alignment unit, so two sections can never share an
      // address.
      next_free = uint64_t{s.rva} + align_up(std::max<uint32_t>(s.virtual_size, 1), o.SectionAlignment);
      out_.sections.push_back(std::move(s));
    }
    out_.image_base = o.ImageBase;
    out_.size_of_headers = o.SizeOfHeaders;
    out_.entry_point = o.AddressOfEntryPoint;
  }

  void lay_out() {
    out_.image = ImageMemory(nt_.OptionalHeader.ImageBase, nt_.OptionalHeader.SizeOfImage);
    std::memcpy(out_.image.data(), bytes_.data(), out_.size_of_headers);
    for (const PeSection& s : out_.sections) {
      // Whichever size is smaller limits the copy. Raw 0x200 in virtual 0x1000 copies 0x200 and
      // leaves 0xE00 zero bytes from the allocation; raw 0x400 in virtual 0x3A4 drops the 0x5C
      // bytes of file padding.
      const size_t n = std::min<size_t>(s.raw_size, s.virtual_size);
      if (n) std::memcpy(out_.image.data() + s.rva, &bytes_[s.raw_offset], n);
    }
    // An entry point of zero means the library has none, which is allowed.
    if (out_.entry_point != 0 && !in_code(out_.entry_point))
      header_fail("the entry point " + hex(out_.entry_point) + " does not lie in an executable section");
  }

  // Once this passes, every directory present, apart from the certificates, lies in the image, so
  // later steps read at its start with the unchecked get() after comparing only with its size.
  void directories(const View& v) {
    const auto& dirs = nt_.OptionalHeader.DataDirectory;
    for (uint32_t i = 0; i < IMAGE_NUMBEROF_DIRECTORY_ENTRIES; ++i) {
      const IMAGE_DATA_DIRECTORY d = dirs[i];
      // Both fields zero mark an absent directory. Just one of them zero is a contradiction and is
      // refused below.
      if (d.VirtualAddress == 0 && d.Size == 0) continue;
      const std::string where = kDirectoryNames[i];
      const std::string range = std::to_string(d.Size) + " bytes at " + hex(d.VirtualAddress);
      if (i == IMAGE_DIRECTORY_ENTRY_SECURITY) {
        // Certificates are addressed by file offset and are never mapped.
        if (uint64_t{d.VirtualAddress} + d.Size > bytes_.size())
          fail(where, range + " (a file offset) run past the end of the file");
        continue;
      }
      if (i == IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR)
        fail(where, "present: the file is a .NET assembly, not a native library");
      if (d.VirtualAddress == 0 || d.Size == 0) fail(where, range + ": an address without a size or the reverse");
      if (!v.has(d.VirtualAddress, d.Size)) fail(where, range + " lie outside the image");
      // Bound imports are kept with the headers; every other directory is
      // section contents.
      const bool in_headers = uint64_t{d.VirtualAddress} + d.Size <= out_.size_of_headers;
      if (!(i == IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT && in_headers) && !section_of(d.VirtualAddress, d.Size))
        fail(where, range + " do not lie inside one section");
    }
  }

  const IMAGE_DATA_DIRECTORY& dir(int i) const { return nt_.OptionalHeader.DataDirectory[i]; }

  void exports(const View& v) {
    const IMAGE_DATA_DIRECTORY& d = dir(IMAGE_DIRECTORY_ENTRY_EXPORT);
    // With no name to find, this runs for its checks alone and the result is dropped.
    if (d.Size) lookup_export(v, d.VirtualAddress, d.Size, nullptr);
  }

  void imports(const View& v) {
    const IMAGE_DATA_DIRECTORY& d = dir(IMAGE_DIRECTORY_ENTRY_IMPORT);
    if (!d.Size) return;
    // The list ends at its terminating entry, not at the directory's size, so the cap and the
    // range check in record() are what stop a list without one.
    for (uint32_t i = 0;; ++i) {
      const std::string where = "import directory";
      if (i >= kMaxImportLibraries)
        fail(where, "is not terminated among its first " + std::to_string(kMaxImportLibraries) + " libraries");
      const uint64_t at = uint64_t{d.VirtualAddress} + i * sizeof(IMAGE_IMPORT_DESCRIPTOR);
      const auto desc = v.record<IMAGE_IMPORT_DESCRIPTOR>(at, where, "import descriptor " + std::to_string(i + 1));
      // The loader stops at the first entry without a name or an address table.
      if (desc.Name == 0 || desc.FirstThunk == 0) return;
      const std::string library = v.name(desc.Name, where, "library name " + std::to_string(i + 1));
      const std::string of = "imports from " + library;
      // A library the tool itself has loaded (the system's own) must have
      // every function asked of it: where one is missing the loader may bind a
      // stub that ends the process when called.
      const HMODULE system = GetModuleHandleA(library.c_str());
      // Both tables are walked, but functions are looked up in just one: the name table where
      // there is one, otherwise the address table.
      thunks(v, desc.FirstThunk, of + ": address table", desc.OriginalFirstThunk ? nullptr : system, library);
      if (desc.OriginalFirstThunk) thunks(v, desc.OriginalFirstThunk, of + ": name table", system, library);
    }
  }

  void thunks(const View& v, uint32_t rva, const std::string& what, HMODULE system, const std::string& library) {
    for (uint32_t k = 0;; ++k) {
      if (k >= kMaxImportsPerLibrary) fail("import directory", what + " is not terminated");
      const auto entry = v.record<uint32_t>(uint64_t{rva} + 4ull * k, "import directory", what);
      if (entry == 0) return;
      const std::string item = what + " entry " + std::to_string(k + 1);
      // The top bit chooses the form. 0x80000011 asks for ordinal 0x11 = 17; 0x00003210 is the RVA
      // of a 2-byte hint with the name after it at 0x3212.
      if (entry & IMAGE_ORDINAL_FLAG32) {
        const uint16_t ordinal = static_cast<uint16_t>(entry & 0xFFFF);
        if (system && !GetProcAddress(system, MAKEINTRESOURCEA(ordinal)))
          fail("import directory", item + ": " + library + " has no function of ordinal " + std::to_string(ordinal));
        continue;
      }
      // With the top bit clear the entry is below 2 GiB, so entry + 2 cannot wrap.
      if (!v.has(entry, 2)) fail("import directory", item + " lies outside the image");
      const std::string function = v.name(entry + 2, "import directory", item);
      if (system && !GetProcAddress(system, function.c_str()))
        fail("import directory", item + ": " + library + " has no function named \"" + printable(function) + "\"");
    }
  }

  // The text comes from the file and ends up in an error message, so bytes outside printable ASCII
  // are spelled out: 0x07 becomes \x07. The buffer needs 5 characters with the NUL.
  static std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
      if (c >= 0x20 && c < 0x7F) {
        out.push_back(static_cast<char>(c));
      } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", c);
        out += buf;
      }
    }
    return out;
  }

  // Type, name and language levels, each entry inside the directory; data
  // entries only at the language level, data inside the image.
  void resources(const View& v) {
    const IMAGE_DATA_DIRECTORY& d = dir(IMAGE_DIRECTORY_ENTRY_RESOURCE);
    if (!d.Size) return;
    // The count and the set are shared by the whole recursion, so the limits apply to the tree and
    // not to each table.
    uint32_t entries = 0;
    std::set<uint32_t> seen;
    resource_level(v, d, 0, 0, entries, seen);
  }

  void resource_level(const View& v, const IMAGE_DATA_DIRECTORY& d, uint32_t offset, int level, uint32_t& entries,
                      std::set<uint32_t>& seen) {
    const std::string where = "resource directory";
    // Offsets in this tree count from the start of the directory, so they are measured against its
    // size and not against the image.
    auto inside = [&](uint64_t off, uint64_t bytes) { return off <= d.Size && bytes <= d.Size - off; };
    if (!inside(offset, sizeof(IMAGE_RESOURCE_DIRECTORY)))
      fail(where, "a table at offset " + hex(offset) + " runs past the end of the directory");
    // Each table may be reached once. This refuses cycles and also shared subtables, which could
    // make the walk far longer than the directory.
    if (!seen.insert(offset).second) fail(where, "the table at offset " + hex(offset) + " is reached twice");
    const auto table = v.get<IMAGE_RESOURCE_DIRECTORY>(d.VirtualAddress + offset);
    const uint32_t count = uint32_t{table.NumberOfNamedEntries} + table.NumberOfIdEntries;
    // Added before the entries are visited, so an excessive total is refused without walking it.
    // Two 16-bit counts on top of at most 0x10000 cannot overflow.
    entries += count;
    if (entries > kMaxResourceEntries) fail(where, "holds more than " + std::to_string(kMaxResourceEntries) + " entries");
    const uint64_t first = uint64_t{offset} + sizeof(IMAGE_RESOURCE_DIRECTORY);
    if (!inside(first, uint64_t{count} * sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY)))
      fail(where, "the " + std::to_string(count) + " entries of the table at offset " + hex(offset) +
                      " run past the end of the directory");
    for (uint32_t i = 0; i < count; ++i) {
      const auto e = v.get<IMAGE_RESOURCE_DIRECTORY_ENTRY>(
          static_cast<uint32_t>(d.VirtualAddress + first + i * sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY)));
      const std::string entry = "entry " + std::to_string(i + 1) + " of the table at offset " + hex(offset);
      if (e.NameIsString) {
        // A name is a 16-bit length followed by that many 16-bit characters. The length is proved
        // readable first, then the whole: 5 characters need 2 + 10 = 12 bytes.
        if (!inside(e.NameOffset, 2)) fail(where, entry + ": its name lies outside the directory");
        const auto length = v.get<uint16_t>(d.VirtualAddress + e.NameOffset);
        if (!inside(e.NameOffset, 2ull + 2ull * length)) fail(where, entry + ": its name runs past the directory");
      }
      const bool is_table = e.DataIsDirectory;
      if (level < 2 && !is_table) fail(where, entry + " is data where a table belongs");
      if (level == 2 && is_table) fail(where, entry + " is a table where data belongs");
      if (is_table) {
        // Level 2 refuses tables, so the recursion goes no deeper than three calls.
        resource_level(v, d, e.OffsetToDirectory, level + 1, entries, seen);
        continue;
      }
      if (!inside(e.OffsetToData, sizeof(IMAGE_RESOURCE_DATA_ENTRY)))
        fail(where, entry + ": its data entry lies outside the directory");
      const auto data = v.get<IMAGE_RESOURCE_DATA_ENTRY>(d.VirtualAddress + e.OffsetToData);
      // Unlike the offsets before it, OffsetToData inside the data entry is an RVA, so it is
      // checked against the image. The data need not lie in the resource directory.
      if (!v.has(data.OffsetToData, data.Size))
        fail(where, entry + ": its " + std::to_string(data.Size) + " bytes at " + hex(data.OffsetToData) +
                        " lie outside the image");
    }
  }

  // The loader reads the thread-local storage record (addresses, not RVAs)
  // and calls its callbacks: all of it must lie inside the image.
  void tls(const View& v) {
    const IMAGE_DATA_DIRECTORY& d = dir(IMAGE_DIRECTORY_ENTRY_TLS);
    if (!d.Size) return;
    const std::string where = "TLS directory";
    if (d.Size < sizeof(IMAGE_TLS_DIRECTORY32)) fail(where, "is shorter than its record");
    const auto t = v.get<IMAGE_TLS_DIRECTORY32>(d.VirtualAddress);
    if (t.EndAddressOfRawData < t.StartAddressOfRawData)
      fail(where, "its data ends (" + hex(t.EndAddressOfRawData) + ") before it starts (" +
                      hex(t.StartAddressOfRawData) + ")");
    // An empty range needs no valid addresses, so it is only resolved when it holds bytes.
    if (t.EndAddressOfRawData != t.StartAddressOfRawData &&
        !rva_of_va(t.StartAddressOfRawData, t.EndAddressOfRawData - t.StartAddressOfRawData))
      fail(where, "its data (" + hex(t.StartAddressOfRawData) + " to " + hex(t.EndAddressOfRawData) +
                      ") lies outside the image");
    if (t.AddressOfIndex && !rva_of_va(t.AddressOfIndex, 4))
      fail(where, "its index slot " + hex(t.AddressOfIndex) + " lies outside the image");
    if (!t.AddressOfCallBacks) return;
    for (uint32_t i = 0;; ++i) {
      if (i >= kMaxTlsCallbacks) fail(where, "its callback list is not terminated");
      // The list holds 32-bit addresses and ends with a zero. Each slot is resolved on its own, so
      // a list running off the image stops at the first slot outside it.
      const auto at = rva_of_va(t.AddressOfCallBacks + 4 * i, 4);
      if (!at) fail(where, "its callback list at " + hex(t.AddressOfCallBacks) + " runs outside the image");
      const uint32_t callback = v.get<uint32_t>(*at);
      if (callback == 0) return;
      const auto target = rva_of_va(callback, 1);
      if (!target || !in_code(*target))
        fail(where, "callback " + std::to_string(i + 1) + " (" + hex(callback) + ") does not point into the code");
    }
  }

  // Checks every relocation block, then applies them for where our copy of
  // the image lies.
  void relocate(const View& v) {
    const IMAGE_DATA_DIRECTORY& d = dir(IMAGE_DIRECTORY_ENTRY_BASERELOC);
    // The shift from preferred to actual address, modulo 2^32, so moving down works too. From
    // 0x10000000 to 0x03000000 it is 0xF3000000, and 0x10002000 plus that wraps to 0x03002000. At
    // the preferred base it is 0 and the entries are checked all the same.
    const uint32_t delta = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out_.image.data())) -
                           nt_.OptionalHeader.ImageBase;
    uint8_t* image = out_.image.data();
    uint32_t offset = 0;
    for (uint32_t block = 1; offset < d.Size; ++block) {
      const std::string where = "relocation block " + std::to_string(block);
      if (d.Size - offset < sizeof(IMAGE_BASE_RELOCATION)) fail(where, "runs past the end of the directory");
      // A copy, so a fixup that happens to write into this block cannot change its count or the
      // step to the next one.
      const auto b = v.get<IMAGE_BASE_RELOCATION>(d.VirtualAddress + offset);
      // The minimum of 8 bytes guarantees progress: a block of size 0 would leave offset unchanged
      // and loop for ever.
      if (b.SizeOfBlock < sizeof(IMAGE_BASE_RELOCATION) || b.SizeOfBlock % 2 != 0 || b.SizeOfBlock > d.Size - offset)
        fail(where, "size " + std::to_string(b.SizeOfBlock) + " is not an even number of bytes from 8 to the " +
                        std::to_string(d.Size - offset) + " left in the directory");
      if (b.VirtualAddress >= out_.image.size()) fail(where, "page " + hex(b.VirtualAddress) + " lies outside the image");
      const uint32_t count = (b.SizeOfBlock - sizeof(IMAGE_BASE_RELOCATION)) / 2;
      for (uint32_t i = 0; i < count; ++i) {
        // The upper 4 bits are the type and the lower 12 the offset in the page. Entry 0x3A10 in
        // the block for page 0x2000 is type 3, a full 32-bit fixup, at 0x2A10.
        const auto entry = v.get<uint16_t>(d.VirtualAddress + offset + sizeof(IMAGE_BASE_RELOCATION) + 2 * i);
        const uint32_t type = entry >> 12;
        const uint64_t target = uint64_t{b.VirtualAddress} + (entry & 0xFFF);
        // Padding that rounds a block to its alignment; it fixes up nothing, so its target is not
        // checked.
        if (type == IMAGE_REL_BASED_ABSOLUTE) continue;
        const uint32_t width = type == IMAGE_REL_BASED_HIGHLOW ? 4 : 2;
        if (type != IMAGE_REL_BASED_HIGHLOW && type != IMAGE_REL_BASED_HIGH && type != IMAGE_REL_BASED_LOW)
          fail(where, "entry " + std::to_string(i + 1) + " has type " + std::to_string(type) +
                          ", not one used in 32-bit x86 images");
        // All bytes of the fixup must lie in one section, which also keeps relocations out of the
        // headers.
        if (!section_of(target, width))
          fail(where, "entry " + std::to_string(i + 1) + " fixes up " + hex(static_cast<uint32_t>(target)) +
                          ", which lies in no section");
        uint8_t* p = image + target;
        if (type == IMAGE_REL_BASED_HIGHLOW) {
          const uint32_t value = read_at<uint32_t>(p) + delta;
          std::memcpy(p, &value, 4);
        } else {
          // The 16-bit types hold half an address each: the high type adds the upper half of the
          // shift, the low type the lower half, and each sum wraps in 16 bits.
          const uint16_t half = type == IMAGE_REL_BASED_HIGH ? static_cast<uint16_t>(delta >> 16)
                                                              : static_cast<uint16_t>(delta);
          const uint16_t value = static_cast<uint16_t>(read_at<uint16_t>(p) + half);
          std::memcpy(p, &value, 2);
        }
      }
      offset += b.SizeOfBlock;
    }
  }

  const std::string& file_;
  const std::vector<uint8_t>& bytes_;
  // File offsets of the NT header and the section table, valid once headers() has returned.
  uint32_t nt_at_ = 0, table_at_ = 0;
  // A copy of the headers in which directories past the declared count are zero, so dir() can be
  // asked for any of the 16.
  IMAGE_NT_HEADERS32 nt_{};
  PeImage out_;
};

}  // namespace

ImageMemory::ImageMemory(uint32_t preferred_base, size_t size) : size_(size) {
  // Asks for the preferred base first, where no address needs shifting, and takes any free place
  // if that range is occupied. The pages are readable and writable but not executable: this copy
  // is for reading, not for running.
  void* p = VirtualAlloc(reinterpret_cast<void*>(uintptr_t{preferred_base}), size, MEM_RESERVE | MEM_COMMIT,
                         PAGE_READWRITE);
  if (p == nullptr) p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) throw std::bad_alloc();
  data_ = static_cast<uint8_t*>(p);  // zero filled
}

ImageMemory::~ImageMemory() {
  // MEM_RELEASE requires a size of 0 and frees the whole reservation. A moved-from object holds
  // null and frees nothing.
  if (data_) VirtualFree(data_, 0, MEM_RELEASE);
}

// Hands over the pointer and leaves the bytes where they are. Relocated addresses inside the image
// point at this very memory, so copying it elsewhere would make them wrong.
ImageMemory::ImageMemory(ImageMemory&& other) noexcept : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

ImageMemory& ImageMemory::operator=(ImageMemory&& other) noexcept {
  // Without this test, assigning an object to itself would free the memory it is about to keep.
  if (this != &other) {
    if (data_) VirtualFree(data_, 0, MEM_RELEASE);
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

PeImage check_pe_bytes(const std::string& file, const std::vector<uint8_t>& bytes) {
  return Checker(file, bytes).run();
}

PeImage check_pe_file(const std::string& file, const std::string& shown) {
  // Messages name the shown path when there is one, while the bytes are read from file; a private
  // copy can thus be checked under the name the user knows.
  const std::string& path = shown.empty() ? file : shown;
  std::ifstream f(file, std::ios::binary);
  if (!f) throw ModuleError(path, "", "cannot be read");
  f.seekg(0, std::ios::end);
  const std::streamoff size = f.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > kMaxFileSize)
    throw ModuleError(path, "", "is larger than 64 MiB: no gauge module");
  f.seekg(0);
  // An empty file gives an empty vector and passes the read; headers() then refuses it as too
  // short for a DOS header.
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // A read that delivers fewer bytes than the size just measured fails here, so no partly filled
  // buffer is checked.
  if (!f.read(reinterpret_cast<char*>(bytes.data()), size)) throw ModuleError(path, "", "cannot be read");
  return check_pe_bytes(path, bytes);
}

std::optional<uint32_t> find_export(const uint8_t* image, size_t size, const std::string& file, const char* name) {
  // Reads the headers from the image itself and bounds every access by the given size, so it needs
  // no earlier Checker run.
  const View v(image, size, file);
  const auto dos = v.record<IMAGE_DOS_HEADER>(0, "PE header", "the DOS header");
  // A negative offset becomes a very large unsigned one, which record() refuses as outside the
  // image.
  const auto nt = v.record<IMAGE_NT_HEADERS32>(static_cast<uint32_t>(dos.e_lfanew), "PE header", "the NT header");
  // A header that declares no directories has no export entry to read, whatever bytes stand in its
  // place. Like an empty directory, that counts as not found and not as an error.
  if (nt.OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT) return std::nullopt;
  const IMAGE_DATA_DIRECTORY d = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (d.Size == 0) return std::nullopt;
  if (!v.has(d.VirtualAddress, d.Size)) v.fail("export directory", "lies outside the image");
  // Every call goes over the complete export tables again, so a damaged entry throws even when the
  // wanted name is intact.
  return lookup_export(v, d.VirtualAddress, d.Size, name);
}

}  // namespace host
