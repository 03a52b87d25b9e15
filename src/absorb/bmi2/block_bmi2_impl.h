// Definition of the BMI2 block loop (absorb/bmi2/block_bmi2.h).
#ifndef TAVIK_ABSORB_BLOCK_BMI2_IMPL_H
#define TAVIK_ABSORB_BLOCK_BMI2_IMPL_H

#include "absorb/block_impl.h"
#include "absorb/bmi2/block_bmi2.h"
#include "absorb/bmi2/combo_bmi2.h"

namespace tavik {
namespace bmi2 {

// The terms that put the offsets back, one per state column.
template <class V>
TAVIK_INLINE void offset_return_terms(u64 (&d)[2][V::LIMBS + 1], const mat2<V>& state) {
  offset_return_term<V>(d[0], state.m[0], state.m[2]);
  offset_return_term<V>(d[1], state.m[1], state.m[3]);
}

// Row i of the block (or block pair) against column j of the old state, as
// apply_coefficients_inline<V, true> does; with NEXT also next = the offset
// coefficients of the eight bytes at next_bytes, each octet entry placed
// before a new state entry. Entries and block products are bound by the
// rate of multiplies and flag-consuming additions, not by a dependency
// chain, but a step is far longer than the out-of-order window: in
// sequence, one step's block product would wait for the entries before it
// to retire, and the two would run one after the other.
template <class V, bool NEXT>
TAVIK_BMI2_AVX2_INLINE void apply_entries(mat2<V>& state, const offset_coef (&coef)[4],
                                          offset_coef (&next)[4], const unsigned char* next_bytes) {
  octet_parts o;
  if constexpr (NEXT) octet_parts_of_bytes<V>(o, next_bytes);
  u64 d[2][V::LIMBS + 1];
  offset_return_terms<V>(d, state);
  field_elem<V> n[4];
  if constexpr (NEXT) octet_entry_of<0>(next[0], o);
  combo<0, 0>(n[0], state, coef, d[0]);
  if constexpr (NEXT) octet_entry_of<1>(next[1], o);
  combo<0, 1>(n[1], state, coef, d[1]);
  if constexpr (NEXT) octet_entry_of<2>(next[2], o);
  combo<1, 0>(n[2], state, coef, d[0]);
  if constexpr (NEXT) octet_entry_of<3>(next[3], o);
  combo<1, 1>(n[3], state, coef, d[1]);
  for (int e = 0; e < 4; ++e) state.m[e] = n[e];
}

// The steps of eight bytes at data, steps > 0: each step's coefficients are
// formed during the step before, two coefficient sets taking turns.
template <class V>
TAVIK_BMI2_AVX2_INLINE void absorb_octet_steps(mat2<V>& state, const unsigned char* data,
                                               u64 steps) {
  offset_coef a[4], b[4];
  octet_of_bytes<V>(a, data);
  for (u64 i = 0;; i += 2) {
    if (i + 1 == steps) return apply_entries<V, false>(state, a, b, nullptr);
    apply_entries<V, true>(state, a, b, data + 8 * (i + 1));
    if (i + 2 == steps) return apply_entries<V, false>(state, b, a, nullptr);
    apply_entries<V, true>(state, b, a, data + 8 * (i + 2));
  }
}

}  // namespace bmi2

template <class V>
TAVIK_BMI2_TARGET void absorb_blocks_bmi2(mat2<V>& state, const unsigned char* data, u64 blocks) {
  // Eight bytes a step: a block of tavik256, two blocks of tavik128 (as
  // absorb_blocks_portable takes them).
  constexpr u64 PER_STEP = 8 / V::BLOCK_BYTES;
  const u64 steps = blocks / PER_STEP;
  if (steps > 0) bmi2::absorb_octet_steps<V>(state, data, steps);
  absorb_odd_last_block<V>(state, data, blocks);
}

}  // namespace tavik

#endif
