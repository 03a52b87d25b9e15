// The fold at 2^N of product columns in IFMA digits, shared by the IFMA
// block loops: the value of the columns, A, becomes T = L + FIELD_C * H with
// L = A mod 2^N and H = A >> N, which is A modulo p as 2^N = FIELD_C.
#ifndef TAVIK_ABSORB_IFMA_FOLD_IFMA_IMPL_H
#define TAVIK_ABSORB_IFMA_FOLD_IFMA_IMPL_H

#include "absorb/ifma/digits.h"

TAVIK_IFMA_WARNINGS_BEGIN

namespace tavik {
namespace ifma {

// Product columns acc (below 2^56; their value A below 2^(N + COEF_BITS + 1),
// columns from USED up zero) -> t, the digits of T = L + FIELD_C * H with
// L = A mod 2^N and H = A >> N, uncarried: digits below TOP below
// 2^T_DIGIT_BITS, digit TOP below 2^TOP_BITS + 2^17. T = A (mod p). Bits
// 52-63 of `bad` are raised unless T < 2^N - 2^(52 TOP + 6), and then T < p
// (so T needs no second fold and is canonical once carried).
template <class V>
TAVIK_IFMA_INLINE void fold_columns(vec (&t)[digit_shape<V>::STATE],
                                    const vec (&acc)[digit_shape<V>::ACC], vec& bad) {
  using S = digit_shape<V>;
  constexpr int TB = S::TOP_BITS;
#pragma GCC unroll 8
  for (int c = 0; c < S::ACC; ++c) verify_lanes_below(acc[c], S::COLUMN_BITS);
  const vec top_mask = _mm512_set1_epi64((long long)(((u64)1 << TB) - 1));
  const vec c = _mm512_set1_epi64((long long)V::FIELD_C);
  const vec zero = _mm512_setzero_si512();
  // H = A >> N from the columns without carrying them: digit u of H is
  // (column TOP + u) >> TB plus the low TB bits of the column above, moved up
  // by 52 - TB. That is H exactly when the columns below 2^N sum to less
  // than 2^N (checked below through T); H < 2^(COEF_BITS + 1) then has HIGH
  // digits. The two parts go to the multiply-add separately, each below
  // 2^52, as their sum need not be; the move up is folded into the constant,
  // FIELD_C * 2^(52 - TB), which is below 2^52 as well. Columns from USED up
  // are zero (and not computed): their parts are left out.
  static_assert(V::FIELD_C < ((u64)1 << (TB - 1)), "FIELD_C * 2^(52 - TB) must be a digit");
  const vec c_up = _mm512_set1_epi64((long long)(V::FIELD_C << (DIGIT_BITS - TB)));
  vec h_low[S::HIGH], h_high[S::HIGH];
#pragma GCC unroll 8
  for (int u = 0; u < S::HIGH; ++u) {
    h_low[u] = _mm512_srli_epi64(acc[S::TOP + u], TB);
    if (S::TOP + u + 1 < S::USED) h_high[u] = _mm512_and_si512(acc[S::TOP + u + 1], top_mask);
  }
  // T = L + FIELD_C * H; each product of a part is below 2^68, so its high
  // digit is below 2^16. Digits of T below TOP end below 2^57.
#pragma GCC unroll 8
  for (int s = 0; s < S::TOP; ++s) t[s] = acc[s];
  t[S::TOP] = _mm512_and_si512(acc[S::TOP], top_mask);
  // Digit u's low halves are one chain: the moved-up part first, read
  // straight from its column, then the shifted part, whose column the
  // products finish last. The moved-up part needs no mask there: the
  // column's bits above its low TB, times FIELD_C * 2^(52 - TB), are
  // multiples of 2^52, which the low half drops (and the multiply-add reads
  // the column's low 52 bits only). The high halves are summed beside it.
  vec high_sum[S::HIGH];
#pragma GCC unroll 8
  for (int u = 0; u < S::HIGH; ++u) {
    vec low_sum = t[u];
    high_sum[u] = S::fold_part_has_high_half(u) ? _mm512_madd52hi_epu64(zero, c, h_low[u]) : zero;
    if (S::TOP + u + 1 < S::USED) {
      low_sum = _mm512_madd52lo_epu64(low_sum, c_up, acc[S::TOP + u + 1]);
      high_sum[u] = _mm512_add_epi64(high_sum[u], _mm512_madd52hi_epu64(zero, c_up, h_high[u]));
    }
    low_sum = _mm512_madd52lo_epu64(low_sum, c, h_low[u]);
    t[u] = u == 0 ? low_sum : _mm512_add_epi64(low_sum, high_sum[u - 1]);
  }
  t[S::HIGH] = _mm512_add_epi64(t[S::HIGH], high_sum[S::HIGH - 1]);
#pragma GCC unroll 8
  for (int s = 0; s < S::TOP; ++s) verify_lanes_below(t[s], S::T_DIGIT_BITS);
  // The digits below TOP add less than 2^6 units of digit TOP. So whenever
  // digit TOP is 2^7 clear of 2^TB, T < 2^N - 2^(52 TOP + 6) < p: L < 2^N
  // (H is exact), t = 0, and R = T is canonical.
  // Digit TOP (below 2^TB + 2^17) plus 2^7 reaches 2^TB exactly when it
  // plus 2^7 + 2^52 - 2^TB reaches 2^52, and so sets a bit `bad` tests.
  const vec room = _mm512_add_epi64(
      t[S::TOP],
      _mm512_set1_epi64((long long)((1 << 7) + ((u64)1 << DIGIT_BITS) - ((u64)1 << TB))));
  bad = _mm512_or_si512(bad, room);
}

}  // namespace ifma
}  // namespace tavik

TAVIK_IFMA_WARNINGS_END

#endif
