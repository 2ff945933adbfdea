// The value callbacks of the loaded modules, on the values around their limits
// and on the non-finite ones. Results are compared bit for bit, so the sign of
// a zero and the payload of a NaN count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "test_support.h"

namespace {

using testing_support::bits;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct CallbackCase {
  const char* module;
  size_t element;  // index in the chain, background 0
  double input;
  double expected;
};

std::string case_name(const CallbackCase& c) {
  std::string s = std::string(c.module) + "_" + std::to_string(c.element) + "_";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", c.input);
  for (char* p = buf; *p; ++p) s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : (*p == '-' ? 'm' : '_');
  if (std::signbit(c.input) && c.input == 0) s += "neg";
  return s;
}

const CallbackCase kCases[] = {
    // Clamp to 0.0-82.0.
    {"PitotDial", 1, 0.0, 0.0},
    {"PitotDial", 1, -0.0, -0.0},
    {"PitotDial", 1, -0.001, 0.0},
    {"PitotDial", 1, -kInf, 0.0},
    {"PitotDial", 1, 41.0, 41.0},
    {"PitotDial", 1, 80.0, 80.0},
    {"PitotDial", 1, 82.0, 82.0},
    {"PitotDial", 1, 82.5, 82.0},
    {"PitotDial", 1, 100.0, 82.0},
    {"PitotDial", 1, kInf, 82.0},
    {"PitotDial", 1, kNaN, kNaN},
    // Vertical speed, 1/256 m/s to feet per minute with no limit. Each product
    // is rounded in turn: 0.00390625 * v, then * 3.28084, then * 60.0.
    {"ClimbDial", 1, 0.0, 0.0},
    {"ClimbDial", 1, 256.0, 196.8504},
    {"ClimbDial", 1, -256.0, -196.8504},
    {"ClimbDial", 1, 1300.0, 999.6309375},
    {"ClimbDial", 1, -1300.0, -999.6309375},
    {"ClimbDial", 1, 2560.0, 1968.504},
    // A folded constant (v * 0.768946875) would give 8.458415625.
    {"ClimbDial", 1, 11.0, 8.458415624999999},
    // Scaled down first, so the largest double stays finite.
    {"ClimbDial", 1, std::numeric_limits<double>::max(), 1.3823305182613312e+308},
    {"ClimbDial", 1, kInf, kInf},
    {"ClimbDial", 1, -kInf, -kInf},
    {"ClimbDial", 1, kNaN, kNaN},
    // Clamp to 0.0-5000.0.
    {"RevDial", 1, 0.0, 0.0},
    {"RevDial", 1, -0.0, -0.0},
    {"RevDial", 1, -1.0, 0.0},
    {"RevDial", 1, -kInf, 0.0},
    {"RevDial", 1, 1000.0, 1000.0},
    {"RevDial", 1, 2250.0, 2250.0},
    {"RevDial", 1, 4999.5, 4999.5},
    {"RevDial", 1, 5000.0, 5000.0},
    {"RevDial", 1, 5000.5, 5000.0},
    {"RevDial", 1, 7000.0, 5000.0},
    {"RevDial", 1, kInf, 5000.0},
    {"RevDial", 1, kNaN, kNaN},
    // Clamp to 0.0-2.0.
    {"TankDial", 1, 0.0, 0.0},
    {"TankDial", 1, -0.0, -0.0},
    {"TankDial", 1, -0.1, 0.0},
    {"TankDial", 1, -kInf, 0.0},
    {"TankDial", 1, 0.125, 0.125},
    {"TankDial", 1, 1.1, 1.1},
    {"TankDial", 1, 1.99, 1.99},
    {"TankDial", 1, 2.0, 2.0},
    {"TankDial", 1, 2.5, 2.0},
    {"TankDial", 1, kInf, 2.0},
    {"TankDial", 1, kNaN, kNaN},
    // Identity: every icon shows its source value as it stands, not rounded.
    {"CrankButton", 1, 0.5, 0.5},
    {"CrankLamp", 1, 0.5, 0.5},
    {"MasterButton", 1, 0.5, 0.5},
    {"MasterLamp", 1, 0.5, 0.5},
    {"CutoffLever", 1, 0.5, 0.5},
    {"LampBank", 1, 0.5, 0.5},
    {"LampBank", 2, 0.5, 0.5},
    {"LampBank", 3, 0.5, 0.5},
    {"LampBank", 4, 0.5, 0.5},
    {"LampBank", 5, 0.5, 0.5},
    {"LampBank", 6, 0.5, 0.5},
    {"LampBank", 7, 0.5, 0.5},
    {"LampBank", 8, 0.5, 0.5},
    {"CrankLamp", 1, kNaN, kNaN},
    {"CrankLamp", 1, -kInf, -kInf},
};

class ValueCallback : public ::testing::TestWithParam<CallbackCase> {};

TEST_P(ValueCallback, ReturnsExactly) {
  const CallbackCase& c = GetParam();
  auto m = host::Module::load(testing_support::module_path(c.module));
  const auto& elements = m->gauge().elements;
  ASSERT_LT(c.element, elements.size());
  const host::ElementInfo& e = elements[c.element];
  ASSERT_NE(e.source, nullptr);
  m->set_token(e.token, c.input);
  const double got = m->update()[c.element];
  EXPECT_EQ(bits(got), bits(c.expected)) << "input " << c.input << " gave " << got << ", expected " << c.expected;
  EXPECT_EQ(bits(e.source->var_value.n), bits(c.input)) << "the callback wrote its source";
}

INSTANTIATE_TEST_SUITE_P(Cases, ValueCallback, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return case_name(info.param); });

// One token set to 1, every other token 0: exactly the icons that read that
// token show 1. A lamp follows its own row's token and no other.
struct TokenCase {
  const char* module;
  const char* light;  // names the case
  uint32_t token;
  std::vector<size_t> showing_one;  // element indices, background 0
};

const TokenCase kTokenCases[] = {
    {"CrankLamp", "starter", 0x233, {1}},
    {"MasterLamp", "battery_master", 0x16C, {1}},
    {"CutoffLever", "fuel_lever", 0x230, {1}},
    // Each row's button, then its lamp.
    {"LampBank", "landing", 0xE, {1, 5}},
    {"LampBank", "nav", 0x26B, {2, 6}},
    {"LampBank", "strobe", 0xB, {3, 7}},
    {"LampBank", "beacon", 0x170, {4, 8}},
};

class IconToken : public ::testing::TestWithParam<TokenCase> {};

TEST_P(IconToken, OnlyTheIconsReadingItFollowIt) {
  const TokenCase& c = GetParam();
  auto m = host::Module::load(testing_support::module_path(c.module));
  m->set_token(c.token, 1.0);
  const std::vector<double> values = m->update();
  for (size_t i = 1; i < values.size(); ++i) {
    const bool reads_it = std::find(c.showing_one.begin(), c.showing_one.end(), i) != c.showing_one.end();
    EXPECT_EQ(values[i], reads_it ? 1.0 : 0.0) << "element at chain index " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, IconToken, ::testing::ValuesIn(kTokenCases),
                         [](const auto& info) { return std::string(info.param.module) + "_" + info.param.light; });

}  // namespace
