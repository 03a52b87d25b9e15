// The block loop for x86-64 processors with BMI2, ADX and AVX2: each new
// entry formed by multiply-accumulate code on mulx with two carry chains
// (adcx and adox), which the compilers do not produce from the portable
// code; the block product's pair entries by 32 x 32-bit vector multiplies,
// and the product itself as a pair times two triples, its entries on mulx.
// The same block products, sums and folds as absorb_blocks_portable
// (tavik128's blocks two at a time as there), so the same states.
#ifndef TAVIK_ABSORB_BLOCK_BMI2_H
#define TAVIK_ABSORB_BLOCK_BMI2_H

#if defined(__x86_64__)
#include <cpuid.h>

#include "absorb/cpu_state.h"
#endif

#include "field/field.h"

// Code that may use BMI2, ADX and AVX2 instructions; run only where
// bmi2_supported() holds. Functions inlined into it carry the same target.
#define TAVIK_BMI2_TARGET __attribute__((target("bmi2,adx,avx2")))

// Code of that target inlined into the BMI2 block loop. GCC 12 refuses to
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

// As absorb_blocks_portable, bmi2_supported(): the same states.
template <class V>
void absorb_blocks_bmi2(mat2<V>& state, const unsigned char* data, u64 blocks);

// Instantiates what the tests and fuzz targets call directly.
#define TAVIK_INSTANTIATE_BACKEND_BMI2(V) \
  template void absorb_blocks_bmi2<V>(mat2<V>&, const unsigned char*, u64);

}  // namespace tavik

#endif
