// Every value callback of the ten modules against one table of hostile
// inputs, called through a thunk that checks the calling convention; and every
// service id the binding does not know, on every module, in every state of
// the binding.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>

#include "call_check.h"
#include "test_support.h"

namespace {

using host::Module;
using testing_support::bits;
using testing_support::CallRecord;

double from_bits(uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

double up(double x) { return std::nextafter(x, INFINITY); }
double down(double x) { return std::nextafter(x, -INFINITY); }

// Inputs given by their bits, so NaN payloads and signalling NaNs reach the
// callback exactly as written.
std::vector<uint64_t> adversarial_inputs() {
  std::vector<uint64_t> in = {
      0x0000000000000000,  // +0
      0x8000000000000000,  // -0
      0x7FF0000000000000,  // +infinity
      0xFFF0000000000000,  // -infinity
      0x7FF8000000000000,  // quiet NaN
      0xFFF8000000000000,  // quiet NaN, sign set
      0x7FF80000DEADBEEF,  // quiet NaN with a payload
      0xFFFC0000000ABCDE,  // negative quiet NaN with a payload
      0x7FF0000000000001,  // signalling NaN, smallest payload
      0x7FF4000000C0FFEE,  // signalling NaN with a payload
      0xFFF0000000000042,  // negative signalling NaN
      0x7FF7FFFFFFFFFFFF,  // signalling NaN, largest payload
      0x0000000000000001,  // smallest denormal
      0x8000000000000001,  // its negative
      0x0000000000000002,
      0x000FFFFFFFFFFFFF,  // largest denormal
      0x800FFFFFFFFFFFFF,
      0x0010000000000000,  // smallest normal
      0x8010000000000000,
  };
  for (double d : {DBL_MAX, -DBL_MAX, 1.0, -1.0, 0.5, 1e300, -1e300}) in.push_back(bits(d));
  // Each limit and one ulp either side of it.
  for (double limit : {2.0, 82.0, 5000.0})
    for (double d : {down(limit), limit, up(limit), -limit}) in.push_back(bits(d));
  return in;
}

enum class Semantics { kIdentity, kClamp, kScale };

struct Callback {
  std::string module;
  size_t element;
  Semantics semantics;
  double limit;  // for kClamp
};

// Which callback each module's elements have: the three dials clamp, the
// climb dial scales, every icon shows its value.
std::vector<Callback> every_callback() {
  std::vector<Callback> out;
  for (const std::string& name : testing_support::gauge_modules()) {
    auto m = Module::load(testing_support::module_path(name));
    const auto& elements = m->gauge().elements;
    for (size_t i = 0; i < elements.size(); ++i) {
      if (!elements[i].callback) continue;
      if (name == "PitotDial")
        out.push_back({name, i, Semantics::kClamp, 82.0});
      else if (name == "RevDial")
        out.push_back({name, i, Semantics::kClamp, 5000.0});
      else if (name == "TankDial")
        out.push_back({name, i, Semantics::kClamp, 2.0});
      else if (name == "ClimbDial")
        out.push_back({name, i, Semantics::kScale, 0});
      else
        out.push_back({name, i, Semantics::kIdentity, 0});
    }
  }
  return out;
}

// What the callback must return, worked out here in double precision
// (this file is built for SSE2 arithmetic). The result comes back in the x87
// register, and loading a signalling NaN there quiets it: the payload and sign
// stay, the quiet bit is set.
uint64_t expected(const Callback& c, uint64_t input) {
  volatile double v = from_bits(input);
  double r;
  switch (c.semantics) {
    case Semantics::kIdentity:
      r = v;
      break;
    case Semantics::kClamp: {
      // Both comparisons are ordered: NaN and -0 fall through unchanged.
      const double upper = v > c.limit ? c.limit : v;
      r = 0.0 > upper ? 0.0 : upper;
      break;
    }
    case Semantics::kScale: {
      volatile double a = v * 0.00390625;
      volatile double b = a * 3.28084;
      r = b * 60.0;
      break;
    }
  }
  uint64_t out = bits(r);
  const bool nan = (out & 0x7FF0000000000000) == 0x7FF0000000000000 && (out & 0x000FFFFFFFFFFFFF) != 0;
  if (nan) out |= 0x0008000000000000;
  return out;
}

std::string hex(uint64_t b) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%016llX", static_cast<unsigned long long>(b));
  return buf;
}

class ValueCallbacks : public ::testing::TestWithParam<Callback> {};

TEST_P(ValueCallbacks, ReturnExactlyTheirSemanticsAndKeepTheCallingConvention) {
  const Callback& c = GetParam();
  auto m = Module::load(testing_support::module_path(c.module));
  const host::ElementInfo& e = m->gauge().elements[c.element];
  ASSERT_NE(e.source, nullptr);
  for (uint64_t input : adversarial_inputs()) {
    SCOPED_TRACE("input " + hex(input));
    std::memcpy(&e.source->var_value.n, &input, sizeof input);
    CallRecord r{};
    testing_support::call_checked(e.callback, e.record, &r);
    EXPECT_EQ(hex(bits(r.result)), hex(expected(c, input)));
    uint64_t source_after;
    std::memcpy(&source_after, &e.source->var_value.n, sizeof source_after);
    EXPECT_EQ(hex(source_after), hex(input)) << "the callback wrote its source";
    EXPECT_EQ(r.esp_after, r.esp_before) << "the argument was not popped exactly";
    EXPECT_EQ(r.ebx, testing_support::kPoisonEbx);
    EXPECT_EQ(r.esi, testing_support::kPoisonEsi);
    EXPECT_EQ(r.edi, testing_support::kPoisonEdi);
    EXPECT_EQ(r.ebp, testing_support::kPoisonEbp);
    EXPECT_EQ(r.fcw_after, r.fcw_before) << "x87 control word";
    EXPECT_EQ(testing_support::mxcsr_controls(r.mxcsr_after), testing_support::mxcsr_controls(r.mxcsr_before))
        << "MXCSR controls";
    EXPECT_EQ(testing_support::x87_registers_in_use(r.tags_before), 0);
    EXPECT_EQ(testing_support::x87_registers_in_use(r.tags_after), 1) << "the x87 stack holds more than the result";
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, ValueCallbacks, ::testing::ValuesIn(every_callback()),
                         [](const auto& info) { return info.param.module + "_" + std::to_string(info.param.element); });

// The thunk itself catches what it is there to catch: a callee that pops
// nothing, clobbers a callee-saved register, or leaves an extra value behind.
extern "C" double __cdecl pops_nothing(void*);
extern "C" double __stdcall clobbers_esi(void*);
extern "C" double __stdcall leaves_two(void*);
asm(R"(
    .text
_pops_nothing:
    fld1
    ret
_clobbers_esi@4:
    movl $1, %esi
    fld1
    ret $4
_leaves_two@4:
    fld1
    fld1
    ret $4
)");

TEST(CallCheck, CatchesABrokenConvention) {
  CallRecord r{};
  testing_support::call_checked(reinterpret_cast<const void*>(pops_nothing), nullptr, &r);
  EXPECT_EQ(r.esp_after + 4, r.esp_before + 0) << "argument left on the stack";
  EXPECT_EQ(r.result, 1.0);
  testing_support::call_checked(reinterpret_cast<const void*>(clobbers_esi), nullptr, &r);
  EXPECT_EQ(r.esp_after, r.esp_before);
  EXPECT_EQ(r.esi, 1u);
  EXPECT_EQ(r.ebx, testing_support::kPoisonEbx);
  testing_support::call_checked(reinterpret_cast<const void*>(leaves_two), nullptr, &r);
  EXPECT_EQ(testing_support::x87_registers_in_use(r.tags_after), 2);
  // The thunk cleaned up after it: the next call starts on an empty stack.
  testing_support::call_checked(reinterpret_cast<const void*>(clobbers_esi), nullptr, &r);
  EXPECT_EQ(testing_support::x87_registers_in_use(r.tags_before), 0);
}

// --- Service ids ---

constexpr int32_t kInit = PANEL_SERVICE_PRE_INITIALIZE;
constexpr int32_t kUpdate = PANEL_SERVICE_PRE_UPDATE;
constexpr int32_t kKill = PANEL_SERVICE_PRE_KILL;

// Every id from -16 to 64 that the binding does not act on, and the extremes.
std::vector<int32_t> ignored_ids() {
  std::vector<int32_t> ids;
  for (int32_t id = -16; id <= 64; ++id)
    if (id != kInit && id != kUpdate && id != kKill) ids.push_back(id);
  ids.push_back(INT32_MIN);
  ids.push_back(INT32_MAX);
  return ids;
}

// Every byte of the module's writable sections: its records and the
// binding's state.
std::vector<uint8_t> writable_bytes(const Module& m) {
  const auto* base = reinterpret_cast<const uint8_t*>(m.image_base());
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* s = IMAGE_FIRST_SECTION(nt);
  std::vector<uint8_t> out;
  for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++s)
    if (s->Characteristics & IMAGE_SCN_MEM_WRITE)
      out.insert(out.end(), base + s->VirtualAddress, base + s->VirtualAddress + s->Misc.VirtualSize);
  return out;
}

class ServiceIds : public ::testing::TestWithParam<std::string> {
 protected:
  void TearDown() override {
    while (testing_support::sound_loaded()) FreeLibrary(GetModuleHandleA("GaugeSound"));
    SetDllDirectoryA(nullptr);
  }
  // Sends every ignored id with a few extra words; none may make a system
  // call, touch the sound library or change a byte of the module's data.
  void expect_all_ignored(Module& m, testing_support::LoaderTrace& trace, const char* state) {
    SCOPED_TRACE(state);
    trace.take();
    testing_support::sound_notes().clear();
    testing_support::sound_calls().clear();
    const std::vector<uint8_t> before = writable_bytes(m);
    for (int32_t id : ignored_ids())
      for (uint32_t extra : {0u, 1u, 0xFFFFFFFFu}) {
        m.service(id, extra);
        const auto calls = trace.take();
        EXPECT_TRUE(calls.empty()) << "id " << id << " called " << calls.front().function;
      }
    EXPECT_EQ(writable_bytes(m), before) << "the module's data changed";
    EXPECT_TRUE(testing_support::sound_notes().empty());
    EXPECT_TRUE(testing_support::sound_calls().empty());
  }
};

TEST_P(ServiceIds, OnlyInitialiseUpdateAndKillDoAnything) {
  auto m = Module::load(testing_support::module_path(GetParam()));
  testing_support::LoaderTrace trace(m->handle());
  ASSERT_TRUE(trace.complete());
  testing_support::use_sound("full");
  expect_all_ignored(*m, trace, "never initialised");
  m->service(kInit);
  expect_all_ignored(*m, trace, "bound after initialise");
  m->service(kUpdate);
  expect_all_ignored(*m, trace, "bound after update");
  m->service(kKill);
  expect_all_ignored(*m, trace, "after kill");
  testing_support::use_sound("absent");
  m->service(kUpdate);
  expect_all_ignored(*m, trace, "library absent");
  // The three ids the binding knows still work as before.
  testing_support::use_sound("full");
  m->service(kInit);
  EXPECT_TRUE(testing_support::sound_loaded());
  m->service(kKill);
  EXPECT_FALSE(testing_support::sound_loaded());
}

INSTANTIATE_TEST_SUITE_P(Modules, ServiceIds, ::testing::ValuesIn(testing_support::gauge_modules()),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
