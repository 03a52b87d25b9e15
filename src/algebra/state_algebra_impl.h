// Definitions of the state algebra (algebra/state_algebra.h).
#ifndef TAVIK_ALGEBRA_STATE_ALGEBRA_IMPL_H
#define TAVIK_ALGEBRA_STATE_ALGEBRA_IMPL_H

#include "algebra/state_algebra.h"
#include "field/field_impl.h"
#include "field/invert.h"

namespace tavik {

// a, x, b, y admissible -> dst = a x + b y mod p, canonical: both products
// exact, summed, and reduced once, where two mulmods and fe_add reduce
// three times.
template <class V>
TAVIK_INLINE void fe_dot2(field_elem<V>& dst, const field_elem<V>& a, const field_elem<V>& x,
                          const field_elem<V>& b, const field_elem<V>& y) {
  constexpr int L = V::LIMBS;
  constexpr u64 C = V::FIELD_C;
  u64 ax[2 * L], by[2 * L];
  mul_limbs<L, L>(ax, a.limb, x.limb);
  mul_limbs<L, L>(by, b.limb, y.limb);
  // The sum is at most 2 (2^N - 1)^2 < 2^(2N + 1): 2L limbs and a carry k.
  carry_bit k = 0;
#pragma GCC unroll 16
  for (int i = 0; i < 2 * L; ++i) ax[i] = add_carry(ax[i], by[i], k, k);
  u64 u[L];
  fold_wide<V>(u, ax);
  // The dropped 2^(2N) is C^2 mod p, below 2^32. If adding it carries out of
  // u, the wrapped u is below 2^32 and takes the C of that 2^N without a
  // further carry.
  carry_bit c;
  u[0] = add_carry(u[0], (C * C) & mask_from_bit(k), 0, c);
#pragma GCC unroll 8
  for (int i = 1; i < L; ++i) u[i] = add_carry(u[i], 0, c, c);
  u[0] += C & mask_from_bit(c);
  canon_into<V>(dst, u);
}

// a, b admissible -> dst = a * b mod p, canonical, each entry by fe_dot2.
// dst may alias a or b.
template <class V>
TAVIK_INLINE void mat2_mul_dot(mat2<V>& dst, const mat2<V>& a, const mat2<V>& b) {
  field_elem<V> n[4];
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      fe_dot2<V>(n[2 * i + j], a.m[2 * i], b.m[j], a.m[2 * i + 1], b.m[2 + j]);
  for (int i = 0; i < 4; ++i) dst.m[i] = n[i];
}

template <class V>
void state_concat(mat2<V>& dst, const mat2<V>& first, const mat2<V>& second) {
  // The later part's generators stand on the left of the product.
  mat2_mul_dot<V>(dst, second, first);
}

template <class V>
void state_determinant(field_elem<V>& det, const mat2<V>& m) {
  // m00 m11 + (p - 1) m01 m10: every product canonical, so fe_add's
  // operands are too.
  static constexpr field_elem<V> minus_one = fe_small_const<V>(-1);
  field_elem<V> diag, cross;
  mulmod<V>(diag, m.m[0], m.m[3]);
  mulmod<V>(cross, m.m[1], m.m[2]);
  mulmod<V>(cross, cross, minus_one);
  fe_add<V>(det, diag, cross);
}

template <class V>
bool state_has_length(const mat2<V>& m, u64 bits) {
  // 2^bits by square-and-double from the top bit; every step keeps r
  // canonical, as fe_add and sqrmod return it.
  field_elem<V> r = FIELD_ONE<V>;
  for (int bit = 63; bit >= 0; --bit) {
    sqrmod<V>(r, r);
    if ((bits >> bit) & 1) fe_add<V>(r, r, r);
  }
  field_elem<V> det;
  state_determinant<V>(det, m);
  for (int l = 0; l < V::LIMBS; ++l)
    if (det.limb[l] != r.limb[l]) return false;
  return true;
}

template <class V>
bool state_inverse(mat2<V>& dst, const mat2<V>& m) {
  field_elem<V> det, inv;
  state_determinant<V>(det, m);
  if (fe_is_zero<V>(det)) return false;
  fe_invert<V>(inv, det);
  // m^-1 = (1/det) [[m11, -m01], [-m10, m00]]; -1/det folds the signs in.
  static constexpr field_elem<V> minus_one = fe_small_const<V>(-1);
  field_elem<V> neg_inv;
  mulmod<V>(neg_inv, inv, minus_one);
  mat2<V> r;
  mulmod<V>(r.m[0], m.m[3], inv);
  mulmod<V>(r.m[1], m.m[1], neg_inv);
  mulmod<V>(r.m[2], m.m[2], neg_inv);
  mulmod<V>(r.m[3], m.m[0], inv);
  dst = r;
  return true;
}

template <class V>
void state_repeat(mat2<V>& dst, const mat2<V>& m, u64 times) {
  if (times == 0) {
    dst = STATE_IDENTITY<V>;
    return;
  }
  // Powers of m commute, so the order of the products does not matter;
  // starting from m itself at the top bit saves the first squaring of 1.
  const mat2<V> base = m;
  mat2<V> r = base;
  for (int bit = 62 - __builtin_clzll(times); bit >= 0; --bit) {
    mat2_mul_dot<V>(r, r, r);
    if ((times >> bit) & 1) mat2_mul_dot<V>(r, r, base);
  }
  dst = r;
}

template <class V>
void state_invert_entries(mat2<V>& dst, const mat2<V>& m) {
  invert_entries<V>(dst, m);
}

template <class V>
bool state_is_canonical(const mat2<V>& m) {
  // An element is at least p exactly when every limb above limb 0 is all
  // ones and limb 0 is at least p's low limb.
  for (int i = 0; i < 4; ++i) {
    bool top_ones = true;
    for (int l = 1; l < V::LIMBS; ++l) top_ones = top_ones && m.m[i].limb[l] == ~(u64)0;
    if (top_ones && m.m[i].limb[0] >= FIELD_P_LOW<V>) return false;
  }
  return true;
}

}  // namespace tavik

#endif
