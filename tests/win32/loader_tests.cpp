// A module as the operating system loads it: away from its preferred base,
// with threads coming and going, with its module routines called any number
// of times, alone and with all ten in one process. None of that may change
// what it declares or does.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "test_support.h"

namespace {

using host::Module;
using testing_support::bits;
using testing_support::module_path;

// What a loaded module shows the host, as plain values.
struct Snapshot {
  std::string name;
  std::vector<std::vector<int64_t>> elements;
  std::vector<std::vector<int64_t>> mouse;
  std::vector<uint64_t> values;
  std::vector<std::vector<host::KeyEvent>> clicks;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(Module& m) {
  Snapshot s;
  const auto& g = m.gauge();
  s.name = g.name;
  for (const auto& e : g.elements) {
    std::vector<int64_t> row{e.kind,        e.resource_id, e.position.x,
                             e.position.y,  e.offset.x,    e.offset.y,
                             e.image_flags, e.token,       static_cast<int64_t>(e.child_count)};
    for (const auto& p : e.calibration) row.insert(row.end(), {p.x, p.y, static_cast<int64_t>(bits(p.value))});
    s.elements.push_back(row);
    if (e.source) m.set_token(e.token, 1.0);
  }
  for (const auto& r : g.mouse) {
    s.mouse.push_back({r.kind, r.box.x, r.box.y, r.box.width, r.box.height, r.cursor, r.mouse_flags});
    if (r.kind == MOUSE_RECT_CHILD) s.clicks.push_back(m.click(r.box.x, r.box.y).events);
  }
  for (double v : m.update()) s.values.push_back(bits(v));
  return s;
}

DWORD WINAPI idle_thread(void*) { return 0; }

class Loader : public ::testing::TestWithParam<std::string> {};

TEST_P(Loader, ForcedOffItsPreferredBaseBehavesTheSame) {
  Snapshot normal;
  uintptr_t preferred = 0;
  size_t size = 0;
  {
    auto m = Module::load(module_path(GetParam()));
    normal = snapshot(*m);
    preferred = m->image_base();
    size = m->image_size();
    // Loaded where its header asks while that range is free.
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(m->image_base());
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(m->image_base() + dos->e_lfanew);
    EXPECT_EQ(preferred, nt->OptionalHeader.ImageBase);
  }
  void* taken = VirtualAlloc(reinterpret_cast<void*>(preferred), size, MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_EQ(taken, reinterpret_cast<void*>(preferred)) << "could not take the preferred range";
  {
    auto m = Module::load(module_path(GetParam()));
    EXPECT_NE(m->image_base(), preferred);
    EXPECT_EQ(snapshot(*m), normal);
  }
  VirtualFree(taken, 0, MEM_RELEASE);
}

TEST_P(Loader, ThreadsComingAndGoingChangeNothing) {
  auto m = Module::load(module_path(GetParam()));
  const Snapshot before = snapshot(*m);
  for (int round = 0; round < 3; ++round) {
    HANDLE threads[4];
    for (HANDLE& t : threads) t = CreateThread(nullptr, 0, idle_thread, nullptr, 0, nullptr);
    WaitForMultipleObjects(4, threads, TRUE, INFINITE);
    for (HANDLE t : threads) CloseHandle(t);
  }
  EXPECT_EQ(snapshot(*m), before);
}

TEST_P(Loader, ModuleRoutinesMayBeCalledAnyNumberOfTimesInAnyOrder) {
  auto m = Module::load(module_path(GetParam()));
  const Snapshot before = snapshot(*m);
  GAUGESLINKAGE* l = m->linkage();
  for (int i = 0; i < 5; ++i) l->module_deinit();
  for (int i = 0; i < 5; ++i) {
    l->module_init();
    l->module_init();
    l->module_deinit();
  }
  EXPECT_EQ(snapshot(*m), before);
}

TEST_P(Loader, LoadsAndUnloadsRepeatedly) {
  Snapshot first;
  for (int i = 0; i < 5; ++i) {
    auto m = Module::load(module_path(GetParam()));
    const Snapshot s = snapshot(*m);
    if (i == 0) first = s;
    EXPECT_EQ(s, first) << "load " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, Loader, ::testing::ValuesIn(testing_support::gauge_modules()),
                         [](const auto& info) { return std::string(info.param); });

// --- All ten modules in one process ---

std::vector<std::unique_ptr<Module>> load_all() {
  std::vector<std::unique_ptr<Module>> modules;
  for (const std::string& name : testing_support::gauge_modules()) modules.push_back(Module::load(module_path(name)));
  return modules;
}

TEST(AllModules, ForcedOffTheirPreferredBasesAtOnceBehaveTheSame) {
  std::vector<Snapshot> normal;
  std::vector<std::pair<uintptr_t, size_t>> ranges;
  {
    auto modules = load_all();
    for (auto& m : modules) {
      normal.push_back(snapshot(*m));
      ranges.emplace_back(m->image_base(), m->image_size());
    }
  }
  std::vector<void*> taken;
  for (const auto& [base, size] : ranges) {
    void* p = VirtualAlloc(reinterpret_cast<void*>(base), size, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_EQ(p, reinterpret_cast<void*>(base)) << "could not take the range at " << std::hex << base;
    taken.push_back(p);
  }
  {
    auto modules = load_all();
    for (size_t i = 0; i < modules.size(); ++i) {
      SCOPED_TRACE(modules[i]->path());
      EXPECT_NE(modules[i]->image_base(), ranges[i].first);
      EXPECT_EQ(snapshot(*modules[i]), normal[i]);
    }
    // The binding works from the relocated code as well.
    testing_support::use_sound("full");
    for (auto& m : modules) m->service(PANEL_SERVICE_PRE_INITIALIZE);
    EXPECT_TRUE(testing_support::sound_loaded());
    for (auto& m : modules) m->service(PANEL_SERVICE_PRE_KILL);
    EXPECT_FALSE(testing_support::sound_loaded());
    SetDllDirectoryA(nullptr);
  }
  for (void* p : taken) VirtualFree(p, 0, MEM_RELEASE);
}

// Threads started and ended in a loop on another thread, so that every
// module's DllMain sees thread notifications while the modules are being
// updated, clicked and read on this one.
TEST(AllModules, ThreadsStartedAndEndedWhileTheyRunChangeNothing) {
  auto modules = load_all();
  std::vector<Snapshot> before;
  for (auto& m : modules) before.push_back(snapshot(*m));
  std::atomic<bool> stop{false};
  std::atomic<int> started{0};
  std::thread spawner([&] {
    while (!stop) {
      HANDLE t = CreateThread(nullptr, 0, idle_thread, nullptr, 0, nullptr);
      if (!t) continue;
      WaitForSingleObject(t, INFINITE);
      CloseHandle(t);
      ++started;
    }
  });
  // Run until enough threads have come and gone, within a bound.
  const DWORD deadline = GetTickCount() + 60000;
  int rounds = 0;
  while ((started < 100 || rounds < 20) && GetTickCount() < deadline) {
    for (size_t i = 0; i < modules.size(); ++i) EXPECT_EQ(snapshot(*modules[i]), before[i]) << "round " << rounds;
    ++rounds;
  }
  stop = true;
  spawner.join();
  EXPECT_GE(started, 100) << "threads started and ended";
  for (size_t i = 0; i < modules.size(); ++i) EXPECT_EQ(snapshot(*modules[i]), before[i]);
}

// A module belongs to the thread that loaded it: a call into its code from
// any other thread is refused before the module runs, where owners are
// checked (the suites run with them checked).
TEST(OwnerThread, AModuleCalledFromAnotherThreadIsRefused) {
  const bool was = host::threads::checks_on();
  host::threads::set_checks(true);
  auto m = Module::load(module_path("LampBank"));
  const host::MouseRectInfo* area = nullptr;
  for (const auto& r : m->gauge().mouse)
    if (r.kind == MOUSE_RECT_CHILD && area == nullptr) area = &r;
  ASSERT_NE(area, nullptr);
  const size_t record = static_cast<size_t>(area - m->gauge().mouse.data());
  const struct {
    const char* name;
    std::function<void()> call;
  } kCalls[] = {
      {"Module::service", [&] { m->service(PANEL_SERVICE_PRE_UPDATE); }},
      {"Module::update", [&] { m->update(); }},
      {"Module::click", [&] { m->click(area->box.x + 1, area->box.y + 1); }},
      {"Module::press", [&] { m->press(record, area->box.x + 1, area->box.y + 1); }},
  };
  for (const auto& c : kCalls) {
    std::string refused;
    std::thread([&] {
      try {
        c.call();
      } catch (const host::threads::WrongThread& e) {
        refused = e.what();
      }
    }).join();
    EXPECT_NE(refused.find(c.name), std::string::npos) << c.name << ": " << refused;
  }
  EXPECT_EQ(m->notices(PANEL_SERVICE_PRE_UPDATE), 0u) << "the refused notice never reached the module";
  // On its own thread every call goes through.
  for (const auto& c : kCalls) EXPECT_NO_THROW(c.call()) << c.name;
  EXPECT_EQ(m->notices(PANEL_SERVICE_PRE_UPDATE), 1u);
  EXPECT_FALSE(m->click(area->box.x + 1, area->box.y + 1).events.empty());
  host::threads::set_checks(was);
}

}  // namespace
