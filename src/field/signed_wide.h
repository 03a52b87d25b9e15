// Sign-and-magnitude integers below 2^N in magnitude, and the lazy linear
// combination that applies two of them to two field elements.
#ifndef TAVIK_FIELD_SIGNED_WIDE_H
#define TAVIK_FIELD_SIGNED_WIDE_H

#include "field/field.h"

namespace tavik {

// Value = mag when neg == 0, -mag otherwise. A zero mag is zero whatever neg
// holds; the block product never writes neg = 1 for zero.
template <class V>
struct signed_wide {
  u64 mag[V::LIMBS];
  i32 neg;
};

// dst = a*x + b*y reduced lazily: dst < 2^N and dst = a*x + b*y (mod p), but
// dst may lie in [p, 2^N) when the positive terms outweigh the negative ones.
// x, y admissible; only limbs 0..K-1 of a.mag and b.mag are read, the others
// must be zero. With K = LIMBS: when a and b are non-zero with one sign,
// |a|*x + |b|*y < 2^(2N). With K < LIMBS: |a| + |b| < 2^(64K) (the block
// coefficients are below 2^141 with K = 3). dst may alias x or y.
template <class V, int K = V::LIMBS>
void linear_combo_lazy(field_elem<V>& dst, const field_elem<V>& x, const signed_wide<V>& a,
                       const field_elem<V>& y, const signed_wide<V>& b);

// A sign-and-magnitude integer of M limbs, for coefficients wider than a
// field element: the exact product of two blocks of the 128-bit variant.
// Value and zero convention as signed_wide.
template <int M>
struct signed_limbs {
  u64 mag[M];
  i32 neg;
};

// dst = a*x + b*y with one fold: dst < 2^N and dst = a*x + b*y (mod p), not
// always the representative linear_combo_lazy leaves. x, y admissible; a and
// b are signed_wide or signed_limbs, of which only limbs 0..K-1 of mag are
// read, K <= LIMBS + 1, and |a|, |b| < 2^COEF_BITS with
// N + COEF_BITS + 3 <= 64 (LIMBS + K) (the block coefficients, or those of
// a block pair). dst may alias x or y.
template <class V, int K = V::COEF_LIMBS, int COEF_BITS = V::COEF_BITS, class Coef>
void linear_combo_one_fold(field_elem<V>& dst, const field_elem<V>& x, const Coef& a,
                           const field_elem<V>& y, const Coef& b);

}  // namespace tavik

#endif
