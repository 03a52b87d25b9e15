// Narrow limbs: a value as signed 64-bit limbs of 29 bits, sum x[k]
// 2^(29k), so that a product of two limbs is one 64-bit multiply and ten
// such products still sum exactly in 64 bits. The WebAssembly loop, which
// has no 64 x 64 -> 128-bit multiply, and the AVX2 loop, whose vector
// multiplies take 32-bit operands, both hold the state in them.
#ifndef TAVIK_ABSORB_NARROW_LIMBS_H
#define TAVIK_ABSORB_NARROW_LIMBS_H

#include "field/field.h"
#include "field/wide_arith.h"

namespace tavik {

inline constexpr int NARROW_BITS = 29;
inline constexpr i64 NARROW_MASK = ((i64)1 << NARROW_BITS) - 1;
// Limbs of a block coefficient: 5 * 29 = 145 bits hold the 141 of an octet.
inline constexpr int NARROW_COEF = 5;
// Limbs of an entry: room for N + 1 bits.
template <class V>
inline constexpr int NARROW_LIMBS = (64 * V::LIMBS + NARROW_BITS) / NARROW_BITS;
// Bit N within the top limb: 24 for tavik256, 12 for tavik128.
template <class V>
inline constexpr int NARROW_TOP_SHIFT = 64 * V::LIMBS - NARROW_BITS*(NARROW_LIMBS<V> - 1);

// Columns whose partial sums stay in (-2^62, 2^62) -> the same value with
// limbs 0..L-1 in [0, 2^29) and limb L the signed carry out.
template <int L>
TAVIK_INLINE void narrow_carry(i64 (&out)[L + 1], const i64 (&in)[L]) {
  i64 carry = 0;
#pragma GCC unroll 16
  for (int k = 0; k < L; ++k) {
    const i64 c = in[k] + carry;
    out[k] = c & NARROW_MASK;
    carry = c >> NARROW_BITS;  // arithmetic shift: floor division
  }
  out[L] = carry;
}

// An element below 2^N -> its narrow limbs (the top one below 2^TOP_SHIFT).
template <class V>
TAVIK_INLINE void narrow_of_field(i64 (&out)[NARROW_LIMBS<V>], const field_elem<V>& x) {
#pragma GCC unroll 16
  for (int k = 0; k < NARROW_LIMBS<V>; ++k) {
    const int bit = NARROW_BITS * k, word = bit / 64, off = bit % 64;
    u64 v = x.limb[word] >> off;
    if (off > 64 - NARROW_BITS && word + 1 < V::LIMBS) v |= x.limb[word + 1] << (64 - off);
    out[k] = (i64)(v & (u64)NARROW_MASK);
  }
}

}  // namespace tavik

#endif
