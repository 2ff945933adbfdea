/*
 * Holds a panel.cfg as raw lines in the file's own encoding, so that lines nobody edits are
 * written back byte for byte. from_bytes finds the encoding and splits the lines, view gives a
 * line in a form that can be searched as ASCII, and the parsing methods work on that view. Edits
 * go back into the raw bytes through insert, remove and replace. Sections and gauge fields are
 * worked out afresh on each call and not stored, so line numbers and positions taken before an
 * edit may no longer hold after it.
 */
#include "panel/cfg_document.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "words/ini.h"
#include "words/text.h"

namespace host {

namespace {

constexpr char kBeyondAscii = '\x80';
const char* const kMarkerStart = "// ";
const char* const kMarkerText = ": our gauges, added by panelhost install; panelhost uninstall removes this block";

bool blank(char c) { return c == ' ' || c == '\t'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

size_t first_non_blank(std::string_view v) {
  size_t i = 0;
  while (i < v.size() && blank(v[i])) ++i;
  return i;
}

bool is_comment(std::string_view v) {
  const std::string_view t = v.substr(first_non_blank(v));
  return t.substr(0, 2) == "//" || t.substr(0, 1) == ";";
}

// A number as the document reads it (see the header): sign, digits, a "."
// and its digits. Its length, 0 when `v` starts with none.
size_t number_length(std::string_view v) {
  // 12.5px gives 4, and "7." gives 1, since a point counts only with a digit after it; .5 and a
  // lone sign give 0.
  size_t i = 0;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
  const size_t digits_from = i;
  while (i < v.size() && digit(v[i])) ++i;
  if (i == digits_from) return 0;
  if (i + 1 < v.size() && v[i] == '.' && digit(v[i + 1])) {
    ++i;
    while (i < v.size() && digit(v[i])) ++i;
  }
  return i;
}

}  // namespace

const char* encoding_name(CfgEncoding encoding) {
  switch (encoding) {
    case CfgEncoding::kBytes: return "8-bit text (ASCII, UTF-8 or the code page)";
    case CfgEncoding::kUtf8Bom: return "UTF-8 with a byte order mark";
    case CfgEncoding::kUtf16Le: return "UTF-16 little endian";
    case CfgEncoding::kUtf16Be: return "UTF-16 big endian";
  }
  return "";
}

std::string CfgMarker::line() const { return kMarkerStart + tool + " " + version + kMarkerText; }

// Reads back what line() writes, for example version 1.2 from a line starting "// panelhost 1.2:".
// The wording after the colon may differ as long as it still holds "panelhost install"; an empty
// version or one with a space inside is refused.
std::optional<CfgMarker> CfgMarker::parse(std::string_view view) {
  const std::string_view t = trim(view);
  const std::string start = std::string(kMarkerStart) + "panelhost ";
  if (t.substr(0, start.size()) != start) return std::nullopt;
  const size_t colon = t.find(':', start.size());
  if (colon == std::string_view::npos || t.find("panelhost install", colon) == std::string_view::npos)
    return std::nullopt;
  CfgMarker m;
  m.version = std::string(trim(t.substr(start.size(), colon - start.size())));
  if (m.version.empty() || m.version.find(' ') != std::string::npos) return std::nullopt;
  return m;
}

CfgDocument CfgDocument::from_bytes(std::string_view bytes) {
  CfgDocument d;
  TextEncoding found = TextEncoding::kPlain;
  text_as_utf8(bytes.substr(0, 4), &found);  // the encoding shows in the first bytes
  switch (found) {
    // The byte order mark is kept apart from the lines for bytes() to put back; the unmarked
    // encodings leave bom_ empty, so none is added.
    case TextEncoding::kPlain: d.encoding_ = CfgEncoding::kBytes; break;
    case TextEncoding::kUtf8Bom: d.encoding_ = CfgEncoding::kUtf8Bom, d.bom_ = std::string(bytes.substr(0, 3)); break;
    case TextEncoding::kUtf16Le: d.encoding_ = CfgEncoding::kUtf16Le, d.bom_ = std::string(bytes.substr(0, 2)); break;
    case TextEncoding::kUtf16Be: d.encoding_ = CfgEncoding::kUtf16Be, d.bom_ = std::string(bytes.substr(0, 2)); break;
    case TextEncoding::kUtf16LeUnmarked: d.encoding_ = CfgEncoding::kUtf16Le; break;
    case TextEncoding::kUtf16BeUnmarked: d.encoding_ = CfgEncoding::kUtf16Be; break;
  }
  std::string_view rest = bytes.substr(d.bom_.size());
  const size_t u = d.unit();
  const std::string lf = d.encode("\n"), cr = d.encode("\r");
  while (!rest.empty()) {
    // The search steps by whole units, so a match cannot straddle two characters: in little
    // endian, 41 0A followed by 00 4E has 0A 00 in its middle, which is no newline.
    size_t at = 0;
    while (at + u <= rest.size() && rest.substr(at, u) != lf) at += u;
    if (at + u > rest.size()) {  // the last line, without an ending (an odd byte stays in it)
      d.lines_.push_back({std::string(rest), ""});
      break;
    }
    // A carriage return goes into the line's own ending, so a file with mixed endings comes back
    // as it was.
    size_t content = at;
    if (content >= u && rest.substr(content - u, u) == cr) content -= u;
    d.lines_.push_back({std::string(rest.substr(0, content)), std::string(rest.substr(content, at + u - content))});
    rest.remove_prefix(at + u);
  }
  return d;
}

std::string CfgDocument::bytes() const {
  std::string out = bom_;
  for (const Line& l : lines_) out += l.raw + l.ending;
  return out;
}

size_t CfgDocument::unit() const {
  return encoding_ == CfgEncoding::kUtf16Le || encoding_ == CfgEncoding::kUtf16Be ? 2 : 1;
}

std::string CfgDocument::encode(std::string_view ascii) const {
  if (unit() == 1) return std::string(ascii);
  std::string out;
  // Widening with a zero byte is right only for ASCII, hence the throw.
  for (const char c : ascii) {
    if (static_cast<unsigned char>(c) >= 0x80) throw std::logic_error("panel.cfg writer: only ASCII is inserted");
    if (encoding_ == CfgEncoding::kUtf16Le)
      out += c, out += '\0';
    else
      out += '\0', out += c;
  }
  return out;
}

// The more common ending wins; a tie, or a file without endings, gives CRLF. The result is ASCII
// and still has to be encoded.
std::string CfgDocument::line_ending() const {
  size_t crlf = 0, lf = 0;
  const std::string crlf_bytes = encode("\r\n");
  for (const Line& l : lines_) {
    if (l.ending == crlf_bytes)
      ++crlf;
    else if (!l.ending.empty())
      ++lf;
  }
  return lf > crlf ? "\n" : "\r\n";
}

// Yields one char per unit, so index i here is byte i * unit() of the raw line, which replace()
// relies on. In UTF-16 an odd last byte is left out.
std::string CfgDocument::view(size_t line) const {
  const std::string& raw = lines_.at(line).raw;
  if (unit() == 1) return raw;
  std::string v;
  const bool le = encoding_ == CfgEncoding::kUtf16Le;
  for (size_t i = 0; i + 1 < raw.size(); i += 2) {
    const unsigned lo = static_cast<unsigned char>(raw[le ? i : i + 1]);
    const unsigned hi = static_cast<unsigned char>(raw[le ? i + 1 : i]);
    v += hi == 0 && lo < 0x80 ? static_cast<char>(lo) : kBeyondAscii;
  }
  return v;
}

std::string CfgDocument::display(size_t line) const {
  const std::string& raw = lines_.at(line).raw;
  if (unit() == 1) return raw;
  // A mark is put in front so that the encoding is recognised even when the file itself has none.
  return text_as_utf8((encoding_ == CfgEncoding::kUtf16Le ? std::string("\xFF\xFE") : std::string("\xFE\xFF")) + raw);
}

void CfgDocument::insert(size_t at, const std::vector<std::string>& ascii_lines) {
  if (ascii_lines.empty()) return;
  if (at > lines_.size()) throw std::out_of_range("panel.cfg writer: insert past the end");
  const std::string ending = encode(line_ending());
  std::vector<Line> added;
  for (const std::string& s : ascii_lines) added.push_back({encode(s), ending});
  // Appending after a last line without an ending: that line gets one and the last new line gives
  // up its own, so the file still ends without a newline.
  if (at == lines_.size() && at > 0 && lines_.back().ending.empty()) {
    lines_.back().ending = ending;
    added.back().ending.clear();
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
}

void CfgDocument::remove(size_t from, size_t count) {
  if (count == 0) return;
  if (from + count > lines_.size()) throw std::out_of_range("panel.cfg writer: remove past the end");
  // The file ended without a newline: so it does again.
  if (from + count == lines_.size() && from > 0 && lines_.back().ending.empty()) lines_[from - 1].ending.clear();
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(from),
               lines_.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// `pos` and `len` count characters of view(), not bytes: in UTF-16, pos 3 and len 2 cover bytes 6
// to 9. A `len` of 0 inserts.
void CfgDocument::replace(size_t line, size_t pos, size_t len, std::string_view ascii) {
  std::string& raw = lines_.at(line).raw;
  const size_t u = unit();
  if ((pos + len) * u > raw.size()) throw std::out_of_range("panel.cfg writer: edit past the line's end");
  raw.replace(pos * u, len * u, encode(ascii));
}

bool CfgDocument::is_header(size_t line) const {
  const std::string v = view(line);
  const size_t i = first_non_blank(v);
  return i < v.size() && v[i] == '[' && v.find(']', i) != std::string::npos;
}

std::string CfgDocument::key(size_t line) const {
  const std::string v = view(line);
  if (is_header(line) || is_comment(v)) return "";
  const size_t eq = v.find('=');
  if (eq == std::string::npos) return "";
  return std::string(trim(std::string_view(v).substr(0, eq)));
}

// A section's end starts as the end of the file and is pulled in when the next header appears.
// after_last follows the last key line, leaving closing blanks and comments behind it: a header at
// index 4, keys at 5 and 6 and the next header at 8 give after_last 7 and end 8.
std::vector<CfgDocument::Section> CfgDocument::sections() const {
  std::vector<Section> out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (is_header(i)) {
      if (!out.empty()) out.back().end = i;
      const std::string v = view(i);
      const size_t open = v.find('['), close = v.find(']', open);
      out.push_back({std::string(trim(std::string_view(v).substr(open + 1, close - open - 1))), i, lines_.size(), i + 1});
    } else if (!out.empty() && !key(i).empty()) {
      out.back().after_last = i + 1;
    }
  }
  return out;
}

std::optional<CfgDocument::Section> CfgDocument::section(std::string_view name) const {
  for (const Section& s : sections())
    if (same_name(s.name, name)) return s;
  return std::nullopt;
}

// Positions are indexes into view(). In "gauge00=Alt, 10,20" the = is at 7, the name runs from 8
// to the comma at 11, and the numbers lie at 13 and 16, each 2 long. Text from // on is not
// parsed.
std::optional<CfgDocument::GaugeFields> CfgDocument::gauge_fields(size_t line) const {
  const std::string k = key(line);
  if (k.size() < 6 || !same_name(k.substr(0, 5), "gauge") || !digit(k[5])) return std::nullopt;
  const std::string v = view(line);
  const size_t eq = v.find('=');
  size_t end = v.find("//", eq);
  if (end == std::string::npos) end = v.size();
  GaugeFields f;
  f.value_end = end;
  size_t field = eq + 1;
  // `field <= end` lets in an empty last field; once comma equals end, field becomes end + 1 and
  // the loop stops.
  for (int index = 0; field <= end; ++index) {
    size_t comma = v.find(',', field);
    if (comma == std::string::npos || comma > end) comma = end;
    const std::string_view text = std::string_view(v).substr(field, comma - field);
    if (index == 0) {
      f.name = std::string(trim(text));
    } else if (index <= 4) {
      const size_t start = first_non_blank(text), len = number_length(text.substr(start));
      if (len == 0)
        f.numbers.push_back(std::nullopt);
      else
        f.numbers.push_back(Number{field + start, len, std::stod(std::string(text.substr(start, len)))});
    }
    field = comma + 1;
  }
  while (!f.numbers.empty() && !f.numbers.back()) f.numbers.pop_back();
  // Trailing fields without a number are gone by now, so a non-empty list ends in a real number,
  // which set_gauge_rect dereferences untested.
  return f;
}

// Needs both x and y on the line, else changes nothing and returns false; a w or h of 0 leaves
// that size alone. The fields are parsed once, so edits run from the right: for "10,20" and 30,
// 40, 200, 100, it first adds ", 200, 100" after the 20, then turns 20 into 40 and 10 into 30.
bool CfgDocument::set_gauge_rect(size_t line, int x, int y, int w, int h) {
  const std::optional<GaugeFields> f = gauge_fields(line);
  if (!f || f->numbers.size() < 2 || !f->numbers[0] || !f->numbers[1]) return false;
  const int wanted[4] = {x, y, w, h};
  // A size the line lacks goes after its last number; a height only with a width.
  std::string appended;
  for (size_t i = f->numbers.size(); i < 4 && wanted[i] != 0; ++i) appended += ", " + std::to_string(wanted[i]);
  if (!appended.empty()) {
    const Number& last = *f->numbers.back();
    replace(line, last.pos + last.len, 0, appended);
  }
  // Right to left, so that the positions found still hold after each edit.
  for (size_t i = std::min<size_t>(f->numbers.size(), 4); i-- > 0;) {
    if (!f->numbers[i] || (i >= 2 && wanted[i] == 0)) continue;  // an empty field stays empty
    const Number& n = *f->numbers[i];
    // Left as written where the simulator reads the number wanted (its whole part).
    if (static_cast<int>(std::trunc(n.value)) == wanted[i]) continue;
    replace(line, n.pos, n.len, std::to_string(wanted[i]));
  }
  return true;
}

}  // namespace host
