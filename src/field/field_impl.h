// Definitions of the field operations declared in field/field.h.
#ifndef TAVIK_FIELD_FIELD_IMPL_H
#define TAVIK_FIELD_FIELD_IMPL_H

#include "field/field.h"

namespace tavik {

// Reduces the (L + H)-limb value prod, 1 <= H <= L (any value below
// 2^(N + 64H)), to u < 2^N, u = prod mod p or u = prod mod p + p. With H = L
// this is the two-fold reduction shared by mulmod and the lazy linear
// combination; a smaller H skips the multiplications of high limbs known to
// be zero and gives the same u. Nothing here subtracts p.
// Output: u admissible.
template <class V, int H = V::LIMBS>
TAVIK_INLINE void fold_wide(u64 (&u)[V::LIMBS], const u64 (&prod)[V::LIMBS + H]) {
  constexpr int L = V::LIMBS;
  constexpr u64 C = V::FIELD_C;
  static_assert(H >= 1 && H <= L, "between one and L high limbs");
  // First fold: T = low + C * high, in L + 1 limbs; the top limb t <= C
  // because C * (2^N - 1) + (2^N - 1) < (C + 1) * 2^N, and t <= 1 when
  // H < L since then C * high < 2^(64H + 14) <= 2^N.
  u64 carry = 0;
#pragma GCC unroll 8
  for (int i = 0; i < H; ++i) {
    u128 t = (u128)prod[L + i] * C + prod[i] + carry;
    u[i] = (u64)t;
    carry = (u64)(t >> 64);
  }
  carry_bit k;
  if constexpr (H < L) {
    u[H] = add_carry(prod[H], carry, 0, k);
#pragma GCC unroll 8
    for (int i = H + 1; i < L; ++i) u[i] = add_carry(prod[i], 0, k, k);
    carry = k;
  }
  // Second fold: U = T mod 2^N + t * C; t * C <= C^2 < 2^32.
  u[0] = add_carry(u[0], carry * C, 0, k);
#pragma GCC unroll 8
  for (int i = 1; i < L; ++i) u[i] = add_carry(u[i], 0, k, k);
  // A carry out drops 2^N, which is C mod p: add C back. After a carry out the
  // wrapped U is below C^2, so limb 0 absorbs C without a further carry.
  u[0] += C & mask_from_bit(k);
}

// x admissible -> dst = x - p if x >= p, else x. x + C carries out of the top
// limb exactly when x >= p, and then x + C mod 2^N = x - p.
template <class V>
TAVIK_INLINE void canon_into(field_elem<V>& dst, const u64 (&x)[V::LIMBS]) {
  constexpr int L = V::LIMBS;
  u64 d[L];
  carry_bit k;
  d[0] = add_carry(x[0], V::FIELD_C, 0, k);
#pragma GCC unroll 8
  for (int i = 1; i < L; ++i) d[i] = add_carry(x[i], 0, k, k);
  const u64 take_d = mask_from_bit(k);
#pragma GCC unroll 8
  for (int i = 0; i < L; ++i) dst.limb[i] = select_by_mask(take_d, d[i], x[i]);
}

// prod (L + K limbs) = x (L limbs) * y (K limbs), exact, one row per limb of
// y; t = y[i] * x[j] + prod[i + j] + carry < 2^128 never overflows. Shared by
// mulmod (K = L) and the lazy linear combination (y a coefficient magnitude).
template <int L, int K>
TAVIK_INLINE void mul_limbs(u64 (&prod)[L + K], const u64 (&x)[L], const u64* y) {
  u64 carry = 0;
#pragma GCC unroll 8
  for (int j = 0; j < L; ++j) {
    u128 t = (u128)y[0] * x[j] + carry;
    prod[j] = (u64)t;
    carry = (u64)(t >> 64);
  }
  prod[L] = carry;
#pragma GCC unroll 8
  for (int i = 1; i < K; ++i) {
    carry = 0;
#pragma GCC unroll 8
    for (int j = 0; j < L; ++j) {
      u128 t = (u128)y[i] * x[j] + prod[i + j] + carry;
      prod[i + j] = (u64)t;
      carry = (u64)(t >> 64);
    }
    prod[i + L] = carry;
  }
}

template <class V>
TAVIK_INLINE void mulmod_inline(field_elem<V>& dst, const field_elem<V>& a,
                                const field_elem<V>& b) {
  constexpr int L = V::LIMBS;
  u64 x[L], y[L];
#pragma GCC unroll 8
  for (int i = 0; i < L; ++i) {
    x[i] = a.limb[i];
    y[i] = b.limb[i];
  }
  // The full 2L-limb product, nothing dropped.
  u64 prod[2 * L];
  mul_limbs<L, L>(prod, y, x);
  u64 u[L];
  fold_wide<V>(u, prod);
  canon_into<V>(dst, u);
}

template <class V>
void mulmod(field_elem<V>& dst, const field_elem<V>& a, const field_elem<V>& b) {
  mulmod_inline<V>(dst, a, b);
}

// Squaring: the off-diagonal products x[i]*x[j] (i < j) are formed once and
// doubled, then the squares x[i]^2 are added; the full product is the same
// 2L-limb value as mulmod's, so the reduced result is identical.
template <class V>
TAVIK_INLINE void sqrmod_inline(field_elem<V>& dst, const field_elem<V>& a) {
  constexpr int L = V::LIMBS;
  u64 x[L];
#pragma GCC unroll 8
  for (int i = 0; i < L; ++i) x[i] = a.limb[i];
  u64 prod[2 * L];
#pragma GCC unroll 8
  for (int i = 0; i < 2 * L; ++i) prod[i] = 0;
    // Cross products sum_{i<j} x[i]*x[j]*2^(64(i+j)) < 2^(2N-1).
#pragma GCC unroll 8
  for (int i = 0; i < L - 1; ++i) {
    u64 carry = 0;
#pragma GCC unroll 8
    for (int j = i + 1; j < L; ++j) {
      u128 t = (u128)x[i] * x[j] + prod[i + j] + carry;
      prod[i + j] = (u64)t;
      carry = (u64)(t >> 64);
    }
    prod[i + L] = carry;
  }
  // Double: the top bit shifted out is zero by the bound above.
#pragma GCC unroll 8
  for (int i = 2 * L - 1; i > 0; --i) prod[i] = (prod[i] << 1) | (prod[i - 1] >> 63);
  prod[0] <<= 1;
  // Add the squares on the diagonal; the total is a*a < 2^(2N), no carry out.
  carry_bit k = 0;
#pragma GCC unroll 8
  for (int i = 0; i < L; ++i) {
    u64 lo, hi;
    mul_wide(lo, hi, x[i], x[i]);
    prod[2 * i] = add_carry(prod[2 * i], lo, k, k);
    prod[2 * i + 1] = add_carry(prod[2 * i + 1], hi, k, k);
  }
  u64 u[L];
  fold_wide<V>(u, prod);
  canon_into<V>(dst, u);
}

template <class V>
void sqrmod(field_elem<V>& dst, const field_elem<V>& a) {
  sqrmod_inline<V>(dst, a);
}

template <class V>
void fe_add(field_elem<V>& dst, const field_elem<V>& a, const field_elem<V>& b) {
  constexpr int L = V::LIMBS;
  u64 s[L];
  carry_bit k = 0;
#pragma GCC unroll 8
  for (int i = 0; i < L; ++i) s[i] = add_carry(a.limb[i], b.limb[i], k, k);
  // S + C wraps exactly when S >= p; with a carry out k the true sum is
  // S + 2^N and S + C (mod 2^N) is the sum minus p. Either way subtract p once.
  u64 d[L];
  carry_bit kd;
  d[0] = add_carry(s[0], V::FIELD_C, 0, kd);
#pragma GCC unroll 8
  for (int i = 1; i < L; ++i) d[i] = add_carry(s[i], 0, kd, kd);
  const u64 take_d = mask_from_bit(k | kd);
#pragma GCC unroll 8
  for (int i = 0; i < L; ++i) dst.limb[i] = select_by_mask(take_d, d[i], s[i]);
}

template <class V>
void fe_from_int32(field_elem<V>& dst, i32 v) {
  // Negative v: p + v, whose low limb is v - C (mod 2^64) and whose higher
  // limbs are all ones; |v| <= 2^31 < 2^64 - C, so no borrow reaches limb 1.
  const u64 neg = (u64)((i64)v >> 63);
  dst.limb[0] = (u64)(i64)v - (V::FIELD_C & neg);
#pragma GCC unroll 8
  for (int i = 1; i < V::LIMBS; ++i) dst.limb[i] = neg;
}

template <class V>
void fe_canon(field_elem<V>& x) {
  u64 v[V::LIMBS];
#pragma GCC unroll 8
  for (int i = 0; i < V::LIMBS; ++i) v[i] = x.limb[i];
  canon_into<V>(x, v);
}

template <class V>
bool fe_is_zero(const field_elem<V>& x) {
  u64 any = 0;
#pragma GCC unroll 8
  for (int i = 0; i < V::LIMBS; ++i) any |= x.limb[i];
  return any == 0;
}

template <class V>
void fe_negate(field_elem<V>& x) {
  if (fe_is_zero<V>(x)) return;
  // p - x, x in (0, p): p's limbs are FIELD_P_LOW, then all ones.
  carry_bit borrow = 0;
#pragma GCC unroll 8
  for (int i = 0; i < V::LIMBS; ++i) {
    x.limb[i] = sub_borrow(i == 0 ? FIELD_P_LOW<V> : ~(u64)0, x.limb[i], borrow, borrow);
  }
}

template <class V>
TAVIK_INLINE void mat2_mul_inline(mat2<V>& dst, const mat2<V>& a, const mat2<V>& b) {
  // dst_ij = a_i0 * b_0j + a_i1 * b_1j, all from a and b before any store.
  field_elem<V> n[4], u, v;
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      mulmod_inline<V>(u, a.m[2 * i], b.m[j]);
      mulmod_inline<V>(v, a.m[2 * i + 1], b.m[2 + j]);
      fe_add<V>(n[2 * i + j], u, v);
    }
  }
  for (int i = 0; i < 4; ++i) dst.m[i] = n[i];
}

template <class V>
void mat2_mul(mat2<V>& dst, const mat2<V>& a, const mat2<V>& b) {
  mat2_mul_inline<V>(dst, a, b);
}

}  // namespace tavik

#endif
