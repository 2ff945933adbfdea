// The sound binding when the library changes under it: unloaded by other
// modules between two updates, gone from disk mid-run, replaced by one
// without some entries, loaded afresh by someone else before a kill. Whatever
// happens, every call into the library reaches it while it is loaded, and the
// module keeps working.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using host::Module;
using testing_support::LoaderTrace;
using testing_support::sound_calls;
using testing_support::sound_loaded;
using testing_support::use_sound;

constexpr int32_t kInit = PANEL_SERVICE_PRE_INITIALIZE;
constexpr int32_t kUpdate = PANEL_SERVICE_PRE_UPDATE;
constexpr int32_t kKill = PANEL_SERVICE_PRE_KILL;

// The module under test (A) and, for tests that need others, the rest of the
// set, all loaded; A's loader calls are traced.
class SoundFaults : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    testing_support::release_sound();
    testing_support::sound_notes().clear();
    sound_calls().clear();
    for (const std::string& name : testing_support::gauge_modules()) {
      auto m = Module::load(testing_support::module_path(name));
      if (name == GetParam())
        a_ = m.get();
      else
        others_.push_back(m.get());
      modules_.push_back(std::move(m));
    }
    trace_ = std::make_unique<LoaderTrace>(a_->handle());
    ASSERT_TRUE(trace_->complete());
    for (const auto& e : a_->gauge().elements)
      if (e.source) a_->set_token(e.token, 1.0);
    working_values_ = a_->update();
  }
  void TearDown() override {
    trace_.reset();
    modules_.clear();
    testing_support::release_sound();
    SetDllDirectoryA(nullptr);
    for (const auto& c : sound_calls()) EXPECT_TRUE(c.loaded) << c.entry << " ran in an unloaded library";
  }

  // A's calls since the last look, as "Function(argument) = found|null".
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    for (const auto& c : trace_->take()) {
      if (c.function == "FreeLibrary")
        out.push_back("FreeLibrary");
      else
        out.push_back(c.function + "(" + c.name + ") = " + (c.result ? "found" : "null"));
    }
    return out;
  }
  // Entries of the sound library that were called since the last look.
  static std::vector<std::string> entered() {
    std::vector<std::string> out;
    for (const auto& c : sound_calls()) out.push_back(c.entry);
    return out;
  }
  // A's update cycle: the notification, then its callbacks, which must give
  // what they gave before any of this.
  void update_a() {
    a_->service(kUpdate);
    EXPECT_EQ(a_->update(), working_values_);
  }

  static std::vector<std::string> lookups(bool play, bool terminate) {
    const char* p = play ? "found" : "null";
    return {std::string("GetProcAddress(GaugePlaySound) = ") + p, std::string("GetProcAddress(GaugeStopSound) = ") + p,
            std::string("GetProcAddress(TerminateSounds) = ") + (terminate ? "found" : "null")};
  }

  std::vector<std::unique_ptr<Module>> modules_;
  Module* a_ = nullptr;
  std::vector<Module*> others_;
  std::unique_ptr<LoaderTrace> trace_;
  std::vector<double> working_values_;
};

using Calls = std::vector<std::string>;
Calls operator+(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_P(SoundFaults, UnloadedByTheOtherModulesKillsBetweenTwoUpdates) {
  use_sound("full");
  a_->service(kInit);
  update_a();
  for (Module* o : others_) o->service(kInit);
  for (Module* o : others_) o->service(kKill);
  others_.front()->service(kKill);  // one kill more than the others' references
  ASSERT_FALSE(sound_loaded());
  calls();
  update_a();
  EXPECT_EQ(calls(),
            (Calls{"GetModuleHandleA(GaugeSound) = null", "LoadLibraryA(GaugeSound) = found"} + lookups(true, true)));
  EXPECT_TRUE(sound_loaded());
  sound_calls().clear();
  a_->service(kKill);
  EXPECT_EQ(entered(), Calls{"TerminateSounds"});
  EXPECT_FALSE(sound_loaded());
}

// A temporary directory holding a copy of the full double.
class TempSoundDir {
 public:
  TempSoundDir() {
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    dir_ = std::string(tmp) + "gauge_sound_" + std::to_string(GetCurrentProcessId()) + "_" +
           std::to_string(GetTickCount());
    CreateDirectoryA(dir_.c_str(), nullptr);
    ok_ = CopyFileA((testing_support::sound_dir("full") + "\\GaugeSound.dll").c_str(), file().c_str(), FALSE);
  }
  ~TempSoundDir() {
    DeleteFileA(file().c_str());
    DeleteFileA(hidden().c_str());
    RemoveDirectoryA(dir_.c_str());
  }
  bool ok() const { return ok_; }
  const std::string& dir() const { return dir_; }
  std::string file() const { return dir_ + "\\GaugeSound.dll"; }
  std::string hidden() const { return dir_ + "\\GaugeSound.gone"; }
  bool present() const { return GetFileAttributesA(file().c_str()) != INVALID_FILE_ATTRIBUTES; }
  // Takes the file away under its name: deleted where the system allows it
  // while mapped, renamed where it does not.
  bool vanish() { return DeleteFileA(file().c_str()) || MoveFileA(file().c_str(), hidden().c_str()); }
  bool restore() {
    return present() || MoveFileA(hidden().c_str(), file().c_str()) ||
           CopyFileA((testing_support::sound_dir("full") + "\\GaugeSound.dll").c_str(), file().c_str(), FALSE);
  }

 private:
  std::string dir_;
  bool ok_ = false;
};

TEST_P(SoundFaults, LibraryThatVanishesFromDiskMidRun) {
  TempSoundDir temp;
  ASSERT_TRUE(temp.ok());
  SetDllDirectoryA(temp.dir().c_str());
  a_->service(kInit);
  update_a();
  ASSERT_TRUE(sound_loaded());
  ASSERT_TRUE(temp.vanish());
  ASSERT_FALSE(temp.present());
  // Still loaded: found by name as before.
  calls();
  update_a();
  EXPECT_EQ(calls(), Calls{"GetModuleHandleA(GaugeSound) = found"} + lookups(true, true));
  // Another module's kill unloads it; now it cannot be loaded again.
  others_.front()->service(kKill);
  ASSERT_FALSE(sound_loaded());
  calls();
  sound_calls().clear();
  for (int i = 0; i < 3; ++i) {
    update_a();
    EXPECT_EQ(calls(), (Calls{"GetModuleHandleA(GaugeSound) = null", "LoadLibraryA(GaugeSound) = null"}));
  }
  a_->service(kKill);
  EXPECT_EQ(calls(), (Calls{"GetModuleHandleA(GaugeSound) = null", "LoadLibraryA(GaugeSound) = null"}));
  EXPECT_TRUE(entered().empty());
  // Back on disk: the next update binds it again.
  ASSERT_TRUE(temp.restore());
  update_a();
  EXPECT_EQ(calls(),
            (Calls{"GetModuleHandleA(GaugeSound) = null", "LoadLibraryA(GaugeSound) = found"} + lookups(true, true)));
  a_->service(kKill);
  EXPECT_EQ(entered(), Calls{"TerminateSounds"});
  EXPECT_FALSE(sound_loaded());
}

// The library is replaced between two updates by one with other entries.
// Entries are looked up afresh in the library found: a stale entry of the
// one before would be a call into an unloaded library.
struct Replacement {
  const char* before;
  const char* after;
  bool play_after, terminate_after;
};

TEST_P(SoundFaults, ReplacedByALibraryWithoutSomeEntries) {
  const Replacement replacements[] = {
      {"full", "no_terminate", true, false},
      {"full", "terminate_only", false, true},
      {"no_terminate", "full", true, true},
      {"terminate_only", "no_terminate", true, false},
  };
  for (const Replacement& r : replacements) {
    SCOPED_TRACE(std::string(r.before) + " replaced by " + r.after);
    use_sound(r.before);
    a_->service(kInit);
    update_a();
    others_.front()->service(kKill);  // unloads it
    ASSERT_FALSE(sound_loaded());
    use_sound(r.after);
    calls();
    update_a();
    EXPECT_EQ(calls(), (Calls{"GetModuleHandleA(GaugeSound) = null", "LoadLibraryA(GaugeSound) = found"} +
                        lookups(r.play_after, r.terminate_after)));
    sound_calls().clear();
    a_->service(kKill);
    EXPECT_EQ(calls(), Calls{"GetModuleHandleA(GaugeSound) = found"} + lookups(r.play_after, r.terminate_after) +
                           Calls{"FreeLibrary"});
    EXPECT_EQ(entered(), r.terminate_after ? Calls{"TerminateSounds"} : Calls{});
    EXPECT_FALSE(sound_loaded());
    calls();
  }
}

TEST_P(SoundFaults, KillFindsTheLibraryFreshlyLoadedBySomeoneElse) {
  use_sound("absent");
  a_->service(kInit);  // nothing to bind
  EXPECT_EQ(calls(), Calls{"LoadLibraryA(GaugeSound) = null"});
  use_sound("full");
  Module& b = *others_.front();
  b.service(kInit);  // loads it for the first time
  ASSERT_TRUE(sound_loaded());
  sound_calls().clear();
  a_->service(kKill);
  // A ends the sounds of the library it finds and releases it.
  EXPECT_EQ(calls(), Calls{"GetModuleHandleA(GaugeSound) = found"} + lookups(true, true) + Calls{"FreeLibrary"});
  EXPECT_EQ(entered(), Calls{"TerminateSounds"});
  // The other module finds it gone at its next update and loads it again.
  b.service(kUpdate);
  EXPECT_TRUE(sound_loaded());
  b.service(kKill);
  EXPECT_EQ(entered(), (Calls{"TerminateSounds", "TerminateSounds"}));
  EXPECT_FALSE(sound_loaded());
}

INSTANTIATE_TEST_SUITE_P(Modules, SoundFaults, ::testing::ValuesIn(testing_support::gauge_modules()),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
