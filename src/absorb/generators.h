// The generator matrices and the identity, as field-element constants.
#ifndef TAVIK_ABSORB_GENERATORS_H
#define TAVIK_ABSORB_GENERATORS_H

#include "field/field.h"

namespace tavik {

// The canonical element for a small integer v, |v| < 2^31, at compile time.
template <class V>
constexpr field_elem<V> fe_small_const(i64 v) {
  field_elem<V> e{};
  const u64 fill = v < 0 ? ~(u64)0 : 0;
  e.limb[0] = v < 0 ? (u64)v - V::FIELD_C : (u64)v;
  for (int i = 1; i < V::LIMBS; ++i) e.limb[i] = fill;
  return e;
}

template <class V>
constexpr mat2<V> mat_small_const(i64 m00, i64 m01, i64 m10, i64 m11) {
  return mat2<V>{{fe_small_const<V>(m00), fe_small_const<V>(m01), fe_small_const<V>(m10),
                  fe_small_const<V>(m11)}};
}

// Absorbed for a 0 bit: [[-2, 4], [1, -3]]; determinant 2.
template <class V>
inline constexpr mat2<V> GEN_A = mat_small_const<V>(-2, 4, 1, -3);
// Absorbed for a 1 bit: [[-5, -6], [2, 2]]; determinant 2.
template <class V>
inline constexpr mat2<V> GEN_B = mat_small_const<V>(-5, -6, 2, 2);
template <class V>
inline constexpr mat2<V> MAT_IDENTITY = mat_small_const<V>(1, 0, 0, 1);
template <class V>
inline constexpr field_elem<V> FIELD_ONE = fe_small_const<V>(1);

}  // namespace tavik

#endif
