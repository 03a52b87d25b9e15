// linear_combo_one_fold on mulx, adcx and adox: the same sum, the same fold
// and so the same result, for a block of tavik256 and a block pair of
// tavik128; and the octet entries of octet_of_bytes. Run only where
// bmi2_supported() holds.
//
// Each product row adds its low halves on the OF chain (adox) and its high
// halves on the CF chain (adcx), so a row costs one mulx and two additions
// per limb and no flag is saved between them.
#ifndef TAVIK_ABSORB_BMI2_COMBO_BMI2_H
#define TAVIK_ABSORB_BMI2_COMBO_BMI2_H

#include <immintrin.h>

#include "absorb/block_impl.h"
#include "absorb/bmi2/block_bmi2.h"
#include "field/signed_wide_impl.h"
#include "variants/variant128.h"
#include "variants/variant256.h"

// Vector code inlined into the BMI2 block loop. GCC 12 refuses to force the
// inlining of these between functions of the same target ("target specific
// option mismatch"), so there they are ordinary inline functions.
#if defined(__clang__)
#define TAVIK_BMI2_AVX2_INLINE TAVIK_BMI2_TARGET __attribute__((always_inline)) inline
#else
#define TAVIK_BMI2_AVX2_INLINE TAVIK_BMI2_TARGET inline
#endif

namespace tavik {
namespace bmi2 {

static_assert(variant256::COEF_BITS == PAIR_COEF_BITS && variant256::COEF_LIMBS == PAIR_COEF_LIMBS,
              "a tavik256 block is eight bytes, as a tavik128 block pair is");

// clang-format off
// One product row of the 4-limb x by the limb in rdx, added at limb I of
// accumulators c0..c(I+4), where limbs I..I+3 hold values and c(I+4) is
// cleared here: lows on OF, highs on CF, both chains ending in c(I+4).
#define TAVIK_BMI2_ROW4(X, C0, C1, C2, C3, C4)                   \
  "xor %k[" C4 "], %k[" C4 "]\n\t"                               \
  "mulx " X ", %[t0], %[t1]\n\t"                                 \
  "adox %[t0], %[" C0 "]\n\t"                                    \
  "adcx %[t1], %[" C1 "]\n\t"                                    \
  "mulx 8+" X ", %[t0], %[t1]\n\t"                               \
  "adox %[t0], %[" C1 "]\n\t"                                    \
  "adcx %[t1], %[" C2 "]\n\t"                                    \
  "mulx 16+" X ", %[t0], %[t1]\n\t"                              \
  "adox %[t0], %[" C2 "]\n\t"                                    \
  "adcx %[t1], %[" C3 "]\n\t"                                    \
  "mulx 24+" X ", %[t0], %[t1]\n\t"                              \
  "adox %[t0], %[" C3 "]\n\t"                                    \
  "adcx %[t1], %[" C4 "]\n\t"                                    \
  "mov $0, %k[t0]\n\t"                                           \
  "adox %[t0], %[" C4 "]\n\t"

// The sums of an entry: c += scratch on the CF chain, and p 2^E plus the
// two complement ones on the OF chain (t0 = -na - nb, the number of
// negative products, in limb 0, where p 2^E has zero); t1 ends as zero.
#define TAVIK_BMI2_SUM_START      \
  "mov %[na], %[t0]\n\t"          \
  "neg %[t0]\n\t"                 \
  "sub %[nb], %[t0]\n\t"          \
  "xor %k[t1], %k[t1]\n\t"        \
  "adcx (%[s]), %[c0]\n\t"        \
  "adox %[t0], %[c0]\n\t"
#define TAVIK_BMI2_SUM_LIMB(OFF, C)        \
  "adcx " OFF "(%[s]), %[" C "]\n\t"       \
  "adox " OFF "(%[k]), %[" C "]\n\t"

// c0..c6 = the 4-limb X times the 3-limb M (M's limbs at M, 8+M, 16+M).
#define TAVIK_BMI2_PRODUCT_4X3(X, M)                             \
  "mov " M ", %%rdx\n\t"                                         \
  "mulx " X ", %[c0], %[c1]\n\t"                                 \
  "mulx 8+" X ", %[t0], %[c2]\n\t"                               \
  "add %[t0], %[c1]\n\t"                                         \
  "mulx 16+" X ", %[t0], %[c3]\n\t"                              \
  "adc %[t0], %[c2]\n\t"                                         \
  "mulx 24+" X ", %[t0], %[c4]\n\t"                              \
  "adc %[t0], %[c3]\n\t"                                         \
  "adc $0, %[c4]\n\t"                                            \
  "mov 8+" M ", %%rdx\n\t"                                       \
  TAVIK_BMI2_ROW4(X, "c1", "c2", "c3", "c4", "c5")               \
  "mov 16+" M ", %%rdx\n\t"                                      \
  TAVIK_BMI2_ROW4(X, "c2", "c3", "c4", "c5", "c6")

// clang-format on

// Entries admissible, |coef| < 2^141 -> dst = entry (I, J) of the new state,
// coef[2I] m[J] + coef[2I + 1] m[2 + J], as linear_combo_one_fold gives it.
template <int I, int J>
TAVIK_INLINE void combo(field_elem<variant256>& dst, const mat2<variant256>& state,
                        const signed_wide<variant256> (&coef)[4]) {
  using V = variant256;
  constexpr int W = V::LIMBS + V::COEF_LIMBS;
  const u64 na = mask_from_bit(coef[2 * I].neg != 0), nb = mask_from_bit(coef[2 * I + 1].neg != 0);
  u64 c0, c1, c2, c3, c4, c5, c6, t0, t1;
  u64 scratch[W];
  // clang-format off
  __asm__(
      // scratch = (x |a|) ^ na
      TAVIK_BMI2_PRODUCT_4X3("%c[ox](%[st])", "%c[oa](%[cf])")
      "xor %[na], %[c0]\n\t"
      "xor %[na], %[c1]\n\t"
      "xor %[na], %[c2]\n\t"
      "xor %[na], %[c3]\n\t"
      "xor %[na], %[c4]\n\t"
      "xor %[na], %[c5]\n\t"
      "xor %[na], %[c6]\n\t"
      "mov %[c0], (%[s])\n\t"
      "mov %[c1], 8(%[s])\n\t"
      "mov %[c2], 16(%[s])\n\t"
      "mov %[c3], 24(%[s])\n\t"
      "mov %[c4], 32(%[s])\n\t"
      "mov %[c5], 40(%[s])\n\t"
      "mov %[c6], 48(%[s])\n\t"
      // c = (y |b|) ^ nb
      TAVIK_BMI2_PRODUCT_4X3("%c[oy](%[st])", "%c[ob](%[cf])")
      "xor %[nb], %[c0]\n\t"
      "xor %[nb], %[c1]\n\t"
      "xor %[nb], %[c2]\n\t"
      "xor %[nb], %[c3]\n\t"
      "xor %[nb], %[c4]\n\t"
      "xor %[nb], %[c5]\n\t"
      "xor %[nb], %[c6]\n\t"
      // c += scratch, p 2^E and the complement ones
      TAVIK_BMI2_SUM_START
      TAVIK_BMI2_SUM_LIMB("8", "c1")
      TAVIK_BMI2_SUM_LIMB("16", "c2")
      TAVIK_BMI2_SUM_LIMB("24", "c3")
      TAVIK_BMI2_SUM_LIMB("32", "c4")
      TAVIK_BMI2_SUM_LIMB("40", "c5")
      TAVIK_BMI2_SUM_LIMB("48", "c6")
      // First fold: c0..c3 += C (c4, c5, c6); t1 = 0 stays the zero.
      "mov %[cc], %%rdx\n\t"
      "xor %k[t1], %k[t1]\n\t"
      "mulx %[c4], %[t0], %[c4]\n\t"
      "adcx %[t0], %[c0]\n\t"
      "adox %[c4], %[c1]\n\t"
      "mulx %[c5], %[t0], %[c5]\n\t"
      "adcx %[t0], %[c1]\n\t"
      "adox %[c5], %[c2]\n\t"
      "mulx %[c6], %[t0], %[c6]\n\t"
      "adcx %[t0], %[c2]\n\t"
      "adox %[c6], %[c3]\n\t"
      "adcx %[t1], %[c3]\n\t"
      // The value is below 2^(N + 1): at most one chain carries out.
      "mov $0, %k[t0]\n\t"
      "adox %[t1], %[t0]\n\t"
      "adcx %[t1], %[t0]\n\t"
      // Second fold: + top * C. The sum is below 2^400, so C (c4, c5, c6)
      // < 2^160, and with top = 1 the low limbs hold T - 2^N < 2^160:
      // adding C cannot carry out again, the case fold_wide corrects.
      "imul %[cc], %[t0]\n\t"
      "add %[t0], %[c0]\n\t"
      "adc $0, %[c1]\n\t"
      "adc $0, %[c2]\n\t"
      "adc $0, %[c3]\n\t"
      : [c0] "=&r"(c0), [c1] "=&r"(c1), [c2] "=&r"(c2), [c3] "=&r"(c3), [c4] "=&r"(c4),
        [c5] "=&r"(c5), [c6] "=&r"(c6), [t0] "=&r"(t0), [t1] "=&r"(t1)
      : [s] "r"(scratch), [st] "r"(state.m), [cf] "r"(coef), [na] "rm"(na), [nb] "rm"(nb),
        [k] "r"(SHIFTED_P<V, W>.w), [cc] "i"(V::FIELD_C), [ox] "i"(J * sizeof(field_elem<V>)),
        [oy] "i"((2 + J) * sizeof(field_elem<V>)), [oa] "i"(2 * I * sizeof(signed_wide<V>)),
        [ob] "i"((2 * I + 1) * sizeof(signed_wide<V>))
      : "rdx", "cc", "memory");
  // clang-format on
  dst.limb[0] = c0;
  dst.limb[1] = c1;
  dst.limb[2] = c2;
  dst.limb[3] = c3;
}

// clang-format off
// One product row of the 2-limb x by the limb in rdx, added at limb I of
// accumulators c0..c(I+2), c(I+2) cleared here.
#define TAVIK_BMI2_ROW2(X, C0, C1, C2)                           \
  "xor %k[" C2 "], %k[" C2 "]\n\t"                               \
  "mulx " X ", %[t0], %[t1]\n\t"                                 \
  "adox %[t0], %[" C0 "]\n\t"                                    \
  "adcx %[t1], %[" C1 "]\n\t"                                    \
  "mulx 8+" X ", %[t0], %[t1]\n\t"                               \
  "adox %[t0], %[" C1 "]\n\t"                                    \
  "adcx %[t1], %[" C2 "]\n\t"                                    \
  "mov $0, %k[t0]\n\t"                                           \
  "adox %[t0], %[" C2 "]\n\t"

// c0..c4 = the 2-limb X times the 3-limb M.
#define TAVIK_BMI2_PRODUCT_2X3(X, M)                             \
  "mov " M ", %%rdx\n\t"                                         \
  "mulx " X ", %[c0], %[c1]\n\t"                                 \
  "mulx 8+" X ", %[t0], %[c2]\n\t"                               \
  "add %[t0], %[c1]\n\t"                                         \
  "adc $0, %[c2]\n\t"                                            \
  "mov 8+" M ", %%rdx\n\t"                                       \
  TAVIK_BMI2_ROW2(X, "c1", "c2", "c3")                           \
  "mov 16+" M ", %%rdx\n\t"                                      \
  TAVIK_BMI2_ROW2(X, "c2", "c3", "c4")

// clang-format on

// The 128-bit field with the coefficients of two blocks (|coef| < 2^141,
// three limbs) -> dst = entry (I, J) of the new state, as
// linear_combo_one_fold<variant128, 3, 141> gives it: the sum in five limbs,
// then fold_wide_long.
template <int I, int J>
TAVIK_INLINE void combo(field_elem<variant128>& dst, const mat2<variant128>& state,
                        const signed_limbs<PAIR_COEF_LIMBS> (&coef)[4]) {
  using V = variant128;
  constexpr int W = V::LIMBS + PAIR_COEF_LIMBS;
  const u64 na = mask_from_bit(coef[2 * I].neg != 0), nb = mask_from_bit(coef[2 * I + 1].neg != 0);
  u64 c0, c1, c2, c3, c4, t0, t1;
  u64 scratch[W];
  // clang-format off
  __asm__(
      // scratch = (x |a|) ^ na
      TAVIK_BMI2_PRODUCT_2X3("%c[ox](%[st])", "%c[oa](%[cf])")
      "xor %[na], %[c0]\n\t"
      "xor %[na], %[c1]\n\t"
      "xor %[na], %[c2]\n\t"
      "xor %[na], %[c3]\n\t"
      "xor %[na], %[c4]\n\t"
      "mov %[c0], (%[s])\n\t"
      "mov %[c1], 8(%[s])\n\t"
      "mov %[c2], 16(%[s])\n\t"
      "mov %[c3], 24(%[s])\n\t"
      "mov %[c4], 32(%[s])\n\t"
      // c = (y |b|) ^ nb
      TAVIK_BMI2_PRODUCT_2X3("%c[oy](%[st])", "%c[ob](%[cf])")
      "xor %[nb], %[c0]\n\t"
      "xor %[nb], %[c1]\n\t"
      "xor %[nb], %[c2]\n\t"
      "xor %[nb], %[c3]\n\t"
      "xor %[nb], %[c4]\n\t"
      // c += scratch, p 2^E and the complement ones
      TAVIK_BMI2_SUM_START
      TAVIK_BMI2_SUM_LIMB("8", "c1")
      TAVIK_BMI2_SUM_LIMB("16", "c2")
      TAVIK_BMI2_SUM_LIMB("24", "c3")
      TAVIK_BMI2_SUM_LIMB("32", "c4")
      // T = (c0, c1) + C (c2, c3, c4) in three limbs. The sum is below
      // 2^272, so c4 < 2^16 and C c4 is one limb, and T < 2^159.
      "imul %[cc], %[c4], %[c4]\n\t"
      "mov %[cc], %%rdx\n\t"
      "xor %k[t1], %k[t1]\n\t"
      "mulx %[c2], %[t0], %[c2]\n\t"
      "adcx %[t0], %[c0]\n\t"
      "adox %[c2], %[c1]\n\t"
      "mulx %[c3], %[t0], %[c3]\n\t"
      "adcx %[t0], %[c1]\n\t"
      "adox %[c4], %[c3]\n\t"
      "adcx %[t1], %[c3]\n\t"
      // Then U = (c0, c1) + C c3 (C c3 < 2^45); a carry out drops 2^N, and
      // adding C for it cannot carry again, as the wrapped U is below 2^45.
      "imul %[cc], %[c3], %[c3]\n\t"
      "add %[c3], %[c0]\n\t"
      "adc $0, %[c1]\n\t"
      "sbb %[t0], %[t0]\n\t"
      "and %[cc], %[t0]\n\t"
      "add %[t0], %[c0]\n\t"
      "adc $0, %[c1]\n\t"
      : [c0] "=&r"(c0), [c1] "=&r"(c1), [c2] "=&r"(c2), [c3] "=&r"(c3), [c4] "=&r"(c4),
        [t0] "=&r"(t0), [t1] "=&r"(t1)
      : [s] "r"(scratch), [st] "r"(state.m), [cf] "r"(coef), [na] "rm"(na), [nb] "rm"(nb),
        [k] "r"(SHIFTED_P<V, W, PAIR_COEF_BITS>.w), [cc] "i"(V::FIELD_C),
        [ox] "i"(J * sizeof(field_elem<V>)), [oy] "i"((2 + J) * sizeof(field_elem<V>)),
        [oa] "i"(2 * I * sizeof(signed_limbs<PAIR_COEF_LIMBS>)),
        [ob] "i"((2 * I + 1) * sizeof(signed_limbs<PAIR_COEF_LIMBS>))
      : "rdx", "cc", "memory");
  // clang-format on
  dst.limb[0] = c0;
  dst.limb[1] = c1;
}

// clang-format off
// One mid term of an octet entry at limb 1: (u64)h l by mulx, and l
// subtracted at limb 2 when h < 0, since (u64)h = h + 2^64 then. H and L are
// the memory operands of h and l.
#define TAVIK_BMI2_MID(H, L)                                     \
  "mov " H ", %%rdx\n\t"                                         \
  "mulx " L ", %[m0], %[m1]\n\t"                                 \
  "add %[m0], %[s1]\n\t"                                         \
  "adc %[m1], %[s2]\n\t"                                         \
  "sar $63, %%rdx\n\t"                                           \
  "and " L ", %%rdx\n\t"                                         \
  "sub %%rdx, %[s2]\n\t"

// clang-format on

// Quad values |q| < 2^71 (x the later factor) -> coef = x[A] y[B] + x[C] y[D]
// exactly, as octet_entry gives it: the same sum of low products, mid terms
// and top terms, in three limbs of two's complement, then sign and
// magnitude (neg = 0 for zero).
template <int A, int B, int C, int D, class Out>
TAVIK_INLINE void octet_entry(Out& coef, const i128 (&x)[4], const i128 (&y)[4]) {
  u64 s0, s1, s2, m0, m1, t;
  // clang-format off
  __asm__(
      // l1 l2 + l3 l4, below 2^129
      "mov %c[xa](%[x]), %%rdx\n\t"
      "mulx %c[yb](%[y]), %[s0], %[s1]\n\t"
      "mov %c[xc](%[x]), %%rdx\n\t"
      "mulx %c[yd](%[y]), %[m0], %[m1]\n\t"
      "xor %k[s2], %k[s2]\n\t"
      "add %[m0], %[s0]\n\t"
      "adc %[m1], %[s1]\n\t"
      "adc $0, %[s2]\n\t"
      // h1 l2 + h2 l1 + h3 l4 + h4 l3 at limb 1
      TAVIK_BMI2_MID("8+%c[xa](%[x])", "%c[yb](%[y])")
      TAVIK_BMI2_MID("8+%c[yb](%[y])", "%c[xa](%[x])")
      TAVIK_BMI2_MID("8+%c[xc](%[x])", "%c[yd](%[y])")
      TAVIK_BMI2_MID("8+%c[yd](%[y])", "%c[xc](%[x])")
      // h1 h2 + h3 h4 at limb 2
      "mov 8+%c[xa](%[x]), %[t]\n\t"
      "imul 8+%c[yb](%[y]), %[t]\n\t"
      "add %[t], %[s2]\n\t"
      "mov 8+%c[xc](%[x]), %[t]\n\t"
      "imul 8+%c[yd](%[y]), %[t]\n\t"
      "add %[t], %[s2]\n\t"
      // |s| = (s ^ m) - m with m the sign mask
      "mov %[s2], %[t]\n\t"
      "sar $63, %[t]\n\t"
      "xor %[t], %[s0]\n\t"
      "xor %[t], %[s1]\n\t"
      "xor %[t], %[s2]\n\t"
      "sub %[t], %[s0]\n\t"
      "sbb %[t], %[s1]\n\t"
      "sbb %[t], %[s2]\n\t"
      : [s0] "=&r"(s0), [s1] "=&r"(s1), [s2] "=&r"(s2), [m0] "=&r"(m0), [m1] "=&r"(m1),
        [t] "=&r"(t)
      : [x] "r"(x), [y] "r"(y), [xa] "i"(A * sizeof(i128)), [yb] "i"(B * sizeof(i128)),
        [xc] "i"(C * sizeof(i128)), [yd] "i"(D * sizeof(i128))
      : "rdx", "cc", "memory");
  // clang-format on
  constexpr int M = sizeof(Out::mag) / sizeof(Out::mag[0]);
  coef.mag[0] = s0;
  coef.mag[1] = s1;
  coef.mag[2] = s2;
  for (int i = 3; i < M; ++i) coef.mag[i] = 0;
  coef.neg = (i32)(t & 1);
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

// octet_of_bytes with the pairs and octet entries above: a block of the
// 256-bit variant, or two blocks of the 128-bit one.
template <class V, class Out>
TAVIK_BMI2_AVX2_INLINE void octet_of_bytes(Out (&coef)[4], const unsigned char* bytes) {
  i128 q0123[4], q4567[4];
  const pair_mat p01 = pair_of_bytes<V>(bytes), p23 = pair_of_bytes<V>(bytes + 2);
  const pair_mat p45 = pair_of_bytes<V>(bytes + 4), p67 = pair_of_bytes<V>(bytes + 6);
  quad_values(q0123, p23, p01);
  quad_values(q4567, p67, p45);
  octet_entry<0, 0, 1, 2>(coef[0], q4567, q0123);
  octet_entry<0, 1, 1, 3>(coef[1], q4567, q0123);
  octet_entry<2, 0, 3, 2>(coef[2], q4567, q0123);
  octet_entry<2, 1, 3, 3>(coef[3], q4567, q0123);
}

// clang-format off
#undef TAVIK_BMI2_PRODUCT_4X3
#undef TAVIK_BMI2_ROW4
#undef TAVIK_BMI2_ROW2
#undef TAVIK_BMI2_PRODUCT_2X3
#undef TAVIK_BMI2_MID
#undef TAVIK_BMI2_AVX2_INLINE
#undef TAVIK_BMI2_SUM_START
#undef TAVIK_BMI2_SUM_LIMB
// clang-format on

}  // namespace bmi2
}  // namespace tavik

#endif
