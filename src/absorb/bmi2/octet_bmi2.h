// The block product of eight bytes (a block of tavik256, two blocks of
// tavik128) on mulx and AVX2 multiplies, as offset coefficients: the octet
// parts and entries that the AVX2 loop forms beside its vector step. Run
// only where bmi2_supported() holds.
//
// The octet entries leave the coefficients offset to be nonnegative, so
// that the loop's products take them as they are.
#ifndef TAVIK_ABSORB_BMI2_OCTET_BMI2_H
#define TAVIK_ABSORB_BMI2_OCTET_BMI2_H

#include <immintrin.h>

#include <cstddef>

#include "absorb/block_impl.h"
#include "absorb/bmi2/cpu_bmi2.h"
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
// loads, never splits a cache line (BENCHMARKS.md, "The loops without IFMA").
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

#undef TAVIK_BMI2_TERM_REST

}  // namespace bmi2
}  // namespace tavik

#endif
