// The exact product of an 8-byte block in AVX-512 lanes, for the IFMA block
// loop of the 256-bit variant: the same block coefficients as block_product,
// delivered as the coefficient lanes that loop multiplies with.
//
// Each level works on one vector of eight 64-bit lanes:
//   pair entries  signed 64-bit sums of products of 32-bit table entries,
//                 |.| < 2^35, all sixteen in two vectors; the quad operands
//                 are permutes of them
//   quad entries  lane q: entry (q % 4) of Q4567 (q < 4) or of Q0123, as
//                 sign and two digits, |.| < 2^71
//   block entries lanes 2e, 2e + 1: the two terms of entry e = B00, B01, B10,
//                 B11, then their sum in both lanes, as sign and three
//                 digits, |.| < 2^141
// Every value is an exact integer at every step, so the coefficients equal
// block_product's; only the sign of a zero may differ, and a zero
// coefficient contributes 0 or p, nothing modulo p, whatever its sign.
#ifndef TAVIK_ABSORB_BLOCK_PRODUCT_IFMA_IMPL_H
#define TAVIK_ABSORB_BLOCK_PRODUCT_IFMA_IMPL_H

#include "absorb/byte_table_impl.h"
#include "absorb/ifma/digits.h"

TAVIK_IFMA_WARNINGS_BEGIN

namespace tavik {
namespace ifma {

// Lane indices of the pair entries of a block. Pair k is P_k =
// T[b_2k+1] * T[b_2k], entry (r, c) = L_r0 R_0c + L_r1 R_1c with
// L = T[b_2k+1], R = T[b_2k]. Two vectors hold all sixteen: entry (r, c) of
// pair k sits in lane 4 (k % 2) + 2r + c of the first (pairs 0, 1) or the
// second (pairs 2, 3), so index 4k + 2r + c picks it from the two together.
struct lane_index {
  long long lane[8];
};

// Dword indices into the four byte matrices of one vector (T[b_m] entry
// (r, c) at dword 4m + 2r + c, as loaded) of operand `which` (0: L_r0,
// 1: R_0c, 2: L_r1, 3: R_1c) of the pair entry in each lane. Only the low
// dword of each 64-bit lane is used.
constexpr lane_index pair_factor_index(int which) {
  lane_index ix{};
  for (int l = 0; l < 8; ++l) {
    const int k = l / 4, r = (l >> 1) & 1, c = l & 1;
    const int left = 2 * k + 1, right = 2 * k;
    const int dw = which == 0   ? 4 * left + 2 * r
                   : which == 1 ? 4 * right + c
                   : which == 2 ? 4 * left + 2 * r + 1
                                : 4 * right + 2 + c;
    ix.lane[l] = dw;
  }
  return ix;
}

// Indices into the two pair vectors of quad operand `op` in lane q:
//   op 0: X_r0, 1: Y_0c, 2: X_r1, 3: Y_1c, for quad entry (r, c) = X * Y
//   with X = P67, Y = P45 in lanes 0-3 and X = P23, Y = P01 in lanes 4-7.
constexpr lane_index quad_operand_index(int op) {
  lane_index ix{};
  for (int q = 0; q < 8; ++q) {
    const int r = (q >> 1) & 1, c = q & 1;
    const int k = op % 2 == 0 ? (q < 4 ? 3 : 1) : (q < 4 ? 2 : 0);
    const int pr = op == 0 || op == 2 ? r : op == 1 ? 0 : 1;
    const int pc = op == 0 ? 0 : op == 2 ? 1 : c;
    ix.lane[q] = 4 * k + 2 * pr + pc;
  }
  return ix;
}

template <int WHICH>
inline constexpr lane_index PAIR_FACTOR = pair_factor_index(WHICH);
template <int OP>
inline constexpr lane_index QUAD_OPERAND = quad_operand_index(OP);

template <int WHICH>
TAVIK_IFMA_INLINE vec pair_factor(vec mats) {
  return _mm512_permutexvar_epi32(_mm512_loadu_si512(PAIR_FACTOR<WHICH>.lane), mats);
}

// Four byte matrices (entries below 2^18) -> the entries of their two pairs,
// signed 64-bit values below 2^35 in magnitude, in the lanes of
// pair_factor_index.
TAVIK_IFMA_INLINE vec pair_entries(vec mats) {
  const vec t1 = _mm512_mul_epi32(pair_factor<0>(mats), pair_factor<1>(mats));
  const vec t2 = _mm512_mul_epi32(pair_factor<2>(mats), pair_factor<3>(mats));
  const vec pair = _mm512_add_epi64(t1, t2);
  verify_lanes_signed_below(pair, 35);
  return pair;
}

// The two pair vectors -> quad operand OP in every lane.
template <int OP>
TAVIK_IFMA_INLINE vec quad_operand(vec pairs01, vec pairs23) {
  return _mm512_permutex2var_epi64(pairs01, _mm512_loadu_si512(QUAD_OPERAND<OP>.lane), pairs23);
}

// x * y for signed x, y below 2^35 in magnitude -> d0 + d1 2^52 with both
// digits negated for a negative product (so d0, d1 are signed).
TAVIK_IFMA_INLINE void signed_product_digits(vec& d0, vec& d1, vec x, vec y) {
  const vec zero = _mm512_setzero_si512();
  const vec ax = _mm512_abs_epi64(x), ay = _mm512_abs_epi64(y);
  const __mmask8 negative = _mm512_cmplt_epi64_mask(_mm512_xor_si512(x, y), zero);
  const vec lo = _mm512_madd52lo_epu64(zero, ax, ay);
  const vec hi = _mm512_madd52hi_epu64(zero, ax, ay);
  d0 = _mm512_mask_sub_epi64(lo, negative, zero, lo);
  d1 = _mm512_mask_sub_epi64(hi, negative, zero, hi);
}

// Signed digits d (value below 2^(52D - 1) in magnitude, each digit below
// 2^62) -> magnitude digits below 2^52 and `sign`, all ones in the lanes of a
// negative value.
template <int D>
TAVIK_IFMA_INLINE void sign_and_magnitude(vec (&d)[D], vec& sign) {
  const vec zero = _mm512_setzero_si512();
  ripple_carries<D>(d);
  sign = _mm512_srai_epi64(d[D - 1], 63);
  const __mmask8 negative = _mm512_cmplt_epi64_mask(d[D - 1], zero);
#pragma GCC unroll 8
  for (int s = 0; s < D; ++s) d[s] = _mm512_mask_sub_epi64(d[s], negative, zero, d[s]);
  ripple_carries<D>(d);
}

// The block at bytes -> c, the term lanes of the IFMA block loop (the digits
// of |B00| in lanes 0 and 2, |B01| in 1 and 3, |B11| in 4 and 6, |B10| in 5
// and 7), and the mask of the lanes whose coefficient is negative. Table
// filled.
template <class V>
TAVIK_IFMA_INLINE void block_coef_lanes(vec (&c)[3], __mmask8& negative,
                                        const unsigned char* bytes) {
  static_assert(V::BLOCK_BYTES == 8 && digit_shape<V>::COEF == 3, "8-byte blocks only");
  const small_mat* t = small_byte_table<V>;
  const auto mat_at = [&](int m) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&t[bytes[m]]));
  };
  vec lo = _mm512_castsi128_si512(mat_at(0));
  lo = _mm512_inserti32x4(lo, mat_at(1), 1);
  lo = _mm512_inserti32x4(lo, mat_at(2), 2);
  lo = _mm512_inserti32x4(lo, mat_at(3), 3);
  vec hi = _mm512_castsi128_si512(mat_at(4));
  hi = _mm512_inserti32x4(hi, mat_at(5), 1);
  hi = _mm512_inserti32x4(hi, mat_at(6), 2);
  hi = _mm512_inserti32x4(hi, mat_at(7), 3);

  // Quads: entry (r, c) = X_r0 Y_0c + X_r1 Y_1c, terms below 2^70.
  // The sixteen pair entries first, in two vectors; each quad operand is
  // then one two-source permute of them.
  const vec pairs01 = pair_entries(lo), pairs23 = pair_entries(hi);
  vec a0, a1, b0, b1;
  signed_product_digits(a0, a1, quad_operand<0>(pairs01, pairs23),
                        quad_operand<1>(pairs01, pairs23));
  signed_product_digits(b0, b1, quad_operand<2>(pairs01, pairs23),
                        quad_operand<3>(pairs01, pairs23));
  vec quad[2] = {_mm512_add_epi64(a0, b0), _mm512_add_epi64(a1, b1)};
  vec quad_sign;
  sign_and_magnitude<2>(quad, quad_sign);
  // Quad magnitudes below 2^71: the high digit is below 2^19, so products of
  // two high digits (below 2^38) have no high half.
  static_assert(2 * (71 - DIGIT_BITS) < DIGIT_BITS,
                "quad high digits multiply without a high half");
  verify_lanes_below(quad[1], 71 - DIGIT_BITS);

  // Block entries: lane 2e + k holds term k of entry e = (i, j),
  // Q4567_ik * Q0123_kj, the left factor from quad lane 2i + k and the right
  // from lane 4 + 2k + j.
  const vec left = _mm512_set_epi64(3, 2, 3, 2, 1, 0, 1, 0);
  const vec right = _mm512_set_epi64(7, 5, 6, 4, 7, 5, 6, 4);
  const vec x0 = _mm512_permutexvar_epi64(left, quad[0]);
  const vec x1 = _mm512_permutexvar_epi64(left, quad[1]);
  const vec y0 = _mm512_permutexvar_epi64(right, quad[0]);
  const vec y1 = _mm512_permutexvar_epi64(right, quad[1]);
  const vec term_sign = _mm512_xor_si512(_mm512_permutexvar_epi64(left, quad_sign),
                                         _mm512_permutexvar_epi64(right, quad_sign));
  // Both high digits are below 2^19, so their product has no high half.
  const vec zero = _mm512_setzero_si512();
  vec e[3];
  e[0] = _mm512_madd52lo_epu64(zero, x0, y0);
  e[1] = _mm512_madd52hi_epu64(zero, x0, y0);
  e[1] = _mm512_madd52lo_epu64(e[1], x0, y1);
  e[1] = _mm512_madd52lo_epu64(e[1], x1, y0);
  e[2] = _mm512_madd52hi_epu64(zero, x0, y1);
  e[2] = _mm512_madd52hi_epu64(e[2], x1, y0);
  e[2] = _mm512_madd52lo_epu64(e[2], x1, y1);
  const __mmask8 negative_term = _mm512_cmplt_epi64_mask(term_sign, zero);
#pragma GCC unroll 8
  for (int s = 0; s < 3; ++s) {
    e[s] = _mm512_mask_sub_epi64(e[s], negative_term, zero, e[s]);
    e[s] = _mm512_add_epi64(e[s], _mm512_shuffle_epi32(e[s], _MM_PERM_BADC));
  }
  vec entry_sign;
  sign_and_magnitude<3>(e, entry_sign);
  verify_lanes_below(e[2], V::COEF_BITS - 2 * DIGIT_BITS);

  // Entry e sits in lanes 2e and 2e + 1; each term lane takes its entry.
  const vec term_from = _mm512_set_epi64(4, 6, 4, 6, 2, 0, 2, 0);
  negative = _mm512_cmplt_epi64_mask(_mm512_permutexvar_epi64(term_from, entry_sign), zero);
#pragma GCC unroll 8
  for (int s = 0; s < 3; ++s) c[s] = _mm512_permutexvar_epi64(term_from, e[s]);
}

}  // namespace ifma
}  // namespace tavik

TAVIK_IFMA_WARNINGS_END

#endif
