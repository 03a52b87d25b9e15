// Definitions of the state algebra (algebra/state_algebra.h).
#ifndef TAVIK_ALGEBRA_STATE_ALGEBRA_IMPL_H
#define TAVIK_ALGEBRA_STATE_ALGEBRA_IMPL_H

#include "algebra/state_algebra.h"
#include "field/invert.h"

namespace tavik {

template <class V>
void state_concat(mat2<V>& dst, const mat2<V>& first, const mat2<V>& second) {
  // The later part's generators stand on the left of the product.
  mat2_mul<V>(dst, second, first);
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
    mat2_mul<V>(r, r, r);
    if ((times >> bit) & 1) mat2_mul<V>(r, r, base);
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
