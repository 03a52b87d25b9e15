// 52-bit digits in the 64-bit lanes of an AVX-512 vector, the width the
// IFMA multiply-add takes: one number per lane, digit s worth 2^(52 s).
// Conversion to and from 64-bit limbs, and one parallel carry step.
#ifndef TAVIK_ABSORB_IFMA_DIGITS_H
#define TAVIK_ABSORB_IFMA_DIGITS_H

#include <bit>

#include "absorb/ifma/block_ifma.h"
#include "absorb/ifma/intrinsics.h"

TAVIK_IFMA_WARNINGS_BEGIN

#define TAVIK_IFMA_INLINE inline __attribute__((always_inline, TAVIK_IFMA_TARGET_ATTRIBUTE))

namespace tavik {
namespace ifma {

constexpr int DIGIT_BITS = 52;
constexpr u64 DIGIT_MASK = ((u64)1 << DIGIT_BITS) - 1;

// Verify mode: traps unless every lane of v, unsigned, is below 2^bits.
TAVIK_IFMA_INLINE void verify_lanes_below(vec v, int bits) {
  TAVIK_VERIFY_CHECK(_mm512_test_epi64_mask(v, _mm512_set1_epi64((long long)(~(u64)0 << bits))) ==
                     0);
  (void)v;
  (void)bits;
}

// Verify mode: traps unless every lane of v, signed, lies in
// [-2^bits, 2^bits).
TAVIK_IFMA_INLINE void verify_lanes_signed_below(vec v, int bits) {
  verify_lanes_below(_mm512_add_epi64(v, _mm512_set1_epi64((long long)((u64)1 << bits))), bits + 1);
}

template <class V>
struct digit_shape {
  static constexpr int N = 64 * V::LIMBS;
  // Digits of a state entry; the top one, TOP, holds the last TOP_BITS bits.
  static constexpr int STATE = (N + DIGIT_BITS - 1) / DIGIT_BITS;
  static constexpr int TOP = STATE - 1;
  static constexpr int TOP_BITS = N - DIGIT_BITS * TOP;
  // Digits of a coefficient magnitude.
  static constexpr int COEF = (V::COEF_BITS + DIGIT_BITS - 1) / DIGIT_BITS;
  // Columns of a product sum |a| x + |b| y, below 2^(N + COEF_BITS + 1).
  static constexpr int ACC = STATE + COEF;
  // Columns one product |c| x, below 2^(N + COEF_BITS), can reach: its
  // columns are non-negative and sum to it, so those from USED up are zero.
  static constexpr int USED = (N + V::COEF_BITS + DIGIT_BITS - 1) / DIGIT_BITS;
  static_assert(USED <= ACC, "a product's columns are among the sum's");
  // Bits of column k of one product: below 2^56, and below 2^(N + COEF_BITS
  // - 52 k) as the columns sum to the product.
  static constexpr int product_column_bits(int k) {
    return N + V::COEF_BITS - DIGIT_BITS * k < COLUMN_BITS ? N + V::COEF_BITS - DIGIT_BITS * k
                                                           : COLUMN_BITS;
  }
  static constexpr int FIELD_C_BITS = std::bit_width(V::FIELD_C);
  // Whether FIELD_C times (column TOP + u) >> TOP_BITS, a part of the fold,
  // can reach 2^52, so that its high half can be non-zero. Plain arithmetic
  // on constants, so that it folds wherever u does.
  static constexpr bool fold_part_has_high_half(int u) {
    return FIELD_C_BITS + product_column_bits(TOP + u) - TOP_BITS > DIGIT_BITS;
  }
  // Digits of that sum shifted down by N, below 2^(COEF_BITS + 1).
  static constexpr int HIGH = (V::COEF_BITS + 1 + DIGIT_BITS - 1) / DIGIT_BITS;
  static_assert(TOP_BITS > 0 && TOP_BITS < DIGIT_BITS, "N must not be a multiple of 52");
  static_assert(HIGH <= TOP && TOP + HIGH < ACC, "the first fold must land below digit TOP");
  static_assert(DIGIT_BITS * COEF >= V::COEF_BITS && 64 * V::COEF_LIMBS >= V::COEF_BITS,
                "a coefficient fits its digits and its limbs");
  // A column of a lane's product receives, per digit pair, the low half of
  // one digit product and the high half of another, each below 2^52: at
  // most 2 COEF terms below 2^52 (4 COEF bounds it with room to spare).
  static constexpr int COLUMN_BITS = 56;
  static_assert(4 * COEF <= (1 << (COLUMN_BITS - DIGIT_BITS)), "columns stay below 2^56");
  // The multiply-add reads 52 bits of each operand: the parts of H taken
  // from a column, (column >> TOP_BITS) and its low TOP_BITS bits, must fit.
  static_assert(COLUMN_BITS - TOP_BITS <= DIGIT_BITS, "the high part of a column is a digit");
  // A digit of T = L + FIELD_C * H below TOP is a column plus two low halves
  // and two high halves of the fold's products: below 2^56 + 2^53 + 2^18.
  static constexpr int T_DIGIT_BITS = 57;
  static_assert(T_DIGIT_BITS > COLUMN_BITS, "T digits bound the columns they come from");
  // Digits of T below TOP, each below 2^57, add less than 2^(57 - 52 + 1) =
  // 2^6 units of digit TOP: the margin of the near-2^N test. The sign test
  // of S - p, whose lower digits are sums of two terms (each a T digit or a
  // digit of p less one) less a digit of p, below 2^59 in magnitude, keeps
  // 2^7.
  static constexpr int T_LOW_CARRY_BITS = T_DIGIT_BITS - DIGIT_BITS + 1;
  static_assert(T_LOW_CARRY_BITS <= 6, "the low digits move digit TOP by less than 2^6");
  // The near-2^N test adds 2^7 + 2^52 - 2^TOP_BITS to digit TOP (below
  // 2^TOP_BITS plus the fold's high halves, below 2^18) and reads bits
  // 52-63: the sum reaches 2^52 exactly when the digit plus 2^7 reaches
  // 2^TOP_BITS, and stays below 2^53.
  static_assert(TOP_BITS > 18,
                "digit TOP plus the fold's high halves stays below 2^(TOP_BITS + 1)");
  // Carry steps take digits below 2^62 in magnitude: sums of two terms, each
  // a T digit or a digit of p less one, less a digit of p.
  static_assert(T_DIGIT_BITS + 2 <= 62, "carry-step inputs stay below 2^62");
};

// One number per lane in limbs w (below 2^(64L)) -> its D digits, all but the
// top one masked to 52 bits; the top one holds the bits that remain.
template <int L, int D>
TAVIK_IFMA_INLINE void digits_from_limbs(vec (&d)[D], const vec (&w)[L]) {
  const vec mask = _mm512_set1_epi64((long long)DIGIT_MASK);
#pragma GCC unroll 8
  for (int s = 0; s < D; ++s) {
    const int bit = DIGIT_BITS * s, wi = bit / 64, off = bit % 64;
    vec v = _mm512_srli_epi64(w[wi], off);
    if (off > 64 - DIGIT_BITS && wi + 1 < L) {
      v = _mm512_or_si512(v, _mm512_slli_epi64(w[wi + 1], 64 - off));
    }
    d[s] = s + 1 < D ? _mm512_and_si512(v, mask) : v;
    // The top digit holds the 64 L - 52 (D - 1) bits that remain.
    verify_lanes_below(d[s], s + 1 < D ? DIGIT_BITS : 64 * L - DIGIT_BITS * (D - 1));
  }
}

// Digits d below 2^52 each (a number below 2^(64L)) -> its L limbs.
template <int L, int D>
TAVIK_IFMA_INLINE void limbs_from_digits(vec (&w)[L], const vec (&d)[D]) {
#pragma GCC unroll 8
  for (int wi = 0; wi < L; ++wi) {
    vec v = _mm512_setzero_si512();
#pragma GCC unroll 8
    for (int s = 0; s < D; ++s) {
      const int shift = DIGIT_BITS * s - 64 * wi;
      if (shift <= -DIGIT_BITS || shift >= 64) continue;
      v = _mm512_or_si512(
          v, shift >= 0 ? _mm512_slli_epi64(d[s], shift) : _mm512_srli_epi64(d[s], -shift));
    }
    w[wi] = v;
  }
}

// Signed digits d, each below 2^62 in magnitude -> the same number with
// d[0..D-2] in [0, 2^52) and the sign in d[D-1]. Exact: the carries ripple
// through every digit.
template <int D>
TAVIK_IFMA_INLINE void ripple_carries(vec (&d)[D]) {
  const vec mask = _mm512_set1_epi64((long long)DIGIT_MASK);
#pragma GCC unroll 8
  for (int s = 0; s < D; ++s) verify_lanes_signed_below(d[s], 62);
#pragma GCC unroll 8
  for (int s = 0; s + 1 < D; ++s) {
    d[s + 1] = _mm512_add_epi64(d[s + 1], _mm512_srai_epi64(d[s], DIGIT_BITS));
    d[s] = _mm512_and_si512(d[s], mask);
  }
}

// lo += the low 52 bits of x_s * a_t in column s + t, hi += the high 52 bits
// in column s + t + 1. Digits below 2^52; each multiply-add adds less than
// 2^52 to its column. Low and high halves go to separate columns to keep the
// multiply-add chains short. When the product is known to stay below
// 2^(52 USED), the halves that would land in column USED or above are zero
// and are left out.
template <int DX, int DA, int DACC, int USED = DACC>
TAVIK_IFMA_INLINE void add_digit_products(vec (&lo)[DACC], vec (&hi)[DACC], const vec (&x)[DX],
                                          const vec (&a)[DA]) {
  static_assert(DX + DA <= DACC && USED <= DACC, "columns out of range");
#pragma GCC unroll 8
  for (int t = 0; t < DA; ++t) {
#pragma GCC unroll 8
    for (int s = 0; s < DX; ++s) {
      if (s + t < USED) lo[s + t] = _mm512_madd52lo_epu64(lo[s + t], x[s], a[t]);
      if (s + t + 1 < USED) hi[s + t + 1] = _mm512_madd52hi_epu64(hi[s + t + 1], x[s], a[t]);
    }
  }
}

// acc = the columns of x a + y b (digits below 2^52, products below
// 2^(52 USED), so halves in column USED or above are zero and left out),
// each column's multiply-adds spread over CHAINS chains that are added at
// the end: term k of a column, counting x a's terms first, goes to chain
// k mod CHAINS. Where the caller waits on the result, the chains are short
// and as long as each other, and x a's terms (whose operands the caller
// has first) start them. Each column stays below 2^52 times its terms.
// Within each product the digit products are issued from the top digits
// down, the high half of each before its low half: on Zen 5 that order
// measured 3 % faster in both variants' two-chain loops than from the
// lowest digits up (BENCHMARKS.md, the IFMA loop). The sums are the same.
template <int CHAINS, int DX, int DA, int DACC, int USED>
TAVIK_IFMA_INLINE void add_two_products_in_chains(vec (&acc)[DACC], const vec (&x)[DX],
                                                  const vec (&a)[DA], const vec (&y)[DX],
                                                  const vec (&b)[DA]) {
  static_assert(DX + DA <= DACC && USED <= DACC && CHAINS >= 1, "columns out of range");
  vec chain[CHAINS][DACC];
  int terms[DACC] = {};
  const vec zero = _mm512_setzero_si512();
#pragma GCC unroll 4
  for (int k = 0; k < CHAINS; ++k) {
#pragma GCC unroll 8
    for (int c = 0; c < DACC; ++c) chain[k][c] = zero;
  }
  const vec* const factors[2][2] = {{x, a}, {y, b}};
#pragma GCC unroll 2
  for (int w = 0; w < 2; ++w) {
    const vec* f = factors[w][0];
    const vec* g = factors[w][1];
#pragma GCC unroll 8
    for (int t = DA - 1; t >= 0; --t) {
#pragma GCC unroll 8
      for (int s = DX - 1; s >= 0; --s) {
        if (s + t + 1 < USED) {
          vec& col = chain[terms[s + t + 1]++ % CHAINS][s + t + 1];
          col = _mm512_madd52hi_epu64(col, f[s], g[t]);
        }
        if (s + t < USED) {
          vec& col = chain[terms[s + t]++ % CHAINS][s + t];
          col = _mm512_madd52lo_epu64(col, f[s], g[t]);
        }
      }
    }
  }
#pragma GCC unroll 8
  for (int c = 0; c < DACC; ++c) {
    acc[c] = chain[0][c];
#pragma GCC unroll 4
    for (int k = 1; k < CHAINS; ++k) {
      if (k < terms[c]) acc[c] = _mm512_add_epi64(acc[c], chain[k][c]);
    }
  }
}

// One carry step, on all digits at once. Signed digits d[0..D-1], |d| below
// 2^62 -> the same number, d[s] = (d[s] mod 2^52) + (d[s-1] >> 52) for
// s >= 1 (arithmetic shift), d[0] in [0, 2^52) and the sign in d[D-1]. The
// lower digits are fully carried, in [0, 2^52), unless a step carried into a
// digit already within a carry of 0 or 2^52; digits that land outside that
// range set bits 52-63 of `bad`, and the caller then discards the result.
template <int D>
TAVIK_IFMA_INLINE void carry_step(vec (&d)[D], vec& bad) {
  const vec mask = _mm512_set1_epi64((long long)DIGIT_MASK);
#pragma GCC unroll 8
  for (int s = 0; s < D; ++s) verify_lanes_signed_below(d[s], 62);
  vec carry[D];
#pragma GCC unroll 8
  for (int s = 0; s + 1 < D; ++s) {
    carry[s] = _mm512_srai_epi64(d[s], DIGIT_BITS);
    d[s] = _mm512_and_si512(d[s], mask);
  }
#pragma GCC unroll 8
  for (int s = 1; s < D; ++s) {
    d[s] = _mm512_add_epi64(d[s], carry[s - 1]);
    if (s + 1 < D) bad = _mm512_or_si512(bad, d[s]);
  }
}

}  // namespace ifma
}  // namespace tavik

TAVIK_IFMA_WARNINGS_END

#endif
