// Definition of the AVX2 block loop (absorb/avx2/block_avx2.h).
//
// A vector holds one limb of all four state entries, lanes in the order
// m00, m10, m01, m11 (column by column): the new entry (I, J) is c_I0 m_0J +
// c_I1 m_1J, and m_0J, m_1J for every lane come from the state's own limb
// vector by an in-lane shuffle. Limbs are signed, 29 bits apart, and only
// partly normalised: a state limb lies within 2^30 of 0 (tavik128's top
// one within 2^30.9), the block coefficients' limbs in (-2^29, 2^29). A
// column of the products then sums at most ten terms, within (-2^62.4,
// 2^62.4).
//
// Where a serial carry would pass limb by limb, every column here hands its
// bits from 29 up to the next column at once (a carry round); after two
// rounds every limb is back below 2^29 + 2^5. The bits of the value at and
// above a fold point return as C times them (2^N = C mod p), and a last
// round or two bring every limb within the state's bound again.
#ifndef TAVIK_ABSORB_AVX2_BLOCK_AVX2_IMPL_H
#define TAVIK_ABSORB_AVX2_BLOCK_AVX2_IMPL_H

#include <immintrin.h>

#include "absorb/avx2/block_avx2.h"
#include "absorb/block_impl.h"
#include "absorb/bmi2/octet_bmi2.h"
#include "absorb/narrow_limbs.h"
#include "variants/variant128.h"
#include "variants/variant256.h"

namespace tavik {
namespace avx2 {

using vec = __m256i;

// Limbs of an entry and of a block coefficient.
template <class V>
inline constexpr int ENTRY_LIMBS = NARROW_LIMBS<V>;
inline constexpr int COEF_LIMBS = NARROW_COEF;

TAVIK_BMI2_AVX2_INLINE vec splat(i64 x) {
  return _mm256_set1_epi64x(x);
}

// x >> n in each lane, arithmetic, 0 < n < 32: the low half of the logical
// shift, the high half of the 32-bit arithmetic one (AVX2 has no 64-bit
// arithmetic shift).
template <int n>
TAVIK_BMI2_AVX2_INLINE vec shift_right(vec x) {
  return _mm256_blend_epi32(_mm256_srli_epi64(x, n), _mm256_srai_epi32(x, n), 0xaa);
}

// Lanes whose values fit 32 bits, signed -> their 64-bit products. As
// assembly: clang turns the intrinsic into a 64-bit multiply of
// sign-extended halves, and when it cannot prove those halves again it
// emits three unsigned multiplies and six shifts for it.
TAVIK_BMI2_AVX2_INLINE vec mul(vec x, vec y) {
  vec r;
  __asm__("vpmuldq %2, %1, %0" : "=x"(r) : "x"(x), "x"(y));
  return r;
}

// The same with y read from memory: the block coefficients, each read
// once per state limb, stay out of the registers.
TAVIK_BMI2_AVX2_INLINE vec mul_by_stored(vec x, const vec& y) {
  vec r;
  __asm__("vpmuldq %2, %1, %0" : "=x"(r) : "x"(x), "m"(y));
  return r;
}

TAVIK_BMI2_AVX2_INLINE vec low_bits(vec x) {
  return _mm256_and_si256(x, splat(NARROW_MASK));
}

// The block coefficients as the products take them: a[i] = limb i of c_I0,
// b[i] = limb i of c_I1, for the row I of each lane.
struct coef_vectors {
  vec a[COEF_LIMBS], b[COEF_LIMBS];
};

// The offset coefficients of octet_bmi2.h (c + 2^142 in three 64-bit words) ->
// their 29-bit limbs, the top one signed: 2^142 is bit 26 of limb 4.
TAVIK_BMI2_AVX2_INLINE void coef_vectors_of(coef_vectors& cv, const bmi2::offset_coef (&coef)[4]) {
  static_assert(bmi2::COEF_OFFSET_BITS == 4 * NARROW_BITS + 26);
  // From registers: a vector load of four scalar stores would wait for
  // them to retire.
  vec w[3];
#pragma GCC unroll 3
  for (int j = 0; j < 3; ++j) {
    w[j] = _mm256_set_epi64x((i64)coef[3].limb[j], (i64)coef[2].limb[j], (i64)coef[1].limb[j],
                             (i64)coef[0].limb[j]);
  }
  const vec w0 = w[0], w1 = w[1], w2 = w[2];
  vec l[COEF_LIMBS];
  l[0] = low_bits(w0);
  l[1] = low_bits(_mm256_srli_epi64(w0, 29));
  l[2] = low_bits(_mm256_or_si256(_mm256_srli_epi64(w0, 58), _mm256_slli_epi64(w1, 6)));
  l[3] = low_bits(_mm256_srli_epi64(w1, 23));
  l[4] = _mm256_sub_epi64(_mm256_or_si256(_mm256_srli_epi64(w1, 52), _mm256_slli_epi64(w2, 12)),
                          splat((i64)1 << 26));
#pragma GCC unroll 5
  for (int i = 0; i < COEF_LIMBS; ++i) {
    // Entries in the order m00 m01 m10 m11: c_I0 is entry 2I, c_I1 entry
    // 2I + 1, and the lanes run over I = 0, 1, 0, 1.
    cv.a[i] = _mm256_permute4x64_epi64(l[i], 0x88);
    cv.b[i] = _mm256_permute4x64_epi64(l[i], 0xdd);
  }
}

// The offset coefficients of the eight bytes at bytes, as vectors.
template <class V>
TAVIK_BMI2_AVX2_INLINE void coef_vectors_of_bytes(coef_vectors& cv, const unsigned char* bytes) {
  bmi2::offset_coef coef[4];
  bmi2::octet_of_bytes<V>(coef, bytes);
  coef_vectors_of(cv, coef);
}

// Every column of the products carries 2^63 (mod 2^64): its true value is
// within (-2^63, 2^63), so the column with it is that value plus 2^63 as an
// unsigned word, and the carry rounds shift it logically.
inline constexpr i64 COLUMN_OFFSET = INT64_MIN;
// What the first round leaves on each limb but limb 0: 2^63 / 2^29.
inline constexpr i64 ROUND_OFFSET = (i64)1 << 34;
// What the second round leaves on a limb whose lower neighbour carried
// ROUND_OFFSET: 2^34 / 2^29.
inline constexpr i64 SECOND_ROUND_OFFSET = (i64)1 << 5;

// State limbs s (within the state bound) -> the columns of c_I0 m_0J +
// c_I1 m_1J, NL + 4 of them, each with COLUMN_OFFSET, a state limb at a
// time: its two lane forms and five columns live, the coefficients read
// from memory.
template <int NL, class Work>
TAVIK_BMI2_AVX2_INLINE void column_products(vec (&col)[NL + COEF_LIMBS - 1], const vec (&s)[NL],
                                            const coef_vectors& cv, Work& work) {
#pragma GCC unroll 16
  for (int j = 0; j < NL; ++j) {
    // The other work in three parts, spread over the rows.
    if (j == 0 || j == NL / 3 || j == 2 * NL / 3) work.part(j == 0 ? 0 : j == NL / 3 ? 1 : 2);
    const vec x = _mm256_unpacklo_epi64(s[j], s[j]), y = _mm256_unpackhi_epi64(s[j], s[j]);
#pragma GCC unroll 8
    for (int i = 0; i < COEF_LIMBS; ++i) {
      const vec t = _mm256_add_epi64(mul_by_stored(x, cv.a[i]), mul_by_stored(y, cv.b[i]));
      const bool first = j == 0 || i == COEF_LIMBS - 1;
      col[i + j] = _mm256_add_epi64(first ? splat(COLUMN_OFFSET) : col[i + j], t);
    }
  }
}

// Columns with COLUMN_OFFSET -> the same value in L + 1 limbs: limb k the
// low 29 bits of column k plus the rest of column k - 1, the top limb the
// rest of column L - 1, limbs 1..L with ROUND_OFFSET, all of them
// non-negative.
template <int L>
TAVIK_BMI2_AVX2_INLINE void carry_round_of_columns(vec (&out)[L + 1], const vec (&in)[L]) {
  out[0] = low_bits(in[0]);
#pragma GCC unroll 16
  for (int k = 1; k < L; ++k)
    out[k] = _mm256_add_epi64(low_bits(in[k]), _mm256_srli_epi64(in[k - 1], 29));
  out[L] = _mm256_srli_epi64(in[L - 1], 29);
}

// A limb's bits from 29 up, shifted down arithmetically, or logically.
template <bool LOGICAL>
TAVIK_BMI2_AVX2_INLINE vec carry_rest(vec x) {
  if constexpr (LOGICAL) {
    return _mm256_srli_epi64(x, 29);
  } else {
    return shift_right<29>(x);
  }
}

// The same value, in place, with limbs FROM..L-1 carried and the top one
// kept whole: limb FROM its low 29 bits, each limb above its low bits plus
// the rest of the one below, the top one whole plus that rest. Limbs below
// FROM are left as they are. The rest is taken by an arithmetic shift, or
// with LOGICAL by a logical one, for limbs from carry_round_of_columns
// (FROM >= 1): then the limbs above FROM carry SECOND_ROUND_OFFSET, the top
// one ROUND_OFFSET too and limb FROM none, all true limbs but the top one
// within (-2^5, 2^29 + 2^5), so that their low halves are their values plus
// offsets.
template <int FROM, int L, bool LOGICAL = false>
TAVIK_BMI2_AVX2_INLINE void carry_round_upper(vec (&x)[L]) {
  static_assert(!LOGICAL || FROM >= 1, "limb 0 carries no offset");
  x[L - 1] = _mm256_add_epi64(x[L - 1], carry_rest<LOGICAL>(x[L - 2]));
#pragma GCC unroll 16
  for (int k = L - 2; k > FROM; --k)
    x[k] = _mm256_add_epi64(low_bits(x[k]), carry_rest<LOGICAL>(x[k - 1]));
  x[FROM] = low_bits(x[FROM]);
}

// Scalar work done during a step, in parts 0..4 at fixed points of it:
// none, or the coefficients of the next eight bytes. Interleaved
// so, the scalar block product runs beside the vector step, where in
// sequence the one would wait for the other to retire.
struct no_work {
  TAVIK_BMI2_AVX2_INLINE void part(int) {}
};

// The coefficients of the next step, from the octet parts formed before
// (in part 0 of this step where later is parts itself) or a step before,
// and the octet parts of later bytes into later, unless that is null.
template <class V>
struct next_coefficients {
  coef_vectors& out;
  const bmi2::octet_parts& parts;
  bmi2::octet_parts* later;
  const unsigned char* later_bytes;
  bmi2::offset_coef c[4];

  TAVIK_BMI2_AVX2_INLINE next_coefficients(coef_vectors& out_, const bmi2::octet_parts& parts_,
                                           bmi2::octet_parts* later_, const unsigned char* bytes)
      : out(out_), parts(parts_), later(later_), later_bytes(bytes) {}

  TAVIK_BMI2_AVX2_INLINE void part(int k) {
    if (k == 0 && later != nullptr) bmi2::octet_parts_of_bytes<V>(*later, later_bytes);
    if (k == 1) bmi2::octet_entry_of<0>(c[0], parts);
    if (k == 2) bmi2::octet_entry_of<1>(c[1], parts);
    if (k == 3) {
      bmi2::octet_entry_of<2>(c[2], parts);
      bmi2::octet_entry_of<3>(c[3], parts);
    }
    if (k == 4) coef_vectors_of(out, c);
  }
};

// State limbs s -> the products' NL + 5 limbs after both rounds, the
// second from limb NL - 1 up, with the offsets those rounds leave; the
// work's parts 3 and 4 between them.
template <int NL, class Work>
TAVIK_BMI2_AVX2_INLINE void settled_products(vec (&r)[NL + COEF_LIMBS], const vec (&s)[NL],
                                             const coef_vectors& cv, Work& work) {
  constexpr int L = NL + COEF_LIMBS;
  vec col[L - 1];
  column_products<NL>(col, s, cv, work);
  work.part(3);
  carry_round_of_columns<L - 1>(r, col);
  work.part(4);
  carry_round_upper<NL - 1, L, true>(r);
}

// One step of tavik256: s = c s (mod p). One round leaves every limb
// within 2^33.3 of [0, 2^29) and a second one from limb 8 up brings limbs
// 8..12 within 2^4.3 of it. The product of entries below 2^(261 + 0.9)
// and coefficients below 2^141, twice, is below 2^403, so limb 13, at
// 2^377, is below 2^26.1. Limbs 9..13 stand at 2^261 = 2^256 2^5, and
// 2^256 = C (mod p): they return at limbs 0..4 times C 2^5 (below
// 2^20.2), products below 2^49.2. One more round leaves limbs within
// (-2^20.2, 2^29 + 2^20.2), the top one below 2^29 + 2^5.
template <class Work>
TAVIK_BMI2_AVX2_INLINE void entries_step(vec (&s)[9], const coef_vectors& cv, Work& work,
                                         variant256) {
  constexpr int NL = 9, L = NL + COEF_LIMBS;
  static_assert(ENTRY_LIMBS<variant256> == NL && 29 * NL == 256 + 5);
  constexpr i64 D = NARROW_FOLD_LOW<variant256>;
  static_assert(NARROW_FOLD_HIGH<variant256> == 0 && D == (i64)variant256::FIELD_C << 5);
  vec r[L];
  settled_products<NL>(r, s, cv, work);
  // Limbs 1..7 carry ROUND_OFFSET, each product SECOND_ROUND_OFFSET D: off
  // with both, in one subtraction.
#pragma GCC unroll 16
  for (int k = 0; k < NL; ++k) {
    const i64 offset =
        (k >= 1 && k < NL - 1 ? ROUND_OFFSET : 0) + (k < COEF_LIMBS ? SECOND_ROUND_OFFSET * D : 0);
    const vec t = offset != 0 ? _mm256_sub_epi64(r[k], splat(offset)) : r[k];
    s[k] = k < COEF_LIMBS ? _mm256_add_epi64(t, mul(r[k + NL], splat(D))) : t;
  }
  carry_round_upper<0, NL>(s);
}

// One step of tavik128: s = c s (mod p). As for tavik256, two rounds, the
// second from limb 4 up. Bit 128 is bit 12 of limb 4: the bits above it
// return times C. Limbs 5..8, at 2^145 = 2^128 2^17 and up, return times
// C 2^17 = D0 + 3 2^29 (D0 below 2^28.7) at two columns, and limb 9, at
// 2^261 = 2^256 2^5 = C^2 2^5 (mod p), times E0 + 14 2^29 (E0 below 2^27),
// at limbs 0 and 1: so the top limb gains 3 times limb 8 alone, and no
// second fold is needed. With limbs below 2^30 and the top one below
// 2^30.9, the entry is below 2^147, the product below 2^289 and limb 9
// below 2^28; the products are below 2^57.7, and one round leaves limbs
// 0..3 within (-2^28.7, 2^29 + 2^28.7), the top one within 2^30.9. A
// column then sums terms below 2^62.4.
template <class Work>
TAVIK_BMI2_AVX2_INLINE void entries_step(vec (&s)[5], const coef_vectors& cv, Work& work,
                                         variant128) {
  constexpr int NL = 5, L = NL + COEF_LIMBS, S = NARROW_TOP_SHIFT<variant128>;
  static_assert(ENTRY_LIMBS<variant128> == NL && 29 * (NL - 1) + S == 128);
  constexpr i64 C = (i64)variant128::FIELD_C;
  constexpr i64 D0 = NARROW_FOLD_LOW<variant128>, D1 = NARROW_FOLD_HIGH<variant128>;
  constexpr i64 E = C * C * 32, E0 = E & NARROW_MASK, E1 = E >> NARROW_BITS;
  static_assert(D1 == 3 && D0 < ((i64)1 << 29) && E1 == 14 && 29 * (L - 1) == 256 + 5);
  vec r[L];
  settled_products<NL>(r, s, cv, work);
  // Off with the offsets: ROUND_OFFSET on limbs 1..3, SECOND_ROUND_OFFSET
  // times the factor on each product added below (limbs 5..8 and the low
  // half of limb 9 carry SECOND_ROUND_OFFSET).
  constexpr i64 P = SECOND_ROUND_OFFSET;
  constexpr i64 OFFSETS[NL] = {P * (D0 + E0), ROUND_OFFSET + P * (D0 + D1 + E1),
                               ROUND_OFFSET + P * (D0 + D1), ROUND_OFFSET + P * (D0 + D1), P * D1};
#pragma GCC unroll 4
  for (int k = 0; k < NL - 1; ++k) s[k] = _mm256_sub_epi64(r[k], splat(OFFSETS[k]));
  s[NL - 1] = _mm256_sub_epi64(_mm256_and_si256(r[NL - 1], splat(((i64)1 << S) - 1)),
                               splat(OFFSETS[NL - 1]));
  s[0] = _mm256_add_epi64(s[0], mul(_mm256_srli_epi64(r[NL - 1], S), splat(C)));
#pragma GCC unroll 8
  for (int k = NL; k < L - 1; ++k) {
    s[k - NL] = _mm256_add_epi64(s[k - NL], mul(r[k], splat(D0)));
    s[k - NL + 1] = _mm256_add_epi64(s[k - NL + 1], mul(r[k], splat(D1)));
  }
  s[0] = _mm256_add_epi64(s[0], mul(r[L - 1], splat(E0)));
  s[1] = _mm256_add_epi64(s[1], mul(r[L - 1], splat(E1)));
  carry_round_upper<0, NL>(s);
}

// The state entry in each lane: m00, m10, m01, m11.
inline constexpr int LANE_ENTRY[4] = {0, 2, 1, 3};

// Entries below 2^N -> their limbs, lanes m00 m10 m01 m11.
template <class V>
TAVIK_BMI2_AVX2_INLINE void vectors_of_state(vec (&s)[ENTRY_LIMBS<V>], const mat2<V>& state) {
  constexpr int NL = ENTRY_LIMBS<V>;
  alignas(32) i64 limbs[NL][4];
#pragma GCC unroll 4
  for (int lane = 0; lane < 4; ++lane) {
    i64 x[NL];
    narrow_of_field<V>(x, state.m[LANE_ENTRY[lane]]);
#pragma GCC unroll 16
    for (int k = 0; k < NL; ++k) limbs[k][lane] = x[k];
  }
#pragma GCC unroll 16
  for (int k = 0; k < NL; ++k) s[k] = _mm256_load_si256(reinterpret_cast<const vec*>(limbs[k]));
}

// Limbs within the state bound -> the entries, admissible.
template <class V>
TAVIK_BMI2_AVX2_INLINE void state_of_vectors(mat2<V>& state, const vec (&s)[ENTRY_LIMBS<V>]) {
  constexpr int NL = ENTRY_LIMBS<V>;
  alignas(32) i64 limbs[NL][4];
#pragma GCC unroll 16
  for (int k = 0; k < NL; ++k) _mm256_store_si256(reinterpret_cast<vec*>(limbs[k]), s[k]);
  for (int lane = 0; lane < 4; ++lane) {
    i64 x[NL];
    for (int k = 0; k < NL; ++k) x[k] = limbs[k][lane];
    field_of_narrow<V>(state.m[LANE_ENTRY[lane]], x);
  }
}

// Steps > 0 from the state limbs s, their block products one step ahead,
// each formed during the step before: two coefficient sets take turns (a
// third, two steps ahead, would put the loop's frame over the stack
// budget).
template <class V>
TAVIK_BMI2_AVX2_INLINE void steps_one_ahead(vec (&s)[ENTRY_LIMBS<V>], const unsigned char* data,
                                            u64 steps) {
  coef_vectors cv[2];
  coef_vectors_of_bytes<V>(cv[0], data);
  bmi2::octet_parts o;
  no_work none;
  for (u64 i = 0; i < steps; ++i) {
    coef_vectors& now = cv[i & 1];
    if (i + 1 < steps) {
      next_coefficients<V> work(cv[(i + 1) & 1], o, &o, data + 8 * (i + 1));
      entries_step(s, now, work, V{});
    } else {
      entries_step(s, now, none, V{});
    }
  }
}

// The same with the block product in two stages a step apart: the octet
// parts two steps ahead, the coefficients from them one step ahead. The
// product's chain of dependent instructions (table loads, three levels of
// products, the move into vector lanes) is then split over two steps, and
// the loop is written out for two, so that the sets it alternates between
// stay at fixed places. tavik128 alone, from TWO_STAGES_FROM steps (128
// bytes), since the second stage costs a set of octet parts before the
// first step (BENCHMARKS.md, "The loops without IFMA").
inline constexpr u64 TWO_STAGES_FROM = 16;

template <class V>
TAVIK_BMI2_AVX2_INLINE void steps_two_stages(vec (&s)[ENTRY_LIMBS<V>], const unsigned char* data,
                                             u64 steps) {
  // steps >= 2. The parts of step 1 first: their stores are then long
  // done when the first step loads them back (BENCHMARKS.md, "The loops
  // without IFMA").
  bmi2::octet_parts parts[2];
  bmi2::octet_parts_of_bytes<V>(parts[1], data + 8);
  coef_vectors cv[2];
  coef_vectors_of_bytes<V>(cv[0], data);
  const coef_vectors* last = &cv[0];
  for (u64 i = 0; i + 1 < steps; i += 2) {
    {
      next_coefficients<V> work(cv[1], parts[1], i + 2 < steps ? &parts[0] : nullptr,
                                data + 8 * (i + 2));
      entries_step(s, cv[0], work, V{});
    }
    if (i + 2 == steps) {
      last = &cv[1];
      break;
    }
    next_coefficients<V> work(cv[0], parts[0], i + 3 < steps ? &parts[1] : nullptr,
                              data + 8 * (i + 3));
    entries_step(s, cv[1], work, V{});
  }
  no_work none;
  entries_step(s, *last, none, V{});
}

// Steps > 0 from the state limbs s: tavik128's long runs in two stages,
// everything else one step ahead.
template <class V>
TAVIK_BMI2_AVX2_INLINE void absorb_steps(vec (&s)[ENTRY_LIMBS<V>], const unsigned char* data,
                                         u64 steps) {
  if constexpr (V::LIMBS == 2) {
    if (steps >= TWO_STAGES_FROM) return steps_two_stages<V>(s, data, steps);
  }
  steps_one_ahead<V>(s, data, steps);
}

}  // namespace avx2

template <class V>
TAVIK_BMI2_TARGET void absorb_blocks_avx2(mat2<V>& state, const unsigned char* data, u64 blocks) {
  // Eight bytes a step: a block of tavik256, two blocks of tavik128.
  constexpr u64 PER_STEP = 8 / V::BLOCK_BYTES;
  const u64 steps = blocks / PER_STEP;
  if (steps > 0) {
    avx2::vec s[avx2::ENTRY_LIMBS<V>];
    avx2::vectors_of_state<V>(s, state);
    avx2::absorb_steps<V>(s, data, steps);
    avx2::state_of_vectors<V>(state, s);
  }
  absorb_odd_last_block<V>(state, data, blocks);
}

}  // namespace tavik

#endif
