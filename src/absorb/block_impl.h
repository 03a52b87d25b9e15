// Definitions of the block product and the block step (absorb/block.h).
//
// The sign-and-magnitude operations are branch-free: message bytes decide the
// signs, and branches on them would mispredict. Each computes exactly the
// value, and the neg = 0-for-zero convention, of the sign-case rule.
#ifndef TAVIK_ABSORB_BLOCK_IMPL_H
#define TAVIK_ABSORB_BLOCK_IMPL_H

#include "absorb/block.h"
#include "absorb/byte_table_impl.h"
#include "field/signed_wide_impl.h"

namespace tavik {

// Any signed 128-bit t other than -2^127 -> t as sign and magnitude, the
// magnitude in limbs 0-1, neg = 0 for zero.
template <class V>
TAVIK_INLINE signed_wide<V> signed_wide_from_i128(i128 t) {
  // neg_mask all ones for a negative t; |t| = (t ^ mask) - mask.
  const u128 neg_mask = (u128)(t >> 127);
  const u128 mag = ((u128)t ^ neg_mask) - neg_mask;
  signed_wide<V> r;
  r.mag[0] = (u64)mag;
  r.mag[1] = (u64)(mag >> 64);
#pragma GCC unroll 8
  for (int i = 2; i < V::LIMBS; ++i) r.mag[i] = 0;
  r.neg = (i32)(neg_mask & 1);
  return r;
}

template <class V>
TAVIK_INLINE signed_wide<V> signed_wide_from_product_inline(i64 x, i64 y) {
  // |x * y| <= 2^126: never the excluded value.
  return signed_wide_from_i128<V>((i128)x * y);
}

template <class V>
signed_wide<V> signed_wide_from_product(i64 x, i64 y) {
  return signed_wide_from_product_inline<V>(x, y);
}

// s (K limbs, modulo 2^(64K)) = (+-a) + (+-b) in two's complement, where a
// and b are K-limb magnitudes and ma, mb are all ones for a negative term:
// -a = (a ^ ma) + 1, both +1s entering as carries. A zero magnitude gives
// zero whatever its mask.
template <int K>
TAVIK_INLINE void signed_sum_twos(u64 (&s)[K], const u64* a, u64 ma, const u64* b, u64 mb) {
  carry_bit k = (carry_bit)(ma & 1);
#pragma GCC unroll 8
  for (int i = 0; i < K; ++i) s[i] = add_carry(a[i] ^ ma, b[i] ^ mb, k, k);
  k = (carry_bit)(mb & 1);
#pragma GCC unroll 8
  for (int i = 0; i < K; ++i) s[i] = add_carry(s[i], 0, k, k);
}

// s in K-limb two's complement with |s| < 2^(64K - 1) -> sign and magnitude,
// magnitude in limbs 0..K-1, higher limbs zero, neg = 0 for zero.
// The same into any sign-and-magnitude type Out (signed_wide or
// signed_limbs) with at least K limbs.
template <class Out, int K>
TAVIK_INLINE Out signed_from_twos(const u64 (&s)[K]) {
  constexpr int M = sizeof(Out::mag) / sizeof(Out::mag[0]);
  static_assert(K <= M, "the magnitude has room for K limbs");
  // The top bit of s is the sign; |s| = (s ^ m) + (m & 1).
  const u64 m = (u64)((i64)s[K - 1] >> 63);
  Out r;
  carry_bit k = (carry_bit)(m & 1);
#pragma GCC unroll 8
  for (int i = 0; i < K; ++i) r.mag[i] = add_carry(s[i] ^ m, 0, k, k);
#pragma GCC unroll 8
  for (int i = K; i < M; ++i) r.mag[i] = 0;
  r.neg = (i32)(m & 1);
  return r;
}

template <class V, int K>
TAVIK_INLINE signed_wide<V> signed_wide_from_twos(const u64 (&s)[K]) {
  return signed_from_twos<signed_wide<V>, K>(s);
}

template <class V, int K>
TAVIK_INLINE signed_wide<V> signed_wide_add_inline(const signed_wide<V>& u,
                                                   const signed_wide<V>& v) {
  static_assert(K >= 1 && K <= V::LIMBS, "limb count out of range");
  u64 s[K];
  signed_sum_twos<K>(s, u.mag, mask_from_bit(u.neg != 0), v.mag, mask_from_bit(v.neg != 0));
  return signed_wide_from_twos<V, K>(s);
}

template <class V, int K>
signed_wide<V> signed_wide_add(const signed_wide<V>& u, const signed_wide<V>& v) {
  return signed_wide_add_inline<V, K>(u, v);
}

template <class V>
TAVIK_INLINE signed_wide<V> signed_wide_mul_inline(const signed_wide<V>& u,
                                                   const signed_wide<V>& v) {
  static_assert(V::LIMBS >= 4, "the product of two 2-limb magnitudes needs 4 limbs");
  // Schoolbook 2x2 limbs: low*low, low*high, high*low, high*high.
  u64 p0, p1, h, l, p2, p3;
  mul_wide(p0, p1, u.mag[0], v.mag[0]);
  mul_wide(l, h, u.mag[0], v.mag[1]);
  carry_bit k;
  p1 = add_carry(p1, l, 0, k);
  p2 = add_carry(h, 0, k, k);  // h <= 2^64 - 2: no carry out
  mul_wide(l, h, u.mag[1], v.mag[0]);
  p1 = add_carry(p1, l, 0, k);
  p2 = add_carry(p2, h, k, k);
  p3 = k;
  mul_wide(l, h, u.mag[1], v.mag[1]);
  p2 = add_carry(p2, l, 0, k);
  p3 = add_carry(p3, h, k, k);  // the product is below 2^256: no carry out
  signed_wide<V> r;
  r.mag[0] = p0;
  r.mag[1] = p1;
  r.mag[2] = p2;
  r.mag[3] = p3;
#pragma GCC unroll 8
  for (int i = 4; i < V::LIMBS; ++i) r.mag[i] = 0;
  const u64 nonzero = (p0 | p1 | p2 | p3) != 0;
  r.neg = (i32)(((u.neg != 0) != (v.neg != 0)) & nonzero);
  return r;
}

template <class V>
signed_wide<V> signed_wide_mul(const signed_wide<V>& u, const signed_wide<V>& v) {
  return signed_wide_mul_inline<V>(u, v);
}

// Products X * Y with X the later (left) factor; each entry is the sum of two
// terms in the order m00 = X00*Y00 + X01*Y10, m01 = X00*Y01 + X01*Y11,
// m10 = X10*Y00 + X11*Y10, m11 = X10*Y01 + X11*Y11.

// A byte matrix x (|entry| < 2^18) and y, a byte matrix or a pair
// (|entry| < 2^35) -> x y, exact in 64 bits: |entry| < 2^35 for a pair of
// bytes, below 2^54 for a byte times a pair.
template <class Y>
TAVIK_INLINE pair_mat pair_product(const small_mat& x, const Y& y) {
  pair_mat r;
  r.m00 = (i64)x.m00 * y.m00 + (i64)x.m01 * y.m10;
  r.m01 = (i64)x.m00 * y.m01 + (i64)x.m01 * y.m11;
  r.m10 = (i64)x.m10 * y.m00 + (i64)x.m11 * y.m10;
  r.m11 = (i64)x.m10 * y.m01 + (i64)x.m11 * y.m11;
  return r;
}

// The sum x1*y1 + x2*y2 of two products of pair entries as a signed_wide:
// each term is below 2^70 in magnitude, so the exact sum fits a signed
// 128-bit word; equal to signed_wide_add of the two signed_wide products.
template <class V>
TAVIK_INLINE signed_wide<V> quad_entry(i64 x1, i64 y1, i64 x2, i64 y2) {
  return signed_wide_from_i128<V>((i128)x1 * y1 + (i128)x2 * y2);
}

// Pairs -> quad: terms below 2^70, entries below 2^71, magnitudes in limbs 0-1.
template <class V>
TAVIK_INLINE wide_mat<V> quad_product(const pair_mat& x, const pair_mat& y) {
  wide_mat<V> r;
  r.m[0] = quad_entry<V>(x.m00, y.m00, x.m01, y.m10);
  r.m[1] = quad_entry<V>(x.m00, y.m01, x.m01, y.m11);
  r.m[2] = quad_entry<V>(x.m10, y.m00, x.m11, y.m10);
  r.m[3] = quad_entry<V>(x.m10, y.m01, x.m11, y.m11);
  return r;
}

// An entry x1*y1 + x2*y2 of a product of two pair_mat as an exact signed
// 128-bit integer, for |x|, |y| < 2^62: below 2^71 in magnitude for pairs
// (|x|, |y| < 2^35), below 2^109 for triples (< 2^54).
TAVIK_INLINE i128 quad_value(i64 x1, i64 y1, i64 x2, i64 y2) {
  return (i128)x1 * y1 + (i128)x2 * y2;
}

// One octet entry, q1 q2 + q3 q4 for quad values |q| < 2^71: equal to
// signed_wide_add<V, 3> of the two signed_wide_mul products. Each quad is
// split as q = h 2^64 + l with l its low word, unsigned, and h in
// [-2^7, 2^7]; then
//   q1 q2 + q3 q4 = (l1 l2 + l3 l4) + (h1 l2 + h2 l1 + h3 l4 + h4 l3) 2^64
//                   + (h1 h2 + h3 h4) 2^128,
// two unsigned products, four short signed ones and two tiny ones, summed
// in three-limb two's complement (the total is below 2^141 in magnitude)
// and taken to sign and magnitude (Out, three limbs or more) with neg = 0
// for zero.
template <class Out>
TAVIK_INLINE Out octet_entry(i128 q1, i128 q2, i128 q3, i128 q4) {
  const u64 l1 = (u64)q1, l2 = (u64)q2, l3 = (u64)q3, l4 = (u64)q4;
  const i64 h1 = (i64)(q1 >> 64), h2 = (i64)(q2 >> 64), h3 = (i64)(q3 >> 64), h4 = (i64)(q4 >> 64);
  // l1 l2 + l3 l4 < 2^129: a low word and a high part below 2^65.
  const u128 a = (u128)l1 * l2, b = (u128)l3 * l4;
  const u128 low = a + b;
  const u128 high_low = (low >> 64) + ((u128)(low < a) << 64);
  // |h l| < 2^71 each; the middle sum and the top one fit easily.
  const i128 mid =
      (i128)h1 * (i128)l2 + (i128)h2 * (i128)l1 + (i128)h3 * (i128)l4 + (i128)h4 * (i128)l3;
  const i64 top = h1 * h2 + h3 * h4;
  // Value = (u64)low + t 2^64, t signed and below 2^80 in magnitude.
  const i128 t = (i128)high_low + mid + ((i128)top << 64);
  const u64 s[3] = {(u64)low, (u64)t, (u64)(t >> 64)};
  return signed_from_twos<Out, 3>(s);
}

// Quads -> octet: terms below 2^140, entries below 2^141, magnitudes in
// limbs 0-2. x is the later (left) factor, as in every product here.
template <class Out>
TAVIK_INLINE void octet_product(Out (&coef)[4], const i128 (&x)[4], const i128 (&y)[4]) {
  coef[0] = octet_entry<Out>(x[0], y[0], x[1], y[2]);
  coef[1] = octet_entry<Out>(x[0], y[1], x[1], y[3]);
  coef[2] = octet_entry<Out>(x[2], y[0], x[3], y[2]);
  coef[3] = octet_entry<Out>(x[2], y[1], x[3], y[3]);
}

// Pairs -> quad values (m00, m01, m10, m11), exact; likewise any two
// pair_mat within quad_value's bounds.
TAVIK_INLINE void quad_values(i128 (&q)[4], const pair_mat& x, const pair_mat& y) {
  q[0] = quad_value(x.m00, y.m00, x.m01, y.m10);
  q[1] = quad_value(x.m00, y.m01, x.m01, y.m11);
  q[2] = quad_value(x.m10, y.m00, x.m11, y.m10);
  q[3] = quad_value(x.m10, y.m01, x.m11, y.m11);
}

// Eight slot matrices, adjacent pairs with entries below 2^35 -> coef =
// slot[7] * ... * slot[0], exact, magnitudes below 2^141 in limbs 0-2.
template <class Out>
TAVIK_INLINE void octet_of_slots(Out (&coef)[4], const small_mat* const (&slot)[8]) {
  const pair_mat p01 = pair_product(*slot[1], *slot[0]);
  const pair_mat p23 = pair_product(*slot[3], *slot[2]);
  const pair_mat p45 = pair_product(*slot[5], *slot[4]);
  const pair_mat p67 = pair_product(*slot[7], *slot[6]);
  i128 q0123[4], q4567[4];
  quad_values(q0123, p23, p01);
  quad_values(q4567, p67, p45);
  octet_product(coef, q4567, q0123);
}

// Slot matrices whose adjacent pairs slot[1] slot[0], slot[3] slot[2], ...
// have entries below 2^35 in magnitude, as the table entries of any two
// bytes (or a byte and the identity) do -> coef = slot[last] * ... * slot[0],
// exact, magnitudes in limbs 0..COEF_LIMBS-1 and below 2^COEF_BITS.
template <class V>
TAVIK_INLINE void slot_product_inline(signed_wide<V> (&coef)[4],
                                      const small_mat* const (&slot)[V::BLOCK_BYTES]) {
  if constexpr (V::BLOCK_BYTES == 8) {
    octet_of_slots(coef, slot);
  } else {
    static_assert(V::BLOCK_BYTES == 4, "blocks are 4 or 8 bytes");
    const pair_mat p01 = pair_product(*slot[1], *slot[0]);
    const pair_mat p23 = pair_product(*slot[3], *slot[2]);
    const wide_mat<V> q0123 = quad_product<V>(p23, p01);
    for (int i = 0; i < 4; ++i) coef[i] = q0123.m[i];
  }
}

// Eight byte matrices at bytes (table filled) -> coef, their exact product
// T[b7] * ... * T[b0], magnitudes below 2^141 in limbs 0-2: a block of the
// 256-bit variant, or two blocks of the 128-bit one.
template <class V, class Out>
TAVIK_INLINE void octet_of_bytes(Out (&coef)[4], const unsigned char* bytes) {
  const small_mat* t = small_byte_table<V>;
  const small_mat* const slot[8] = {&t[bytes[0]], &t[bytes[1]], &t[bytes[2]], &t[bytes[3]],
                                    &t[bytes[4]], &t[bytes[5]], &t[bytes[6]], &t[bytes[7]]};
  octet_of_slots(coef, slot);
}

template <class V>
TAVIK_INLINE void block_product_inline(signed_wide<V> (&coef)[4], const unsigned char* bytes) {
  const small_mat* t = small_byte_table<V>;
  const small_mat* slot[V::BLOCK_BYTES];
#pragma GCC unroll 8
  for (int i = 0; i < V::BLOCK_BYTES; ++i) slot[i] = &t[bytes[i]];
  slot_product_inline<V>(coef, slot);
}

template <class V>
void block_product(signed_wide<V> (&coef)[4], const unsigned char* bytes) {
  block_product_inline<V>(coef, bytes);
}

// One entry of the block step: linear_combo_lazy, or with ONE_FOLD
// linear_combo_one_fold (congruent, not always the same representative).
template <class V, int K, int CB, bool ONE_FOLD, class Coef>
TAVIK_INLINE void combine(field_elem<V>& dst, const field_elem<V>& x, const Coef& a,
                          const field_elem<V>& y, const Coef& b) {
  if constexpr (ONE_FOLD) {
    linear_combo_one_fold_inline<V, K, CB>(dst, x, a, y, b);
  } else {
    linear_combo_lazy_inline<V, K>(dst, x, a, y, b);
  }
}

// state entries admissible, coef below 2^CB in magnitude (in K limbs of
// Coef) -> state = [[coef0, coef1], [coef2, coef3]] * state (mod p); entries
// admissible, possibly p or more. Each entry by linear_combo_lazy (block
// coefficients only), or with ONE_FOLD by linear_combo_one_fold; the
// defaults are a block's coefficients.
template <class V, bool ONE_FOLD = false, int K = V::COEF_LIMBS, int CB = V::COEF_BITS,
          class Coef = signed_wide<V>>
TAVIK_INLINE void apply_coefficients_inline(mat2<V>& state, const Coef (&coef)[4]) {
  constexpr int M = sizeof(Coef::mag) / sizeof(Coef::mag[0]);
  static_assert(64 * K >= CB && 64 * (K - 1) < CB && K <= M,
                "K limbs hold a coefficient of CB bits");
  // Every coefficient is below 2^CB, so the K-limb products see all of it
  // and |a| + |b| < 2^(64K) holds for each linear combination.
  for (int i = 0; i < 4; ++i) {
    for (int l = CB / 64; l < M; ++l) {
      TAVIK_VERIFY_CHECK((coef[i].mag[l] >> (l == CB / 64 ? CB % 64 : 0)) == 0);
    }
  }
  // Row i of B against column j of the old state; every old entry is read by
  // two calls, so the new entries go to n first.
  field_elem<V> n[4];
  combine<V, K, CB, ONE_FOLD>(n[0], state.m[0], coef[0], state.m[2], coef[1]);
  combine<V, K, CB, ONE_FOLD>(n[1], state.m[1], coef[0], state.m[3], coef[1]);
  combine<V, K, CB, ONE_FOLD>(n[2], state.m[0], coef[2], state.m[2], coef[3]);
  combine<V, K, CB, ONE_FOLD>(n[3], state.m[1], coef[2], state.m[3], coef[3]);
  for (int i = 0; i < 4; ++i) state.m[i] = n[i];
}

template <class V>
TAVIK_INLINE void absorb_block_inline(mat2<V>& state, const unsigned char* bytes) {
  signed_wide<V> coef[4];
  block_product_inline<V>(coef, bytes);
  apply_coefficients_inline<V>(state, coef);
}

// For the loops that step eight bytes at a time: where tavik128's block
// count is odd, its last block by the portable step (one fold).
template <class V>
TAVIK_INLINE void absorb_odd_last_block(mat2<V>& state, const unsigned char* data, u64 blocks) {
  if constexpr (V::BLOCK_BYTES == 4) {
    if (blocks % 2 != 0) {
      signed_wide<V> coef[4];
      block_product_inline<V>(coef, data + (blocks - 1) * V::BLOCK_BYTES);
      apply_coefficients_inline<V, true>(state, coef);
    }
  }
}

// Kept out of line: inlined into the block loop, its scratch would share one
// frame with the byte and bit phases and the frame would outgrow 2 KiB.
template <class V>
__attribute__((noinline)) void absorb_block(mat2<V>& state, const unsigned char* bytes) {
  absorb_block_inline<V>(state, bytes);
}

// The portable loop applies each block with one fold per entry instead of
// absorb_block's two (one per sign), the same states modulo p. The 128-bit
// variant's blocks go two at a time: their exact product has coefficients
// of three limbs, and one combination with those costs less than two with
// the two-limb coefficients of one block.
template <class V>
void absorb_blocks_portable(mat2<V>& state, const unsigned char* data, u64 blocks) {
  u64 i = 0;
  if constexpr (V::BLOCK_BYTES == 4) {
    for (; i + 2 <= blocks; i += 2) {
      signed_limbs<PAIR_COEF_LIMBS> coef[4];
      octet_of_bytes<V>(coef, data + i * V::BLOCK_BYTES);
      apply_coefficients_inline<V, true, PAIR_COEF_LIMBS, PAIR_COEF_BITS>(state, coef);
    }
  }
  for (; i < blocks; ++i) {
    signed_wide<V> coef[4];
    block_product_inline<V>(coef, data + i * V::BLOCK_BYTES);
    apply_coefficients_inline<V, true>(state, coef);
  }
}

}  // namespace tavik

#endif
