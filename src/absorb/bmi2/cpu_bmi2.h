// Code on BMI2, ADX and AVX2 (x86-64): its target attribute and the run-time
// probe. The AVX2 block loop (absorb/avx2/) and the batches' mulx chains
// (hasher/field_bmi2.h) use all three and run only where bmi2_supported()
// holds.
#ifndef TAVIK_ABSORB_BMI2_CPU_BMI2_H
#define TAVIK_ABSORB_BMI2_CPU_BMI2_H

#if defined(__x86_64__)
#include <cpuid.h>

#include "absorb/cpu_state.h"
#endif

#include "field/field.h"

// Code that may use BMI2, ADX and AVX2 instructions; run only where
// bmi2_supported() holds. Functions inlined into it carry the same target.
#define TAVIK_BMI2_TARGET __attribute__((target("bmi2,adx,avx2")))

// Code of that target inlined into the AVX2 block loop. GCC 12 refuses to
// force the inlining of these between functions of the same target ("target
// specific option mismatch"), so there they are ordinary inline functions.
#if defined(__clang__)
#define TAVIK_BMI2_AVX2_INLINE TAVIK_BMI2_TARGET __attribute__((always_inline)) inline
#else
#define TAVIK_BMI2_AVX2_INLINE TAVIK_BMI2_TARGET inline
#endif

namespace tavik {

// True when this processor has BMI2 and ADX (CPUID leaf 7, EBX bits 8 and
// 19), neither of which needs operating-system support, and AVX2 (bit 5)
// with the SSE and AVX state enabled in XCR0.
inline bool bmi2_supported() {
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  unsigned eax, ebx, ecx, edx;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  if (!(ebx & bit_BMI2) || !(ebx & bit_ADX) || !(ebx & bit_AVX2)) return false;
  return os_saves_state(0x2 | 0x4);  // SSE, AVX
}

}  // namespace tavik

#endif
