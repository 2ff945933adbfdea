/*
 * Gathers the notes on a panel.cfg by laying out each window that is drawn, and compares two such
 * lists by severity and number-blind text.
 */
#include "panel/lint_cfg.h"

#include <algorithm>
#include <map>

#include "panel/panel.h"

namespace host {

namespace {

// The text with every run of digits as "#": "first at line 12" and "first at
// line 13" are one finding.
std::string without_numbers(const std::string& text) {
  std::string s;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (!digit) {
      s += text[i];
    } else if (s.empty() || s.back() != '#') {
      // Only a run's first digit adds a mark, so "9" and "10" both become "#".
      s += '#';
    }
  }
  return s;
}

}  // namespace

std::vector<Note> check_panel_cfg(const PanelCfg& cfg, const std::string& modules_dir) {
  std::vector<Note> notes = cfg.findings;
  for (const CfgWindow& w : cfg.windows) {
    if (!w.empty.empty()) continue;  // nothing of it is drawn
    const Panel panel(modules_dir, w.layout);
    notes.insert(notes.end(), panel.findings().begin(), panel.findings().end());
  }
  // Stable, so notes on one line keep the reader's ahead of the windows'.
  std::stable_sort(notes.begin(), notes.end(), [](const Note& x, const Note& y) { return x.line < y.line; });
  return notes;
}

std::vector<Note> new_findings(const std::vector<Note>& before, const std::vector<Note>& after) {
  // Counts, since findings can repeat: two before and three alike after leave one new, the last.
  std::map<std::pair<Severity, std::string>, int> had;
  for (const Note& n : before) ++had[{n.severity, without_numbers(n.text)}];
  std::vector<Note> fresh;
  for (const Note& n : after) {
    // An unseen key starts at 0, hence new.
    int& left = had[{n.severity, without_numbers(n.text)}];
    if (left > 0)
      --left;
    else
      fresh.push_back(n);
  }
  return fresh;
}

}  // namespace host
