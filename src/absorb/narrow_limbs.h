// Narrow limbs: a value as signed 64-bit limbs of 29 bits, sum x[k]
// 2^(29k), so that a product of two limbs is one 64-bit multiply and ten
// such products still sum exactly in 64 bits. The WebAssembly loop, which
// has no 64 x 64 -> 128-bit multiply, and the AVX2 loop, whose vector
// multiplies take 32-bit operands, both hold the state in them; this file
// holds what they share: the carry, the conversions from and to field
// elements, and the digits of the fold at bit N.
#ifndef TAVIK_ABSORB_NARROW_LIMBS_H
#define TAVIK_ABSORB_NARROW_LIMBS_H

#include "field/field.h"
#include "field/wide_arith.h"
#include "variants/variant128.h"
#include "variants/variant256.h"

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

// The fold's digits. A limb k >= NL stands at 2^N 2^(29 (k - NL + 1) -
// TOP_SHIFT), and 2^N = C (mod p), so it returns times C 2^(29 - TOP_SHIFT),
// split into two 29-bit digits LOW + HIGH 2^29 for columns k - NL and
// k - NL + 1. tavik256: LOW = C 2^5, HIGH = 0; tavik128: HIGH = 3.
template <class V>
inline constexpr i64 NARROW_FOLD_LOW = ((i64)V::FIELD_C & (((i64)1 << NARROW_TOP_SHIFT<V>)-1))
                                       << (NARROW_BITS - NARROW_TOP_SHIFT<V>);
template <class V>
inline constexpr i64 NARROW_FOLD_HIGH = (i64)V::FIELD_C >> NARROW_TOP_SHIFT<V>;
static_assert(NARROW_FOLD_LOW<variant256> < ((i64)1 << NARROW_BITS) &&
              NARROW_FOLD_LOW<variant128> < ((i64)1 << NARROW_BITS));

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

// w (L words) += t as an integer mod 2^(64 L) -> +1 where the sum passed
// 2^(64 L), -1 where it fell below 0, else 0.
template <int L>
TAVIK_INLINE int add_small_signed(u64 (&w)[L + 1], i64 t) {
  const u64 extension = t < 0 ? ~(u64)0 : 0;
  carry_bit carry = 0;
  w[0] = add_carry(w[0], (u64)t, 0, carry);
#pragma GCC unroll 8
  for (int i = 1; i < L; ++i) w[i] = add_carry(w[i], extension, carry, carry);
  return t < 0 ? (int)carry - 1 : (int)carry;
}

// Limbs of an entry whose partial sums stay in (-2^62, 2^62) and whose value
// v lies within (-2^(N+6), 2^(N+6)) -> dst = v mod p, below 2^N: the limbs
// carried into [0, 2^29) with a signed carry out, gathered into 64-bit
// words, and the signed word h above bit N returned as h C, with one more C
// where that wraps.
template <class V>
void field_of_narrow(field_elem<V>& dst, const i64 (&x)[NARROW_LIMBS<V>]) {
  constexpr int NL = NARROW_LIMBS<V>, L = V::LIMBS;
  i64 c[NL + 1];
  narrow_carry<NL>(c, x);
  u64 w[L + 1] = {};
  for (int k = 0; k <= NL; ++k) {
    const int bit = NARROW_BITS * k, word = bit / 64, off = bit % 64;
    // The carry out is signed: its bits from word L up are those of h.
    if (word >= L) {
      w[L] += (u64)c[k] << (bit - 64 * L);
      continue;
    }
    w[word] += (u64)c[k] << off;
    if (off > 64 - NARROW_BITS) w[word + 1] += (u64)c[k] >> (64 - off);
  }
  // h 2^N = h C (mod p); where adding it wraps past 2^N or below 0, the
  // wrapped value is within h C of the far end, and adding C or -C once
  // more cannot wrap again.
  const int wrapped = add_small_signed<L>(w, (i64)w[L] * (i64)V::FIELD_C);
  if (wrapped != 0) add_small_signed<L>(w, wrapped * (i64)V::FIELD_C);
  for (int i = 0; i < L; ++i) dst.limb[i] = w[i];
}

}  // namespace tavik

#endif
