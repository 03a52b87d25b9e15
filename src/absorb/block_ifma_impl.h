// Definition of the IFMA block loop (absorb/block_ifma.h).
//
// The vector code holds numbers as 52-bit digits, the width the IFMA
// multiply-add takes: a state entry below 2^N as STATE digits, a coefficient
// magnitude below 2^COEF_BITS as COEF digits. It computes exactly the
// integers of the 64-bit code: the products |c| * e gathered by sign, the two
// folds at 2^N with the extra FIELD_C after a carry, and the masked
// corrections of the combination. So the state after each block equals
// absorb_block's, bit for bit.
//
// Lanes: lane l works on new entry o = l / 2 (row i = o / 2 of the block
// matrix, column j = o % 2 of the state) and on one sign class: even lanes
// sum the products of non-negative coefficients, odd lanes those of negative
// ones. Between blocks the state lives in the even lanes, entry o in lane 2o.
#ifndef TAVIK_ABSORB_BLOCK_IFMA_IMPL_H
#define TAVIK_ABSORB_BLOCK_IFMA_IMPL_H

#include <immintrin.h>

#include "absorb/block_ifma.h"
#include "absorb/block_impl.h"

#define TAVIK_IFMA_TARGET __attribute__((target("avx512f,avx512ifma")))
#define TAVIK_IFMA_INLINE inline __attribute__((always_inline, target("avx512f,avx512ifma")))

namespace tavik {
namespace ifma {

using vec = __m512i;

constexpr int DIGIT_BITS = 52;
constexpr u64 DIGIT_MASK = ((u64)1 << DIGIT_BITS) - 1;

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
  // Digits of that sum shifted down by N, below 2^(COEF_BITS + 1).
  static constexpr int HIGH = (V::COEF_BITS + 1 + DIGIT_BITS - 1) / DIGIT_BITS;
  static_assert(TOP_BITS > 0 && TOP_BITS < DIGIT_BITS, "N must not be a multiple of 52");
  static_assert(HIGH <= TOP && TOP + HIGH < ACC, "the first fold must land below digit TOP");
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
      v = _mm512_or_si512(v, shift >= 0 ? _mm512_slli_epi64(d[s], shift)
                                        : _mm512_srli_epi64(d[s], -shift));
    }
    w[wi] = v;
  }
}

// A magnitude in limbs 0..K-1 below 2^(52D) -> its D digits.
template <int K, int D>
TAVIK_INLINE void coef_digits(u64 (&d)[D], const u64* mag) {
#pragma GCC unroll 8
  for (int s = 0; s < D; ++s) {
    const int bit = DIGIT_BITS * s, wi = bit / 64, off = bit % 64;
    u64 v = mag[wi] >> off;
    if (off > 64 - DIGIT_BITS && wi + 1 < K) v |= mag[wi + 1] << (64 - off);
    d[s] = s + 1 < D ? v & DIGIT_MASK : v;
  }
}

// Coefficients of one column of the block matrix, row0 = B_0k and
// row1 = B_1k -> c, their digits in lanes 0-3 (row 0) and 4-7 (row 1), each
// kept only in the lanes of its sign class and zero in the others.
template <class V>
TAVIK_IFMA_INLINE void coef_lanes(vec (&c)[digit_shape<V>::COEF], const signed_wide<V>& row0,
                                  const signed_wide<V>& row1) {
  constexpr int D = digit_shape<V>::COEF;
  u64 d0[D], d1[D];
  coef_digits<V::COEF_LIMBS, D>(d0, row0.mag);
  coef_digits<V::COEF_LIMBS, D>(d1, row1.mag);
  const __mmask8 k0 = row0.neg != 0 ? 0x0A : 0x05;
  const __mmask8 k1 = row1.neg != 0 ? 0xA0 : 0x50;
#pragma GCC unroll 8
  for (int t = 0; t < D; ++t) {
    c[t] = _mm512_mask_set1_epi64(_mm512_maskz_set1_epi64(k0, (long long)d0[t]), k1,
                                  (long long)d1[t]);
  }
}

// acc += x * a digit by digit: the low 52 bits of x_s * a_t into column
// s + t, the high 52 bits into s + t + 1. Digits below 2^52; each
// multiply-add adds less than 2^52 to its column.
template <int DX, int DA, int DACC>
TAVIK_IFMA_INLINE void add_digit_products(vec (&acc)[DACC], const vec (&x)[DX],
                                          const vec (&a)[DA]) {
  static_assert(DX + DA <= DACC, "columns out of range");
#pragma GCC unroll 8
  for (int t = 0; t < DA; ++t) {
#pragma GCC unroll 8
    for (int s = 0; s < DX; ++s) {
      acc[s + t] = _mm512_madd52lo_epu64(acc[s + t], x[s], a[t]);
      acc[s + t + 1] = _mm512_madd52hi_epu64(acc[s + t + 1], x[s], a[t]);
    }
  }
}

// Columns d[0..count-1], each below 2^63 -> the same number with d[0..count-2]
// below 2^52 and the rest in d[count-1].
template <int D>
TAVIK_IFMA_INLINE void carry_digits(vec (&d)[D], int count) {
  const vec mask = _mm512_set1_epi64((long long)DIGIT_MASK);
#pragma GCC unroll 8
  for (int s = 0; s + 1 < count; ++s) {
    d[s + 1] = _mm512_add_epi64(d[s + 1], _mm512_srli_epi64(d[s], DIGIT_BITS));
    d[s] = _mm512_and_si512(d[s], mask);
  }
}

// Signed digits, |d[s]| below 2^62 -> the same number with d[0..D-2] in
// [0, 2^52) and the sign in the top digit.
template <int D>
TAVIK_IFMA_INLINE void carry_digits_signed(vec (&d)[D]) {
  const vec mask = _mm512_set1_epi64((long long)DIGIT_MASK);
#pragma GCC unroll 8
  for (int s = 0; s + 1 < D; ++s) {
    d[s + 1] = _mm512_add_epi64(d[s + 1], _mm512_srai_epi64(d[s], DIGIT_BITS));
    d[s] = _mm512_and_si512(d[s], mask);
  }
}

// Product sum acc (columns below 2^63, value below 2^(N + COEF_BITS + 1)) ->
// r, normalized digits of R < 2^N with R = acc (mod p): first fold
// T = L + FIELD_C * H at 2^N, second fold R = (T mod 2^N) + t * FIELD_C with
// t = T >> N, and FIELD_C once more when that carries out of 2^N.
template <class V>
TAVIK_IFMA_INLINE void fold_digits(vec (&r)[digit_shape<V>::STATE],
                                   vec (&acc)[digit_shape<V>::ACC]) {
  using S = digit_shape<V>;
  const vec mask = _mm512_set1_epi64((long long)DIGIT_MASK);
  const vec top_mask = _mm512_set1_epi64((long long)(((u64)1 << S::TOP_BITS) - 1));
  const vec c = _mm512_set1_epi64((long long)V::FIELD_C);
  carry_digits<S::ACC>(acc, S::ACC);
  // H = acc >> N: bits TOP_BITS up of each digit from TOP on, joined with the
  // low bits of the digit above.
  vec h[S::HIGH];
#pragma GCC unroll 8
  for (int u = 0; u < S::HIGH; ++u) {
    const vec low = _mm512_srli_epi64(acc[S::TOP + u], S::TOP_BITS);
    const vec high = _mm512_slli_epi64(acc[S::TOP + u + 1], DIGIT_BITS - S::TOP_BITS);
    h[u] = _mm512_and_si512(_mm512_or_si512(low, high), mask);
  }
#pragma GCC unroll 8
  for (int s = 0; s < S::TOP; ++s) r[s] = acc[s];
  r[S::TOP] = _mm512_and_si512(acc[S::TOP], top_mask);
  // First fold; FIELD_C * h_u is below 2^68, so its high digit is small.
#pragma GCC unroll 8
  for (int u = 0; u < S::HIGH; ++u) {
    r[u] = _mm512_madd52lo_epu64(r[u], c, h[u]);
    r[u + 1] = _mm512_madd52hi_epu64(r[u + 1], c, h[u]);
  }
  carry_digits<S::STATE>(r, S::STATE);
  // Second fold: t <= FIELD_C, so t * FIELD_C is below 2^32.
  const vec t = _mm512_srli_epi64(r[S::TOP], S::TOP_BITS);
  r[S::TOP] = _mm512_and_si512(r[S::TOP], top_mask);
  r[0] = _mm512_add_epi64(r[0], _mm512_mul_epu32(t, c));
  carry_digits<S::STATE>(r, S::STATE);
  // A carry out of 2^N leaves a wrapped value below FIELD_C^2: adding
  // FIELD_C to digit 0 then carries nowhere.
  const vec carry = _mm512_srli_epi64(r[S::TOP], S::TOP_BITS);
  r[S::TOP] = _mm512_and_si512(r[S::TOP], top_mask);
  r[0] = _mm512_add_epi64(r[0], _mm512_mul_epu32(carry, c));
}

// r: Rpos in the even lanes, Rneg in the odd ones (normalized, below 2^N) ->
// dst in the even lanes: with S = Rpos - Rneg, S when S >= 0, else S + p when
// that is not negative, else S + 2p. This is D = S mod 2^N less FIELD_C on a
// borrow and FIELD_C again when that borrows too. Odd lanes are left
// meaningless.
template <class V>
TAVIK_IFMA_INLINE void combine_digits(vec (&dst)[digit_shape<V>::STATE],
                                      const vec (&r)[digit_shape<V>::STATE]) {
  using S = digit_shape<V>;
  vec s0[S::STATE], s1[S::STATE], s2[S::STATE];
#pragma GCC unroll 8
  for (int s = 0; s < S::STATE; ++s) {
    // Digit s of p = 2^N - FIELD_C.
    const u64 p_digit = s == 0        ? ((u64)1 << DIGIT_BITS) - V::FIELD_C
                        : s < S::TOP  ? DIGIT_MASK
                                      : ((u64)1 << S::TOP_BITS) - 1;
    const vec other = _mm512_shuffle_epi32(r[s], _MM_PERM_BADC);
    s0[s] = _mm512_sub_epi64(r[s], other);
    s1[s] = _mm512_add_epi64(s0[s], _mm512_set1_epi64((long long)p_digit));
    s2[s] = _mm512_add_epi64(s0[s], _mm512_set1_epi64((long long)(2 * p_digit)));
  }
  carry_digits_signed<S::STATE>(s0);
  carry_digits_signed<S::STATE>(s1);
  carry_digits_signed<S::STATE>(s2);
  const vec zero = _mm512_setzero_si512();
  const __mmask8 s_negative = _mm512_cmplt_epi64_mask(s0[S::TOP], zero);
  const __mmask8 s1_negative = _mm512_cmplt_epi64_mask(s1[S::TOP], zero);
#pragma GCC unroll 8
  for (int s = 0; s < S::STATE; ++s) {
    dst[s] = _mm512_mask_blend_epi64(s_negative, s0[s],
                                     _mm512_mask_blend_epi64(s1_negative, s1[s], s2[s]));
  }
}

}  // namespace ifma

template <class V>
TAVIK_IFMA_TARGET void absorb_blocks_ifma(mat2<V>& state, const unsigned char* data, u64 blocks) {
  using S = ifma::digit_shape<V>;
  using ifma::vec;
  constexpr int L = V::LIMBS;
  // Entry o into lane 2o, as digits.
  alignas(64) u64 lanes[L][8] = {};
  for (int o = 0; o < 4; ++o) {
    for (int w = 0; w < L; ++w) lanes[w][2 * o] = state.m[o].limb[w];
  }
  vec limbs[L];
  for (int w = 0; w < L; ++w) limbs[w] = _mm512_load_si512(lanes[w]);
  vec st[S::STATE];
  ifma::digits_from_limbs<L, S::STATE>(st, limbs);
  // Lane l reads old entries m_0j and m_1j, j = (l / 2) % 2, from lanes 2j
  // and 4 + 2j.
  const vec from_row0 = _mm512_set_epi64(2, 2, 0, 0, 2, 2, 0, 0);
  const vec from_row1 = _mm512_set_epi64(6, 6, 4, 4, 6, 6, 4, 4);
  for (u64 n = 0; n < blocks; ++n) {
    signed_wide<V> coef[4];
    block_product_inline<V>(coef, data + n * V::BLOCK_BYTES);
    vec a[S::COEF], b[S::COEF];
    ifma::coef_lanes<V>(a, coef[0], coef[2]);
    ifma::coef_lanes<V>(b, coef[1], coef[3]);
    vec x[S::STATE], y[S::STATE];
#pragma GCC unroll 8
    for (int s = 0; s < S::STATE; ++s) {
      x[s] = _mm512_permutexvar_epi64(from_row0, st[s]);
      y[s] = _mm512_permutexvar_epi64(from_row1, st[s]);
    }
    // Two sets of columns keep the multiply-add chains short.
    vec acc[S::ACC], acc_y[S::ACC];
#pragma GCC unroll 8
    for (int c = 0; c < S::ACC; ++c) acc[c] = acc_y[c] = _mm512_setzero_si512();
    ifma::add_digit_products<S::STATE, S::COEF, S::ACC>(acc, x, a);
    ifma::add_digit_products<S::STATE, S::COEF, S::ACC>(acc_y, y, b);
#pragma GCC unroll 8
    for (int c = 0; c < S::ACC; ++c) acc[c] = _mm512_add_epi64(acc[c], acc_y[c]);
    vec r[S::STATE];
    ifma::fold_digits<V>(r, acc);
    ifma::combine_digits<V>(st, r);
  }
  ifma::limbs_from_digits<L, S::STATE>(limbs, st);
  for (int w = 0; w < L; ++w) _mm512_store_si512(lanes[w], limbs[w]);
  for (int o = 0; o < 4; ++o) {
    for (int w = 0; w < L; ++w) state.m[o].limb[w] = lanes[w][2 * o];
  }
}

}  // namespace tavik

#endif
