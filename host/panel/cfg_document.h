// A panel.cfg as a list of lines that keeps every byte of the file: each
// line's own bytes and its own line ending, the byte order mark, the
// encoding. Edits work on single lines: inserting lines we write, removing
// lines, and replacing only the characters of a number inside a line. What is
// not edited comes out exactly as it went in, whatever the file holds
// (comments, spacing, keys we do not know, mixed line ends, a missing newline
// at the end, bytes of a code page, UTF-16 that does not decode).
//
// The document's own reading of a line is deliberately small; it only finds
// where things are (the panel's meaning is read by panel_cfg.h):
//   - a line is everything up to a line feed; a carriage return before the
//     line feed belongs to the line's ending;
//   - a section header is a line whose first non-blank character is "[" and
//     that has a "]"; the name is what lies between them, trimmed;
//   - a line whose first non-blank characters are "//" or ";" is a comment;
//   - any other line holding "=" is an entry: its key is the text before the
//     first "=", trimmed; its value ends at the first "//";
//   - a gauge line (key gaugeNN) has fields separated by commas: the name,
//     then x, y, w, h. A number starts at the first non-blank character of
//     its field and runs over an optional sign, digits, and a "." with the
//     digits after it; whatever follows it in the field is kept as it is.
//
// Text handed to the document and taken from it for lexing is a view of the
// line in which every code unit is one char: ASCII as it is, any unit beyond
// ASCII as 0x80. Positions in the view are positions in the line, in UTF-16
// files as well, so that an edit of ASCII digits maps back onto the file's
// own units. Lines we insert must be ASCII.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

enum class CfgEncoding {
  kBytes,    // 8-bit: ASCII, UTF-8 without a mark, or the user's code page
  kUtf8Bom,  // UTF-8 after EF BB BF
  kUtf16Le,  // FF FE, or unmarked with every second byte zero
  kUtf16Be,  // FE FF, or unmarked
};

// "UTF-8 with a byte order mark", ...: for messages.
const char* encoding_name(CfgEncoding encoding);

// The comment line that marks a block panelhost added, and its parts.
struct CfgMarker {
  std::string tool = "panelhost";
  std::string version;
  // "// panelhost 1.2: our gauges, added by panelhost install; panelhost uninstall removes this block"
  std::string line() const;
  // The marker a line holds, if it is one (any version).
  static std::optional<CfgMarker> parse(std::string_view view);
};

class CfgDocument {
 public:
  // Any bytes make a document; bytes() gives them back unchanged.
  static CfgDocument from_bytes(std::string_view bytes);
  std::string bytes() const;

  CfgEncoding encoding() const { return encoding_; }
  bool has_bom() const { return !bom_.empty(); }
  // The ending the file uses most ("\r\n" or "\n"; "\r\n" for a file
  // without any, as the simulator's own files have).
  std::string line_ending() const;

  size_t size() const { return lines_.size(); }
  // The line's view (see above), without its ending.
  std::string view(size_t line) const;
  // The line as UTF-8 for showing (diffs): UTF-16 decoded, 8-bit bytes as they are.
  std::string display(size_t line) const;
  // Whether the line has a line ending (the last one may not).
  bool ended(size_t line) const { return !lines_[line].ending.empty(); }

  // Inserts ASCII lines before line `at` (size() appends), each ended with
  // the file's own ending. Appended after a last line without an ending, that
  // line gets one and the last inserted line goes without, so the file still
  // ends as it did.
  void insert(size_t at, const std::vector<std::string>& ascii_lines);
  // Removes lines [from, from + count); where they end the file without a
  // newline, the line before them becomes the last, without its ending.
  void remove(size_t from, size_t count);
  // Replaces view characters [pos, pos + len) of a line by ASCII text.
  void replace(size_t line, size_t pos, size_t len, std::string_view ascii);

  // --- Where things are (the document's own reading, above) ---
  struct Section {
    std::string name;  // as written
    size_t header = 0;
    size_t end = 0;         // one past its last line (the next header, or size())
    size_t after_last = 0;  // one past its last entry (header + 1 without entries)
  };
  std::vector<Section> sections() const;
  // The first section of that name, in any case.
  std::optional<Section> section(std::string_view name) const;
  // The entry's key, trimmed; empty for a line that is no entry.
  std::string key(size_t line) const;
  bool is_header(size_t line) const;

  // The numbers of a gauge line, where they are in the view.
  struct Number {
    size_t pos = 0, len = 0;
    double value = 0;
  };
  struct GaugeFields {
    std::string name;  // Module!Gauge as written, trimmed
    std::vector<std::optional<Number>> numbers;  // x, y, w, h as present (an empty field: nullopt)
    size_t value_end = 0;                        // where the value ends (a "//" or the line's end)
  };
  std::optional<GaugeFields> gauge_fields(size_t line) const;
  // Sets a gauge line's x, y, w, h (w or h 0: left as written, or left out
  // where absent), replacing only the characters of the numbers that
  // change; a size the line does not have is added as ", W[, H]" after its
  // last number. False for a line that is no gauge line with x and y.
  bool set_gauge_rect(size_t line, int x, int y, int w, int h);

 private:
  struct Line {
    std::string raw;     // the line's bytes, in the file's encoding
    std::string ending;  // its ending's bytes: CR LF, LF, or none
  };
  size_t unit() const;  // bytes a code unit
  std::string encode(std::string_view ascii) const;

  CfgEncoding encoding_ = CfgEncoding::kBytes;
  std::string bom_;
  std::vector<Line> lines_;
};

}  // namespace host
