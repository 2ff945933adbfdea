// The value callbacks of the loaded modules, on the values around their limits
// and on the non-finite ones. Results are compared bit for bit, so the sign of
// a zero and the payload of a NaN count.
#include <gtest/gtest.h>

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

}  // namespace
