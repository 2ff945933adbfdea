// A reader for the INI dialect of panel configuration files: sections in
// brackets, KEY=VALUE lines, "//" and ";" comments (whole lines, or "//"
// after a value), CRLF or LF line ends, section names and keys in any case,
// values with spaces. Keys may repeat; every entry is kept in file order.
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

struct IniFile {
  std::vector<IniSection> sections;
  // Lines that are neither a section, an entry, a comment nor blank.
  std::vector<IniEntry> stray;  // the line's text in `value`
  // The first section of that name, in any case; nullptr if none.
  const IniSection* section(std::string_view name) const;
};

IniFile parse_ini(std::string_view text);

}  // namespace host
