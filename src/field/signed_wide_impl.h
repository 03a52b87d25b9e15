// Definition of linear_combo_lazy (field/signed_wide.h).
//
// Both products are always formed and added, under masks, into the positive
// and the negative accumulator; a zero coefficient contributes zero and an
// empty accumulator reduces to zero, so this equals the rule that skips zero
// coefficients and unused accumulators, without branching on message data.
#ifndef TAVIK_FIELD_SIGNED_WIDE_IMPL_H
#define TAVIK_FIELD_SIGNED_WIDE_IMPL_H

#include "field/field_impl.h"
#include "field/signed_wide.h"

namespace tavik {

// The two accumulators of the lazy combination: neg = (p & mp) + (q & mq),
// pos = (p + q) - neg, i.e. pos = (p & ~mp) + (q & ~mq), all 2L limbs; p and
// q have L + K limbs. When K < L the caller guarantees |a| + |b| < 2^(64K),
// so p + q stays below 2^(N + 64K) and the limbs from L + K up are zero; when
// K = L the capacity precondition keeps each sum below 2^(2N). Masking only
// for neg and subtracting for pos takes half the masks of masking twice.
template <int L, int K>
TAVIK_INLINE void split_by_sign(u64 (&pos)[2 * L], u64 (&neg)[2 * L], const u64 (&p)[L + K], u64 mp,
                                const u64 (&q)[L + K], u64 mq) {
  // Mask first, then add: the masking would otherwise clobber the carry
  // flag between the additions of the chain.
  u64 pm[L + K], qm[L + K];
#pragma GCC unroll 8
  for (int i = 0; i < L + K; ++i) {
    pm[i] = p[i] & mp;
    qm[i] = q[i] & mq;
  }
  carry_bit k = 0;
#pragma GCC unroll 8
  for (int i = 0; i < L + K; ++i) neg[i] = add_carry(pm[i], qm[i], k, k);
  u64 sum[L + K];
  k = 0;
#pragma GCC unroll 8
  for (int i = 0; i < L + K; ++i) sum[i] = add_carry(p[i], q[i], k, k);
  // neg <= p + q: no borrow out of the top limb.
  k = 0;
#pragma GCC unroll 8
  for (int i = 0; i < L + K; ++i) pos[i] = sub_borrow(sum[i], neg[i], k, k);
#pragma GCC unroll 8
  for (int i = L + K; i < 2 * L; ++i) pos[i] = neg[i] = 0;
}

template <class V, int K>
TAVIK_INLINE void linear_combo_lazy_inline(field_elem<V>& dst, const field_elem<V>& x,
                                           const signed_wide<V>& a, const field_elem<V>& y,
                                           const signed_wide<V>& b) {
  constexpr int L = V::LIMBS;
  constexpr u64 C = V::FIELD_C;
  static_assert(K >= 1 && K <= L, "coefficient limbs out of range");
  u64 ex[L], ey[L];
#pragma GCC unroll 8
  for (int i = 0; i < L; ++i) {
    ex[i] = x.limb[i];
    ey[i] = y.limb[i];
  }
  u64 pa[L + K], pb[L + K];
  mul_limbs<L, K>(pa, ex, a.mag);
  mul_limbs<L, K>(pb, ey, b.mag);
  // All ones for a negative coefficient: its product goes to the negative
  // accumulator, otherwise to the positive one.
  const u64 na = mask_from_bit(a.neg != 0);
  const u64 nb = mask_from_bit(b.neg != 0);
  u64 acc_pos[2 * L], acc_neg[2 * L];
  split_by_sign<L, K>(acc_pos, acc_neg, pa, na, pb, nb);
  // Each accumulator folded to R < 2^N, R = acc (mod p); not below p yet.
  u64 r_pos[L], r_neg[L];
  fold_wide<V>(r_pos, acc_pos);
  fold_wide<V>(r_neg, acc_neg);
  // D = Rpos - Rneg (mod 2^N), borrow beta when Rneg > Rpos.
  u64 d[L];
  carry_bit beta = 0;
#pragma GCC unroll 8
  for (int i = 0; i < L; ++i) d[i] = sub_borrow(r_pos[i], r_neg[i], beta, beta);
  // On a borrow D = Rpos - Rneg + 2^N = Rpos - Rneg + C (mod p): subtract C.
  carry_bit beta2 = 0;
  d[0] = sub_borrow(d[0], C & mask_from_bit(beta), 0, beta2);
#pragma GCC unroll 8
  for (int i = 1; i < L; ++i) d[i] = sub_borrow(d[i], 0, beta2, beta2);
  // If that borrowed too (D was below C), the wrap added 2^N again: subtract
  // C once more. D - C wrapped lies in [2^N - C, 2^N), so no borrow now.
  carry_bit beta3 = 0;
  d[0] = sub_borrow(d[0], C & mask_from_bit(beta & beta2), 0, beta3);
#pragma GCC unroll 8
  for (int i = 1; i < L; ++i) d[i] = sub_borrow(d[i], 0, beta3, beta3);
#pragma GCC unroll 8
  for (int i = 0; i < L; ++i) dst.limb[i] = d[i];
}

template <class V, int K>
void linear_combo_lazy(field_elem<V>& dst, const field_elem<V>& x, const signed_wide<V>& a,
                       const field_elem<V>& y, const signed_wide<V>& b) {
  linear_combo_lazy_inline<V, K>(dst, x, a, y, b);
}

// p * 2^E in W limbs, E = CB + 2 for coefficients below 2^CB: above every
// |a x + b y| the one-fold combination forms, so adding it leaves a
// positive value. Built as 2^(N + E) - C * 2^E; E >= 64 leaves limb 0 zero.
template <class V, int W, int CB>
constexpr auto shifted_p_limbs() {
  constexpr int E = CB + 2;
  static_assert(E >= 64 && 64 * V::LIMBS + E < 64 * W, "p 2^E and the sum fit W limbs");
  struct limbs {
    u64 w[W];
  } r{};
  // -C * 2^E in two's complement: C << (E % 64) at limb E / 64, negated.
  const int at = E / 64, shift = E % 64;
  r.w[at] = V::FIELD_C << shift;
  if (shift != 0 && at + 1 < W) r.w[at + 1] = V::FIELD_C >> (64 - shift);
  u64 borrow = 0;
  for (int i = 0; i < W; ++i) {
    const u64 v = r.w[i];
    r.w[i] = (u64)0 - v - borrow;
    borrow = (v | borrow) != 0 ? 1 : 0;
  }
  const int top = 64 * V::LIMBS + E;
  r.w[top / 64] += (u64)1 << (top % 64);
  return r;
}

template <class V, int W, int CB = V::COEF_BITS>
inline constexpr auto SHIFTED_P = shifted_p_limbs<V, W, CB>();

// prod (2L + 1 limbs) below 2^(N + 64L + 48) -> u admissible, u = prod
// (mod p): T = low + C * high first, below 2^N + 2^(64L + 62) and so in
// L + 1 limbs, then fold_wide with one high limb.
template <class V>
TAVIK_INLINE void fold_wide_long(u64 (&u)[V::LIMBS], const u64 (&prod)[2 * V::LIMBS + 1]) {
  constexpr int L = V::LIMBS;
  u64 t[L + 1];
  u64 carry = 0;
#pragma GCC unroll 8
  for (int i = 0; i <= L; ++i) {
    const u128 v = (u128)prod[L + i] * V::FIELD_C + (i < L ? prod[i] : 0) + carry;
    t[i] = (u64)v;
    carry = (u64)(v >> 64);
  }
  TAVIK_VERIFY_CHECK(carry == 0);
  fold_wide<V, 1>(u, t);
}

// The sum is formed exactly in W = L + K limbs of two's complement, where
// |+-|a| x +- |b| y| < 2^(N + CB + 1) fits, and p 2^E is added in the same
// pass so that a positive value is reduced: by one fold at 2^N (K <= L), or
// by fold_wide_long (K = L + 1, the sum then below 2^(N + 64L + 48)). A
// negative product enters as its complement plus one; both ones come in as
// carries, and a zero magnitude gives zero whatever its sign.
template <class V, int K, int CB = V::COEF_BITS, class Coef>
TAVIK_INLINE void linear_combo_one_fold_inline(field_elem<V>& dst, const field_elem<V>& x,
                                               const Coef& a, const field_elem<V>& y,
                                               const Coef& b) {
  constexpr int L = V::LIMBS, W = L + K;
  static_assert(K >= 1 && K <= L + 1, "coefficient limbs out of range");
  static_assert(K <= L || V::LIMBS * 64 + CB + 3 <= 64 * (2 * L) + 48, "the long fold's bound");
  u64 ex[L], ey[L];
#pragma GCC unroll 8
  for (int i = 0; i < L; ++i) {
    ex[i] = x.limb[i];
    ey[i] = y.limb[i];
  }
  u64 pa[W], pb[W];
  mul_limbs<L, K>(pa, ex, a.mag);
  mul_limbs<L, K>(pb, ey, b.mag);
  const u64 na = mask_from_bit(a.neg != 0);
  const u64 nb = mask_from_bit(b.neg != 0);
  u64 s[W];
  carry_bit k = (carry_bit)(na & 1);
#pragma GCC unroll 8
  for (int i = 0; i < W; ++i) s[i] = add_carry(pa[i] ^ na, pb[i] ^ nb, k, k);
  k = (carry_bit)(nb & 1);
#pragma GCC unroll 8
  for (int i = 0; i < W; ++i) s[i] = add_carry(s[i], SHIFTED_P<V, W, CB>.w[i], k, k);
  u64 u[L];
  if constexpr (K <= L) {
    fold_wide<V, K>(u, s);
  } else {
    fold_wide_long<V>(u, s);
  }
#pragma GCC unroll 8
  for (int i = 0; i < L; ++i) dst.limb[i] = u[i];
}

template <class V, int K, int COEF_BITS, class Coef>
void linear_combo_one_fold(field_elem<V>& dst, const field_elem<V>& x, const Coef& a,
                           const field_elem<V>& y, const Coef& b) {
  linear_combo_one_fold_inline<V, K, COEF_BITS>(dst, x, a, y, b);
}

}  // namespace tavik

#endif
