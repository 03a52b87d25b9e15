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
template <class V, int K>
TAVIK_INLINE signed_wide<V> signed_wide_from_twos(const u64 (&s)[K]) {
  // The top bit of s is the sign; |s| = (s ^ m) + (m & 1).
  const u64 m = (u64)((i64)s[K - 1] >> 63);
  signed_wide<V> r;
  carry_bit k = (carry_bit)(m & 1);
#pragma GCC unroll 8
  for (int i = 0; i < K; ++i) r.mag[i] = add_carry(s[i] ^ m, 0, k, k);
#pragma GCC unroll 8
  for (int i = K; i < V::LIMBS; ++i) r.mag[i] = 0;
  r.neg = (i32)(m & 1);
  return r;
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

// Byte matrices (|entry| < 2^18) -> pair, |entry| < 2^35: exact in 64 bits.
TAVIK_INLINE pair_mat pair_product(const small_mat& x, const small_mat& y) {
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

// |u| * |v| for quad entries (magnitudes below 2^71): below 2^142, so the
// product fills limbs 0-2 only. Four widening multiplications.
template <class V>
TAVIK_INLINE void quad_mag_product(u64 (&t)[3], const signed_wide<V>& u, const signed_wide<V>& v) {
  u64 l, h, m1, m2;
  mul_wide(t[0], t[1], u.mag[0], v.mag[0]);
  mul_wide(l, h, u.mag[0], v.mag[1]);
  mul_wide(m1, m2, u.mag[1], v.mag[0]);
  // Both high limbs are below 2^7: their product fits one word.
  const u64 top = u.mag[1] * v.mag[1];
  carry_bit k;
  t[1] = add_carry(t[1], l, 0, k);
  t[2] = add_carry(h, top, k, k);
  t[1] = add_carry(t[1], m1, 0, k);
  t[2] = add_carry(t[2], m2, k, k);
}

// One octet entry, X1 * Y1 + X2 * Y2 for quad entries: equal to
// signed_wide_add<V, 3> of the two signed_wide_mul terms. Each term is taken
// to three-limb two's complement by its sign (the sign of a zero product does
// not matter there), the two are added, and the sum, below 2^141 in
// magnitude, goes back to sign and magnitude with neg = 0 for zero.
template <class V>
TAVIK_INLINE signed_wide<V> octet_entry(const signed_wide<V>& x1, const signed_wide<V>& y1,
                                        const signed_wide<V>& x2, const signed_wide<V>& y2) {
  u64 t1[3], t2[3], s[3];
  quad_mag_product<V>(t1, x1, y1);
  quad_mag_product<V>(t2, x2, y2);
  const u64 m1 = mask_from_bit((x1.neg != 0) != (y1.neg != 0));
  const u64 m2 = mask_from_bit((x2.neg != 0) != (y2.neg != 0));
  signed_sum_twos<3>(s, t1, m1, t2, m2);
  return signed_wide_from_twos<V, 3>(s);
}

// Quads -> octet: terms below 2^140, entries below 2^141, magnitudes in limbs 0-2.
template <class V>
TAVIK_INLINE void octet_product(signed_wide<V> (&coef)[4], const wide_mat<V>& x,
                                const wide_mat<V>& y) {
  coef[0] = octet_entry<V>(x.m[0], y.m[0], x.m[1], y.m[2]);
  coef[1] = octet_entry<V>(x.m[0], y.m[1], x.m[1], y.m[3]);
  coef[2] = octet_entry<V>(x.m[2], y.m[0], x.m[3], y.m[2]);
  coef[3] = octet_entry<V>(x.m[2], y.m[1], x.m[3], y.m[3]);
}

// Slot matrices whose adjacent pairs slot[1] slot[0], slot[3] slot[2], ...
// have entries below 2^35 in magnitude, as the table entries of any two
// bytes (or a byte and the identity) do -> coef = slot[last] * ... * slot[0],
// exact, magnitudes in limbs 0..COEF_LIMBS-1 and below 2^COEF_BITS.
template <class V>
TAVIK_INLINE void slot_product_inline(signed_wide<V> (&coef)[4],
                                      const small_mat* const (&slot)[V::BLOCK_BYTES]) {
  const pair_mat p01 = pair_product(*slot[1], *slot[0]);
  const pair_mat p23 = pair_product(*slot[3], *slot[2]);
  const wide_mat<V> q0123 = quad_product<V>(p23, p01);
  if constexpr (V::BLOCK_BYTES == 8) {
    const pair_mat p45 = pair_product(*slot[5], *slot[4]);
    const pair_mat p67 = pair_product(*slot[7], *slot[6]);
    const wide_mat<V> q4567 = quad_product<V>(p67, p45);
    octet_product<V>(coef, q4567, q0123);
  } else {
    static_assert(V::BLOCK_BYTES == 4, "blocks are 4 or 8 bytes");
    for (int i = 0; i < 4; ++i) coef[i] = q0123.m[i];
  }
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

// state entries admissible, coef below 2^COEF_BITS in magnitude -> state =
// [[coef0, coef1], [coef2, coef3]] * state (mod p); entries admissible,
// possibly p or more.
template <class V>
TAVIK_INLINE void apply_coefficients_inline(mat2<V>& state, const signed_wide<V> (&coef)[4]) {
  constexpr int K = V::COEF_LIMBS;
  static_assert(64 * K >= V::COEF_BITS && 64 * (K - 1) < V::COEF_BITS && K <= V::LIMBS,
                "COEF_LIMBS limbs hold a coefficient of COEF_BITS bits");
  // Every coefficient is below 2^COEF_BITS, so the K-limb products see all
  // of it and |a| + |b| < 2^(64K) holds for each linear combination.
  for (int i = 0; i < 4; ++i) {
    for (int l = V::COEF_BITS / 64; l < V::LIMBS; ++l) {
      TAVIK_VERIFY_CHECK((coef[i].mag[l] >> (l == V::COEF_BITS / 64 ? V::COEF_BITS % 64 : 0)) == 0);
    }
  }
  // Row i of B against column j of the old state; every old entry is read by
  // two calls, so the new entries go to n first.
  field_elem<V> n[4];
  linear_combo_lazy_inline<V, K>(n[0], state.m[0], coef[0], state.m[2], coef[1]);
  linear_combo_lazy_inline<V, K>(n[1], state.m[1], coef[0], state.m[3], coef[1]);
  linear_combo_lazy_inline<V, K>(n[2], state.m[0], coef[2], state.m[2], coef[3]);
  linear_combo_lazy_inline<V, K>(n[3], state.m[1], coef[2], state.m[3], coef[3]);
  for (int i = 0; i < 4; ++i) state.m[i] = n[i];
}

// As apply_coefficients_inline, by linear_combo_one_fold: congruent new
// entries, below 2^N, not always linear_combo_lazy's representatives.
template <class V>
TAVIK_INLINE void apply_coefficients_one_fold_inline(mat2<V>& state,
                                                     const signed_wide<V> (&coef)[4]) {
  constexpr int K = V::COEF_LIMBS;
  field_elem<V> n[4];
  linear_combo_one_fold_inline<V, K>(n[0], state.m[0], coef[0], state.m[2], coef[1]);
  linear_combo_one_fold_inline<V, K>(n[1], state.m[1], coef[0], state.m[3], coef[1]);
  linear_combo_one_fold_inline<V, K>(n[2], state.m[0], coef[2], state.m[2], coef[3]);
  linear_combo_one_fold_inline<V, K>(n[3], state.m[1], coef[2], state.m[3], coef[3]);
  for (int i = 0; i < 4; ++i) state.m[i] = n[i];
}

template <class V>
TAVIK_INLINE void absorb_block_inline(mat2<V>& state, const unsigned char* bytes) {
  signed_wide<V> coef[4];
  block_product_inline<V>(coef, bytes);
  apply_coefficients_inline<V>(state, coef);
}

// Kept out of line: inlined into the block loop, its scratch would share one
// frame with the byte and bit phases and the frame would outgrow 2 KiB.
template <class V>
__attribute__((noinline)) void absorb_block(mat2<V>& state, const unsigned char* bytes) {
  absorb_block_inline<V>(state, bytes);
}

// The portable loop applies each block with one fold per entry instead of
// absorb_block's two (one per sign): about a fifth fewer instructions, the
// same states modulo p.
template <class V>
void absorb_blocks_portable(mat2<V>& state, const unsigned char* data, u64 blocks) {
  for (u64 i = 0; i < blocks; ++i) {
    signed_wide<V> coef[4];
    block_product_inline<V>(coef, data + i * V::BLOCK_BYTES);
    apply_coefficients_one_fold_inline<V>(state, coef);
  }
}

}  // namespace tavik

#endif
