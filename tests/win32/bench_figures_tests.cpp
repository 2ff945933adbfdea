// The benchmark figures run to the end and report every figure, with the
// sound double present and absent. No timing is judged here: the figures are
// for reading.
#include <gtest/gtest.h>

#include <sstream>
#include <utility>

#include "timing/figures.h"
#include "test_support.h"

namespace {

// Checks that a figure carries its five numbers and that min <= median <= max; q1 and q3 need only
// be present as numbers. A failed ASSERT here leaves this helper but not the calling test, which
// goes on to its next check.
void expect_spread(const nlohmann::json& j, const std::string& what) {
  ASSERT_TRUE(j.is_object()) << what;
  for (const char* k : {"median", "min", "q1", "q3", "max"}) {
    ASSERT_TRUE(j.contains(k) && j[k].is_number()) << what << "." << k;
  }
  EXPECT_LE(j["min"].get<double>(), j["median"].get<double>()) << what;
  EXPECT_LE(j["median"].get<double>(), j["max"].get<double>()) << what;
}

TEST(BenchFigures, EveryFigureIsPrintedAndReturned) {
  host::BenchFigureOptions options;
  options.modules_dir = testing_support::program_dir() + "..\\modules";
  options.sound_dir = testing_support::sound_dir("full");
  // Few pairs and short batches are enough, as the test looks at the shape of the result and not
  // at how precise the timings are.
  options.pairs = 3;
  options.batch_ms = 0.2;
  std::ostringstream out;
  const nlohmann::json all = host::run_bench_figures(options, out);

  const auto& binding = all["binding"];
  for (const char* state : {"present", "absent"}) {
    SCOPED_TRACE(state);
    ASSERT_TRUE(binding[state].is_object());
    expect_spread(binding[state]["update_ns"], "update");
    expect_spread(binding[state]["system_calls_ns"], "system calls");
    expect_spread(binding[state]["ratio"], "ratio");
    // Only the type is checked, because the answer depends on the machine's speed.
    EXPECT_TRUE(binding[state]["meets_target"].is_boolean());
  }

  const auto& callbacks = all["callbacks"]["callbacks"];
  // The count is asserted before the loop, which would pass without checking anything on an empty
  // list. It must be updated when a module gains or loses a value callback.
  ASSERT_EQ(callbacks.size(), 17u) << "every value callback of the ten modules";
  for (const auto& c : callbacks) {
    expect_spread(c["callback_ns"], c["module"].get<std::string>());
    expect_spread(c["ratio"], c["module"].get<std::string>());
  }
  expect_spread(all["callbacks"]["worst_ratio"], "worst");

  const auto& files = all["files"];
  ASSERT_EQ(files.size(), testing_support::gauge_modules().size());
  for (const auto& f : files) {
    SCOPED_TRACE(f["module"].get<std::string>());
    const size_t size = f["file_bytes"], payload = f["resource_payload"], overhead = f["overhead"];
    EXPECT_EQ(payload + overhead, size);
    EXPECT_GT(payload, 0u);
    // Starts from the headers and adds what each section takes up in the file; a sum short of the
    // file size would mean bytes that neither accounts for.
    size_t sections = f["headers"];
    for (const auto& s : f["sections"]) sections += s["file_bytes"].get<size_t>();
    EXPECT_EQ(sections, size) << "the sections and headers make up the file";
    // Unlike the timing targets this one must be met, since file sizes do not vary with the load
    // on the machine.
    EXPECT_TRUE(f["meets_target"].get<bool>()) << overhead << " bytes besides the pictures";
  }

  const auto& panel = all["panel"];
  for (const char* k : {"present_ms", "absent_ms", "absent_failed_loads_ms", "absent_without_failed_loads_ms"})
    expect_spread(panel[k], k);

  // Each gauge at twice and four times its own size, kept and afresh: the
  // sizes drawn, the times and the per-pixel ratios, judged against the target.
  const auto& render = all["render"];
  ASSERT_EQ(render["gauges"].size(), testing_support::gauge_modules().size());
  for (const auto& g : render["gauges"]) {
    const int w = g["own_size"][0], h = g["own_size"][1];
    for (const char* mode : {"kept", "afresh"}) {
      SCOPED_TRACE(g["gauge"].get<std::string>() + " " + mode);
      const auto& m = g[mode];
      EXPECT_EQ(m["x1"]["size"], nlohmann::json({w, h}));
      expect_spread(m["x1"]["ms"], "x1");
      // The scale applies to both sides: a gauge of 100 by 80 must be drawn at 200 by 160 for x2
      // and 400 by 320 for x4.
      for (const auto& [key, scale] : {std::pair{"x2", 2}, std::pair{"x4", 4}}) {
        EXPECT_EQ(m[key]["size"], nlohmann::json({w * scale, h * scale})) << key;
        expect_spread(m[key]["ms"], key);
        expect_spread(m[key]["ratio_per_pixel"], key);
        // Checks that the flag agrees with the median, not that the target is met: 1.4 must give
        // true and 1.6 false.
        EXPECT_EQ(m[key]["meets_target"], m[key]["ratio_per_pixel"]["median"].get<double>() <= 1.5) << key;
      }
    }
  }
  // Ties the reported target to the 1.5 written out in the checks above and below, which must
  // change with it.
  EXPECT_EQ(render["target_ratio"], 1.5);
  for (const char* mode : {"kept", "afresh"}) {
    expect_spread(render["worst_ratio"][mode], mode);
    EXPECT_EQ(render["meets_target"][mode], render["worst_ratio"][mode]["median"].get<double>() <= 1.5) << mode;
  }

  // Printed as it went, one line per figure.
  const std::string text = out.str();
  // Only fixed fragments are looked for, as the numbers printed with them differ from run to run.
  for (const char* line : {"GaugeSound present: update", "GaugeSound absent: update", "PitotDial element 1 (needle)",
                           "LampBank: ", "of which the failed loads",
                           "x4 per pixel", "worst per-pixel ratio: kept"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // Nothing of the bench is left behind: the library is released.
  EXPECT_FALSE(testing_support::sound_loaded());
}

}  // namespace
