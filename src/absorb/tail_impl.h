// Definitions of the tail product (absorb/tail.h).
#ifndef TAVIK_ABSORB_TAIL_IMPL_H
#define TAVIK_ABSORB_TAIL_IMPL_H

#include "absorb/absorb.h"
#include "absorb/block_impl.h"
#include "absorb/byte_table_impl.h"
#include "absorb/generators.h"
#include "absorb/tail.h"

namespace tavik {

inline constexpr small_mat SMALL_IDENTITY = {1, 0, 0, 1};

// 1 <= bits <= 7 -> G(bit 8 - bits of last) * ... * G(bit 7 of last): the
// top bits of last, the most significant rightmost (absorbed first). A row
// of a generator sums to at most 11 in magnitude, so the entries stay below
// 11^7 < 2^25: 32-bit arithmetic, and any pair with the identity far below
// the 2^35 of two bytes.
TAVIK_INLINE small_mat partial_byte_matrix(unsigned char last, unsigned bits) {
  small_mat p = GEN_INT[(last >> 7) & 1];
  for (int k = 6; k >= 8 - (int)bits; --k) small_mat_mul_generator(p, (last >> k) & 1);
  return p;
}

// mag below 2^COEF_BITS < p, neg as in signed_wide -> dst = the signed value
// mod p, canonical: mag, or p - mag = 2^N - FIELD_C - mag for a negative
// value, chosen by mask (message bytes decide the sign).
template <class V>
TAVIK_INLINE void fe_from_signed_wide(field_elem<V>& dst, const signed_wide<V>& x) {
  const u64 neg = mask_from_bit(x.neg != 0);
  // p - mag: subtract mag and FIELD_C from 2^N; no borrow escapes, as
  // mag + FIELD_C < 2^N.
  u64 d[V::LIMBS];
  carry_bit b = 0;
  d[0] = sub_borrow(0, x.mag[0], 0, b);
#pragma GCC unroll 8
  for (int i = 1; i < V::LIMBS; ++i) d[i] = sub_borrow(0, x.mag[i], b, b);
  b = 0;
  d[0] = sub_borrow(d[0], V::FIELD_C, 0, b);
#pragma GCC unroll 8
  for (int i = 1; i < V::LIMBS; ++i) d[i] = sub_borrow(d[i], 0, b, b);
#pragma GCC unroll 8
  for (int i = 0; i < V::LIMBS; ++i) dst.limb[i] = select_by_mask(neg, d[i], x.mag[i]);
}

template <class V>
void state_of_coefficients(mat2<V>& state, const signed_wide<V> (&coef)[4]) {
  for (int i = 0; i < 4; ++i) fe_from_signed_wide<V>(state.m[i], coef[i]);
}

// Entry (i, j) of x * y for block coefficients: x_i0 y_0j + x_i1 y_1j, below
// 2^(2 COEF_BITS + 1) in magnitude, taken in LIMBS + 1 limbs of two's
// complement; its magnitude is reduced as mulmod reduces a product, then
// given its sign.
template <class V>
TAVIK_INLINE void block_pair_entry(field_elem<V>& dst, const signed_wide<V>& x1,
                                   const signed_wide<V>& y1, const signed_wide<V>& x2,
                                   const signed_wide<V>& y2) {
  constexpr int K = V::COEF_LIMBS, L = V::LIMBS, W = L + 1;
  static_assert(2 * V::COEF_BITS + 2 <= 64 * W && W <= 2 * K,
                "the sum and its sign fit LIMBS + 1 limbs of the products");
  u64 a1[K], a2[K], t1[2 * K], t2[2 * K], s[W];
#pragma GCC unroll 8
  for (int i = 0; i < K; ++i) {
    a1[i] = x1.mag[i];
    a2[i] = x2.mag[i];
  }
  mul_limbs<K, K>(t1, a1, y1.mag);
  mul_limbs<K, K>(t2, a2, y2.mag);
  // A zero product's sign does not matter in two's complement.
  signed_sum_twos<W>(s, t1, mask_from_bit((x1.neg != 0) != (y1.neg != 0)), t2,
                     mask_from_bit((x2.neg != 0) != (y2.neg != 0)));
  const u64 neg = (u64)((i64)s[W - 1] >> 63);
  // |v| in 2 LIMBS limbs, its top L - 1 limbs zero, for the two folds.
  u64 mag[2 * L] = {};
  carry_bit k = (carry_bit)(neg & 1);
#pragma GCC unroll 8
  for (int i = 0; i < W; ++i) mag[i] = add_carry(s[i] ^ neg, 0, k, k);
  u64 folded[L];
  fold_wide<V>(folded, mag);
  // Canonical first, so that p - |v| stays in range.
  field_elem<V> m;
  canon_into<V>(m, folded);
  signed_wide<V> r;
#pragma GCC unroll 8
  for (int i = 0; i < L; ++i) r.mag[i] = m.limb[i];
  r.neg = (i32)(neg & 1);
  fe_from_signed_wide<V>(dst, r);
}

template <class V>
void state_of_block_pair(mat2<V>& state, const signed_wide<V> (&x)[4],
                         const signed_wide<V> (&y)[4]) {
  block_pair_entry<V>(state.m[0], x[0], y[0], x[1], y[2]);
  block_pair_entry<V>(state.m[1], x[0], y[1], x[1], y[3]);
  block_pair_entry<V>(state.m[2], x[2], y[0], x[3], y[2]);
  block_pair_entry<V>(state.m[3], x[2], y[1], x[3], y[3]);
}

template <class V>
void absorb_tail(mat2<V>& state, bool from_identity, const unsigned char* bytes,
                 unsigned byte_count, unsigned char last, unsigned tail_bits) {
  constexpr unsigned SLOTS = V::BLOCK_BYTES;
  if (byte_count == 0 && tail_bits == 0) {
    if (from_identity) state = MAT_IDENTITY<V>;
    return;
  }
  // A lone byte or bit is cheaper through its own step (eight mulmod) than
  // through the linear combination (about twice that); from the identity
  // the product itself is the state, and that is cheaper still.
  if (!from_identity && byte_count + tail_bits == 1) {
    if (byte_count == 1) {
      absorb_byte<V>(state, bytes[0]);
    } else {
      absorb_bit<V>(state, ((last >> 7) & 1) ? GEN_B<V> : GEN_A<V>);
    }
    return;
  }
  const small_mat* slot[SLOTS];
  for (unsigned i = 0; i < SLOTS; ++i)
    slot[i] = i < byte_count ? &small_byte_table<V>[bytes[i]] : &SMALL_IDENTITY;
  // The partial byte takes a slot whose partner in its pair is the identity,
  // so each pair is two bytes, a byte and the identity, or the partial byte
  // and the identity: entries below 2^35 either way. After an odd number of
  // bytes the slot after them stays the identity. When no such slot is left
  // the partial byte follows in a product of its own.
  small_mat partial;
  bool partial_left = false;
  if (tail_bits != 0) {
    partial = partial_byte_matrix(last, tail_bits);
    const unsigned at = byte_count + (byte_count & 1);
    if (at < SLOTS) {
      slot[at] = &partial;
    } else {
      partial_left = true;
    }
  }
  signed_wide<V> coef[4];
  slot_product_inline<V>(coef, slot);
  if (from_identity) {
    state_of_coefficients<V>(state, coef);
  } else {
    apply_coefficients_inline<V, true>(state, coef);
  }
  if (partial_left) {
    // Alone, the partial byte's matrix is its own exact product.
    const i32 entry[4] = {partial.m00, partial.m01, partial.m10, partial.m11};
    for (int i = 0; i < 4; ++i) coef[i] = signed_wide_from_i128<V>(entry[i]);
    apply_coefficients_inline<V, true>(state, coef);
  }
}

}  // namespace tavik

#endif
