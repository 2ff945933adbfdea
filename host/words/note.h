// A finding about a user's file: where it is, how bad, and what to do.
#pragma once

#include <string>

namespace host {

enum class Severity {
  kNote,     // read as meant; worth knowing (text ignored, a variant not drawn)
  kWarning,  // the file is read, but likely not as its maker meant
  kError,    // what the file asks for cannot be done
};

// "note", "warning", "error".
const char* severity_name(Severity severity);

struct Note {
  std::string file;
  int line = 0;  // from 1; 0 for the file as a whole
  Severity severity = Severity::kWarning;
  std::string text;  // what is wrong and what to do about it
  // Whether the reader passed over a line, or took 0 where the file gives no
  // number: what it read may not be what the file's maker wrote (a slip, a
  // save caught half way).
  bool unread = false;

  // "panel.cfg:12", or "panel.cfg" without a line.
  std::string where() const;
  // "panel.cfg:12: text".
  std::string plain() const;
  // "panel.cfg:12: warning: text".
  std::string labelled() const;
};

}  // namespace host
