// Every suite's entry point, compiled once with the suites' precompiled header
// (GoogleTest's own main would parse its headers afresh).
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
