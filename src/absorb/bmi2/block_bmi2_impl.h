// Definition of the BMI2 block loop (absorb/bmi2/block_bmi2.h).
#ifndef TAVIK_ABSORB_BLOCK_BMI2_IMPL_H
#define TAVIK_ABSORB_BLOCK_BMI2_IMPL_H

#include "absorb/block_impl.h"
#include "absorb/bmi2/block_bmi2.h"
#include "absorb/bmi2/combo_bmi2.h"

namespace tavik {
namespace bmi2 {

// Row i of the block (or block pair) against column j of the old state, as
// apply_coefficients_inline<V, true> does.
template <class V>
TAVIK_INLINE void apply_entries(mat2<V>& state, const offset_coef (&coef)[4]) {
  u64 d[2][V::LIMBS + 1];
  row_offset_return<V>(d[0], state.m[0], state.m[2]);
  row_offset_return<V>(d[1], state.m[1], state.m[3]);
  field_elem<V> n[4];
  bmi2::combo<0, 0>(n[0], state, coef, d[0]);
  bmi2::combo<0, 1>(n[1], state, coef, d[1]);
  bmi2::combo<1, 0>(n[2], state, coef, d[0]);
  bmi2::combo<1, 1>(n[3], state, coef, d[1]);
  for (int e = 0; e < 4; ++e) state.m[e] = n[e];
}

}  // namespace bmi2

template <class V>
TAVIK_BMI2_TARGET void absorb_blocks_bmi2(mat2<V>& state, const unsigned char* data, u64 blocks) {
  u64 i = 0;
  if constexpr (V::BLOCK_BYTES == 4) {
    // Two blocks at a time, as absorb_blocks_portable takes them.
    for (; i + 2 <= blocks; i += 2) {
      bmi2::offset_coef coef[4];
      bmi2::octet_of_bytes<V>(coef, data + i * V::BLOCK_BYTES);
      bmi2::apply_entries(state, coef);
    }
  }
  for (; i < blocks; ++i) {
    if constexpr (V::BLOCK_BYTES == 8) {
      bmi2::offset_coef coef[4];
      bmi2::octet_of_bytes<V>(coef, data + i * V::BLOCK_BYTES);
      bmi2::apply_entries(state, coef);
    } else {
      // A last odd block of tavik128: the portable step, whose sums these
      // are too.
      signed_wide<V> coef[4];
      block_product_inline<V>(coef, data + i * V::BLOCK_BYTES);
      apply_coefficients_inline<V, true>(state, coef);
    }
  }
}

}  // namespace tavik

#endif
