// A reader for the INI dialect of panel configuration files: sections in
// brackets, KEY=VALUE lines, "//" and ";" comments (whole lines, or "//"
// after a value), CRLF or LF line ends, section names and keys in any case,
// values with spaces. Keys and sections may repeat; every one is kept in file
// order, and the lookups find the first, as the platform's profile reader
// (GetPrivateProfileString) stops at the first match.
//
// The text may be UTF-8 (with or without a byte order mark) or UTF-16, little
// or big endian, with its mark or, where the zero bytes give it away, without
// one: UTF-16 is turned into UTF-8 before it is read, so the same file saved
// by another editor reads the same.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

struct IniEntry {
  std::string key;    // as written
  std::string value;  // trimmed, comment removed
  int line = 0;       // from 1
};

struct IniSection {
  std::string name;  // as written, without the brackets
  int line = 0;
  std::vector<IniEntry> entries;
  // The first entry of that key, in any case; nullptr if none.
  const IniEntry* find(std::string_view key) const;
};

// How the bytes of the file were written.
enum class TextEncoding {
  kPlain,            // bytes as they are: ASCII, UTF-8 or the user's code page
  kUtf8Bom,          // UTF-8 after a byte order mark
  kUtf16Le,          // with its byte order mark FF FE
  kUtf16Be,          // with its byte order mark FE FF
  kUtf16LeUnmarked,  // no mark, but every second byte zero
  kUtf16BeUnmarked,
};

// The file's text as UTF-8 without a byte order mark, and how it was written.
// UTF-16 that does not decode (a lone surrogate, an odd last byte) becomes
// U+FFFD for that character.
std::string text_as_utf8(std::string_view bytes, TextEncoding* found = nullptr);

struct IniFile {
  TextEncoding encoding = TextEncoding::kPlain;
  std::vector<IniSection> sections;
  // Lines that are neither a section, an entry, a comment nor blank.
  std::vector<IniEntry> stray;  // the line's text in `value`
  // The first section of that name, in any case; nullptr if none.
  const IniSection* section(std::string_view name) const;
};

// Reads the file's bytes in any of the encodings above.
IniFile parse_ini(std::string_view bytes);

}  // namespace host
