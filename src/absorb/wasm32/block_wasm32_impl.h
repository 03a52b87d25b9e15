// Definitions of the WebAssembly block loop (absorb/wasm32/block_wasm32.h).
//
// Everything in the loop is "narrow": signed 64-bit limbs of 29 bits, value
// sum x[k] 2^(29k), every limb but the top one in [0, 2^29), the top one
// signed and small. An entry has NL = ceil((N + 1) / 29) limbs and
// |x| < 2^(N+1); a block coefficient (below 2^141) has 5. Every product of
// two limbs is below 2^58 in magnitude, and no column sums more than ten
// of them: all of it exact in 64 bits, with no 128-bit product anywhere.
#ifndef TAVIK_ABSORB_WASM32_BLOCK_WASM32_IMPL_H
#define TAVIK_ABSORB_WASM32_BLOCK_WASM32_IMPL_H

#include "absorb/block_impl.h"
#include "absorb/narrow_limbs.h"
#include "absorb/wasm32/block_wasm32.h"
#include "field/field_impl.h"

namespace tavik {

// L limbs of a value below 2^62 2^(29 (M - 1)) in magnitude -> M <= L limbs
// of the same value: limbs 0..M-2 kept, every limb from M - 1 up summed into
// the top one. The sum is taken modulo 2^64 (a negative value's limbs are
// all ones up to the top), which is exact since the true sum is small.
template <int M, int L>
TAVIK_INLINE void narrow_collapse(i64 (&x)[M], const i64 (&in)[L]) {
#pragma GCC unroll 16
  for (int k = 0; k < M - 1; ++k) x[k] = in[k];
  u64 top = 0;
#pragma GCC unroll 16
  for (int k = M - 1; k < L; ++k) {
    const int shift = NARROW_BITS * (k - M + 1);
    if (shift < 64) top += (u64)in[k] << shift;
  }
  x[M - 1] = (i64)top;
}

// x1 y1 + x2 y2 for narrow operands of LA and LB limbs whose value fits M
// limbs (its magnitude below 2^(29 (M - 1) + 62)).
template <int M, int LA, int LB>
TAVIK_INLINE void narrow_mul_sum(i64 (&out)[M], const i64 (&x1)[LA], const i64 (&y1)[LB],
                                 const i64 (&x2)[LA], const i64 (&y2)[LB]) {
  i64 col[LA + LB - 1] = {};
#pragma GCC unroll 8
  for (int i = 0; i < LA; ++i) {
#pragma GCC unroll 16
    for (int j = 0; j < LB; ++j) col[i + j] += x1[i] * y1[j] + x2[i] * y2[j];
  }
  i64 c[LA + LB];
  narrow_carry<LA + LB - 1>(c, col);
  narrow_collapse<M, LA + LB>(out, c);
}

// A 2x2 matrix of narrow entries of L limbs each, in the order m00, m01,
// m10, m11.
template <int L>
struct narrow_mat {
  i64 m[4][L];
};

// x y for narrow matrices, x the later (left) factor, each entry x_r0 y_0c +
// x_r1 y_1c in M limbs.
template <int M, int LA, int LB>
TAVIK_INLINE void narrow_mat_mul(narrow_mat<M>& out, const narrow_mat<LA>& x,
                                 const narrow_mat<LB>& y) {
  narrow_mul_sum<M>(out.m[0], x.m[0], y.m[0], x.m[1], y.m[2]);
  narrow_mul_sum<M>(out.m[1], x.m[0], y.m[1], x.m[1], y.m[3]);
  narrow_mul_sum<M>(out.m[2], x.m[2], y.m[0], x.m[3], y.m[2]);
  narrow_mul_sum<M>(out.m[3], x.m[2], y.m[1], x.m[3], y.m[3]);
}

// The product of the byte matrices of bytes[1] and bytes[0] (entries below
// 2^35) as two limbs each.
template <class V>
TAVIK_INLINE narrow_mat<2> narrow_pair_of_bytes(const unsigned char* bytes) {
  const small_mat* t = small_byte_table<V>;
  const pair_mat p = pair_product(t[bytes[1]], t[bytes[0]]);
  const i64 e[4] = {p.m00, p.m01, p.m10, p.m11};
  narrow_mat<2> r;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    r.m[i][0] = e[i] & NARROW_MASK;
    r.m[i][1] = e[i] >> NARROW_BITS;  // below 2^6 in magnitude
  }
  return r;
}

// The exact product of the four byte matrices at bytes: entries below 2^71
// in three limbs (terms below 2^58, at most four to a column).
template <class V>
TAVIK_INLINE narrow_mat<3> narrow_quad_of_bytes(const unsigned char* bytes) {
  const narrow_mat<2> low = narrow_pair_of_bytes<V>(bytes);
  const narrow_mat<2> high = narrow_pair_of_bytes<V>(bytes + 2);
  narrow_mat<3> q;
  narrow_mat_mul<3>(q, high, low);
  return q;
}

// The exact product of the eight byte matrices at bytes: the coefficients
// of a tavik256 block (two tavik128 blocks), below 2^141 in five limbs
// (terms below 2^58, at most six to a column).
template <class V>
TAVIK_INLINE narrow_mat<NARROW_COEF> narrow_octet_of_bytes(const unsigned char* bytes) {
  const narrow_mat<3> low = narrow_quad_of_bytes<V>(bytes);
  const narrow_mat<3> high = narrow_quad_of_bytes<V>(bytes + 4);
  narrow_mat<NARROW_COEF> o;
  narrow_mat_mul<NARROW_COEF>(o, high, low);
  return o;
}

// Columns the fold of L limbs writes.
template <class V>
constexpr int narrow_fold_columns(int l) {
  return l - NARROW_LIMBS<V> + 2 > NARROW_LIMBS<V> ? l - NARROW_LIMBS<V> + 2 : NARROW_LIMBS<V>;
}

// L > NL limbs (all but the top in [0, 2^29)) -> columns congruent mod p:
// the bits from N up, H, leave their place and return as C H at bit 0 (2^N
// = C mod p). Bit N falls inside limb NL - 1 at TOP_SHIFT; limb k >= NL
// returns as the fold digits D0 + D1 2^29 (narrow_limbs.h) at columns
// k - NL and k - NL + 1. Every product below 2^58.
template <class V, int L>
TAVIK_INLINE void narrow_fold(i64 (&out)[narrow_fold_columns<V>(L)], const i64 (&in)[L]) {
  constexpr int NL = NARROW_LIMBS<V>, S = NARROW_TOP_SHIFT<V>, F = narrow_fold_columns<V>(L);
  constexpr i64 C = (i64)V::FIELD_C;
  constexpr i64 D0 = NARROW_FOLD_LOW<V>, D1 = NARROW_FOLD_HIGH<V>;
  static_assert(L > NL && C <= NARROW_MASK && D0 <= NARROW_MASK && D1 <= NARROW_MASK);
#pragma GCC unroll 16
  for (int k = 0; k < F; ++k) out[k] = k < NL - 1 ? in[k] : 0;
  out[NL - 1] = in[NL - 1] & (((i64)1 << S) - 1);
  out[0] += C * (in[NL - 1] >> S);
#pragma GCC unroll 16
  for (int k = NL; k < L; ++k) {
    out[k - NL] += in[k] * D0;
    if constexpr (D1 != 0) out[k - NL + 1] += in[k] * D1;
  }
}

// Entries x, y, coefficients a, b (below 2^141) -> dst = a x + b y mod p, an
// entry again. |a x + b y| < 2^(N + 143); after the first fold the value is
// below 2^N + C 2^143 in magnitude, after the second within 2^45 of
// [0, 2^N), so the top limb stays below 2^26. Out of line: inlined four
// times into the loop, the live limbs outnumber the engine's registers and
// the loop runs at half the speed.
template <class V>
__attribute__((noinline)) void narrow_combo(i64 (&dst)[NARROW_LIMBS<V>],
                                            const i64 (&x)[NARROW_LIMBS<V>],
                                            const i64 (&a)[NARROW_COEF],
                                            const i64 (&y)[NARROW_LIMBS<V>],
                                            const i64 (&b)[NARROW_COEF]) {
  constexpr int NL = NARROW_LIMBS<V>, NC = NL + NARROW_COEF - 1;
  i64 col[NC] = {};
#pragma GCC unroll 8
  for (int i = 0; i < NARROW_COEF; ++i) {
#pragma GCC unroll 16
    for (int j = 0; j < NL; ++j) col[i + j] += a[i] * x[j] + b[i] * y[j];
  }
  i64 r[NC + 1];
  narrow_carry<NC>(r, col);
  constexpr int F1 = narrow_fold_columns<V>(NC + 1);
  i64 f1[F1], c1[F1 + 1];
  narrow_fold<V, NC + 1>(f1, r);
  narrow_carry<F1>(c1, f1);
  constexpr int F2 = narrow_fold_columns<V>(F1 + 1);
  i64 f2[F2], c2[F2 + 1];
  narrow_fold<V, F1 + 1>(f2, c1);
  narrow_carry<F2>(c2, f2);
  narrow_collapse<NL>(dst, c2);
}

// out = [[c0, c1], [c2, c3]] * s; out and s are apart.
template <class V>
TAVIK_INLINE void narrow_apply(narrow_mat<NARROW_LIMBS<V>>& out,
                               const narrow_mat<NARROW_LIMBS<V>>& s,
                               const narrow_mat<NARROW_COEF>& c) {
  narrow_combo<V>(out.m[0], s.m[0], c.m[0], s.m[2], c.m[1]);
  narrow_combo<V>(out.m[1], s.m[1], c.m[0], s.m[3], c.m[1]);
  narrow_combo<V>(out.m[2], s.m[0], c.m[2], s.m[2], c.m[3]);
  narrow_combo<V>(out.m[3], s.m[1], c.m[2], s.m[3], c.m[3]);
}

template <class V>
void absorb_blocks_wasm32(mat2<V>& state, const unsigned char* data, u64 blocks) {
  if (blocks == 0) return;
  // The state moves between two buffers, block by block: copying it back
  // would be a call of the library's byte-wise memcpy.
  narrow_mat<NARROW_LIMBS<V>> buffers[2];
  narrow_mat<NARROW_LIMBS<V>>* s = &buffers[0];
  narrow_mat<NARROW_LIMBS<V>>* next = &buffers[1];
  for (int e = 0; e < 4; ++e) narrow_of_field<V>(s->m[e], state.m[e]);
  // Eight bytes at a time: one block of tavik256, two of tavik128; then
  // tavik128's odd block, its quad widened to five limbs.
  constexpr u64 STEP = 8 / V::BLOCK_BYTES;
  u64 i = 0;
  for (; i + STEP <= blocks; i += STEP) {
    const narrow_mat<NARROW_COEF> c = narrow_octet_of_bytes<V>(data + i * V::BLOCK_BYTES);
    narrow_apply<V>(*next, *s, c);
    narrow_mat<NARROW_LIMBS<V>>* t = s;
    s = next;
    next = t;
  }
  if (i < blocks) {
    const narrow_mat<3> q = narrow_quad_of_bytes<V>(data + i * V::BLOCK_BYTES);
    // The products only need limbs below 2^29 in magnitude, so the quad's
    // signed top limb may stand in the middle.
    narrow_mat<NARROW_COEF> c = {};
    for (int e = 0; e < 4; ++e)
      for (int k = 0; k < 3; ++k) c.m[e][k] = q.m[e][k];
    narrow_apply<V>(*next, *s, c);
    s = next;
  }
  for (int e = 0; e < 4; ++e) field_of_narrow<V>(state.m[e], s->m[e]);
}

}  // namespace tavik

#endif
