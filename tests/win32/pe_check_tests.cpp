// The checks made on a module file before the system loader sees it: damaged
// headers and directories are named, a sound file is laid out and relocated
// as the loader would, and the definition is walked before any module code
// runs. Each damaged case starts from a shipped module, which has every
// directory the check reads (exports, imports, resources, relocations), and
// changes one thing that it finds through the file's own headers and
// directories, so the cases hold whatever the linker's layout.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

#include "host_test_support.h"
#include "module/pe_check.h"

namespace {

using host::ModuleError;
using host_testing::fixture_path;
using host_testing::TempDir;

using host_testing::read_file;

template <typename T>
T get(const std::vector<uint8_t>& b, size_t at) {
  T v;
  std::memcpy(&v, &b[at], sizeof v);
  return v;
}
template <typename T>
void put(std::vector<uint8_t>& b, size_t at, T v) {
  std::memcpy(&b[at], &v, sizeof v);
}

// A damage case's target that the file does not have: the case cannot be
// applied, which is a failure of the test's input, not of the check.
struct Absent : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where the headers of a file lie, and how RVAs map to file offsets.
struct Layout {
  explicit Layout(const std::vector<uint8_t>& b) {
    nt = get<uint32_t>(b, offsetof(IMAGE_DOS_HEADER, e_lfanew));
    file_header = nt + 4;
    optional = file_header + sizeof(IMAGE_FILE_HEADER);
    sections = optional + get<uint16_t>(b, file_header + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader));
    section_count = get<uint16_t>(b, file_header + offsetof(IMAGE_FILE_HEADER, NumberOfSections));
  }
  size_t opt(size_t field) const { return optional + field; }
  size_t directory(int i) const {
    return optional + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) + i * sizeof(IMAGE_DATA_DIRECTORY);
  }
  size_t section(unsigned i) const { return sections + i * sizeof(IMAGE_SECTION_HEADER); }
  IMAGE_SECTION_HEADER section_header(const std::vector<uint8_t>& b, unsigned i) const {
    return get<IMAGE_SECTION_HEADER>(b, section(i));
  }
  // File offset of an RVA inside some section's raw data.
  size_t file_offset(const std::vector<uint8_t>& b, uint32_t rva) const {
    for (unsigned i = 0; i < section_count; ++i) {
      const auto s = section_header(b, i);
      if (rva >= s.VirtualAddress && rva - s.VirtualAddress < s.SizeOfRawData) return s.PointerToRawData + rva - s.VirtualAddress;
    }
    throw Absent("RVA " + std::to_string(rva) + " is in no section's file data");
  }
  // File offset of the contents of data directory `i`; the file must have it.
  size_t directory_data(const std::vector<uint8_t>& b, int i, const char* what) const {
    const uint32_t rva = get<uint32_t>(b, directory(i));
    if (rva == 0 || get<uint32_t>(b, directory(i) + 4) == 0) throw Absent(std::string("the file has no ") + what);
    return file_offset(b, rva);
  }
  // The first import descriptor: the file must import something, not only
  // hold the terminating entry.
  IMAGE_IMPORT_DESCRIPTOR first_import(const std::vector<uint8_t>& b, size_t* at = nullptr) const {
    const size_t offset = directory_data(b, IMAGE_DIRECTORY_ENTRY_IMPORT, "import directory");
    const auto d = get<IMAGE_IMPORT_DESCRIPTOR>(b, offset);
    if (d.Name == 0 || d.FirstThunk == 0) throw Absent("the import directory lists no library");
    if (at) *at = offset;
    return d;
  }
  std::string section_name(const std::vector<uint8_t>& b, unsigned i) const {
    const auto s = section_header(b, i);
    return "section " + std::to_string(i + 1) + " (" +
           std::string(reinterpret_cast<const char*>(s.Name), strnlen(reinterpret_cast<const char*>(s.Name), 8)) + ")";
  }
  size_t nt, file_header, optional, sections;
  unsigned section_count;
};

struct Damage {
  std::string name;
  // Changes the file; returns the record the error must name.
  std::function<std::string(std::vector<uint8_t>&, const Layout&)> apply;
  std::string problem;  // part of the problem text
};

std::vector<Damage> damages() {
  return {
      {"shorter than a DOS header", [](auto& b, auto&) { b.resize(40); return "PE header"; }, "too short"},
      {"NT header past the end",
       [](auto& b, auto&) {
         put<uint32_t>(b, offsetof(IMAGE_DOS_HEADER, e_lfanew), static_cast<uint32_t>(b.size()));
         return "PE header";
       },
       "NT header offset"},
      {"64-bit machine",
       [](auto& b, const Layout& l) {
         put<uint16_t>(b, l.file_header + offsetof(IMAGE_FILE_HEADER, Machine), IMAGE_FILE_MACHINE_AMD64);
         return "PE header";
       },
       "machine 0x8664 is not 32-bit x86"},
      {"a program, not a library",
       [](auto& b, const Layout& l) {
         const size_t at = l.file_header + offsetof(IMAGE_FILE_HEADER, Characteristics);
         put<uint16_t>(b, at, get<uint16_t>(b, at) & ~IMAGE_FILE_DLL);
         return "PE header";
       },
       "DLL flag is clear"},
      {"seventeen data directories",
       [](auto& b, const Layout& l) {
         put<uint32_t>(b, l.opt(offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes)), 17);
         return "PE header";
       },
       "17 data directories"},
      {"image smaller than its sections",
       [](auto& b, const Layout& l) {
         put<uint32_t>(b, l.opt(offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfImage)),
                       l.section_header(b, 1).VirtualAddress + 1);
         return l.section_name(b, 1);
       },
       "run past the image size"},
      {"truncated in the last section",
       [](auto& b, const Layout& l) {
         unsigned last = 0;
         for (unsigned i = 0; i < l.section_count; ++i)
           if (l.section_header(b, i).SizeOfRawData) last = i;
         b.resize(l.section_header(b, last).PointerToRawData + 10);
         return l.section_name(b, last);
       },
       "run past the end of the file"},
      {"overlapping sections",
       [](auto& b, const Layout& l) {
         put<uint32_t>(b, l.section(1) + offsetof(IMAGE_SECTION_HEADER, VirtualAddress),
                       l.section_header(b, 0).VirtualAddress);
         return l.section_name(b, 1);
       },
       "overlaps the headers or the section before it"},
      {"unreadable section",
       [](auto& b, const Layout& l) {
         const size_t at = l.section(1) + offsetof(IMAGE_SECTION_HEADER, Characteristics);
         put<uint32_t>(b, at, get<uint32_t>(b, at) & ~IMAGE_SCN_MEM_READ);
         return l.section_name(b, 1);
       },
       "is not readable"},
      {"entry point in data",
       [](auto& b, const Layout& l) {
         put<uint32_t>(b, l.opt(offsetof(IMAGE_OPTIONAL_HEADER32, AddressOfEntryPoint)), 8);
         return "PE header";
       },
       "entry point 0x8 does not lie in an executable section"},
      {"export directory outside the image",
       [](auto& b, const Layout& l) {
         put<uint32_t>(b, l.directory(IMAGE_DIRECTORY_ENTRY_EXPORT), 0x7FFF0000);
         return "export directory";
       },
       "lie outside the image"},
      {"export names outside the image",
       [](auto& b, const Layout& l) {
         put<uint32_t>(b, l.directory_data(b, IMAGE_DIRECTORY_ENTRY_EXPORT, "export directory") +
                              offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfNames),
                       0x7FFF0000);
         return "export directory";
       },
       "names at 0x7FFF0000 lies outside the image"},
      {"import library name outside the image",
       [](auto& b, const Layout& l) {
         size_t at = 0;
         l.first_import(b, &at);
         put<uint32_t>(b, at + offsetof(IMAGE_IMPORT_DESCRIPTOR, Name), 0x7FFF0000);
         return "import directory";
       },
       "library name 1 at 0x7FFF0000 lies outside the image"},
      // Wine would bind a stub that ends the process when called.
      {"import of a function the system library lacks",
       [](auto& b, const Layout& l) {
         const auto d = l.first_import(b);
         const uint32_t names = d.OriginalFirstThunk ? d.OriginalFirstThunk : d.FirstThunk;
         const uint32_t entry = get<uint32_t>(b, l.file_offset(b, names));
         if (entry == 0 || (entry & IMAGE_ORDINAL_FLAG32)) throw Absent("the first import is not by name");
         b[l.file_offset(b, entry + 2)] = 'Q';
         return "import directory";
       },
       "has no function named \"Q"},
      {"relocation block of size 0",
       [](auto& b, const Layout& l) {
         put<uint32_t>(b, l.directory_data(b, IMAGE_DIRECTORY_ENTRY_BASERELOC, "relocation directory") +
                              offsetof(IMAGE_BASE_RELOCATION, SizeOfBlock),
                       0);
         return "relocation block 1";
       },
       "size 0 is not an even number of bytes from 8"},
      // The directory made one byte too short for the root table's entries.
      // Raising the entry count instead would not run past a directory that
      // holds large pictures: 65535 entries fit in 512 KiB.
      {"resource table with more entries than its directory holds",
       [](auto& b, const Layout& l) {
         const auto root = get<IMAGE_RESOURCE_DIRECTORY>(
             b, l.directory_data(b, IMAGE_DIRECTORY_ENTRY_RESOURCE, "resource directory"));
         const uint32_t count = uint32_t{root.NumberOfNamedEntries} + root.NumberOfIdEntries;
         if (count == 0) throw Absent("the resource directory's root table is empty");
         put<uint32_t>(b, l.directory(IMAGE_DIRECTORY_ENTRY_RESOURCE) + offsetof(IMAGE_DATA_DIRECTORY, Size),
                       sizeof(IMAGE_RESOURCE_DIRECTORY) + count * sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY) - 1);
         return "resource directory";
       },
       "run past the end of the directory"},
      {"a .NET header",
       [](auto& b, const Layout& l) {
         put<uint32_t>(b, l.directory(IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR), 0x1000);
         put<uint32_t>(b, l.directory(IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR) + 4, 0x48);
         return "CLR header";
       },
       "not a native library"},
  };
}

// Every damage applied to every shipped module: the ten files differ in the
// size and place of their records, pictures and tables.
TEST(PeCheck, EveryDamageIsNamed) {
  for (const std::string& module : testing_support::gauge_modules()) {
    SCOPED_TRACE(module);
    const std::vector<uint8_t> sound = read_file(testing_support::module_path(module));
    ASSERT_GT(sound.size(), 4096u);
    ASSERT_NO_THROW(host::check_pe_bytes(module + ".gau", sound));
    for (const Damage& d : damages()) {
      SCOPED_TRACE(d.name);
      std::vector<uint8_t> bytes = sound;
      std::string record;
      try {
        record = d.apply(bytes, Layout(sound));
      } catch (const Absent& e) {
        ADD_FAILURE() << "cannot be applied: " << e.what();
        continue;
      }
      try {
        host::check_pe_bytes("Damaged.gau", bytes);
        ADD_FAILURE() << "no error";
      } catch (const ModuleError& e) {
        EXPECT_EQ(e.file, "Damaged.gau");
        EXPECT_EQ(e.record, record) << e.what();
        EXPECT_NE(e.problem.find(d.problem), std::string::npos) << e.what();
      }
    }
  }
}

// Forced off its preferred base, the copy is relocated for where it lies: the
// gauge table's first entry points into the copy, where the loader would put it.
TEST(PeCheck, CopyIsRelocatedForWhereItLies) {
  const std::string path = fixture_path("Good");
  const std::vector<uint8_t> bytes = read_file(path);
  const Layout l(bytes);
  const uint32_t base = get<uint32_t>(bytes, l.opt(offsetof(IMAGE_OPTIONAL_HEADER32, ImageBase)));
  // Taken by us, or by something else already.
  void* taken = VirtualAlloc(reinterpret_cast<void*>(uintptr_t{base}), 0x10000, MEM_RESERVE, PAGE_NOACCESS);
  const host::PeImage pe = host::check_pe_file(path);
  if (taken) VirtualFree(taken, 0, MEM_RELEASE);
  const auto image = reinterpret_cast<uintptr_t>(pe.image.data());
  ASSERT_NE(image, base);
  const auto linkage = host::find_export(pe.image.data(), pe.image.size(), path, "Linkage");
  ASSERT_TRUE(linkage);
  const auto* l2 = reinterpret_cast<const GAUGESLINKAGE*>(image + *linkage);
  const auto header = reinterpret_cast<uintptr_t>(l2->gauge_table[0]);
  EXPECT_GE(header, image);
  EXPECT_LT(header, image + pe.image.size());
  EXPECT_FALSE(host::find_export(pe.image.data(), pe.image.size(), path, "NoSuchExport"));
}

// A copy of a module whose entry point faults at once and whose element chain
// is cyclic: the chain is reported, so nothing of the module ran before the
// definition was walked. With the chain mended the entry point's fault is
// what the load reports.
TEST(PeCheck, DefinitionIsWalkedBeforeModuleCodeRuns) {
  TempDir dir;
  std::vector<uint8_t> bytes = read_file(testing_support::module_path("PitotDial"));
  const Layout l(bytes);
  const uint32_t entry = get<uint32_t>(bytes, l.opt(offsetof(IMAGE_OPTIONAL_HEADER32, AddressOfEntryPoint)));
  ASSERT_NE(entry, 0u);
  bytes[l.file_offset(bytes, entry)] = 0xCC;  // int3
  const std::string crashing = dir.file("Crashing.gau");
  std::ofstream(crashing, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  try {
    host::Module::load(crashing);
    ADD_FAILURE() << "loaded";
  } catch (const ModuleError& e) {
    EXPECT_EQ(e.record, "library entry point") << e.what();
    EXPECT_NE(e.problem.find("crashed (breakpoint, 0x80000003)"), std::string::npos) << e.what();
  }

  // The needle's child list, the background's first child, made to point
  // back at the background.
  auto good = host::Module::load(testing_support::module_path("PitotDial"));
  const auto& elements = good->gauge().elements;
  ASSERT_GE(elements.size(), 2u);
  const auto base = good->image_base();
  const auto list_rva = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(elements[0].record->next_element) - base);
  const auto root = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(elements[0].record));
  const uint32_t preferred = get<uint32_t>(bytes, l.opt(offsetof(IMAGE_OPTIONAL_HEADER32, ImageBase)));
  put<uint32_t>(bytes, l.file_offset(bytes, list_rva), root - static_cast<uint32_t>(base) + preferred);
  good.reset();
  const std::string cyclic = dir.file("CyclicCrashing.gau");
  std::ofstream(cyclic, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  try {
    host::Module::load(cyclic);
    ADD_FAILURE() << "loaded";
  } catch (const ModuleError& e) {
    EXPECT_EQ(e.record, "element 2") << e.what();
    EXPECT_NE(e.problem.find("the element chain is cyclic"), std::string::npos) << e.what();
  }
}

}  // namespace
