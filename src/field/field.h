// Elements of the prime field p = 2^N - FIELD_C (N = 64 * LIMBS) and the
// operations on them. V is a variant parameter struct (variants/).
//
// An element is LIMBS 64-bit limbs, limb 0 least significant. Two states
// matter: "admissible" (any value below 2^N) and "canonical" (below p).
// Every routine takes its destination first; the destination may alias any
// operand.
#ifndef TAVIK_FIELD_FIELD_H
#define TAVIK_FIELD_FIELD_H

#include "field/wide_arith.h"

namespace tavik {

template <class V>
struct alignas(8 * V::LIMBS) field_elem {
  u64 limb[V::LIMBS];
};

// A 2x2 matrix of field elements, stored row by row: m[0] = m00, m[1] = m01,
// m[2] = m10, m[3] = m11.
template <class V>
struct mat2 {
  field_elem<V> m[4];
};

// Lowest limb of p; every higher limb of p is all ones.
template <class V>
inline constexpr u64 FIELD_P_LOW = (u64)0 - V::FIELD_C;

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
inline constexpr field_elem<V> FIELD_ONE = fe_small_const<V>(1);

// a, b admissible -> dst = a*b mod p, canonical.
template <class V>
void mulmod(field_elem<V>& dst, const field_elem<V>& a, const field_elem<V>& b);

// a admissible -> dst = a*a mod p, canonical; equal to mulmod(dst, a, a).
template <class V>
void sqrmod(field_elem<V>& dst, const field_elem<V>& a);

// a, b canonical -> dst = a + b mod p, canonical.
template <class V>
void fe_add(field_elem<V>& dst, const field_elem<V>& a, const field_elem<V>& b);

// Any signed 32-bit v -> dst = v mod p, canonical.
template <class V>
void fe_from_int32(field_elem<V>& dst, i32 v);

// x admissible -> x mod p, canonical (x - p when x >= p), without a branch.
template <class V>
void fe_canon(field_elem<V>& x);

// True when every limb is zero; meaningful for canonical x only.
template <class V>
bool fe_is_zero(const field_elem<V>& x);

// x canonical -> x = -x mod p, canonical (0 stays 0).
template <class V>
void fe_negate(field_elem<V>& x);

// a, b entries admissible -> dst = a * b mod p, entries canonical. dst may
// alias a or b.
template <class V>
void mat2_mul(mat2<V>& dst, const mat2<V>& a, const mat2<V>& b);

}  // namespace tavik

#endif
