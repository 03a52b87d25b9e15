// The block loop for x86-64 processors with AVX2 (and the BMI2 and ADX of
// every such processor): the four entries of the state side by side in the
// four 64-bit lanes of AVX2 vectors, each held in 29-bit limbs so that every
// product is one 32 x 32-bit vector multiply, with the carries taken
// between columns in parallel rather than limb after limb. The block
// product runs on the scalar multiplier (absorb/bmi2/octet_bmi2.h), which
// this loop leaves idle otherwise. The states are congruent to the portable
// loop's after every call.
#ifndef TAVIK_ABSORB_AVX2_BLOCK_AVX2_H
#define TAVIK_ABSORB_AVX2_BLOCK_AVX2_H

#include "absorb/bmi2/cpu_bmi2.h"
#include "field/field.h"

namespace tavik {

// As absorb_blocks_portable, bmi2_supported(): state entries admissible,
// table filled -> state = B_last * ... * B_0 * state (mod p), entries
// admissible.
template <class V>
void absorb_blocks_avx2(mat2<V>& state, const unsigned char* data, u64 blocks);

// Instantiates what the tests and fuzz targets call directly.
#define TAVIK_INSTANTIATE_BACKEND_AVX2(V) \
  template void absorb_blocks_avx2<V>(mat2<V>&, const unsigned char*, u64);

}  // namespace tavik

#endif
