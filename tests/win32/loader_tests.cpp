// A module as the operating system loads it: away from its preferred base,
// with threads coming and going, with its module routines called any number
// of times. None of that may change what it declares or does.
#include <gtest/gtest.h>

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

}  // namespace
