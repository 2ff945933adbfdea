// A reader for the INI dialect of panel configuration files: sections in
// brackets, KEY=VALUE lines, ";" comment lines, "//" comments wherever "//"
// stands (a whole line, or the end of one, with or without a blank before
// it, as the panel documentation has it), CRLF or LF line ends, section names and keys in any case,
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

// The numbers of a value (a size, a colour, a gauge line's place), read the
// way the simulator's own reader takes them, as users report it; the
// installer's writer reads numbers through this too, so that both agree.
//
// The value is cut at its commas into fields. Each of the first `count`
// fields is read as the C runtime's atoi/strtol read a number: blanks and
// tabs skipped, an optional sign, digits, up to the first character that
// cannot continue them. Beyond that reading, choices of ours where the
// simulator's behaviour is not documented:
//  - a decimal part (".5") is part of the number and dropped, as an integer
//    conversion of atof's result would; an exponent is not read ("1e3" is 1,
//    "e3" left over);
//  - a field with no digits reads 0 (what atoi gives); a missing field is
//    told apart from one written 0, so callers can say which;
//  - a number beyond +-1,000,000 is held at that bound (no panel is that big,
//    and it keeps the sums of positions and sizes inside an int).
// A "//" remark has already gone with the line (parse_ini); any other text
// after a field's number (";", "#", words) is in that field's `left`.
struct NumberField {
  int value = 0;        // 0 when the field holds no number
  bool number = false;  // whether digits start the field (after blanks and a sign)
  // The field's text after its number, trimmed; the whole field, trimmed,
  // when it holds no number. Empty for a bare number.
  std::string left;
};
struct ValueNumbers {
  // The first `count` fields of the value; fewer when it has fewer. A blank
  // value has none.
  std::vector<NumberField> fields;
  // Whatever follows the count-th field's comma, untrimmed: a gauge line's
  // parameter (",,FO", a file path), or extra fields of a size. Empty, and
  // has_rest false, when no comma follows the count-th field.
  std::string rest;
  bool has_rest = false;
  // The `left` texts of the fields, joined with ", ": what a reader ignored.
  std::string remark() const;
  // The field's value, or `otherwise` when the value has no such field.
  int at(size_t i, int otherwise = 0) const { return i < fields.size() ? fields[i].value : otherwise; }
};
ValueNumbers read_numbers(std::string_view value, size_t count);

}  // namespace host
