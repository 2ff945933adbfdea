// The tool's vocabulary: every token and event name reads back to its number,
// and values with units convert to the token's own unit.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "words/flight_state.h"
#include "words/suggest.h"
#include "words/vocabulary.h"

namespace {

TEST(Vocabulary, EveryNameRoundTrips) {
  std::set<std::string> names;
  for (const host::TokenRole& r : host::token_roles()) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(names.insert(r.name).second) << "name used twice";
    EXPECT_EQ(host::parse_token_ref(r.name), r.token);
    EXPECT_EQ(host::token_role(r.token), &r);
    EXPECT_EQ(host::token_label(r.token), std::string(r.name) + " " + std::to_string(r.token) + " (0x" + [&] {
      char b[16];
      std::snprintf(b, sizeof b, "%X", r.token);
      return std::string(b);
    }() + ")");
    EXPECT_LT(r.min, r.max);
    // The same token by name and by number sets the same value.
    EXPECT_EQ(host::parse_assignment(std::string(r.name) + "=1"), host::parse_assignment(std::to_string(r.token) + "=1"));
  }
  for (const host::EventRole& e : host::event_roles()) {
    SCOPED_TRACE(e.name);
    EXPECT_TRUE(names.insert(std::string("event ") + e.name).second);
    ASSERT_NE(host::event_role(e.name), nullptr);
    EXPECT_EQ(host::event_role(e.name)->id, e.id);
    EXPECT_EQ(host::event_role(e.id), &e);
  }
  EXPECT_EQ(host::parse_token_ref("  Vertical-Speed "), 0x41u);
  EXPECT_EQ(host::parse_token_ref("0x41"), 0x41u);
  EXPECT_FALSE(host::parse_token_ref("vertical speed").has_value());
}

TEST(Vocabulary, ValuesWithUnits) {
  const struct {
    const char* assignment;
    uint32_t token;
    double value;  // NaN: the assignment is refused
  } cases[] = {
      {"vertical-speed=500fpm", 0x41, 650.24},
      {"vertical-speed=500 ft/min", 0x41, 650.24},
      {"vertical-speed=-1000FPM", 0x41, -1300.48},
      {"vertical-speed=2.54m/s", 0x41, 650.24},
      {"65=650.24", 0x41, 650.24},
      {"airspeed=41", 0x3D, 41},
      {"airspeed=41kt", 0x3D, 41},
      {"rpm=2400rpm", 0x186, 2400},
      {"fuel=+1.5 gal", 0x131, 1.5},
      {"airspeed=41fpm", 0x3D, NAN},
      {"battery=1kt", 0x16C, NAN},
      {"airspeed=fast", 0x3D, NAN},
      {"airspeed", 0x3D, NAN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.assignment);
    if (std::isnan(c.value)) {
      EXPECT_THROW(host::parse_assignment(c.assignment), std::invalid_argument);
      continue;
    }
    const auto [token, value] = host::parse_assignment(c.assignment);
    EXPECT_EQ(token, c.token);
    EXPECT_NEAR(value, c.value, 0.005);
  }
  for (double fpm : {-1000.0, 0.0, 300.0, 500.0})
    EXPECT_NEAR(host::vertical_speed_to_fpm(host::fpm_to_vertical_speed(fpm)), fpm, 1e-9);
}

// The nearest name: edits counted with case ignored, a swap of neighbours as
// one, nothing beyond two, the first listed among equals.
TEST(Suggest, TheNearestName) {
  const std::vector<std::string> ours{"PitotDial", "ClimbDial", "RevDial", "TankDial", "LampBank"};
  const struct {
    std::string typed;
    std::optional<std::string> nearest;
  } cases[] = {
      {"RevDail", "RevDial"},                               // neighbours swapped
      {"revdial", "RevDial"},                               // case alone
      {"RevDia", "RevDial"},                                // one left out
      {"PitotDials", "PitotDial"}, {"TnkDal", "TankDial"},  // two left out
      {"RvDail", "RevDial"},                                // one left out, one swap
      {"RDail", std::nullopt},                              // three
      {"Altimeter", std::nullopt}, {"", std::nullopt},
      {"LampDial", std::nullopt},  // TankDial, the nearest, is three away
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(host::closest(c.typed, ours), c.nearest);
  }
  EXPECT_EQ(host::name_distance("ab", "ba"), 1u);
  EXPECT_EQ(host::name_distance("kitten", "sitting"), 3u);
  EXPECT_EQ(host::closest("Dial", {"Dail", "Dian"}), "Dail");  // both one away: the first
  EXPECT_EQ(host::did_you_mean("RevDail", ours), "; did you mean RevDial?");
  EXPECT_EQ(host::did_you_mean("Altimeter", ours), "");
  // A long text costs nothing against short names: it is never near them.
  EXPECT_EQ(host::closest(std::string(100000, 'x'), ours), std::nullopt);
}

}  // namespace
