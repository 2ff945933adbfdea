// Calls a value callback through a small assembly thunk that records what
// the call did to the machine state the calling convention protects: the
// stack pointer (a __stdcall callee pops its one argument), the callee-saved
// registers, the x87 control word, MXCSR's control bits and the x87 register
// stack, which must hold exactly the result.
#pragma once

#include <cstddef>
#include <cstdint>

namespace testing_support {

struct CallRecord {
  double result;        // the value returned in ST(0)
  uint32_t esp_before;  // just before the argument was pushed
  uint32_t esp_after;   // right after the call returned
  // Callee-saved registers after the call; they held the kPoison values.
  uint32_t ebx, esi, edi, ebp;
  uint16_t fcw_before, fcw_after;
  uint32_t mxcsr_before, mxcsr_after;
  uint16_t tags_before, tags_after;  // x87 tag words
  uint16_t status_after;             // x87 status word
  uint16_t reserved;
  uint8_t environment[28];  // scratch for FNSTENV
};
static_assert(offsetof(CallRecord, esp_before) == 8 && offsetof(CallRecord, ebx) == 16 &&
              offsetof(CallRecord, fcw_before) == 32 && offsetof(CallRecord, mxcsr_before) == 36 &&
              offsetof(CallRecord, tags_before) == 44 && offsetof(CallRecord, status_after) == 48 &&
              offsetof(CallRecord, environment) == 52);

// What EBX, ESI, EDI and EBP hold during the call.
inline constexpr uint32_t kPoisonEbx = 0x0B0B0B0B, kPoisonEsi = 0x05151515, kPoisonEdi = 0x0D1D1D1D,
                          kPoisonEbp = 0x0E8E8E8E;

// Calls `double __stdcall fn(void* argument)` and fills `record`. Not
// reentrant: one call at a time.
extern "C" void call_checked(const void* fn, void* argument, CallRecord* record);

// Number of x87 registers a tag word marks as in use.
inline int x87_registers_in_use(uint16_t tags) {
  int n = 0;
  for (int i = 0; i < 8; ++i) n += ((tags >> (2 * i)) & 3) != 3;
  return n;
}

// MXCSR without its sticky exception flags (bits 0-5), which record what
// happened rather than how the caller asked to compute.
inline uint32_t mxcsr_controls(uint32_t mxcsr) { return mxcsr & ~0x3Fu; }

}  // namespace testing_support
