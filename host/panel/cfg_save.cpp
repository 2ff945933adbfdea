#include "panel/cfg_save.h"

#include "panel/cfg_document.h"

namespace host {

WriteResult save_gauge_moves(FileSystem& fs, const std::string& path, const std::string& read,
                             const std::vector<GaugeMove>& moves) {
  CfgDocument doc = CfgDocument::from_bytes(read);
  for (const GaugeMove& m : moves) {
    if (m.line < 1 || static_cast<size_t>(m.line) > doc.size() ||
        !doc.set_gauge_rect(static_cast<size_t>(m.line - 1), m.x, m.y, m.w, m.h)) {
      WriteResult r;
      r.error = path + ":" + std::to_string(m.line) + ": no gauge line to move there; " + path + " is unchanged";
      return r;
    }
  }
  const std::string bytes = doc.bytes();
  if (bytes == read) return WriteResult{true, "", ""};
  return write_replacing(fs, path, content_hash(read), bytes);
}

}  // namespace host
