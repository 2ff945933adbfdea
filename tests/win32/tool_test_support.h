// Running the panelhost tool's commands in-process with captured streams.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_test_support.h"
#include "tool/tool.h"

namespace tool_testing {

struct Outcome {
  int code = -1;
  std::string out, err;
  std::string all() const { return out + err; }
};

inline Outcome run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  Outcome r;
  r.code = host::tool::run(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// The command's standard output read as JSON; a failure when it is not.
inline nlohmann::json run_json(const std::vector<std::string>& args) {
  const Outcome r = run(args);
  EXPECT_EQ(r.code, 0) << r.err;
  try {
    return nlohmann::json::parse(r.out);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not JSON (" << e.what() << "):\n" << r.out;
    return {};
  }
}

using host_testing::has;

}  // namespace tool_testing
