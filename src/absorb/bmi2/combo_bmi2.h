// linear_combo_one_fold on mulx, adcx and adox: the same sum, the same fold
// and so the same result, for a block of tavik256 and a block pair of
// tavik128; and the octet entries of octet_of_bytes. Run only where
// bmi2_supported() holds.
//
// Each product row adds its low halves on the OF chain (adox) and its high
// halves on the CF chain (adcx), so a row costs one mulx and two additions
// per limb and no flag is saved between them. The octet entries leave the
// coefficients offset to be nonnegative, so both products of an entry go
// into one accumulator, unsigned, and one term per column of the state puts
// the offsets back.
#ifndef TAVIK_ABSORB_BMI2_COMBO_BMI2_H
#define TAVIK_ABSORB_BMI2_COMBO_BMI2_H

#include <immintrin.h>

#include <cstddef>

#include "absorb/block_impl.h"
#include "absorb/bmi2/block_bmi2.h"
#include "field/signed_wide_impl.h"
#include "variants/variant128.h"
#include "variants/variant256.h"

namespace tavik {
namespace bmi2 {

static_assert(variant256::COEF_BITS == PAIR_COEF_BITS && variant256::COEF_LIMBS == PAIR_COEF_LIMBS,
              "a tavik256 block is eight bytes, as a tavik128 block pair is");

// A block coefficient c, |c| < 2^141, as c + 2^142 in three limbs:
// nonnegative and below 2^143, so the products take it unsigned.
struct offset_coef {
  u64 limb[3];
};
inline constexpr int COEF_OFFSET_BITS = 142;
static_assert(COEF_OFFSET_BITS > PAIR_COEF_BITS && COEF_OFFSET_BITS < 128 + 63);

// clang-format off
// The 3-limb coefficient A times the state limb in rdx, added at limb k of
// accumulators c0..c(k+3) (C0..C3): the three low halves on the OF chain
// into limbs k..k+2, the three high halves on the CF chain into limbs
// k+1..k+3. Both flags clear before.
#define TAVIK_BMI2_MAC3(A, C0, C1, C2, C3)                       \
  "mulx " A ", %[t0], %[t1]\n\t"                                 \
  "adox %[t0], %[" C0 "]\n\t"                                    \
  "adcx %[t1], %[" C1 "]\n\t"                                    \
  "mulx 8+" A ", %[t0], %[t1]\n\t"                               \
  "adox %[t0], %[" C1 "]\n\t"                                    \
  "adcx %[t1], %[" C2 "]\n\t"                                    \
  "mulx 16+" A ", %[t0], %[t1]\n\t"                              \
  "adox %[t0], %[" C2 "]\n\t"                                    \
  "adcx %[t1], %[" C3 "]\n\t"

// Rows 0 of both products: c0..c3 = x0 A + y0 B, and z = 0. A row is a
// state limb times the coefficient, below 2^207, so after rows k of both
// products the sum is below 2^(64 k + 208) and row k's top limb, c(k + 3),
// never carries out.
#define TAVIK_BMI2_FIRST_ROWS                                    \
  "mov %c[ox](%[st]), %%rdx\n\t"                                 \
  "mulx %c[oa](%[cf]), %[c0], %[c1]\n\t"                         \
  "mulx 8+%c[oa](%[cf]), %[t0], %[c2]\n\t"                       \
  "add %[t0], %[c1]\n\t"                                         \
  "mulx 16+%c[oa](%[cf]), %[t0], %[c3]\n\t"                      \
  "adc %[t0], %[c2]\n\t"                                         \
  "adc $0, %[c3]\n\t"                                            \
  "xor %k[z], %k[z]\n\t"                                         \
  "mov %c[oy](%[st]), %%rdx\n\t"                                 \
  TAVIK_BMI2_MAC3("%c[ob](%[cf])", "c0", "c1", "c2", "c3")        \
  "adox %[z], %[c3]\n\t"

// Rows k of both products, x_k A + y_k B added at limb k (OFF = 8 k) into
// C0..C3, of which C3 is new.
#define TAVIK_BMI2_ROWS(OFF, C0, C1, C2, C3)                     \
  "xor %k[" C3 "], %k[" C3 "]\n\t"                               \
  "mov " OFF "+%c[ox](%[st]), %%rdx\n\t"                         \
  TAVIK_BMI2_MAC3("%c[oa](%[cf])", C0, C1, C2, C3)               \
  "adox %[z], %[" C3 "]\n\t"                                     \
  "xor %k[z], %k[z]\n\t"                                         \
  "mov " OFF "+%c[oy](%[st]), %%rdx\n\t"                         \
  TAVIK_BMI2_MAC3("%c[ob](%[cf])", C0, C1, C2, C3)               \
  "adox %[z], %[" C3 "]\n\t"

// clang-format on

// Offset coefficients make every product unsigned; the offsets of a row's
// two terms, 2^142 (x + y), and the p 2^143 that keeps the sum positive
// come back together as d = 2^14 (2p - x - y) at limb 2, taken mod 2^(64 W)
// like the sum: x A + y B + 2^142 (2p - x - y) = x a + y b + p 2^143.
// x, y admissible -> d, the low L + 1 limbs of 2^14 (2p - x - y) in two's
// complement (2p = 2^(N+1) - 2C), to be added at limbs 2..L + 2.
template <class V>
TAVIK_INLINE void offset_return_term(u64 (&d)[V::LIMBS + 1], const field_elem<V>& x,
                                     const field_elem<V>& y) {
  constexpr int L = V::LIMBS;
  static_assert(PAIR_COEF_BITS + 2 == COEF_OFFSET_BITS + 1,
                "the sum's p 2^E, E = PAIR_COEF_BITS + 2, is 2p times the offset");
  u64 w[L + 1];
  unsigned char bx = 0, by = 0;
#pragma GCC unroll 8
  for (int i = 0; i <= L; ++i) {
    const u64 two_p = i == 0 ? (u64)0 - 2 * V::FIELD_C : i < L ? ~(u64)0 : 1;
    unsigned long long v;
    bx = _subborrow_u64(bx, two_p, i < L ? x.limb[i] : 0, &v);
    by = _subborrow_u64(by, v, i < L ? y.limb[i] : 0, &v);
    w[i] = v;
  }
  constexpr int S = COEF_OFFSET_BITS - 128;
  d[0] = w[0] << S;
#pragma GCC unroll 8
  for (int i = 1; i <= L; ++i) d[i] = (w[i] << S) | (w[i - 1] >> (64 - S));
}

// Entries admissible, coefficients with their offset -> dst = entry (I, J)
// of the new state, coef[2I] m[J] + coef[2I + 1] m[2 + J], as
// linear_combo_one_fold gives it: the same sum x a + y b + p 2^143 in seven
// limbs, formed as x A + y B + d (d = offset_return_term of column J), and the
// same folds.
template <int I, int J>
TAVIK_INLINE void combo(field_elem<variant256>& dst, const mat2<variant256>& state,
                        const offset_coef (&coef)[4], const u64 (&d)[variant256::LIMBS + 1]) {
  using V = variant256;
  u64 c0, c1, c2, c3, c4, c5, c6, t0, t1, z;
  // clang-format off
  __asm__(
      // Rows over the state's four limbs, the coefficient's three in each
      TAVIK_BMI2_FIRST_ROWS
      TAVIK_BMI2_ROWS("8", "c1", "c2", "c3", "c4")
      TAVIK_BMI2_ROWS("16", "c2", "c3", "c4", "c5")
      TAVIK_BMI2_ROWS("24", "c3", "c4", "c5", "c6")
      // + d at limb 2, mod 2^448: the sum x a + y b + p 2^143
      "add (%[d]), %[c2]\n\t"
      "adc 8(%[d]), %[c3]\n\t"
      "adc 16(%[d]), %[c4]\n\t"
      "adc 24(%[d]), %[c5]\n\t"
      "adc 32(%[d]), %[c6]\n\t"
      // First fold: c0..c3 += C (c4, c5, c6). The sum is below 2^400, so
      // c6 < 2^16 and C (c4, c5, c6) < 2^160 is formed first in three
      // limbs (t0 and t1 above c4), then added on one carry chain.
      "mov %[cc], %%rdx\n\t"
      "mulx %[c4], %[c4], %[t0]\n\t"
      "mulx %[c5], %[c5], %[t1]\n\t"
      "imul %[cc], %[c6], %[c6]\n\t"
      "add %[c5], %[t0]\n\t"
      "adc %[c6], %[t1]\n\t"
      "add %[c4], %[c0]\n\t"
      "adc %[t0], %[c1]\n\t"
      "adc %[t1], %[c2]\n\t"
      "adc $0, %[c3]\n\t"
      // Second fold: + top * C, top the carry out, as the value is below
      // 2^(N + 1). With top = 1 the low limbs hold T - 2^N < 2^160: adding
      // C cannot carry out again, the case fold_wide corrects.
      "sbb %[t0], %[t0]\n\t"
      "and %[cc], %[t0]\n\t"
      "add %[t0], %[c0]\n\t"
      "adc $0, %[c1]\n\t"
      "adc $0, %[c2]\n\t"
      "adc $0, %[c3]\n\t"
      : [c0] "=&r"(c0), [c1] "=&r"(c1), [c2] "=&r"(c2), [c3] "=&r"(c3), [c4] "=&r"(c4),
        [c5] "=&r"(c5), [c6] "=&r"(c6), [t0] "=&r"(t0), [t1] "=&r"(t1), [z] "=&r"(z)
      : [st] "r"(state.m), [cf] "r"(coef), [d] "r"(d), [cc] "i"(V::FIELD_C),
        [ox] "i"(J * sizeof(field_elem<V>)), [oy] "i"((2 + J) * sizeof(field_elem<V>)),
        [oa] "i"(2 * I * sizeof(offset_coef)), [ob] "i"((2 * I + 1) * sizeof(offset_coef))
      : "rdx", "cc", "memory");
  // clang-format on
  dst.limb[0] = c0;
  dst.limb[1] = c1;
  dst.limb[2] = c2;
  dst.limb[3] = c3;
}

// The 128-bit field with the offset coefficients of two blocks -> dst =
// entry (I, J) of the new state, as linear_combo_one_fold<variant128, 3,
// 141> gives it: the sum x a + y b + p 2^143 in five limbs (x A + y B + d),
// then fold_wide_long.
template <int I, int J>
TAVIK_INLINE void combo(field_elem<variant128>& dst, const mat2<variant128>& state,
                        const offset_coef (&coef)[4], const u64 (&d)[variant128::LIMBS + 1]) {
  using V = variant128;
  u64 c0, c1, c2, c3, c4, t0, t1, z;
  // clang-format off
  __asm__(
      // Rows over the state's two limbs, the coefficient's three in each
      TAVIK_BMI2_FIRST_ROWS
      TAVIK_BMI2_ROWS("8", "c1", "c2", "c3", "c4")
      // + d at limb 2, mod 2^320: the sum x a + y b + p 2^143
      "add (%[d]), %[c2]\n\t"
      "adc 8(%[d]), %[c3]\n\t"
      "adc 16(%[d]), %[c4]\n\t"
      // T = (c0, c1) + C (c2, c3, c4) in three limbs. The sum is below
      // 2^272, so c4 < 2^16 and C (c2, c3, c4) < 2^160 is formed first in
      // three limbs (c2, t0, t1), and T < 2^159 ends in c0, c1, t1.
      "imul %[cc], %[c4], %[c4]\n\t"
      "mov %[cc], %%rdx\n\t"
      "mulx %[c2], %[c2], %[t0]\n\t"
      "mulx %[c3], %[c3], %[t1]\n\t"
      "add %[c3], %[t0]\n\t"
      "adc %[c4], %[t1]\n\t"
      "add %[c2], %[c0]\n\t"
      "adc %[t0], %[c1]\n\t"
      "adc $0, %[t1]\n\t"
      // Then U = (c0, c1) + C t1 (C t1 < 2^45); a carry out drops 2^N, and
      // adding C for it cannot carry again, as the wrapped U is below 2^45.
      "imul %[cc], %[t1], %[t1]\n\t"
      "add %[t1], %[c0]\n\t"
      "adc $0, %[c1]\n\t"
      "sbb %[t0], %[t0]\n\t"
      "and %[cc], %[t0]\n\t"
      "add %[t0], %[c0]\n\t"
      "adc $0, %[c1]\n\t"
      : [c0] "=&r"(c0), [c1] "=&r"(c1), [c2] "=&r"(c2), [c3] "=&r"(c3), [c4] "=&r"(c4),
        [t0] "=&r"(t0), [t1] "=&r"(t1), [z] "=&r"(z)
      : [st] "r"(state.m), [cf] "r"(coef), [d] "r"(d), [cc] "i"(V::FIELD_C),
        [ox] "i"(J * sizeof(field_elem<V>)), [oy] "i"((2 + J) * sizeof(field_elem<V>)),
        [oa] "i"(2 * I * sizeof(offset_coef)), [ob] "i"((2 * I + 1) * sizeof(offset_coef))
      : "rdx", "cc", "memory");
  // clang-format on
  dst.limb[0] = c0;
  dst.limb[1] = c1;
}

// Bytes b_0, b_1 (table filled) -> the pair T[b_1] T[b_0], exact, as
// pair_product: entries below 2^35 in magnitude, two 32 x 32-bit multiplies
// each, the four side by side in one vector from the table's row and column
// forms.
template <class V>
TAVIK_BMI2_AVX2_INLINE pair_mat pair_of_bytes(const unsigned char* bytes) {
  const __m256i left =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(&small_byte_table_as_left<V>[bytes[1]]));
  const __m256i right = _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i*>(&small_byte_table_as_right<V>[bytes[0]])));
  const __m256i sum =
      _mm256_add_epi64(_mm256_mul_epi32(left, right),
                       _mm256_mul_epi32(_mm256_srli_epi64(left, 32), _mm256_srli_epi64(right, 32)));
  pair_mat r;
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(&r), sum);
  return r;
}

// The block product of eight bytes b_0..b_7 (a block of the 256-bit
// variant, two blocks of the 128-bit one) taken as P67 H, with the pair
// P67 = T[b_7] T[b_6] and the six-byte product H = R345 R012 of the triples
// R012 = T[b_2] P01 and R345 = T[b_5] P34. Triple entries are below 2^54
// (a byte entry below 2^18 times a pair entry below 2^35, twice), exact in
// 64 bits; H's entries, sums of two products of triple entries, are below
// 2^109, exact as signed 128-bit words (pair_product and quad_values). The
// same matrix as the portable octet_of_bytes, with 40 multiplies in place of 48.
//
// Aligned so that p67, written by one vector store and read back by scalar
// loads, never splits a cache line. One build of the AVX2 loop without the
// alignment took some 450 ns longer per tavik128 hash of 32 to 256 bytes,
// and the same build with it did not.
struct alignas(32) octet_parts {
  pair_mat p67;
  i128 h[4];
};

// Eight bytes (table filled) -> their parts, exact.
template <class V>
TAVIK_BMI2_AVX2_INLINE void octet_parts_of_bytes(octet_parts& o, const unsigned char* bytes) {
  const pair_mat p01 = pair_of_bytes<V>(bytes), p34 = pair_of_bytes<V>(bytes + 3);
  o.p67 = pair_of_bytes<V>(bytes + 6);
  const pair_mat r012 = pair_product(small_byte_table<V>[bytes[2]], p01);
  const pair_mat r345 = pair_product(small_byte_table<V>[bytes[5]], p34);
  quad_values(o.h, r345, r012);
}

// clang-format off
// The rest of a term p h of an octet entry once (u64)p hl is added, p in
// rdx and H the memory operand of h: hl 2^64 taken off where p < 0, then
// p hh 2^64 added by the signed multiply (rax and rdx clobbered).
#define TAVIK_BMI2_TERM_REST(H)                                  \
  "mov %%rdx, %[t]\n\t"                                          \
  "sar $63, %[t]\n\t"                                            \
  "and " H ", %[t]\n\t"                                          \
  "sub %[t], %[s1]\n\t"                                          \
  "sbb $0, %[s2]\n\t"                                            \
  "mov %%rdx, %%rax\n\t"                                         \
  "imulq 8+" H "\n\t"                                            \
  "add %%rax, %[s1]\n\t"                                         \
  "adc %%rdx, %[s2]\n\t"

// clang-format on

// Parts of eight bytes -> coef = octet entry E (0..3: m00 m01 m10 m11) with
// its offset, P67_i0 H_0j + P67_i1 H_1j for E = 2i + j, exact. Each term
// p h, p a pair entry, h = hh 2^64 + hl (hl its low word, unsigned), is
// (u64)p hl by mulx, less hl 2^64 where p < 0, plus p hh 2^64 by a signed
// multiply (|p hh| < 2^80), all summed in three limbs of two's complement;
// the entry is below 2^141 in magnitude, so its top limb is in
// [-2^13, 2^13] and the offset 2^14 there makes it nonnegative.
template <int E>
TAVIK_INLINE void octet_entry_of(offset_coef& coef, const octet_parts& o) {
  u64 s0, s1, s2, m0, m1, t;
  // clang-format off
  __asm__(
      // p_i0 h_0j
      "mov %c[pa](%[o]), %%rdx\n\t"
      "mulx %c[hb](%[o]), %[s0], %[s1]\n\t"
      "xor %k[s2], %k[s2]\n\t"
      TAVIK_BMI2_TERM_REST("%c[hb](%[o])")
      // + p_i1 h_1j
      "mov %c[pc](%[o]), %%rdx\n\t"
      "mulx %c[hd](%[o]), %[m0], %[m1]\n\t"
      "add %[m0], %[s0]\n\t"
      "adc %[m1], %[s1]\n\t"
      "adc $0, %[s2]\n\t"
      TAVIK_BMI2_TERM_REST("%c[hd](%[o])")
      "add %[offset], %[s2]\n\t"
      : [s0] "=&r"(s0), [s1] "=&r"(s1), [s2] "=&r"(s2), [m0] "=&r"(m0), [m1] "=&r"(m1),
        [t] "=&r"(t)
      : [o] "r"(&o), [pa] "i"(offsetof(octet_parts, p67) + (E & 2) * sizeof(i64)),
        [pc] "i"(offsetof(octet_parts, p67) + ((E & 2) + 1) * sizeof(i64)),
        [hb] "i"(offsetof(octet_parts, h) + (E & 1) * sizeof(i128)),
        [hd] "i"(offsetof(octet_parts, h) + (2 + (E & 1)) * sizeof(i128)),
        [offset] "i"((u64)1 << (COEF_OFFSET_BITS - 128))
      : "rax", "rdx", "cc", "memory");
  // clang-format on
  coef.limb[0] = s0;
  coef.limb[1] = s1;
  coef.limb[2] = s2;
}

// The block product of eight bytes as offset coefficients.
template <class V>
TAVIK_BMI2_AVX2_INLINE void octet_of_bytes(offset_coef (&coef)[4], const unsigned char* bytes) {
  octet_parts o;
  octet_parts_of_bytes<V>(o, bytes);
  octet_entry_of<0>(coef[0], o);
  octet_entry_of<1>(coef[1], o);
  octet_entry_of<2>(coef[2], o);
  octet_entry_of<3>(coef[3], o);
}

// clang-format off
#undef TAVIK_BMI2_MAC3
#undef TAVIK_BMI2_FIRST_ROWS
#undef TAVIK_BMI2_ROWS
#undef TAVIK_BMI2_TERM_REST
// clang-format on

}  // namespace bmi2
}  // namespace tavik

#endif
