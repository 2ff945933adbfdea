// Which panel folder of an aircraft the simulator reads, found from its
// aircraft.cfg, and where a panel.cfg that only aliases another panel leads.
//
// What is read, and what is decided where the simulator's rules are not
// written down:
//   - aircraft.cfg's [fltsim.N] entries from fltsim.0 up to the first missing
//     number, as the simulator lists an aircraft's variations; entries after
//     a gap are named in a note and not used.
//   - panel=NAME selects the folder panel.NAME, an empty or missing panel=
//     the folder panel. Where the entries use several folders, the user
//     chooses with --panel (NAME, panel.NAME, or panel); a folder no entry
//     uses is refused, since the simulator would never show it.
//   - A panel.cfg whose [fltsim] section has alias=PATH is no panel of its
//     own: PATH is a panel folder relative to the simulator's aircraft folder
//     (the one that holds this aircraft's folder). It is followed, at most
//     eight times, while it stays inside the folder the user named; one that
//     leads outside is refused with the alias named, since installing there
//     changes another aircraft.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace host {

// Why no panel folder can be chosen; the message says what is wrong and what to do.
struct AircraftError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct PanelFolder {
  std::string aircraft;  // the aircraft's folder ("" when a panel folder was named and no aircraft.cfg is above it)
  std::string folder;    // the panel folder
  std::string cfg;       // its panel.cfg
  std::vector<std::string> said;  // how it was found, one line each, for the terminal
};

// The panel folder for `target` (an aircraft folder holding aircraft.cfg, or
// a panel folder holding panel.cfg); `panel` is --panel's value or empty.
// Throws AircraftError.
PanelFolder find_panel_folder(const std::string& target, const std::string& panel);

}  // namespace host
