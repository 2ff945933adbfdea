// All ten modules in one process for a long run: many update cycles and many
// initialise/kill cycles with several instances interleaved, GaugeSound
// present. Nothing may accumulate: not the library's reference count, not
// the process's handles, and no call may reach the library while unloaded.
#include <gtest/gtest.h>

#include <cstdio>

#include "test_support.h"

namespace {

using host::Module;

constexpr int32_t kInit = PANEL_SERVICE_PRE_INITIALIZE;
constexpr int32_t kUpdate = PANEL_SERVICE_PRE_UPDATE;
constexpr int32_t kKill = PANEL_SERVICE_PRE_KILL;

// 1,000 initialise/kill cycles in all, each with three instances of three
// modules alive at once, and 100 update rounds of every module in each: 100,000
// update cycles per module. Every kill that finds the library gone loads it to
// end its sounds (a few milliseconds under Wine), which sets the pace.
constexpr int kLifeCycles = 1000;
constexpr int kUpdateRoundsPerLifeCycle = 100;

DWORD handle_count() {
  DWORD n = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &n) && n > 0) return n;
  DWORD flags;
  for (uintptr_t h = 4; h < 0x4000; h += 4) n += GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags) != 0;
  return n;
}

class Soak : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::release_sound();
    testing_support::use_sound("full");
    for (const std::string& name : testing_support::gauge_modules())
      modules_.push_back(Module::load(testing_support::module_path(name)));
    // Tokens that move every callback off zero.
    for (auto& m : modules_)
      for (const auto& e : m->gauge().elements)
        if (e.source) m->set_token(e.token, 1.0);
  }
  void TearDown() override {
    modules_.clear();
    testing_support::release_sound();
    SetDllDirectoryA(nullptr);
  }

  // Update rounds: the gauge service callback's update, then every value
  // callback, for every module.
  void update_rounds(int rounds) {
    for (int u = 0; u < rounds; ++u)
      for (auto& m : modules_) {
        m->service(kUpdate);
        values_ += m->update().size();
      }
  }

  // One initialise/kill cycle: instances of three modules, started and ended
  // in an order that changes from cycle to cycle, with update rounds between.
  void life_cycle(int cycle) {
    const size_t n = modules_.size();
    Module* instances[] = {modules_[cycle % n].get(), modules_[(cycle + 3) % n].get(), modules_[(cycle + 7) % n].get()};
    instances[0]->service(kInit);
    update_rounds(kUpdateRoundsPerLifeCycle / 2);
    instances[1]->service(kInit);
    instances[2]->service(kInit);
    update_rounds(kUpdateRoundsPerLifeCycle - kUpdateRoundsPerLifeCycle / 2);
    // The pattern repeats every 30 cycles, so the count with the three
    // instances alive must be the same at each repetition.
    if (cycle % 30 == 0) live_references_.push_back(testing_support::sound_reference_count());
    for (int k = 0; k < 3; ++k) instances[(k + cycle) % 3]->service(kKill);
  }

  std::vector<std::unique_ptr<Module>> modules_;
  size_t values_ = 0;
  std::vector<int> live_references_;
};

TEST_F(Soak, NothingAccumulatesOverManyCycles) {
  // A first cycle opens whatever the process opens once (the double's
  // directory, the loader's caches); the counts are taken after it.
  life_cycle(0);
  testing_support::sound_notes().clear();
  testing_support::sound_calls().clear();
  const int references_before = testing_support::sound_reference_count();
  const DWORD handles_before = handle_count();
  ASSERT_GT(handles_before, 0u) << "no handle found";

  int most_references = references_before;
  for (int cycle = 1; cycle <= kLifeCycles; ++cycle) {
    life_cycle(cycle);
    if (cycle % 100 == 0) {
      most_references = std::max(most_references, testing_support::sound_reference_count());
      for (const auto& c : testing_support::sound_calls())
        ASSERT_TRUE(c.loaded) << c.entry << " ran in an unloaded library, cycle " << cycle;
      testing_support::sound_calls().clear();
      testing_support::sound_notes().clear();
    }
  }

  const int references_after = testing_support::sound_reference_count();
  const DWORD handles_after = handle_count();
  std::printf("GaugeSound references %d -> %d (at most %d at a check, %d with instances alive); handles %lu -> %lu\n",
              references_before, references_after, most_references,
              live_references_.empty() ? -1 : live_references_.back(), static_cast<unsigned long>(handles_before),
              static_cast<unsigned long>(handles_after));
  EXPECT_EQ(references_after, references_before);
  ASSERT_FALSE(live_references_.empty());
  EXPECT_GT(live_references_.front(), 0) << "the instances hold the library";
  for (size_t i = 1; i < live_references_.size(); ++i)
    EXPECT_EQ(live_references_[i], live_references_.front()) << "with instances alive, repetition " << i;
  EXPECT_LE(most_references, static_cast<int>(modules_.size())) << "references piled up between checks";
  EXPECT_LE(handles_after, handles_before);
  EXPECT_EQ(
      values_, static_cast<size_t>(kLifeCycles + 1) * kUpdateRoundsPerLifeCycle * [&] {
        size_t per_round = 0;
        for (auto& m : modules_) per_round += m->gauge().elements.size();
        return per_round;
      }());
  // Every instance is gone: the library is released.
  EXPECT_FALSE(testing_support::sound_loaded());
}

}  // namespace
