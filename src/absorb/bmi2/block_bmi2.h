// The block loop for x86-64 processors with BMI2 and ADX: each new entry,
// and the octet entries of the block product, formed by multiply-accumulate
// code on mulx with two carry chains (adcx and adox), which the compilers do
// not produce from the portable code. The same sums and folds as
// absorb_blocks_portable (tavik128's blocks two at a time as there), so the
// same states.
#ifndef TAVIK_ABSORB_BLOCK_BMI2_H
#define TAVIK_ABSORB_BLOCK_BMI2_H

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "field/field.h"

namespace tavik {

// True when this processor has BMI2 and ADX (CPUID leaf 7, EBX bits 8 and
// 19); neither needs operating-system support.
inline bool bmi2_supported() {
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  unsigned eax, ebx, ecx, edx;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return (ebx & bit_BMI2) != 0 && (ebx & bit_ADX) != 0;
}

// As absorb_blocks_portable, BMI2 and ADX supported: the same states.
template <class V>
void absorb_blocks_bmi2(mat2<V>& state, const unsigned char* data, u64 blocks);

// Instantiates what the tests and fuzz targets call directly.
#define TAVIK_INSTANTIATE_BACKEND_BMI2(V) \
  template void absorb_blocks_bmi2<V>(mat2<V>&, const unsigned char*, u64);

}  // namespace tavik

#endif
