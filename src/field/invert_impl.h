// Definitions of the field inversion (field/invert.h).
#ifndef TAVIK_FIELD_INVERT_IMPL_H
#define TAVIK_FIELD_INVERT_IMPL_H

#include "field/divsteps_impl.h"
#include "field/field_impl.h"
#include "field/invert.h"

namespace tavik {

template <class V>
void fe_invert_ladder(field_elem<V>& dst, const field_elem<V>& x) {
  // Right-to-left square and multiply over the public exponent p - 2, whose
  // limbs are FIELD_P_LOW - 2 and then all ones. The squaring after the top
  // bit would not be used and is left out.
  field_elem<V> r = FIELD_ONE<V>;
  field_elem<V> base = x;
  for (int i = 0; i < V::LIMBS; ++i) {
    const u64 e = i == 0 ? FIELD_P_LOW<V> - 2 : ~(u64)0;
    for (int bit = 0; bit < 64; ++bit) {
      if ((e >> bit) & 1) mulmod_inline<V>(r, r, base);
      if (i != V::LIMBS - 1 || bit != 63) sqrmod_inline<V>(base, base);
    }
  }
  dst = r;
}

// p - 2 = (2^K - 1) * 2^T + TAIL: K ones from the top (all higher limbs and
// the leading ones of the low limb), then a T-bit tail below them.
template <class V>
constexpr int chain_tail_bits() {
  const u64 low = FIELD_P_LOW<V> - 2;
  int t = 64;
  while (t > 0 && ((low >> (t - 1)) & 1)) --t;
  return t;
}
template <class V>
inline constexpr int CHAIN_TAIL_BITS = chain_tail_bits<V>();
template <class V>
inline constexpr int CHAIN_ONES = 64 * V::LIMBS - CHAIN_TAIL_BITS<V>;

template <class V>
TAVIK_INLINE void sqr_times(field_elem<V>& a, int n) {
  for (int i = 0; i < n; ++i) sqrmod_inline<V>(a, a);
}

template <class V>
void fe_invert_chain(field_elem<V>& dst, const field_elem<V>& x) {
  // ones = x^(2^k - 1), k walking the bits of CHAIN_ONES from the top:
  // k -> 2k is k squarings and a multiplication by ones itself, k -> k + 1
  // one squaring and a multiplication by x. 256 bits: K = 240, T = 16,
  // 239 + 16 squarings, 10 + 10 multiplications; 128 bits: K = 114, T = 14,
  // 113 + 14 squarings, 9 + 6 multiplications.
  constexpr int K = CHAIN_ONES<V>;
  int top = 30;
  while (!((K >> top) & 1)) --top;
  field_elem<V> ones = x, t;
  int k = 1;
  for (int bit = top - 1; bit >= 0; --bit) {
    t = ones;
    sqr_times<V>(t, k);
    mulmod_inline<V>(ones, t, ones);
    k *= 2;
    if ((K >> bit) & 1) {
      sqrmod_inline<V>(ones, ones);
      mulmod_inline<V>(ones, ones, x);
      k += 1;
    }
  }
  // The tail, bit by bit from its top: square, and multiply by x at a 1.
  constexpr u64 TAIL = (FIELD_P_LOW<V> - 2) & (((u64)1 << CHAIN_TAIL_BITS<V>)-1);
  for (int bit = CHAIN_TAIL_BITS<V> - 1; bit >= 0; --bit) {
    sqrmod_inline<V>(ones, ones);
    if ((TAIL >> bit) & 1) mulmod_inline<V>(ones, ones, x);
  }
  dst = ones;
}

template <class V>
void fe_invert(field_elem<V>& dst, const field_elem<V>& x) {
  fe_invert_divsteps<V>(dst, x);
}

// All ones when x is zero, else zero, without a branch: the OR of the limbs
// is zero exactly for x = 0, and (any | -any) has its top bit set otherwise.
template <class V>
TAVIK_INLINE u64 zero_mask(const field_elem<V>& x) {
  u64 any = 0;
#pragma GCC unroll 8
  for (int i = 0; i < V::LIMBS; ++i) any |= x.limb[i];
  return ((any | ((u64)0 - any)) >> 63) - 1;
}

template <class V>
void invert_entries(mat2<V>& out, const mat2<V>& state) {
  // Zero entries stand in as one, so the product is non-zero (p
  // prime); the choice is a mask, so no branch reveals which entry is zero.
  u64 zero[4];
  field_elem<V> x[4];
  for (int i = 0; i < 4; ++i) {
    zero[i] = zero_mask<V>(state.m[i]);
#pragma GCC unroll 8
    for (int l = 0; l < V::LIMBS; ++l) {
      x[i].limb[l] = select_by_mask(zero[i], FIELD_ONE<V>.limb[l], state.m[i].limb[l]);
    }
  }
  // A tree instead of a chain of prefix products, the same nine
  // multiplications with two on each side of the inversion's critical path
  // instead of three: a = x0 x1, b = x2 x3, r = 1 / (a b); then
  // 1 / a = r b, 1 / b = r a, 1 / x0 = x1 / a, 1 / x1 = x0 / a, and so on.
  field_elem<V> a, b, t, r, inv_a, inv_b, inv[4];
  mulmod<V>(a, x[0], x[1]);
  mulmod<V>(b, x[2], x[3]);
  mulmod<V>(t, a, b);
  fe_invert<V>(r, t);
  mulmod<V>(inv_a, r, b);
  mulmod<V>(inv_b, r, a);
  mulmod<V>(inv[0], inv_a, x[1]);
  mulmod<V>(inv[1], inv_a, x[0]);
  mulmod<V>(inv[2], inv_b, x[3]);
  mulmod<V>(inv[3], inv_b, x[2]);
  for (int i = 0; i < 4; ++i) {
#pragma GCC unroll 8
    for (int l = 0; l < V::LIMBS; ++l) out.m[i].limb[l] = inv[i].limb[l] & ~zero[i];
  }
}

}  // namespace tavik

#endif
