// A flight state: the value of every source token the panel shows, the
// default cruise, and the TOKEN=VALUE form that state files and --set share.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace host {

// Token values by source token, each in the token's own unit.
using FlightState = std::map<uint32_t, double>;

// Cruise: airspeed 60, a gentle climb, 2400 rpm, 1.5 gallons, battery,
// navigation and beacon lights on, fuel lever on, starter off.
FlightState default_flight_state();

// One TOKEN=VALUE: the token by role name, decimal or 0x hexadecimal number;
// the value a number in the token's own unit or with another of its units
// ("vertical-speed=500fpm"). Throws std::invalid_argument saying what is wrong.
std::pair<uint32_t, double> parse_assignment(const std::string& text);

// Reads TOKEN=VALUE lines; '#' starts a comment, blank lines are skipped.
// Throws std::runtime_error naming the file and line.
FlightState read_state_file(const std::string& path);

}  // namespace host
