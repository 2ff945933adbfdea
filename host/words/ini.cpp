/*
 * Turns the bytes of an ini file into sections of key and value text, and splits values into whole
 * numbers. parse_ini first has text_as_utf8 settle the encoding, then files each entry under the
 * latest section header and keeps lines it cannot place in `stray` with their line numbers. Values
 * stay text until a caller passes one to read_numbers. Malformed input is recorded in the results
 * and not thrown.
 */
#include "words/ini.h"

#include <algorithm>
#include <cstdint>

#include "words/text.h"

namespace host {

namespace {

// The line up to its first "//", wherever it stands.
std::string_view without_comment(std::string_view s) { return s.substr(0, s.find("//")); }

// Clamping after each digit keeps the next step at 10,000,009 at most, so a digit string of any
// length cannot overflow.
constexpr int kNumberBound = 1'000'000;

bool blank(char c) { return c == ' ' || c == '\t'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// One field, as atoi reads it, with what follows the number.
NumberField read_field(std::string_view f) {
  // " -12.7px" gives the value -12 and leaves "px": the fraction is skipped, not rounded.
  NumberField out;
  size_t i = 0;
  while (i < f.size() && blank(f[i])) ++i;
  const size_t start = i;
  bool negative = false;
  // The i++ steps past either sign, but only '-' sets `negative`.
  if (i < f.size() && (f[i] == '+' || f[i] == '-')) negative = f[i++] == '-';
  int64_t v = 0;
  const size_t digits = i;
  for (; i < f.size() && digit(f[i]); ++i) v = std::min<int64_t>(v * 10 + (f[i] - '0'), kNumberBound);
  out.number = i > digits;
  // Without a digit the whole field is left over, a lone sign included, and `number` stays false.
  if (!out.number) {
    out.left = std::string(trim(f.substr(start)));
    return out;
  }
  // A point is taken only before a digit or at the very end, so "10.x" leaves ".x".
  if (i + 1 < f.size() && f[i] == '.' && digit(f[i + 1])) {
    ++i;
    while (i < f.size() && digit(f[i])) ++i;
  } else if (i + 1 == f.size() && f[i] == '.') {
    ++i;  // "10." is 10 too
  }
  out.value = static_cast<int>(negative ? -v : v);
  out.left = std::string(trim(f.substr(i)));
  return out;
}

// Writes one code point in one to four bytes: 0x20AC becomes E2 82 AC. Surrogates must be dealt
// with by the caller.
void put_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
  constexpr uint32_t kReplacement = 0xFFFD;
  std::string out;
  out.reserve(bytes.size() / 2);
  auto unit = [&](size_t at) {
    const auto a = static_cast<uint8_t>(bytes[at]), b = static_cast<uint8_t>(bytes[at + 1]);
    return static_cast<uint32_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const uint32_t u = unit(i);
    // i + 3 is the last byte of the following unit, so a high surrogate at the end of the data is
    // not read past.
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      const uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        put_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        // Together with the loop's own step this passes both units of the pair.
        i += 2;
        continue;
      }
    }
    // An unpaired surrogate has no UTF-8 form. Only that unit is replaced; the one after it is
    // decoded on its own.
    put_utf8(out, u >= 0xD800 && u < 0xE000 ? kReplacement : u);
  }
  // An odd byte at the end is half a unit and is marked, not dropped silently.
  if (i < bytes.size()) put_utf8(out, kReplacement);
  return out;
}

}  // namespace

// Joins what the fields had left after their numbers: "1 a,2,3 b" read as three fields gives "a,
// b".
std::string ValueNumbers::remark() const {
  std::string s;
  for (const NumberField& f : fields)
    if (!f.left.empty()) s += (s.empty() ? "" : ", ") + f.left;
  return s;
}

// Reads at most `count` fields: "1,2,3,4" with a count of 2 gives 1 and 2, with "3,4" as the rest.
// A blank value gives no fields, while "1," with a count of 2 gives a second field without a
// number.
ValueNumbers read_numbers(std::string_view value, size_t count) {
  ValueNumbers out;
  if (trim(value).empty()) return out;
  size_t at = 0;
  while (out.fields.size() < count) {
    const size_t comma = value.find(',', at);
    out.fields.push_back(read_field(value.substr(at, comma == std::string_view::npos ? std::string_view::npos
                                                                                      : comma - at)));
    if (comma == std::string_view::npos) return out;
    at = comma + 1;
  }
  out.rest = std::string(value.substr(at));
  // Tells a value that ends right after the last wanted comma from one without that comma; `rest`
  // is empty in both.
  out.has_rest = true;
  return out;
}

std::string text_as_utf8(std::string_view bytes, TextEncoding* found) {
  // Byte order marks are tested first; the guess from a zero byte is made only when there is none.
  TextEncoding e = TextEncoding::kPlain;
  std::string text;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    e = TextEncoding::kUtf8Bom;
    text = std::string(bytes.substr(3));
  } else if (bytes.substr(0, 2) == "\xFF\xFE") {
    e = TextEncoding::kUtf16Le;
    text = utf16_to_utf8(bytes.substr(2), false);
  } else if (bytes.substr(0, 2) == "\xFE\xFF") {
    e = TextEncoding::kUtf16Be;
    text = utf16_to_utf8(bytes.substr(2), true);
  } else if (bytes.size() >= 2 && bytes[0] != '\0' && bytes[1] == '\0') {
    // A text file of this kind starts with an ASCII character: "[", "/" or a
    // letter. Its zero high byte shows UTF-16.
    e = TextEncoding::kUtf16LeUnmarked;
    text = utf16_to_utf8(bytes, false);
  } else if (bytes.size() >= 2 && bytes[0] == '\0' && bytes[1] != '\0') {
    e = TextEncoding::kUtf16BeUnmarked;
    text = utf16_to_utf8(bytes, true);
  } else {
    text = std::string(bytes);
  }
  // A mark inside the mark (a UTF-8 file with its mark saved again as
  // UTF-16) is no text either.
  if (e != TextEncoding::kPlain && e != TextEncoding::kUtf8Bom && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
    text.erase(0, 3);
  if (found) *found = e;
  return text;
}

// With duplicate keys the first entry wins; null means there is none.
const IniEntry* IniSection::find(std::string_view key) const {
  for (const IniEntry& e : entries)
    if (same_name(e.key, key)) return &e;
  return nullptr;
}

// The first section of a name wins here too; later ones stay in `sections`.
const IniSection* IniFile::section(std::string_view name) const {
  for (const IniSection& s : sections)
    if (same_name(s.name, name)) return &s;
  return nullptr;
}

IniFile parse_ini(std::string_view bytes) {
  IniFile file;
  // `text` is a view into this string, so it must live through the loop. What goes into the result
  // is copied.
  const std::string utf8 = text_as_utf8(bytes, &file.encoding);
  std::string_view text = utf8;
  // Entries before the first section land in an unnamed one.
  IniSection* current = nullptr;
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    // The second trim drops blanks that stood before the comment: "a=1 // x" becomes "a=1".
    const std::string_view line = trim(without_comment(trim(raw)));
    // A ';' counts only at the start of a line; later in the line it stays part of the value.
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      if (close == std::string_view::npos) {
        // `current` is not changed, so entries after an unclosed header still go to the section
        // before it.
        file.stray.push_back({"", std::string(line), number});
        continue;
      }
      file.sections.push_back({std::string(trim(line.substr(1, close - 1))), number, {}});
      // Taken anew after each push_back, since growing the list may move the sections.
      current = &file.sections.back();
      continue;
    }
    // The first '=' splits, so "a=b=c" has the key "a" and the value "b=c".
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
