// `tokens`: the tool's vocabulary, every token our gauges read and every
// event they send, with names, units and ranges.
#include "module/names.h"
#include "tool/command.h"
#include "words/format.h"
#include "tool/json_out.h"
#include "words/vocabulary.h"

namespace host::tool {

namespace {

// Prints the tool's vocabulary as two text tables or as one JSON object. Both forms are built from
// the same lists, token_roles(), unit_aliases() and event_roles(), so an entry added there shows
// up in both. The runner needs nothing but the --json flag, which lets `help tokens` call it
// without a parse. The helper here fills the "also" column and leaves out aliases with factor 1.0,
// since those only respell the token's own unit.
std::string other_units(uint32_t token) {
  std::vector<std::string> units;
  for (const UnitAlias& a : unit_aliases())
    if (a.token == token && a.factor != 1.0) units.push_back(a.suffix);
  return join(units, ", ");
}

void print_text(std::ostream& out) {
  out << "Tokens our gauges read, in --set, state files and listings by name or number.\n"
         "A bare VALUE is in the token's own unit; one with another unit converts\n"
         "(vertical-speed=500fpm is 650.24, what the dial shows as 500 ft/min).\n\n";
  // The first row is the heading. Each row below must give its cells in this same order.
  std::vector<std::vector<std::string>> rows{{"name", "token", "unit", "also", "range", "gauges", "meaning"}};
  for (const TokenRole& r : token_roles())
    rows.push_back({r.name, number_and_hex(r.token), r.unit, other_units(r.token),
                    fixed(r.min, r.max - r.min < 10 ? 0 : 1) + " .. " + fixed(r.max, r.max - r.min < 10 ? 0 : 1),
                    r.gauges, r.meaning});
  print_table(out, rows);
  out << "\nEvents our gauges send, each with the value 0:\n\n";
  std::vector<std::vector<std::string>> events{{"name", "event", "gauge", "meaning"}};
  for (const EventRole& e : event_roles()) events.push_back({e.name, number_and_hex(e.id), e.gauge, e.meaning});
  print_table(out, events);
}

Json tokens_json() {
  Json tokens = Json::array();
  for (const TokenRole& r : token_roles()) {
    Json units = Json::array();
    // Unlike the "also" column, this keeps aliases with factor 1.0, so a program sees every
    // accepted suffix along with its factor.
    for (const UnitAlias& a : unit_aliases())
      if (a.token == r.token) units.push_back({{"suffix", a.suffix}, {"factor", a.factor}});
    tokens.push_back({{"id", r.token},
                      {"name", r.name},
                      {"unit", r.unit},
                      {"units", units},
                      {"min", r.min},
                      {"max", r.max},
                      {"gauges", r.gauges},
                      {"meaning", r.meaning}});
  }
  Json events = Json::array();
  for (const EventRole& e : event_roles())
    events.push_back({{"id", e.id}, {"name", e.name}, {"gauge", e.gauge}, {"meaning", e.meaning}});
  return {{"tokens", tokens}, {"events", events}};
}

}  // namespace

Command tokens_command() {
  return {"tokens", "list the tokens and events by name, unit and range (also: help tokens)",
          "Lists every token our gauges read (name, number, unit, other units a value\n"
          "may be given in, the gauge's range, which gauges read it) and every event\n"
          "they send, by name and number. The names are the tool's own words; the\n"
          "modules keep their numbers.",
          [](Options& options) -> Runner {
            // On the heap because the flag is stored by reference after this lambda has returned.
            // It starts as false, so a run without a parse prints text.
            auto json = std::make_shared<bool>(false);
            options.flag("--json", *json, "the same as JSON");
            return [json](Streams& io) {
              if (*json)
                io.out << tokens_json().dump(2) << "\n";
              else
                print_text(io.out);
              return 0;
            };
          }};
}

}  // namespace host::tool
