// A panel.cfg checked as the simulator will read it: what `lint --cfg`
// prints, and what install and uninstall compare before and after.
#pragma once

#include <string>
#include <vector>

#include "panel/panel_cfg.h"
#include "words/note.h"

namespace host {

// The reader's findings, then each window's: the gauges the reader could not
// place without their modules' own sizes (from `modules_dir`), all in line order.
std::vector<Note> check_panel_cfg(const PanelCfg& cfg, const std::string& modules_dir);

// The findings of `after` that `before` does not have; a finding is the same
// where only its line numbers differ (lines move when others are added).
std::vector<Note> new_findings(const std::vector<Note>& before, const std::vector<Note>& after);

}  // namespace host
