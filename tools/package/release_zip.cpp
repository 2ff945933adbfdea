// release_zip OUT.zip NAME=FILE...: a zip archive whose bytes depend only on
// the files' names, order and contents. Every entry has one fixed time
// (2026-01-01 00:00), no extra fields (no access or change times, no owner),
// no folder entries; each is deflated at the highest level, or stored where
// that is no smaller. The entries are written in the order given.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kDosDate = ((2026 - 1980) << 9) | (1 << 5) | 1;
constexpr uint16_t kDosTime = 0;

void put16(std::string& s, uint16_t v) { s += static_cast<char>(v & 0xFF), s += static_cast<char>(v >> 8); }
void put32(std::string& s, uint32_t v) { put16(s, static_cast<uint16_t>(v & 0xFFFF)), put16(s, static_cast<uint16_t>(v >> 16)); }

// Raw deflate of the bytes; empty when it fails.
std::string deflated(const std::string& in) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return "";
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int r = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return r == Z_STREAM_END ? out : "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: release_zip OUT.zip NAME=FILE...\n";
    return 2;
  }
  std::string archive, directory;
  uint16_t count = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) {
      std::cerr << "release_zip: " << arg << ": give NAME=FILE\n";
      return 2;
    }
    const std::string name = arg.substr(0, eq), path = arg.substr(eq + 1);
    std::ifstream in(path, std::ios::binary);
    const std::string data{std::istreambuf_iterator<char>(in), {}};
    if (!in.good() && !in.eof()) {
      std::cerr << "release_zip: " << path << ": cannot be read\n";
      return 2;
    }
    if (data.size() >= 0xFFFFFFFFu || archive.size() >= 0xFFFFFFFFu) {
      std::cerr << "release_zip: " << path << ": too large for a zip without its 64-bit extension\n";
      return 2;
    }
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    std::string packed = deflated(data);
    const bool deflate = !packed.empty() && packed.size() < data.size();
    if (!deflate) packed = data;
    auto header = [&](bool central) {
      std::string h;
      put32(h, central ? 0x02014b50 : 0x04034b50);
      if (central) put16(h, 20);  // made by: version 2.0
      put16(h, 20);               // needed to extract: version 2.0
      put16(h, 0);                // flags
      put16(h, deflate ? 8 : 0);
      put16(h, kDosTime);
      put16(h, kDosDate);
      put32(h, crc);
      put32(h, static_cast<uint32_t>(packed.size()));
      put32(h, static_cast<uint32_t>(data.size()));
      put16(h, static_cast<uint16_t>(name.size()));
      put16(h, 0);  // extra field
      if (central) {
        put16(h, 0);     // comment
        put16(h, 0);     // disk
        put16(h, 0);     // internal attributes
        put32(h, 0x20);  // external attributes: an ordinary file
        put32(h, static_cast<uint32_t>(archive.size()));
      }
      return h + name;
    };
    directory += header(true);
    archive += header(false) + packed;
    ++count;
  }
  std::string end;
  put32(end, 0x06054b50);
  put16(end, 0), put16(end, 0), put16(end, count), put16(end, count);
  put32(end, static_cast<uint32_t>(directory.size()));
  put32(end, static_cast<uint32_t>(archive.size()));
  put16(end, 0);
  std::ofstream out(argv[1], std::ios::binary);
  out << archive << directory << end;
  if (!out.flush()) {
    std::cerr << "release_zip: " << argv[1] << ": cannot be written\n";
    return 2;
  }
  return 0;
}
