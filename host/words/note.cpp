/*
 * Builds a finding's one-line texts in layers: plain() and labelled() both start from where(),
 * which drops the line number unless it is above 0.
 */
#include "words/note.h"

namespace host {

const char* severity_name(Severity severity) {
  switch (severity) {
    case Severity::kNote:
      return "note";
    case Severity::kError:
      return "error";
    default:
      return "warning";
  }
}

std::string Note::where() const { return line > 0 ? file + ":" + std::to_string(line) : file; }

std::string Note::plain() const { return where() + ": " + text; }

std::string Note::labelled() const { return where() + ": " + severity_name(severity) + ": " + text; }

}  // namespace host
