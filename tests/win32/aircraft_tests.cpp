// The stand-in aircraft on its own, without modules: sequences of events,
// waits and inputs, and the token values they lead to.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "live/aircraft.h"
#include "words/vocabulary.h"

namespace {

using host::Aircraft;

// One scripted step. The helpers below fill it by position, so changing the order of the fields
// changes what they mean. Names are resolved only when the test runs, and the event and token
// lookups are dereferenced straight away, so a name must be one that host::event_role or
// host::token_role knows.
struct Action {
  enum Kind { kEvent, kWait, kInput, kPin, kRelease } kind;
  std::string name;  // event, input or token name
  // Seconds for kWait, the new setting for kInput and the held token value for kPin. Events and
  // releases leave it at 0, and the test does not read it for them.
  double value = 0;
};
Action ev(const char* name) { return {Action::kEvent, name}; }
Action wait(double seconds) { return {Action::kWait, "", seconds}; }
Action input(const char* name, double value) { return {Action::kInput, name, value}; }
Action pin(const char* token, double value) { return {Action::kPin, token, value}; }
Action release(const char* token) { return {Action::kRelease, token}; }

// A token's value must lie in [lo, hi]; vertical speed in ft/min.
struct Expect {
  std::string token;
  // Both ends are included, so lo == hi asks for an exact value, as in {"starter", 1, 1}, while
  // {"rpm", 850, 950} leaves room around the idle of about 900.
  double lo, hi;
};

// The actions run in order on a new aircraft and the expectations are checked once, after the last
// of them. A state in between therefore needs a case of its own: without the fuel lever the
// starter still turns after 1 s in one case and has let go after 12 s in the next. The name
// becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct Case {
  const char* name;
  std::vector<Action> actions;
  std::vector<Expect> expect;
};

// The model's idle is about 900 rpm, the starter cranks at about 350.
const Case kCases[] = {
    {"NoStartWithoutBattery",
     {ev("fuel-on"), ev("start"), wait(1)},
     {{"starter", 0, 0}, {"rpm", 0, 0}}},
    {"NoStartWithoutFuelLever",
     {ev("master"), ev("start"), wait(1)},
     {{"starter", 1, 1}, {"rpm", 150, 400}}},
    {"NoStartWithoutFuelLeverRunsDown",
     {ev("master"), ev("start"), wait(12)},
     {{"starter", 0, 0}, {"rpm", 0, 0}}},
    {"NoStartWithEmptyTank",
     {input("fuel-start", 0), ev("master"), ev("fuel-on"), ev("start"), wait(12)},
     {{"rpm", 0, 0}, {"fuel", 0, 0}}},
    {"StartWithEverythingReachesIdle",
     {ev("master"), ev("fuel-on"), ev("start"), wait(8)},
     {{"rpm", 850, 950}, {"starter", 0, 0}, {"battery", 1, 1}, {"fuel-lever", 1, 1}}},
    {"StarterReleasesAfterAFewSeconds",
     {ev("master"), ev("fuel-on"), ev("start"), wait(2), },
     {{"starter", 1, 1}}},
    {"RunningEngineFollowsTheThrottle",
     {ev("master"), ev("fuel-on"), ev("start"), wait(8), input("throttle", 100), wait(10)},
     {{"rpm", 4500, 4700}}},
    {"FuelOffStopsTheEngine",
     {ev("master"), ev("fuel-on"), ev("start"), wait(8), ev("fuel-off"), wait(12)},
     {{"rpm", 0, 0}, {"fuel-lever", 0, 0}}},
    {"BatteryOffLeavesARunningEngineRunning",
     {ev("master"), ev("fuel-on"), ev("start"), wait(8), ev("master"), wait(5)},
     {{"rpm", 850, 950}, {"battery", 0, 0}}},
    {"EmptyTankStopsTheEngine",
     {input("fuel-start", 0.002), ev("master"), ev("fuel-on"), ev("start"), wait(3), input("throttle", 100),
      wait(40)},
     {{"rpm", 0, 0}, {"fuel", 0, 0}}},
    {"FuelBurnsInProportionToRpm",
     {input("fuel-start", 2), ev("master"), ev("fuel-on"), ev("start"), wait(4), input("throttle", 100), wait(60)},
     {{"fuel", 1.8, 1.9}}},
    {"LightsNeedTheBattery",
     {ev("landing-lights-toggle"), ev("nav-lights-toggle"), wait(1)},
     {{"landing-lights", 0, 0}, {"nav-lights", 0, 0}}},
    {"LightsShowOnceTheBatteryIsOn",
     {ev("landing-lights-toggle"), ev("nav-lights-toggle"), ev("master"), wait(0.1)},
     {{"landing-lights", 1, 1}, {"nav-lights", 1, 1}, {"strobe-lights", 0, 0}, {"beacon-lights", 0, 0}}},
    {"EachLightTogglesItsOwn",
     {ev("master"), ev("strobe-lights-toggle"), ev("beacon-lights-toggle"), ev("beacon-lights-toggle")},
     {{"strobe-lights", 1, 1}, {"beacon-lights", 0, 0}, {"landing-lights", 0, 0}, {"nav-lights", 0, 0}}},
    {"BatteryOffDarkensTheLights",
     {ev("master"), ev("beacon-lights-toggle"), ev("master")},
     {{"beacon-lights", 0, 0}, {"battery", 0, 0}}},
    {"PinnedBatteryPowersTheLights",
     {pin("battery", 1), ev("nav-lights-toggle")},
     {{"nav-lights", 1, 1}, {"battery", 1, 1}}},
    {"PinWinsUntilReleased",
     {pin("rpm", 3000), ev("master"), ev("fuel-on"), ev("start"), wait(8)},
     {{"rpm", 3000, 3000}}},
    {"ReleasedTokenGoesBackToTheModel",
     {pin("rpm", 3000), ev("master"), ev("fuel-on"), ev("start"), wait(8), release("rpm")},
     {{"rpm", 850, 950}}},
    {"PinnedEmptyTankStopsTheEngine",
     {ev("master"), ev("fuel-on"), ev("start"), wait(8), pin("fuel", 0), wait(12)},
     {{"rpm", 0, 0}}},
    {"GroundRollBelowRotationKeepsVerticalSpeedZero",
     {ev("master"), ev("fuel-on"), ev("start"), wait(6), input("throttle", 100), input("pitch", 10), wait(6)},
     {{"airspeed", 5, 37}, {"vertical-speed", 0, 0}}},
    {"FullPowerLevelStaysOnTheGround",
     {ev("master"), ev("fuel-on"), ev("start"), wait(6), input("throttle", 100), wait(30)},
     {{"airspeed", 45, 78}, {"vertical-speed", 0, 0}}},
    {"PitchUpAboveRotationClimbs",
     {ev("master"), ev("fuel-on"), ev("start"), wait(6), input("throttle", 100), wait(30), input("pitch", 8),
      wait(10)},
     {{"airspeed", 38, 78}, {"vertical-speed", 300, 1000}}},
};

class Sequence : public ::testing::TestWithParam<Case> {};

TEST_P(Sequence, LeadsToTheTokenValues) {
  Aircraft a;
  for (const Action& act : GetParam().actions) {
    switch (act.kind) {
      case Action::kEvent:
        // A refused event ends the case here, since the expectations would then be judging a
        // different sequence.
        ASSERT_TRUE(a.event(host::event_role(act.name)->id)) << act.name;
        break;
      case Action::kWait:
        a.run(act.value);
        break;
      case Action::kInput:
        ASSERT_TRUE(a.set_input(act.name, act.value)) << act.name;
        break;
      case Action::kPin:
        a.pin(host::token_role(act.name)->token, act.value);
        break;
      case Action::kRelease:
        a.release(host::token_role(act.name)->token);
        break;
    }
  }
  for (const Expect& e : GetParam().expect) {
    const uint32_t token = host::token_role(e.token)->token;
    double v = a.token(token);
    // Converted before the comparison, because the table gives this one token in ft/min, such as
    // 300 to 1000, while the model holds it in another unit.
    if (e.token == "vertical-speed") v = host::vertical_speed_to_fpm(v);
    // Two separate EXPECTs show which bound failed, and the loop still goes on to the remaining
    // tokens.
    EXPECT_GE(v, e.lo) << e.token;
    EXPECT_LE(v, e.hi) << e.token;
  }
}

INSTANTIATE_TEST_SUITE_P(Events, Sequence, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Aircraft, AnswersEveryEventTheGaugesSend) {
  Aircraft a;
  for (const host::EventRole& e : host::event_roles()) EXPECT_TRUE(a.event(e.id)) << e.name;
  // An id outside the roles must be refused; the ASSERT_TRUE on events in the sequences relies on
  // that false.
  EXPECT_FALSE(a.event(0x12345));
}

TEST(Aircraft, SameInputsGiveTheSameFlight) {
  Aircraft a, b;
  for (Aircraft* x : {&a, &b}) {
    x->event(host::event_role("master")->id);
    x->event(host::event_role("fuel-on")->id);
    x->event(host::event_role("start")->id);
    x->run(6);
    x->set_input("throttle", 100);
    x->run(30);
    x->set_input("pitch", 8);
    x->run(20);
  }
  // Compared exactly, without a tolerance, so that even a small difference between the two runs
  // shows.
  EXPECT_EQ(a.tokens(), b.tokens());
  // Makes sure the flight got off the ground; two aircraft that had done nothing could also have
  // equal tokens.
  EXPECT_TRUE(a.airborne());
}

TEST(Aircraft, ResetForgetsPinsInputsAndSwitches) {
  Aircraft a;
  a.pin(0x3D, 50);
  a.set_input("throttle", 70);
  a.event(host::event_role("master")->id);
  a.run(1);
  a.reset();
  // A new aircraft is the reference, so the test needs no list of starting values. The throttle,
  // pins and step count are checked separately, as equal tokens alone do not prove them cleared.
  EXPECT_EQ(a.tokens(), Aircraft().tokens());
  EXPECT_EQ(a.input("throttle"), 0);
  EXPECT_TRUE(a.pins().empty());
  EXPECT_EQ(a.steps(), 0u);
}

TEST(Aircraft, InputsAreClampedToTheirRange) {
  Aircraft a;
  a.set_input("fuel-start", 5);
  // 5 is cut to the upper limit of 2, and the token shows it without a run() in between.
  EXPECT_EQ(a.token(0x131), 2.0);
  a.set_input("throttle", -20);
  EXPECT_EQ(a.input("throttle"), 0.0);
  EXPECT_FALSE(a.set_input("flaps", 1));
}

}  // namespace
