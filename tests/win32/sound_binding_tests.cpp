// The gauge service callback's binding to GaugeSound, traced call by call:
// every call the module makes to the four loader functions, what the sound
// double saw (load, unload, TerminateSounds) and whether it is loaded.
#include <gtest/gtest.h>

#include <climits>
#include <map>

#include "test_support.h"

namespace {

using host::Module;
using testing_support::LoaderCall;
using testing_support::LoaderTrace;
using testing_support::module_path;
using testing_support::sound_loaded;
using testing_support::sound_notes;
using testing_support::use_sound;
using Trace = std::vector<std::string>;

constexpr int32_t kInit = PANEL_SERVICE_PRE_INITIALIZE;
constexpr int32_t kUpdate = PANEL_SERVICE_PRE_UPDATE;
constexpr int32_t kKill = PANEL_SERVICE_PRE_KILL;

// Renders loader calls as text, naming each distinct library handle H1, H2, ...
// in order of appearance, so a trace can be compared as a whole.
class Labels {
 public:
  Trace render(const std::vector<LoaderCall>& calls) {
    Trace out;
    for (const LoaderCall& c : calls) {
      if (c.function == "LoadLibraryA" || c.function == "GetModuleHandleA")
        out.push_back(c.function + "(" + c.name + ") = " + handle(c.result));
      else if (c.function == "GetProcAddress")
        out.push_back("GetProcAddress(" + handle(reinterpret_cast<uintptr_t>(c.handle)) + ", " + c.name +
                      ") = " + (c.result ? "entry" : "null"));
      else
        out.push_back("FreeLibrary(" + handle(reinterpret_cast<uintptr_t>(c.handle)) + ")");
    }
    return out;
  }

 private:
  std::string handle(uintptr_t h) {
    if (h == 0) return "null";
    auto it = names_.find(h);
    if (it == names_.end()) it = names_.emplace(h, "H" + std::to_string(names_.size() + 1)).first;
    return it->second;
  }
  std::map<uintptr_t, std::string> names_;
};

Trace lookups(const std::string& h, bool terminate = true) {
  return {"GetProcAddress(" + h + ", GaugePlaySound) = entry", "GetProcAddress(" + h + ", GaugeStopSound) = entry",
          "GetProcAddress(" + h + ", TerminateSounds) = " + (terminate ? "entry" : "null")};
}

Trace operator+(Trace a, const Trace& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A module under trace, plus a second copy of the same file under another
// name when a test needs two modules.
class SoundBinding : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    release_sound();
    sound_notes().clear();
  }
  void TearDown() override {
    traces_.clear();
    modules_.clear();
    release_sound();
    SetDllDirectoryA(nullptr);
  }

  // Loads the module (copy > 0: a copy of its file under another name).
  Module& load(int copy = 0) {
    std::string path = module_path(GetParam());
    if (copy > 0) {
      const std::string twin = testing_support::program_dir() + GetParam() + "Twin" + std::to_string(copy) + ".gau";
      EXPECT_TRUE(CopyFileA(path.c_str(), twin.c_str(), FALSE));
      path = twin;
    }
    modules_.push_back(Module::load(path));
    traces_.push_back(std::make_unique<LoaderTrace>(modules_.back()->handle()));
    EXPECT_TRUE(traces_.back()->complete());
    return *modules_.back();
  }

  Trace calls() { return labels_.render(traces_.front()->take()); }

  static Trace notes() {
    Trace n = sound_notes();
    sound_notes().clear();
    return n;
  }

  static void release_sound() {
    for (int i = 0; i < 64 && sound_loaded(); ++i) FreeLibrary(GetModuleHandleA("GaugeSound"));
  }

  Labels labels_;
  std::vector<std::unique_ptr<Module>> modules_;
  std::vector<std::unique_ptr<LoaderTrace>> traces_;
};

TEST_P(SoundBinding, AbsentLibraryIsRetriedAtEveryUpdateAndNothingIsCalled) {
  use_sound("absent");
  Module& m = load();
  m.service(kInit);
  EXPECT_EQ(calls(), (Trace{"LoadLibraryA(GaugeSound) = null"}));
  for (int i = 0; i < 3; ++i) {
    m.service(kUpdate);
    EXPECT_EQ(calls(), (Trace{"GetModuleHandleA(GaugeSound) = null", "LoadLibraryA(GaugeSound) = null"}));
  }
  m.service(kKill);
  EXPECT_EQ(calls(), (Trace{"GetModuleHandleA(GaugeSound) = null", "LoadLibraryA(GaugeSound) = null"}));
  // The gauge goes on working.
  m.update();
  EXPECT_TRUE(notes().empty());
}

TEST_P(SoundBinding, PresentLibraryTakesOneReferenceAndGivesItBackAtKill) {
  use_sound("full");
  Module& m = load();
  m.service(kInit);
  EXPECT_EQ(calls(), Trace{"LoadLibraryA(GaugeSound) = H1"} + lookups("H1"));
  EXPECT_EQ(notes(), Trace{"attach"});
  for (int i = 0; i < 3; ++i) {
    m.service(kUpdate);
    EXPECT_EQ(calls(), Trace{"GetModuleHandleA(GaugeSound) = H1"} + lookups("H1"));
  }
  EXPECT_TRUE(sound_loaded());
  m.service(kKill);
  EXPECT_EQ(calls(), Trace{"GetModuleHandleA(GaugeSound) = H1"} + lookups("H1") + Trace{"FreeLibrary(H1)"});
  // TerminateSounds ran once, then the only reference went back.
  EXPECT_EQ(notes(), (Trace{"TerminateSounds", "detach"}));
  EXPECT_FALSE(sound_loaded());
}

TEST_P(SoundBinding, LibraryWithoutTerminateSoundsIsStillReleased) {
  use_sound("no_terminate");
  Module& m = load();
  m.service(kInit);
  EXPECT_EQ(calls(), Trace{"LoadLibraryA(GaugeSound) = H1"} + lookups("H1", false));
  m.service(kKill);
  EXPECT_EQ(calls(), Trace{"GetModuleHandleA(GaugeSound) = H1"} + lookups("H1", false) + Trace{"FreeLibrary(H1)"});
  EXPECT_EQ(notes(), (Trace{"attach", "detach"}));
}

TEST_P(SoundBinding, KillWithoutInitialiseLoadsTerminatesAndReleases) {
  use_sound("full");
  Module& m = load();
  m.service(kKill);
  EXPECT_EQ(calls(), (Trace{"GetModuleHandleA(GaugeSound) = null", "LoadLibraryA(GaugeSound) = H1"} + lookups("H1") +
                      Trace{"FreeLibrary(H1)"}));
  EXPECT_EQ(notes(), (Trace{"attach", "TerminateSounds", "detach"}));
  EXPECT_FALSE(sound_loaded());
}

TEST_P(SoundBinding, SecondInstanceLoadsNothingAndEachKillReleasesOnce) {
  use_sound("full");
  Module& m = load();
  m.service(kInit);
  m.service(kInit);
  EXPECT_EQ(calls(), Trace{"LoadLibraryA(GaugeSound) = H1"} + lookups("H1") +
                         Trace{"GetModuleHandleA(GaugeSound) = H1"} + lookups("H1"));
  // One reference for the two instances: the first kill unloads the library,
  // the second finds it gone and loads it afresh to end its sounds.
  m.service(kKill);
  EXPECT_EQ(calls(), Trace{"GetModuleHandleA(GaugeSound) = H1"} + lookups("H1") + Trace{"FreeLibrary(H1)"});
  EXPECT_EQ(notes(), (Trace{"attach", "TerminateSounds", "detach"}));
  m.service(kKill);
  const Trace second = calls();
  ASSERT_EQ(second.size(), 6u);
  EXPECT_EQ(second[0], "GetModuleHandleA(GaugeSound) = null");
  EXPECT_EQ(second[1].rfind("LoadLibraryA(GaugeSound) = H", 0), 0u);
  EXPECT_EQ(second[5].rfind("FreeLibrary(H", 0), 0u);
  EXPECT_EQ(notes(), (Trace{"attach", "TerminateSounds", "detach"}));
  EXPECT_FALSE(sound_loaded());
}

TEST_P(SoundBinding, TwoModulesShareTheProcessCount) {
  use_sound("full");
  Module& a = load();
  Module& b = load(1);
  a.service(kInit);
  b.service(kInit);
  a.service(kKill);
  EXPECT_TRUE(sound_loaded()) << "still bound by the other module";
  EXPECT_EQ(notes(), (Trace{"attach", "TerminateSounds"}));
  calls();
  b.service(kUpdate);
  EXPECT_EQ(calls(), Trace{"GetModuleHandleA(GaugeSound) = H1"} + lookups("H1"));
  b.service(kKill);
  EXPECT_EQ(notes(), (Trace{"TerminateSounds", "detach"}));
  EXPECT_FALSE(sound_loaded());
}

TEST_P(SoundBinding, LibraryUnloadedBetweenUpdatesIsLoadedAgain) {
  use_sound("full");
  Module& a = load();
  Module& b = load(1);
  a.service(kInit);
  a.service(kUpdate);
  b.service(kKill);  // the other module's kill gives back the only reference
  EXPECT_FALSE(sound_loaded());
  calls();
  notes();
  a.service(kUpdate);
  const Trace t = calls();
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0], "GetModuleHandleA(GaugeSound) = null");
  // Entries are looked up in the library just loaded, never the stale handle.
  const std::string fresh = t[1].substr(t[1].rfind(' ') + 1);
  EXPECT_EQ(t, (Trace{"GetModuleHandleA(GaugeSound) = null", "LoadLibraryA(GaugeSound) = " + fresh} + lookups(fresh)));
  EXPECT_EQ(notes(), Trace{"attach"});
  a.service(kKill);
  EXPECT_EQ(notes(), (Trace{"TerminateSounds", "detach"}));
}

TEST_P(SoundBinding, InitialiseAfterKillConfirmsTheHandleByName) {
  use_sound("full");
  Module& m = load();
  m.service(kInit);
  m.service(kKill);  // the library is unloaded; the handle is kept
  calls();
  notes();
  m.service(kInit);
  // Nothing is looked up under the handle of the library that is gone, and
  // nothing is loaded: a set handle means the instance is bound.
  EXPECT_EQ(calls(), (Trace{"GetModuleHandleA(GaugeSound) = null"}));
  EXPECT_FALSE(sound_loaded());
  m.service(kUpdate);
  const Trace t = calls();
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[1].rfind("LoadLibraryA(GaugeSound) = H", 0), 0u);
  m.service(kKill);
  EXPECT_FALSE(sound_loaded());
}

TEST_P(SoundBinding, InitialiseAfterKillWhileAnotherModuleHoldsTheLibrary) {
  use_sound("full");
  Module& a = load();
  Module& b = load(1);
  a.service(kInit);
  b.service(kInit);
  a.service(kKill);
  calls();
  a.service(kInit);
  EXPECT_EQ(calls(), Trace{"GetModuleHandleA(GaugeSound) = H1"} + lookups("H1"));
  b.service(kKill);
  EXPECT_FALSE(sound_loaded()) << "the second initialise took no reference";
}

TEST_P(SoundBinding, OtherServiceIdsChangeNothing) {
  use_sound("full");
  Module& m = load();
  const int32_t ignored[] = {0, 1, 2, 3, 5, 7, 8, 9, 10, 11, 13, 14, 100, -1, -4, INT_MIN, INT_MAX};
  for (int32_t id : ignored) m.service(id);
  EXPECT_TRUE(calls().empty()) << "unbound";
  m.service(kInit);
  calls();
  notes();
  for (int32_t id : ignored) m.service(id);
  EXPECT_TRUE(calls().empty()) << "bound";
  EXPECT_TRUE(notes().empty());
  EXPECT_TRUE(sound_loaded());
  m.service(kKill);
  EXPECT_FALSE(sound_loaded());
}

INSTANTIATE_TEST_SUITE_P(Modules, SoundBinding, ::testing::ValuesIn(testing_support::gauge_modules()),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
