// The exact product of a block in AVX-512 lanes, for the IFMA block loop:
// the same block coefficients as block_product, delivered as the coefficient
// lanes that loop multiplies with (in the layout of an even or an odd block).
//
// Each level works on one vector of eight 64-bit lanes:
//   pair entries  signed 64-bit sums of products of 32-bit table entries,
//                 |.| < 2^35, eight per vector, straight from the table's
//                 row and column forms, loaded in the order the quads
//                 read them, so that the quad operands are in-lane
//                 shuffles and 128-bit moves of them
//   quad entries  lane q: entry (q % 4) of Q4567 (q < 4) or of Q0123, as
//                 sign and two digits, |.| < 2^71 (for a 4-byte block of the
//                 128-bit variant these are the block entries, in the lanes
//                 described next)
//   block entries the two terms of each entry in the two lanes the IFMA loop
//                 multiplies it in (in an even block B00 in lanes 0 and 2,
//                 B01 in 1 and 3, B11 in 4 and 6, B10 in 5 and 7), then
//                 their sum in both, as sign and three digits, |.| < 2^141
// Every value is an exact integer at every step, so the coefficients equal
// block_product's; only the sign of a zero may differ, and a zero
// coefficient contributes 0 or p, nothing modulo p, whatever its sign.
#ifndef TAVIK_ABSORB_BLOCK_PRODUCT_IFMA_IMPL_H
#define TAVIK_ABSORB_BLOCK_PRODUCT_IFMA_IMPL_H

#include "absorb/byte_table_impl.h"
#include "absorb/ifma/digits.h"
#include "absorb/ifma/pair_table.h"

TAVIK_IFMA_WARNINGS_BEGIN

namespace tavik {
namespace ifma {

// A permute's indices: lane l of the result takes lane `lane[l]` of its
// source (of two sources, index 8 + m for lane m of the second). Pair k of a
// block is P_k = T[b_2k+1] * T[b_2k], entry (r, c) = L_r0 R_0c + L_r1 R_1c
// with L = T[b_2k+1], R = T[b_2k]; a vector of pair entries holds two pairs,
// entry (r, c) of the first in lane 2r + c, of the second in lane 4 + 2r + c.
struct lane_index {
  long long lane[8];
};

// The last product of a block, E = X Y, one term per lane: the two lanes of
// entry (i, j), l and l ^ 2, hold its terms k = 0 and 1, X_ik Y_kj. Lane l
// is of term k = (l / 2) % 2 and of the entry of the block it multiplies
// with in the loop: row i = l / 4 and column j = l % 2 in row 0, 1 - l % 2
// in row 1; for an ODD block row i = l / 4 xor l % 2 and column j = l / 4.
// So each entry's sum lands in the lanes that multiply with it. Returns the
// index of the left (X_ik, at x_base + 2i + k) or right (Y_kj, at
// y_base + 2k + j) factor of each lane.
constexpr lane_index term_factor_index(bool odd, bool left, int x_base, int y_base) {
  lane_index ix{};
  for (int l = 0; l < 8; ++l) {
    const int k = (l >> 1) & 1;
    const int i = odd ? (l >> 2) ^ (l & 1) : l >> 2;
    const int j = odd ? l >> 2 : (l >> 2 == 0 ? l & 1 : 1 - (l & 1));
    ix.lane[l] = left ? x_base + 2 * i + k : y_base + 2 * k + j;
  }
  return ix;
}

template <bool ODD, bool LEFT, int X_BASE, int Y_BASE>
inline constexpr lane_index TERM_FACTOR = term_factor_index(ODD, LEFT, X_BASE, Y_BASE);

// The two operand vectors of two pair products (small_byte_table_as_left
// and _as_right forms, 32-bit entries below 2^18 in magnitude) -> the
// entries of both pairs, signed 64-bit values below 2^35 in magnitude, one
// per lane. The multiply reads the low 32 bits of each lane, so the second
// term's operands are the high halves moved down.
TAVIK_IFMA_INLINE vec pair_entries(vec left, vec right) {
  const vec t1 = _mm512_mul_epi32(left, right);
  const vec t2 = _mm512_mul_epi32(_mm512_srli_epi64(left, 32), _mm512_srli_epi64(right, 32));
  const vec pair = _mm512_add_epi64(t1, t2);
  verify_lanes_signed_below(pair, 35);
  return pair;
}

// Bytes lo_0, lo_1 and hi_0, hi_1 -> the operand vectors of pairs
// T[lo_1] T[lo_0] (lanes 0-3) and T[hi_1] T[hi_0] (lanes 4-7), as
// pair_entries takes them. Table filled.
template <class V>
TAVIK_IFMA_INLINE void pair_operands(vec& left, vec& right, const unsigned char* lo,
                                     const unsigned char* hi) {
  const auto left_of = [](unsigned char b) {
    return reinterpret_cast<const vec256*>(&small_byte_table_as_left<V>[b]);
  };
  const auto right_of = [](unsigned char b) {
    return reinterpret_cast<const vec128*>(&small_byte_table_as_right<V>[b]);
  };
  left = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_load_si256(left_of(lo[1]))),
                            _mm256_load_si256(left_of(hi[1])), 1);
  right = _mm512_inserti64x4(
      _mm512_castsi256_si512(_mm256_broadcastsi128_si256(_mm_load_si128(right_of(lo[0])))),
      _mm256_broadcastsi128_si256(_mm_load_si128(right_of(hi[0]))), 1);
}

// Bytes b_0..b_3 -> the operand vectors of pairs T[b_1] T[b_0] (lanes 0-3)
// and T[b_3] T[b_2] (lanes 4-7). Table filled.
template <class V>
TAVIK_IFMA_INLINE void pair_operands(vec& left, vec& right, const unsigned char* bytes) {
  pair_operands<V>(left, right, bytes, bytes + 2);
}

// Pair entries as pair_entries gives them -> the same plus 2^35, in
// [0, 2^36): unsigned, as the multiply-add takes them.
TAVIK_IFMA_INLINE vec biased(vec pairs) {
  return _mm512_add_epi64(pairs, _mm512_set1_epi64((long long)1 << 35));
}

// Bytes lo_0, lo_1 and hi_0, hi_1 -> the biased entries of pairs
// T[lo_1] T[lo_0] (lanes 0-3) and T[hi_1] T[hi_0] (lanes 4-7), as
// biased(pair_entries(..)) gives them: from the pair table when TABLE
// (filled), else formed from the byte table (filled).
template <class V, bool TABLE>
TAVIK_IFMA_INLINE vec biased_pairs(const unsigned char* lo, const unsigned char* hi) {
  if constexpr (TABLE) {
    const vec256 low = _mm256_load_si256(reinterpret_cast<const vec256*>(pair_at<V>(lo)));
    const vec256 high = _mm256_load_si256(reinterpret_cast<const vec256*>(pair_at<V>(hi)));
    return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
  } else {
    vec left, right;
    pair_operands<V>(left, right, lo, hi);
    return biased(pair_entries(left, right));
  }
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

// Biased x0, y0, x1, y1 (x' = x + 2^35 in [0, 2^36) for signed x below 2^35
// in magnitude) -> d0 + d1 2^52 = x0 y0 + x1 y1 + plus_high 2^52, signed
// digits, d0 in (-2^52, 2^53), |d1 - plus_high| below 2^22. With
// s = x0' + y0' + x1' + y1' (below 2^38), x0' y0' + x1' y1' =
// x0 y0 + x1 y1 + 2^35 s - 2^71, so no sign is taken: four unsigned
// multiply-adds and a correction by shifts.
TAVIK_IFMA_INLINE void biased_product_sum(vec& d0, vec& d1, vec x0, vec y0, vec x1, vec y1,
                                          long long plus_high = 0) {
  const vec s = _mm512_add_epi64(_mm512_add_epi64(x0, y0), _mm512_add_epi64(x1, y1));
  // 2^35 s = (its low 52 bits) + (s >> 17) 2^52.
  const vec low =
      _mm512_and_si512(_mm512_slli_epi64(s, 35), _mm512_set1_epi64((long long)DIGIT_MASK));
  const vec high = _mm512_srli_epi64(s, 17);
  // Each product x' y' is below 2^72: its high half below 2^20.
  d0 = _mm512_madd52lo_epu64(_mm512_madd52lo_epu64(_mm512_setzero_si512(), x0, y0), x1, y1);
  d0 = _mm512_sub_epi64(d0, low);
  d1 = _mm512_sub_epi64(_mm512_set1_epi64(((long long)1 << (71 - DIGIT_BITS)) + plus_high), high);
  d1 = _mm512_madd52hi_epu64(_mm512_madd52hi_epu64(d1, x0, y0), x1, y1);
}

// Signed digits d (value below 2^(52D - 1) in magnitude, each digit below
// 2^62) -> magnitude digits below 2^52, and the mask of the lanes of a
// negative value.
template <int D>
TAVIK_IFMA_INLINE __mmask8 sign_and_magnitude(vec (&d)[D]) {
  const vec zero = _mm512_setzero_si512();
  ripple_carries<D>(d);
  const __mmask8 negative = _mm512_cmplt_epi64_mask(d[D - 1], zero);
#pragma GCC unroll 8
  for (int s = 0; s < D; ++s) d[s] = _mm512_mask_sub_epi64(d[s], negative, zero, d[s]);
  ripple_carries<D>(d);
  return negative;
}

// The terms of each entry in lanes l and l ^ 2, signed digits below 2^61 ->
// their sum in both lanes.
template <int D>
TAVIK_IFMA_INLINE void add_term_pairs(vec (&d)[D]) {
  // Lane l's partner l ^ 2 is in the other 128-bit quarter of its half.
#pragma GCC unroll 8
  for (int s = 0; s < D; ++s) d[s] = _mm512_add_epi64(d[s], _mm512_shuffle_i64x2(d[s], d[s], 0xB1));
}

// The 8-byte block at bytes -> quad, the entries of Q4567 (lanes 0-3,
// entry (r, c) in lane 2r + c) and of Q0123 (lanes 4-7) plus 2^71, in
// (0, 2^72) as the entries are below 2^71 in magnitude, as two digits (the
// high one below 2^20). Unsigned, they multiply without signs. Byte table
// filled, and with TABLE the pair table.
template <class V, bool TABLE = false>
TAVIK_IFMA_INLINE void quad_lanes(vec (&quad)[2], const unsigned char* bytes) {
  static_assert(V::BLOCK_BYTES == 8, "8-byte blocks only");
  // Quads: entry (r, c) = X_r0 Y_0c + X_r1 Y_1c, terms below 2^70, with
  // X = P67, Y = P45 in lanes 0-3 and X = P23, Y = P01 in lanes 4-7. The
  // sixteen pair entries first, in two vectors already in that order: x
  // holds X (entry (r, c) in lane 2r + c of its half), y holds Y.
  const vec x = biased_pairs<V, TABLE>(bytes + 6, bytes + 2);
  const vec y = biased_pairs<V, TABLE>(bytes + 4, bytes);
  // Lane 2r + c takes X_r0 and X_r1 from its own 128 bits (row r of X),
  // Y_0c and Y_1c from the first or the second 128 bits of its half.
  biased_product_sum(quad[0], quad[1], _mm512_unpacklo_epi64(x, x),
                     _mm512_shuffle_i64x2(y, y, 0xA0), _mm512_unpackhi_epi64(x, x),
                     _mm512_shuffle_i64x2(y, y, 0xF5), (long long)1 << (71 - DIGIT_BITS));
  // One carry: the value is in (0, 2^72), so digit 0 ends in [0, 2^52) and
  // digit 1 in [0, 2^20).
  quad[1] = _mm512_add_epi64(quad[1], _mm512_srai_epi64(quad[0], DIGIT_BITS));
  quad[0] = _mm512_and_si512(quad[0], _mm512_set1_epi64((long long)DIGIT_MASK));
  verify_lanes_below(quad[1], 72 - DIGIT_BITS);
}

// Biased quads x' = x + 2^71 and y' (quad_lanes) -> d += x' y' in three
// columns, each multiply-add adding less than 2^52 to its column. The high
// digits are below 2^20, so their product has no high half.
TAVIK_IFMA_INLINE void add_biased_quad_product(vec (&d)[3], const vec (&x)[2], const vec (&y)[2]) {
  static_assert(2 * (72 - DIGIT_BITS) < DIGIT_BITS,
                "quad high digits multiply without a high half");
  d[0] = _mm512_madd52lo_epu64(d[0], x[0], y[0]);
  d[1] = _mm512_madd52hi_epu64(d[1], x[0], y[0]);
  d[1] = _mm512_madd52lo_epu64(d[1], x[0], y[1]);
  d[1] = _mm512_madd52lo_epu64(d[1], x[1], y[0]);
  d[2] = _mm512_madd52hi_epu64(d[2], x[0], y[1]);
  d[2] = _mm512_madd52hi_epu64(d[2], x[1], y[0]);
  d[2] = _mm512_madd52lo_epu64(d[2], x[1], y[1]);
}

// Columns d of k products x' y' of biased quads, started from k 2^142
// (k 2^38 in column 2), and t0, t1, the sums of the low and of the high
// digits of all their factors (below 2^55 and 2^23) -> d holds the signed
// digits of the sum of the products x y: x' y' = x y + 2^71 (x' + y') - 2^142,
// and 2^71 (t0 + t1 2^52) is (t0 2^19 mod 2^52) 2^52 + ((t0 >> 33) +
// t1 2^19) 2^104. Each digit stays below 2^56 in magnitude.
TAVIK_IFMA_INLINE void unbias_quad_products(vec (&d)[3], vec t0, vec t1) {
  const vec mask = _mm512_set1_epi64((long long)DIGIT_MASK);
  d[1] = _mm512_sub_epi64(d[1], _mm512_and_si512(_mm512_slli_epi64(t0, 19), mask));
  d[2] = _mm512_sub_epi64(d[2],
                          _mm512_add_epi64(_mm512_srli_epi64(t0, 33), _mm512_slli_epi64(t1, 19)));
}

// The block at bytes -> c, the term lanes of the IFMA block loop (the digits
// of |B00| in lanes 0 and 2, |B01| in 1 and 3, |B11| in 4 and 6, |B10| in 5
// and 7; for an ODD block, |B10| in 1 and 3 and |B01| in 5 and 7), and the
// mask of the lanes whose coefficient is negative. Table filled.
template <class V, bool ODD>
TAVIK_IFMA_INLINE void block_coef_lanes(vec (&c)[3], __mmask8& negative,
                                        const unsigned char* bytes) {
  static_assert(V::BLOCK_BYTES == 8 && digit_shape<V>::COEF == 3, "8-byte blocks only");
  vec quad[2];
  quad_lanes<V>(quad, bytes);
  // Block entries E = Q4567 Q0123, in the lanes of term_factor_index.
  const vec left = _mm512_loadu_si512(TERM_FACTOR<ODD, true, 0, 4>.lane);
  const vec right = _mm512_loadu_si512(TERM_FACTOR<ODD, false, 0, 4>.lane);
  const vec x[2] = {_mm512_permutexvar_epi64(left, quad[0]),
                    _mm512_permutexvar_epi64(left, quad[1])};
  const vec y[2] = {_mm512_permutexvar_epi64(right, quad[0]),
                    _mm512_permutexvar_epi64(right, quad[1])};
  const vec zero = _mm512_setzero_si512();
  c[0] = c[1] = zero;
  c[2] = _mm512_set1_epi64((long long)1 << 38);
  add_biased_quad_product(c, x, y);
  unbias_quad_products(c, _mm512_add_epi64(x[0], y[0]), _mm512_add_epi64(x[1], y[1]));
  add_term_pairs<3>(c);
  negative = sign_and_magnitude<3>(c);
  verify_lanes_below(c[2], V::COEF_BITS - 2 * DIGIT_BITS);
}

// The 4-byte block at bytes -> c, the term lanes of the IFMA block loop, as
// block_coef_lanes. The block is P23 P01, one product of pairs: its terms,
// below 2^70 in magnitude, come from one vector of pair entries, and the
// entries, below 2^71, are two digits. Table filled.
template <class V, bool ODD>
TAVIK_IFMA_INLINE void quad_coef_lanes(vec (&c)[2], __mmask8& negative,
                                       const unsigned char* bytes) {
  static_assert(V::BLOCK_BYTES == 4 && V::COEF_BITS == 71 && digit_shape<V>::COEF == 2,
                "4-byte blocks only");
  vec left, right;
  pair_operands<V>(left, right, bytes);
  // P01 in lanes 0-3, P23 in lanes 4-7.
  const vec pairs = pair_entries(left, right);
  const vec x =
      _mm512_permutexvar_epi64(_mm512_loadu_si512(TERM_FACTOR<ODD, true, 4, 0>.lane), pairs);
  const vec y =
      _mm512_permutexvar_epi64(_mm512_loadu_si512(TERM_FACTOR<ODD, false, 4, 0>.lane), pairs);
  signed_product_digits(c[0], c[1], x, y);
  add_term_pairs<2>(c);
  negative = sign_and_magnitude<2>(c);
  verify_lanes_below(c[1], V::COEF_BITS - DIGIT_BITS);
}

}  // namespace ifma
}  // namespace tavik

TAVIK_IFMA_WARNINGS_END

#endif
