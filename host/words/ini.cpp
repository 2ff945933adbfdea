#include "words/ini.h"

#include "words/text.h"

namespace host {

namespace {

// The line without a trailing "//" comment: one that starts the line or
// follows a space, so that "a//b" inside a value stays.
std::string_view without_comment(std::string_view s) {
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] == '/' && s[i + 1] == '/' && (i == 0 || s[i - 1] == ' ' || s[i - 1] == '\t')) return s.substr(0, i);
  return s;
}

}  // namespace

const IniEntry* IniSection::find(std::string_view key) const {
  for (const IniEntry& e : entries)
    if (same_name(e.key, key)) return &e;
  return nullptr;
}

const IniSection* IniFile::section(std::string_view name) const {
  for (const IniSection& s : sections)
    if (same_name(s.name, name)) return &s;
  return nullptr;
}

IniFile parse_ini(std::string_view text) {
  IniFile file;
  // Entries before the first section land in an unnamed one.
  IniSection* current = nullptr;
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (number == 1 && raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);  // a UTF-8 byte order mark
    const std::string_view line = trim(without_comment(trim(raw)));
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      if (close == std::string_view::npos) {
        file.stray.push_back({"", std::string(line), number});
        continue;
      }
      file.sections.push_back({std::string(trim(line.substr(1, close - 1))), number, {}});
      current = &file.sections.back();
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || trim(line.substr(0, eq)).empty()) {
      file.stray.push_back({"", std::string(line), number});
      continue;
    }
    if (current == nullptr) {
      file.sections.push_back({"", number, {}});
      current = &file.sections.back();
    }
    current->entries.push_back(
        {std::string(trim(line.substr(0, eq))), std::string(trim(line.substr(eq + 1))), number});
  }
  return file;
}

}  // namespace host
