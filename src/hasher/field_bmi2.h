// The field multiplication on mulx, adcx and adox, for work with many
// independent products on x86-64 processors without IFMA: the chains of
// Montgomery's trick across a batch of messages. The same full product, the
// same two folds and the same canonical form as mulmod, so the same result.
//
// Each product row adds its low halves on the OF chain (adox) and its high
// halves on the CF chain (adcx), so a row costs one mulx and two additions
// per limb and saves no flag; the compilers keep one carry chain and spill
// it from the portable code (about 200 instructions for tavik256's
// mulmod against about 110 here). Run only where bmi2_supported() holds.
#ifndef TAVIK_HASHER_FIELD_BMI2_H
#define TAVIK_HASHER_FIELD_BMI2_H

#include "absorb/bmi2/cpu_bmi2.h"
#include "field/field.h"
#include "variants/variant128.h"
#include "variants/variant256.h"

namespace tavik {
namespace bmi2 {

static_assert(variant256::FIELD_C < ((u64)1 << 31) && variant128::FIELD_C < ((u64)1 << 31),
              "FIELD_C is a sign-extended 32-bit immediate");

// clang-format off
// Row k of the product, A (4 limbs at %[a]) times B's limb k (at OFF(%[b]))
// added at limb k into Q0..Q4, of which Q4 is new. The sum after row k is
// below 2^(64 (k + 5)), so Q4 never carries out.
#define TAVIK_BMI2_MUL_ROW4(OFF, Q0, Q1, Q2, Q3, Q4)          \
  "xor %k[z], %k[z]\n\t"                                       \
  "mov " OFF "(%[b]), %%rdx\n\t"                               \
  "mulx (%[a]), %[lo], %[hi]\n\t"                              \
  "adox %[lo], %[" Q0 "]\n\t"                                  \
  "adcx %[hi], %[" Q1 "]\n\t"                                  \
  "mulx 8(%[a]), %[lo], %[hi]\n\t"                             \
  "adox %[lo], %[" Q1 "]\n\t"                                  \
  "adcx %[hi], %[" Q2 "]\n\t"                                  \
  "mulx 16(%[a]), %[lo], %[hi]\n\t"                            \
  "adox %[lo], %[" Q2 "]\n\t"                                  \
  "adcx %[hi], %[" Q3 "]\n\t"                                  \
  "mulx 24(%[a]), %[lo], %[" Q4 "]\n\t"                        \
  "adox %[lo], %[" Q3 "]\n\t"                                  \
  "adcx %[z], %[" Q4 "]\n\t"                                   \
  "adox %[z], %[" Q4 "]\n\t"

// clang-format on

// a, b admissible -> dst = a * b mod p, canonical; dst may alias a or b.
TAVIK_INLINE void mulmod_bmi2(field_elem<variant256>& dst, const field_elem<variant256>& a,
                              const field_elem<variant256>& b) {
  u64 p0, p1, p2, p3, p4, p5, p6, p7, lo, hi, z;
  // clang-format off
  __asm__(
      // Row 0 on one carry chain, then rows 1-3: the full product in p0..p7
      "mov (%[b]), %%rdx\n\t"
      "mulx (%[a]), %[p0], %[p1]\n\t"
      "mulx 8(%[a]), %[lo], %[p2]\n\t"
      "add %[lo], %[p1]\n\t"
      "mulx 16(%[a]), %[lo], %[p3]\n\t"
      "adc %[lo], %[p2]\n\t"
      "mulx 24(%[a]), %[lo], %[p4]\n\t"
      "adc %[lo], %[p3]\n\t"
      "adc $0, %[p4]\n\t"
      TAVIK_BMI2_MUL_ROW4("8", "p1", "p2", "p3", "p4", "p5")
      TAVIK_BMI2_MUL_ROW4("16", "p2", "p3", "p4", "p5", "p6")
      TAVIK_BMI2_MUL_ROW4("24", "p3", "p4", "p5", "p6", "p7")
      // First fold: T = p0..p3 + C (p4..p7) in five limbs, the top one
      // t <= C since C (2^N - 1) + 2^N - 1 < (C + 1) 2^N
      "mov %[c], %%edx\n\t"
      "xor %k[z], %k[z]\n\t"
      "mulx %[p4], %[lo], %[hi]\n\t"
      "adox %[lo], %[p0]\n\t"
      "adcx %[hi], %[p1]\n\t"
      "mulx %[p5], %[lo], %[hi]\n\t"
      "adox %[lo], %[p1]\n\t"
      "adcx %[hi], %[p2]\n\t"
      "mulx %[p6], %[lo], %[hi]\n\t"
      "adox %[lo], %[p2]\n\t"
      "adcx %[hi], %[p3]\n\t"
      "mulx %[p7], %[lo], %[p4]\n\t"
      "adox %[lo], %[p3]\n\t"
      "adcx %[z], %[p4]\n\t"
      "adox %[z], %[p4]\n\t"
      // Second fold: U = T mod 2^N + t C, t C <= C^2 < 2^32. A carry out
      // drops 2^N, which is C mod p: the wrapped U is then below C^2, so
      // limb 0 takes C back without a further carry
      "imul %[c], %[p4], %[p4]\n\t"
      "add %[p4], %[p0]\n\t"
      "adc $0, %[p1]\n\t"
      "adc $0, %[p2]\n\t"
      "adc $0, %[p3]\n\t"
      "sbb %[lo], %[lo]\n\t"
      "and %[c], %[lo]\n\t"
      "add %[lo], %[p0]\n\t"
      // Canonical: U + C carries out of limb 3 exactly when U >= p
      "mov %[p0], %[lo]\n\t"
      "add %[c], %[lo]\n\t"
      "mov %[p1], %[hi]\n\t"
      "adc $0, %[hi]\n\t"
      "mov %[p2], %[z]\n\t"
      "adc $0, %[z]\n\t"
      "mov %[p3], %[p4]\n\t"
      "adc $0, %[p4]\n\t"
      "cmovc %[lo], %[p0]\n\t"
      "cmovc %[hi], %[p1]\n\t"
      "cmovc %[z], %[p2]\n\t"
      "cmovc %[p4], %[p3]\n\t"
      : [p0] "=&r"(p0), [p1] "=&r"(p1), [p2] "=&r"(p2), [p3] "=&r"(p3), [p4] "=&r"(p4),
        [p5] "=&r"(p5), [p6] "=&r"(p6), [p7] "=&r"(p7), [lo] "=&r"(lo), [hi] "=&r"(hi),
        [z] "=&r"(z)
      : [a] "r"(a.limb), [b] "r"(b.limb), [c] "i"(variant256::FIELD_C)
      
      : "rdx", "cc", "memory");
  // clang-format on
  dst.limb[0] = p0;
  dst.limb[1] = p1;
  dst.limb[2] = p2;
  dst.limb[3] = p3;
}

// a, b admissible -> dst = a * b mod p, canonical; dst may alias a or b.
TAVIK_INLINE void mulmod_bmi2(field_elem<variant128>& dst, const field_elem<variant128>& a,
                              const field_elem<variant128>& b) {
  u64 p0, p1, p2, p3, lo, hi, z, d = b.limb[0];
  // clang-format off
  __asm__(
      // Row 0 (b0 in rdx) on one carry chain, then row 1: the full
      // product in p0..p3
      "mulx %[a0], %[p0], %[p1]\n\t"
      "mulx %[a1], %[lo], %[p2]\n\t"
      "add %[lo], %[p1]\n\t"
      "adc $0, %[p2]\n\t"
      "xor %k[z], %k[z]\n\t"
      "mov %[b1], %%rdx\n\t"
      "mulx %[a0], %[lo], %[hi]\n\t"
      "adox %[lo], %[p1]\n\t"
      "adcx %[hi], %[p2]\n\t"
      "mulx %[a1], %[lo], %[p3]\n\t"
      "adox %[lo], %[p2]\n\t"
      "adcx %[z], %[p3]\n\t"
      "adox %[z], %[p3]\n\t"
      // First fold: T = p0, p1 + C (p2, p3) in three limbs, the top one
      // t <= C
      "mov %[c], %%edx\n\t"
      "xor %k[z], %k[z]\n\t"
      "mulx %[p2], %[lo], %[hi]\n\t"
      "adox %[lo], %[p0]\n\t"
      "adcx %[hi], %[p1]\n\t"
      "mulx %[p3], %[lo], %[p2]\n\t"
      "adox %[lo], %[p1]\n\t"
      "adcx %[z], %[p2]\n\t"
      "adox %[z], %[p2]\n\t"
      // Second fold: U = T mod 2^N + t C, t C <= C^2 < 2^28; after a carry
      // out the wrapped U is below C^2 and limb 0 takes C back
      "imul %[c], %[p2], %[p2]\n\t"
      "add %[p2], %[p0]\n\t"
      "adc $0, %[p1]\n\t"
      "sbb %[lo], %[lo]\n\t"
      "and %[c], %[lo]\n\t"
      "add %[lo], %[p0]\n\t"
      // Canonical: U + C carries out of limb 1 exactly when U >= p
      "mov %[p0], %[lo]\n\t"
      "add %[c], %[lo]\n\t"
      "mov %[p1], %[hi]\n\t"
      "adc $0, %[hi]\n\t"
      "cmovc %[lo], %[p0]\n\t"
      "cmovc %[hi], %[p1]\n\t"
      : [p0] "=&r"(p0), [p1] "=&r"(p1), [p2] "=&r"(p2), [p3] "=&r"(p3), [lo] "=&r"(lo),
        [hi] "=&r"(hi), [z] "=&r"(z), "+d"(d)
      : [a0] "r"(a.limb[0]), [a1] "r"(a.limb[1]), [b1] "r"(b.limb[1]), [c] "i"(variant128::FIELD_C)
      : "cc");
  // clang-format on
  dst.limb[0] = p0;
  dst.limb[1] = p1;
}

#undef TAVIK_BMI2_MUL_ROW4

}  // namespace bmi2
}  // namespace tavik

#endif
