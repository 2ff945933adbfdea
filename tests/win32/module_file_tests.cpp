// Each shipped module as a file: its exports, imports, relocations, preferred
// base, where its code, constants and records lie, version resource and
// pictures, read through the platform's own APIs.
#include <gtest/gtest.h>
// dbghelp.h needs the Windows types first.
#include <windows.h>

#include <dbghelp.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "test_support.h"

namespace {

using testing_support::module_path;

// One picture a module must hold: its resource id, its size in pixels and its count of black
// pixels.
struct ExpectedBitmap {
  uint32_t id;
  int width, height;
  // Pixels whose three channels are all exactly 0, so a pixel of (0, 0, 1) is not counted; 0 here
  // states that the picture has no black pixel at all.
  size_t pure_black;
};

// One row of the table that drives the ModuleFile tests. The name does several jobs: it picks the
// file, and it is also the expected export name (with ".gau"), the expected gauge name and the
// suffix of the test's name.
struct ExpectedFile {
  std::string name;
  uint32_t preferred_base;
  std::vector<ExpectedBitmap> bitmaps;
};

// Gives each id its own row with the same size and black count, so {256, 4864, 4865} at 60 x 60
// becomes three rows. Equal rows do not show that the pictures are identical; the byte comparison
// over kIdenticalPictures does that.
std::vector<ExpectedBitmap> same_picture(std::initializer_list<uint32_t> ids, int w, int h, size_t black) {
  std::vector<ExpectedBitmap> out;
  for (uint32_t id : ids) out.push_back({id, w, h, black});
  return out;
}

// Joins the lists in the order given. For LampBank that is 1 + 8 + 4 + 4 = 17 pictures.
std::vector<ExpectedBitmap> concat(std::initializer_list<std::vector<ExpectedBitmap>> parts) {
  std::vector<ExpectedBitmap> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The preferred bases are 0x400000 apart, so a module's mapped image may take up to 4 MiB before
// it reaches the next one. A picture added or enlarged counts against that room as well as needing
// a changed row here.
const std::vector<ExpectedFile>& expected_files() {
  static const std::vector<ExpectedFile> files = {
      {"PitotDial", 0x3A000000, {{256, 151, 151, 6021}, {4352, 60, 11, 337}}},
      {"ClimbDial", 0x3A400000, {{256, 139, 139, 5948}, {4352, 60, 11, 337}}},
      {"RevDial", 0x3A800000, {{256, 512, 512, 102254}, {4352, 512, 512, 257472}}},
      {"TankDial", 0x3AC00000, {{256, 512, 512, 65027}, {4352, 220, 60, 8207}}},
      {"CrankButton", 0x3B000000, same_picture({256, 4864, 4865}, 60, 60, 0)},
      {"CrankLamp", 0x3B400000, {{256, 60, 60, 664}, {4352, 60, 60, 664}, {4353, 60, 60, 748}}},
      {"MasterButton", 0x3B800000, same_picture({256, 4352, 4353}, 150, 150, 0)},
      {"MasterLamp", 0x3BC00000, {{256, 60, 60, 664}, {4608, 60, 60, 664}, {4609, 60, 60, 748}}},
      {"CutoffLever", 0x3C000000, {{256, 256, 256, 49018}, {4608, 256, 256, 52686}, {4609, 256, 256, 52686}}},
      {"LampBank", 0x3C400000,
       concat({same_picture({256}, 900, 900, 0),
               same_picture({4608, 4609, 4864, 4865, 5120, 5121, 5376, 5377}, 150, 150, 0),
               same_picture({5632, 5888, 6144, 6400}, 60, 60, 664),
               same_picture({5633, 5889, 6145, 6401}, 60, 60, 748)})},
  };
  return files;
}

// Pictures that must be byte for byte the same, within and across modules.
const std::vector<std::vector<std::pair<std::string, uint32_t>>> kIdenticalPictures = {
    {{"PitotDial", 4352}, {"ClimbDial", 4352}},
    {{"CrankButton", 256}, {"CrankButton", 4864}, {"CrankButton", 4865}},
    {{"MasterButton", 256},
     {"MasterButton", 4352},
     {"MasterButton", 4353},
     {"LampBank", 4608},
     {"LampBank", 4609},
     {"LampBank", 4864},
     {"LampBank", 4865},
     {"LampBank", 5120},
     {"LampBank", 5121},
     {"LampBank", 5376},
     {"LampBank", 5377}},
    {{"CrankLamp", 256},
     {"CrankLamp", 4352},
     {"MasterLamp", 256},
     {"MasterLamp", 4608},
     {"LampBank", 5632},
     {"LampBank", 5888},
     {"LampBank", 6144},
     {"LampBank", 6400}},
    {{"CrankLamp", 4353},
     {"MasterLamp", 4609},
     {"LampBank", 5633},
     {"LampBank", 5889},
     {"LampBank", 6145},
     {"LampBank", 6401}},
};

// The module mapped as an image without running any of its code.
class MappedImage {
 public:
  // With this flag the loader maps the sections but neither calls DllMain nor loads the libraries
  // the module imports. The handle is null when mapping fails, so callers check it before they use
  // the other accessors.
  explicit MappedImage(const std::string& path)
      : h_(LoadLibraryExA(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES)) {}
  // Pointers taken from the image, such as headers, records and resource data, become invalid
  // here; whatever must outlive the mapping has to be copied first.
  ~MappedImage() {
    if (h_) FreeLibrary(h_);
  }
  HMODULE handle() const { return h_; }
  // A module handle is the address the image is mapped at, so base() plus an RVA from the headers
  // is a usable pointer.
  uint8_t* base() const { return reinterpret_cast<uint8_t*>(h_); }
  IMAGE_NT_HEADERS32* nt() const { return ImageNtHeader(h_); }
  template <typename T>
  T* directory(USHORT which, ULONG* size) const {
    // TRUE says the file is mapped as an image, so RVAs are applied directly and not translated to
    // file offsets. The result is null when the module has no such directory.
    return static_cast<T*>(ImageDirectoryEntryToData(h_, TRUE, which, size));
  }
  // Finds the section holding an RVA by taking the larger of its size in memory and its size in
  // the file. A section at 0x1000 with virtual size 0x234 and raw size 0x400 covers 0x1000 to
  // 0x13FF. An RVA in the headers, or past the last section, gives null.
  const IMAGE_SECTION_HEADER* section_of(uint32_t rva) const {
    const IMAGE_SECTION_HEADER* s = IMAGE_FIRST_SECTION(nt());
    for (int i = 0; i < nt()->FileHeader.NumberOfSections; ++i, ++s)
      if (rva >= s->VirtualAddress && rva < s->VirtualAddress + std::max(s->Misc.VirtualSize, s->SizeOfRawData))
        return s;
    return nullptr;
  }

 private:
  HMODULE h_;
};

// Runs each test once per row of expected_files(), with the module mapped anew for the test and
// unmapped when the fixture is destroyed.
class ModuleFile : public ::testing::TestWithParam<ExpectedFile> {
 protected:
  void SetUp() override {
    path_ = module_path(GetParam().name);
    image_ = std::make_unique<MappedImage>(path_);
    // A fatal failure in SetUp keeps the test body from running, so the tests may use the image
    // without checking the handle again.
    ASSERT_NE(image_->handle(), nullptr) << path_;
  }
  std::string path_;
  std::unique_ptr<MappedImage> image_;
};

TEST_P(ModuleFile, IsA32BitLibraryWithRelocationsAtItsOwnBase) {
  const IMAGE_NT_HEADERS32* nt = image_->nt();
  EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
  EXPECT_TRUE(nt->FileHeader.Characteristics & IMAGE_FILE_DLL);
  EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
  EXPECT_EQ(nt->OptionalHeader.ImageBase, GetParam().preferred_base);
  // With this flag set the loader could not place the module anywhere but at its preferred base.
  EXPECT_FALSE(nt->FileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED);
  ULONG size = 0;
  ASSERT_NE(image_->directory<void>(IMAGE_DIRECTORY_ENTRY_BASERELOC, &size), nullptr);
  // A relocation block starts with an 8-byte header, so a larger directory has room for at least
  // one entry besides it.
  EXPECT_GT(size, 8u);
}

TEST_P(ModuleFile, ExportsExactlyTheTwoDataRecords) {
  ULONG size = 0;
  auto* dir = image_->directory<IMAGE_EXPORT_DIRECTORY>(IMAGE_DIRECTORY_ENTRY_EXPORT, &size);
  ASSERT_NE(dir, nullptr);
  uint8_t* base = image_->base();
  // The name recorded in the export directory, which is independent of what the file on disk is
  // called.
  EXPECT_STREQ(reinterpret_cast<char*>(base + dir->Name), (GetParam().name + ".gau").c_str());
  EXPECT_EQ(dir->Base, 1u);
  ASSERT_EQ(dir->NumberOfFunctions, 2u);
  ASSERT_EQ(dir->NumberOfNames, 2u);
  // The three tables are given as RVAs. Names and ordinals run in parallel, while functions is
  // indexed by the value found in ordinals, not by the position of the name.
  auto* names = reinterpret_cast<DWORD*>(base + dir->AddressOfNames);
  auto* ordinals = reinterpret_cast<WORD*>(base + dir->AddressOfNameOrdinals);
  auto* functions = reinterpret_cast<DWORD*>(base + dir->AddressOfFunctions);
  std::map<std::string, DWORD> by_name;
  for (DWORD i = 0; i < dir->NumberOfNames; ++i) {
    const std::string name = reinterpret_cast<char*>(base + names[i]);
    // The ordinal table holds indexes from 0, and the base is added to get the public ordinal.
    // Names are sorted, so ImportTable comes first: its index 1 plus base 1 gives ordinal 2, and
    // Linkage's index 0 gives 1.
    const DWORD ordinal = dir->Base + ordinals[i];
    by_name[name] = ordinal;
    // Data, in writable, non-executable memory: the host writes into it.
    const IMAGE_SECTION_HEADER* s = image_->section_of(functions[ordinals[i]]);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_TRUE(s->Characteristics & IMAGE_SCN_MEM_WRITE) << name << " is not writable";
    EXPECT_FALSE(s->Characteristics & IMAGE_SCN_MEM_EXECUTE) << name << " lies in code";
  }
  EXPECT_EQ(by_name, (std::map<std::string, DWORD>{{"Linkage", 1}, {"ImportTable", 2}}));
}

TEST_P(ModuleFile, ImportTableIsUnfilledInTheFile) {
  // The export is data, so GetProcAddress returns the address of the record itself. No code of the
  // module has run, so the fields hold what the file stores: a panels entry with a null pointer,
  // then a closing entry of zeros.
  auto* t = reinterpret_cast<GAUGE_IMPORT_TABLE*>(GetProcAddress(image_->handle(), "ImportTable"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->panels.id, 0x0Fu);
  EXPECT_EQ(t->panels.pointer, nullptr);
  EXPECT_EQ(t->end.id, 0u);
  EXPECT_EQ(t->end.pointer, nullptr);
}

TEST_P(ModuleFile, ImportsExactlyTheFourLoaderFunctionsOfKernel32) {
  ULONG size = 0;
  auto* desc = image_->directory<IMAGE_IMPORT_DESCRIPTOR>(IMAGE_DIRECTORY_ENTRY_IMPORT, &size);
  ASSERT_NE(desc, nullptr);
  uint8_t* base = image_->base();
  std::map<std::string, std::set<std::string>> imports;
  // The list of libraries ends with a descriptor whose fields are zero, and each list of functions
  // with a zero thunk.
  for (; desc->Name; ++desc) {
    const std::string lib = reinterpret_cast<char*>(base + desc->Name);
    // The names are read through OriginalFirstThunk because the other table, FirstThunk, is the
    // one a loader overwrites with addresses when it resolves imports.
    auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + desc->OriginalFirstThunk);
    // Indexing the map creates the entry at once, so a library listed without any function would
    // still show up in the final comparison.
    auto& functions = imports[lib];
    for (; thunk->u1.AddressOfData; ++thunk) {
      // This has to come before the name is read: with the top bit set the value is an ordinal,
      // not an RVA, and adding it to the base would point outside the image.
      ASSERT_FALSE(thunk->u1.Ordinal & IMAGE_ORDINAL_FLAG32) << "import by ordinal from " << lib;
      EXPECT_TRUE(
          functions.insert(reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + thunk->u1.AddressOfData)->Name).second)
          << "imported twice from " << lib;
    }
  }
  // The sound library is bound by name at run time, never imported; no C
  // run-time, no start-up code.
  const std::map<std::string, std::set<std::string>> expected = {
      {"KERNEL32.dll", {"FreeLibrary", "GetModuleHandleA", "GetProcAddress", "LoadLibraryA"}}};
  EXPECT_EQ(imports, expected);
}

// The tooltip text of the modules that have one.
std::string expected_tooltip(const std::string& module) {
  static const std::map<std::string, std::string> tooltips = {
      {"MasterButton", "Master/battery/magnetos ON"},
      {"LampBank", "Push For Strobe Light"},
  };
  const auto it = tooltips.find(module);
  // An empty result means the module has no tooltip; the caller then searches for no such text and
  // expects no tooltip rectangle.
  return it == tooltips.end() ? std::string() : it->second;
}

std::string section_name(const IMAGE_SECTION_HEADER* s) {
  if (s == nullptr) return "no section";
  // A section name fills up to 8 bytes and has no terminator when it uses all of them, so the
  // ninth byte stays zero to end the string.
  char name[9] = {};
  std::memcpy(name, s->Name, 8);
  return name;
}

// Code, constants and records each in a section of the right kind: the code
// section holds code alone and is never writable; the gauge name, the tooltip
// and its argument list and the sound library's names lie in read-only,
// non-executable data; the records the host writes into lie in writable,
// non-executable data.
TEST_P(ModuleFile, ConstantsLieInReadOnlyDataAndCodeAloneIsExecutable) {
  const IMAGE_NT_HEADERS32* nt = image_->nt();
  const uint8_t* base = image_->base();
  const IMAGE_SECTION_HEADER* first = IMAGE_FIRST_SECTION(nt);
  const int count = nt->FileHeader.NumberOfSections;
  // A null section gives 0, which would satisfy every check that a flag is absent; that is why
  // sections are asserted non-null before such checks.
  auto flags = [](const IMAGE_SECTION_HEADER* s) { return s ? s->Characteristics : 0u; };
  // Turns a pointer into the mapped image back into an RVA for section_of.
  auto rva_of = [&](const void* p) { return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - base); };

  // The code: one section, holding the entry and the module routines, marked
  // as code alone, executable and never writable.
  const IMAGE_SECTION_HEADER* code = nullptr;
  for (int i = 0; i < count; ++i) {
    // Either mark is enough to count as code, so a section that is executable but not marked as
    // code, or the reverse, is caught as well.
    if (!(first[i].Characteristics & (IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_CNT_CODE))) continue;
    // Passes for the first code section. A second one fails here, and the first is kept for the
    // checks below.
    EXPECT_EQ(code, nullptr) << "code in " << section_name(code) << " and in " << section_name(&first[i]);
    if (code == nullptr) code = &first[i];
  }
  ASSERT_NE(code, nullptr) << "no section holds code";
  EXPECT_TRUE(flags(code) & IMAGE_SCN_MEM_EXECUTE) << section_name(code);
  EXPECT_FALSE(flags(code) & IMAGE_SCN_MEM_WRITE) << section_name(code) << " is writable";
  EXPECT_FALSE(flags(code) & (IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_CNT_UNINITIALIZED_DATA))
      << section_name(code) << " is marked as holding data besides code";
  // section_of returns pointers into the same header table that code points into, so equal
  // pointers mean the same section.
  EXPECT_EQ(image_->section_of(nt->OptionalHeader.AddressOfEntryPoint), code) << "the entry";

  // The records: writable, never executable.
  auto* linkage = reinterpret_cast<GAUGESLINKAGE*>(GetProcAddress(image_->handle(), "Linkage"));
  auto* imports = reinterpret_cast<GAUGE_IMPORT_TABLE*>(GetProcAddress(image_->handle(), "ImportTable"));
  ASSERT_NE(linkage, nullptr);
  ASSERT_NE(imports, nullptr);
  const GAUGEHDR* gauge = linkage->gauge_table[0];
  ASSERT_NE(gauge, nullptr);
  EXPECT_EQ(image_->section_of(rva_of(reinterpret_cast<const void*>(linkage->module_init))), code) << "module_init";
  // The first element spells out the tuple type so that the others can be plain braces.
  for (const auto& [what, p, size] : {std::tuple<const char*, const void*, size_t>{"Linkage", linkage, sizeof *linkage},
                                      {"ImportTable", imports, sizeof *imports},
                                      {"the gauge header", gauge, sizeof *gauge}}) {
    const IMAGE_SECTION_HEADER* s = image_->section_of(rva_of(p));
    ASSERT_NE(s, nullptr) << what;
    // Looks up the record's last byte: 16 bytes at 0x3000 end at 0x300F. Without the -1, a record
    // ending exactly at the end of its section would be reported as crossing it.
    EXPECT_EQ(image_->section_of(rva_of(p) + static_cast<uint32_t>(size) - 1), s) << what << " crosses a section";
    EXPECT_TRUE(flags(s) & IMAGE_SCN_MEM_WRITE) << what << " lies in " << section_name(s) << ", not writable";
    EXPECT_FALSE(flags(s) & IMAGE_SCN_MEM_EXECUTE) << what << " lies in " << section_name(s) << ", executable";
  }

  // Read-only data: initialised, readable, neither executable nor writable.
  auto expect_read_only = [&](const IMAGE_SECTION_HEADER* s, const std::string& what) {
    // A fatal failure inside the lambda leaves only the lambda; the test goes on with the next
    // string or pointer.
    ASSERT_NE(s, nullptr) << what << " lies in no section";
    const std::string where = what + " lies in " + section_name(s);
    EXPECT_FALSE(s == code) << where << ", the code";
    EXPECT_FALSE(flags(s) & IMAGE_SCN_MEM_EXECUTE) << where << ", executable";
    EXPECT_FALSE(flags(s) & IMAGE_SCN_MEM_WRITE) << where << ", writable";
    EXPECT_FALSE(flags(s) & IMAGE_SCN_CNT_CODE) << where << ", marked as code";
    EXPECT_TRUE(flags(s) & IMAGE_SCN_CNT_INITIALIZED_DATA) << where << ", not marked as initialised data";
    EXPECT_TRUE(flags(s) & IMAGE_SCN_MEM_READ) << where << ", not readable";
  };

  // The strings, each with its terminator, found by their text wherever the
  // image holds them: every copy lies in read-only data, none in the code.
  const std::string tooltip = expected_tooltip(GetParam().name);
  std::vector<std::string> strings = {GetParam().name, "GaugeSound", "GaugePlaySound", "GaugeStopSound",
                                      "TerminateSounds"};
  if (!tooltip.empty()) strings.push_back(tooltip);
  for (const std::string& text : strings) {
    // The terminator is part of the needle, so "GaugeSound" is 11 bytes. It also keeps the
    // module's name from matching the start of a longer text such as "PitotDial.gau" in the export
    // directory.
    const std::string needle(text.c_str(), text.size() + 1);
    size_t copies = 0;
    for (int i = 0; i < count; ++i) {
      const IMAGE_SECTION_HEADER* s = &first[i];
      // Falls back to the size in the file when the header leaves the virtual size at 0.
      const uint32_t size = s->Misc.VirtualSize ? s->Misc.VirtualSize : s->SizeOfRawData;
      const char* begin = reinterpret_cast<const char*>(base + s->VirtualAddress);
      // std::search returns the end when nothing is left to find. After a hit the search resumes
      // one byte further on, so every copy in the section is visited.
      for (const char* at = begin; (at = std::search(at, begin + size, needle.begin(), needle.end())) != begin + size;
           ++at) {
        ++copies;
        expect_read_only(s, "\"" + text + "\"");
      }
    }
    // Without this count a string absent from the image would pass, since the checks above run
    // only for copies that were found.
    EXPECT_GT(copies, 0u) << "\"" << text << "\" is nowhere in the image";
  }

  // And what the records point to is one of those copies.
  ASSERT_NE(gauge->gauge_name, nullptr);
  EXPECT_STREQ(gauge->gauge_name, GetParam().name.c_str());
  expect_read_only(image_->section_of(rva_of(gauge->gauge_name)), "the gauge name");
  size_t tooltips = 0;
  const MOUSERECT* rect = gauge->mouse_rect;
  ASSERT_NE(rect, nullptr);
  // The list ends at MOUSE_RECT_EOL; the limit of 64 keeps the loop finite if that end mark is not
  // there.
  for (int i = 0; i < 64 && rect[i].rect_type != MOUSE_RECT_EOL; ++i) {
    if (rect[i].rect_type != MOUSE_RECT_USER) continue;
    ++tooltips;
    ASSERT_NE(rect[i].function.tooltip_text, nullptr);
    // Compares the text, not the pointers, because tooltip is a std::string.
    EXPECT_EQ(rect[i].function.tooltip_text, tooltip);
    expect_read_only(image_->section_of(rva_of(rect[i].function.tooltip_text)), "the tooltip");
    ASSERT_NE(rect[i].tooltip_args, nullptr);
    expect_read_only(image_->section_of(rva_of(rect[i].tooltip_args)), "the tooltip's argument list");
  }
  // Exactly one tooltip rectangle where the table has a text, and none elsewhere.
  EXPECT_EQ(tooltips, tooltip.empty() ? 0u : 1u);
}

// Reads the raw version block: the keys of its string table, in order.
std::vector<std::pair<std::wstring, std::wstring>> version_strings(const uint8_t* block) {
  // A node of the version tree: three 16-bit fields, a zero-terminated UTF-16 key, padding, the
  // value, padding, then child nodes up to the node's end.
  struct Node {
    const uint8_t* at;
    WORD length, value_length, type;
    std::wstring key;
    const uint8_t* value;
    const uint8_t* children;
    const uint8_t* end;
  };
  // Rounds up to a multiple of 4 counted from the start of the block, not from the address in
  // memory: offset 30 becomes 32, and 32 stays 32.
  auto align = [](const uint8_t* p, const uint8_t* base) { return base + ((p - base + 3) & ~3); };
  auto read = [&](const uint8_t* p, const uint8_t* base) {
    Node n;
    n.at = p;
    std::memcpy(&n.length, p, 2);
    std::memcpy(&n.value_length, p + 2, 2);
    std::memcpy(&n.type, p + 4, 2);
    const auto* k = reinterpret_cast<const wchar_t*>(p + 6);
    n.key = k;
    // For the key "FileVersion" at a node starting on a multiple of 4: 6 bytes of fields and 12
    // characters of 2 bytes make 30, so the value starts at 32.
    n.value = align(p + 6 + (n.key.size() + 1) * 2, base);
    // Text values (type 1) give their length in 16-bit characters, binary ones in bytes. "1.0"
    // with its terminator is 4 characters, hence 8 bytes.
    const size_t value_bytes = n.type == 1 ? n.value_length * 2 : n.value_length;
    n.children = align(n.value + value_bytes, base);
    n.end = p + n.length;
    return n;
  };
  std::vector<std::pair<std::wstring, std::wstring>> out;
  const Node root = read(block, block);
  for (const uint8_t* p = root.children; p < root.end;) {
    const Node info = read(p, block);
    // Other children of the root, such as VarFileInfo, are stepped over.
    if (info.key == L"StringFileInfo") {
      for (const uint8_t* t = info.children; t < info.end;) {
        const Node table = read(t, block);
        for (const uint8_t* s = table.children; s < table.end;) {
          const Node str = read(s, block);
          out.emplace_back(str.key, reinterpret_cast<const wchar_t*>(str.value));
          s = align(str.end, block);
          // A node of length 0 ends where it starts, so the position would not advance and the
          // loop would not end. The two outer loops stop for the same reason.
          if (str.length == 0) break;
        }
        t = align(table.end, block);
        if (table.length == 0) break;
      }
    }
    p = align(info.end, block);
    if (info.length == 0) break;
  }
  return out;
}

TEST_P(ModuleFile, VersionResource) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path_.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(path_.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  // VerQueryValueA returns a pointer into block, not a copy, so block has to stay alive while
  // fixed and translation are used.
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &len));
  // The high 16 bits are the major number and the low 16 the minor: 0x00010000 is 1.0, in line
  // with the text "1.0" checked below.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, 0x00010004u);
  EXPECT_EQ(fixed->dwFileType, 1u);
  EXPECT_EQ(fixed->dwFileSubtype, 0u);
  EXPECT_EQ(fixed->dwFileDateMS, 0u);
  EXPECT_EQ(fixed->dwFileDateLS, 0u);

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len));
  // Four bytes are a single pair of 16-bit values, so exactly one translation is declared.
  ASSERT_EQ(len, 4u);
  // 0x0409 is 1033 in decimal, the language under which the resources are looked up in these
  // tests.
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 0x04B0);

  // Raw resource, so the order of the seven entries can be read.
  HRSRC res = FindResourceExA(image_->handle(), MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1), 1033);
  ASSERT_NE(res, nullptr);
  // The pointer leads into the mapped image and needs no release; it stays valid as long as image_
  // does.
  const auto* raw = static_cast<const uint8_t*>(LockResource(LoadResource(image_->handle(), res)));
  const auto strings = version_strings(raw);
  // Fatal, because the checks below index the entries directly.
  ASSERT_EQ(strings.size(), 7u);
  EXPECT_EQ(strings[0].first, L"CompanyName");
  EXPECT_EQ(strings[1].first, L"FileDescription");
  EXPECT_EQ(strings[2], (std::pair<std::wstring, std::wstring>{L"FileVersion", L"1.0"}));
  EXPECT_NE(strings[3].first, L"LegalCopyright") << "the legal notice uses a key of its own";
  EXPECT_EQ(strings[4], (std::pair<std::wstring, std::wstring>{L"ProductName", L"Flightsimulator gauge"}));
  EXPECT_EQ(strings[5], (std::pair<std::wstring, std::wstring>{L"ProductVersion", L"1.0"}));
  // Also covers entries whose text is not compared above, such as CompanyName and the seventh one.
  for (const auto& [key, value] : strings) EXPECT_FALSE(value.empty()) << std::string(key.begin(), key.end());
}

// Integer types and ids arrive in the pointer arguments themselves, so they are stored as numbers.
// A resource named by a string would leave an address here, which matches no expected value.
struct ResourceEntry {
  uintptr_t type, id;
  WORD language;
};

// The innermost of three nested enumerations: on_type lists the names of each type, on_name the
// languages of each name, and this adds one entry per language. All three pass the same vector
// through out, and return TRUE because FALSE would stop the enumeration.
BOOL CALLBACK on_language(HMODULE, LPCSTR type, LPCSTR name, WORD language, LONG_PTR out) {
  reinterpret_cast<std::vector<ResourceEntry>*>(out)->push_back(
      {reinterpret_cast<uintptr_t>(type), reinterpret_cast<uintptr_t>(name), language});
  return TRUE;
}
BOOL CALLBACK on_name(HMODULE m, LPCSTR type, LPSTR name, LONG_PTR out) {
  EnumResourceLanguagesA(m, type, name, on_language, out);
  return TRUE;
}
BOOL CALLBACK on_type(HMODULE m, LPSTR type, LONG_PTR out) {
  EnumResourceNamesA(m, type, on_name, out);
  return TRUE;
}

TEST_P(ModuleFile, HoldsExactlyItsPicturesAndTheVersion) {
  std::vector<ResourceEntry> entries;
  EnumResourceTypesA(image_->handle(), on_type, reinterpret_cast<LONG_PTR>(&entries));
  std::set<uint32_t> bitmaps;
  size_t versions = 0;
  for (const auto& e : entries) {
    EXPECT_EQ(e.language, 1033) << "resource type " << e.type << " id " << e.id;
    // The insertion fails for an id already seen, so a picture present twice, for instance in a
    // second language, is reported.
    if (e.type == 2)
      EXPECT_TRUE(bitmaps.insert(static_cast<uint32_t>(e.id)).second);
    else if (e.type == 16 && e.id == 1)
      ++versions;
    else
      ADD_FAILURE() << "unexpected resource type " << e.type << " id " << e.id;
  }
  EXPECT_EQ(versions, 1u);
  std::set<uint32_t> expected;
  for (const auto& b : GetParam().bitmaps) expected.insert(b.id);
  // Comparing whole sets catches both a picture that is absent and one that is not in the table.
  EXPECT_EQ(bitmaps, expected);
}

TEST_P(ModuleFile, PicturesAre24BitWithTheirPureBlackCounts) {
  for (const auto& b : GetParam().bitmaps) {
    SCOPED_TRACE("bitmap " + std::to_string(b.id));
    HRSRC res = FindResourceExA(image_->handle(), MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(b.id), 1033);
    ASSERT_NE(res, nullptr);
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(image_->handle(), res)));
    // A bitmap resource starts at its info header, without the file header a .bmp file has.
    const host::Bitmap bmp = host::decode_dib(data, SizeofResource(image_->handle(), res), "module", "bitmap");
    EXPECT_EQ(bmp.width, b.width);
    EXPECT_EQ(bmp.height, b.height);
    size_t black = 0;
    // Three bytes per pixel; each comparison adds 1 for a black pixel and 0 otherwise.
    for (size_t i = 0; i < bmp.rgb.size(); i += 3)
      black += bmp.rgb[i] == 0 && bmp.rgb[i + 1] == 0 && bmp.rgb[i + 2] == 0;
    EXPECT_EQ(black, b.pure_black);
  }
}

// The module's name becomes the end of the test's name, as in
// Modules/ModuleFile.VersionResource/PitotDial. It must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Modules, ModuleFile, ::testing::ValuesIn(expected_files()),
                         [](const auto& info) { return info.param.name; });

// Returns a copy, so the bytes outlive the mapping they came from; empty when the module has no
// bitmap of that id.
std::vector<uint8_t> resource_bytes(HMODULE m, uint32_t id) {
  HRSRC res = FindResourceExA(m, MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(id), 1033);
  if (!res) return {};
  const auto* p = static_cast<const uint8_t*>(LockResource(LoadResource(m, res)));
  return {p, p + SizeofResource(m, res)};
}

// Compares the whole resource, header included, so two pictures with equal pixels but different
// headers would differ. Each member is held against the group's first, which is enough because
// equality carries over.
TEST(SharedPictures, AreByteForByteTheSameWhereverTheyRecur) {
  for (const auto& group : kIdenticalPictures) {
    std::vector<uint8_t> first;
    std::string first_name;
    for (const auto& [module, id] : group) {
      MappedImage image(module_path(module));
      const auto bytes = resource_bytes(image.handle(), id);
      const std::string name = module + " " + std::to_string(id);
      ASSERT_FALSE(bytes.empty()) << name;
      // An empty first marks the start of a group; the assertion above rules out an empty picture,
      // so the two cannot be confused.
      if (first.empty()) {
        first = bytes;
        first_name = name;
      } else {
        EXPECT_EQ(bytes, first) << name << " differs from " << first_name;
      }
    }
  }
}

// Reads the headers of one module at a time and keeps only base and size, so the modules need not
// be mapped together.
TEST(PreferredBases, AreDistinctAndImagesDoNotOverlap) {
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  for (const char* name : kGaugeModules) {
    MappedImage image(module_path(name));
    ASSERT_NE(image.handle(), nullptr) << name;
    ranges.emplace_back(image.nt()->OptionalHeader.ImageBase, image.nt()->OptionalHeader.SizeOfImage);
  }
  // Once sorted by base, only neighbours need comparing. PitotDial at 0x3A000000 may reach
  // 0x3A400000 exactly, where ClimbDial begins, but not beyond. Two equal bases fail as well,
  // since an image has a size above 0.
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 1; i < ranges.size(); ++i)
    EXPECT_LE(ranges[i - 1].first + ranges[i - 1].second, ranges[i].first) << "image " << i << " overlaps";
}

}  // namespace
