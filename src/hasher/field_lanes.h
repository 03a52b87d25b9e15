// Field arithmetic on eight independent elements at once, one per 64-bit
// lane of an AVX-512 vector, as 52-bit digits (the IFMA operand width): a
// value below 2^N is STATE digits, each below 2^52, the top one below
// 2^TOP_BITS. For work that has many independent multiplications, such as
// the chains of Montgomery's trick across a batch of messages.
#ifndef TAVIK_HASHER_FIELD_LANES_H
#define TAVIK_HASHER_FIELD_LANES_H

#include "absorb/ifma/digits.h"

TAVIK_IFMA_WARNINGS_BEGIN

namespace tavik {
namespace ifma {

template <class V>
using lanes_of = vec[digit_shape<V>::STATE];

// a, b below 2^N in each lane -> r = a * b mod p, below 2^N (not always
// canonical). r may alias a or b.
//
// The product P < 2^(2N) is carried to digits, split at 2^N into L and
// H < 2^N, and folded twice: T = L + FIELD_C * H < 2^(N + 17), then
// T' = (T mod 2^N) + FIELD_C * (T >> N) < 2^N + 2^34. When T' reaches 2^N,
// T' - 2^N is below 2^34, all in digit 0, so the last FIELD_C lands there
// with no carry.
template <class V>
TAVIK_IFMA_INLINE void mulmod_lanes(lanes_of<V>& r, const lanes_of<V>& a, const lanes_of<V>& b) {
  using S = digit_shape<V>;
  constexpr int D = S::STATE, TB = S::TOP_BITS;
  static_assert(V::FIELD_C < ((u64)1 << 16), "FIELD_C * (T >> N) fits digit 0");
  const vec zero = _mm512_setzero_si512();
  const vec mask = _mm512_set1_epi64((long long)DIGIT_MASK);
  const vec top_mask = _mm512_set1_epi64((long long)(((u64)1 << TB) - 1));
  const vec c = _mm512_set1_epi64((long long)V::FIELD_C);
  // Low and high halves in separate columns keep each multiply-add chain at
  // D long; every column gets at most 2D terms below 2^52.
  vec lo[2 * D], hi[2 * D];
#pragma GCC unroll 16
  for (int k = 0; k < 2 * D; ++k) lo[k] = hi[k] = zero;
  add_digit_products<D, D, 2 * D>(lo, hi, a, b);
  vec col[2 * D];
#pragma GCC unroll 16
  for (int k = 0; k < 2 * D; ++k) col[k] = _mm512_add_epi64(lo[k], hi[k]);
  ripple_carries<2 * D>(col);
  // H = P >> N, digit u from bits N + 52u on: D digits, the top one below
  // 2^TB as H < 2^N.
  vec t[D + 1];
#pragma GCC unroll 8
  for (int u = 0; u < D; ++u) {
    vec h = _mm512_srli_epi64(col[D - 1 + u], TB);
    if (u + 1 < D)
      h = _mm512_and_si512(_mm512_or_si512(h, _mm512_slli_epi64(col[D + u], 52 - TB)), mask);
    else
      h = _mm512_or_si512(h, _mm512_slli_epi64(col[D + u], 52 - TB));
    // T = L + FIELD_C * H: the low half of FIELD_C h_u in digit u, the high
    // half (below 2^16) in digit u + 1.
    const vec l = u + 1 < D ? col[u] : _mm512_and_si512(col[u], top_mask);
    t[u] = _mm512_madd52lo_epu64(u == 0 ? l : _mm512_add_epi64(l, t[u]), c, h);
    t[u + 1] = _mm512_madd52hi_epu64(zero, c, h);
  }
  ripple_carries<D + 1>(t);
  // T >> N < 2^17.
  const vec h2 = _mm512_or_si512(_mm512_srli_epi64(t[D - 1], TB), _mm512_slli_epi64(t[D], 52 - TB));
  t[D - 1] = _mm512_and_si512(t[D - 1], top_mask);
  t[0] = _mm512_madd52lo_epu64(t[0], c, h2);
  vec out[D];
#pragma GCC unroll 8
  for (int s = 0; s < D; ++s) out[s] = t[s];
  ripple_carries<D>(out);
  const vec overflow = _mm512_srli_epi64(out[D - 1], TB);
  out[D - 1] = _mm512_and_si512(out[D - 1], top_mask);
  out[0] = _mm512_madd52lo_epu64(out[0], c, overflow);
#pragma GCC unroll 8
  for (int s = 0; s < D; ++s) {
    verify_lanes_below(out[s], s + 1 < D ? DIGIT_BITS : TB);
    r[s] = out[s];
  }
}

// x below 2^N in each lane -> x mod p. x + FIELD_C reaches 2^N exactly when
// x >= p, and then its low N bits are x - p.
template <class V>
TAVIK_IFMA_INLINE void canon_lanes(lanes_of<V>& x) {
  using S = digit_shape<V>;
  constexpr int D = S::STATE, TB = S::TOP_BITS;
  vec w[D];
#pragma GCC unroll 8
  for (int s = 0; s < D; ++s) w[s] = x[s];
  w[0] = _mm512_add_epi64(w[0], _mm512_set1_epi64((long long)V::FIELD_C));
  ripple_carries<D>(w);
  const __mmask8 at_least_p =
      _mm512_test_epi64_mask(w[D - 1], _mm512_set1_epi64((long long)(~(u64)0 << TB)));
  w[D - 1] = _mm512_and_si512(w[D - 1], _mm512_set1_epi64((long long)(((u64)1 << TB) - 1)));
#pragma GCC unroll 8
  for (int s = 0; s < D; ++s) x[s] = _mm512_mask_blend_epi64(at_least_p, x[s], w[s]);
}

}  // namespace ifma
}  // namespace tavik

TAVIK_IFMA_WARNINGS_END

#endif
