// The emulated build's portable intrinsics (absorb/ifma/intrinsics.h) against
// the instructions themselves, on a processor that has them: every intrinsic
// the IFMA code uses, on the same operands, bit for bit. Operands are biased
// toward the edges an instruction treats specially (zero, all ones, the top
// bit, 2^52 and its neighbours), and indices and masks are uniform.
#include "absorb/ifma/emulated_intrinsics.h"

#include <cstring>

#include "core_support.h"

TAVIK_IFMA_WARNINGS_BEGIN

namespace tavik_test {
namespace {

namespace emu = tavik::ifma_emulation;

#define TAVIK_NATIVE __attribute__((target("avx512f,avx512ifma")))

// The operands of one comparison: three vectors, a mask, a scalar and 128
// bytes of memory (its first 64 aligned for the aligned loads).
struct operands {
  alignas(64) unsigned char mem[128];
  alignas(64) std::uint64_t a[8], b[8], c[8];
  unsigned char k;
  long long s;
};

// What an intrinsic gives: a vector, a half, a mask or the stored bytes.
struct result {
  unsigned char bytes[128] = {};
  bool operator==(const result& o) const { return std::memcmp(bytes, o.bytes, 128) == 0; }
};

template <class T>
result of(const T& v) {
  static_assert(sizeof(T) <= sizeof(result::bytes));
  result r;
  std::memcpy(r.bytes, &v, sizeof(T));
  return r;
}

// Each case: one statement that sets r (a result) through the portable
// versions, one through the compiler's intrinsics on the instructions. A, B,
// C are the vector operands, H a 256-bit one from memory.
#define TAVIK_CASE(name, emulated, native)                                               \
  result name##_emulated(const operands& o) {                                            \
    const simde__m512i A = simde_mm512_load_si512(o.a), B = simde_mm512_load_si512(o.b), \
                       C = simde_mm512_load_si512(o.c);                                  \
    const simde__m256i H = simde_mm256_loadu_si256(o.mem + 64);                          \
    (void)A, (void)B, (void)C, (void)H;                                                  \
    result r;                                                                            \
    emulated;                                                                            \
    return r;                                                                            \
  }                                                                                      \
  TAVIK_NATIVE result name##_native(const operands& o) {                                 \
    const __m512i A = _mm512_load_si512(o.a), B = _mm512_load_si512(o.b),                \
                  C = _mm512_load_si512(o.c);                                            \
    const __m256i H = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o.mem + 64));  \
    (void)A, (void)B, (void)C, (void)H;                                                  \
    result r;                                                                            \
    native;                                                                              \
    return r;                                                                            \
  }

// Ours: those Debian's SIMDe lacks.
TAVIK_CASE(madd52lo, r = of(emu::madd52lo_epu64(A, B, C)), r = of(_mm512_madd52lo_epu64(A, B, C)))
TAVIK_CASE(madd52hi, r = of(emu::madd52hi_epu64(A, B, C)), r = of(_mm512_madd52hi_epu64(A, B, C)))
TAVIK_CASE(cmplt_epi64, r = of(emu::cmplt_epi64_mask(A, B)), r = of(_mm512_cmplt_epi64_mask(A, B)))
TAVIK_CASE(cmplt_epu64, r = of(emu::cmplt_epu64_mask(A, B)), r = of(_mm512_cmplt_epu64_mask(A, B)))
TAVIK_CASE(srai_1, r = of(emu::srai_epi64(A, 1)), r = of(_mm512_srai_epi64(A, 1)))
TAVIK_CASE(srai_52, r = of(emu::srai_epi64(A, 52)), r = of(_mm512_srai_epi64(A, 52)))
TAVIK_CASE(srai_63, r = of(emu::srai_epi64(A, 63)), r = of(_mm512_srai_epi64(A, 63)))
TAVIK_CASE(srai_64, r = of(emu::srai_epi64(A, 64)), r = of(_mm512_srai_epi64(A, 64)))
TAVIK_CASE(shuffle_epi32_badc, r = of(emu::shuffle_epi32(A, _MM_PERM_BADC)),
           r = of(_mm512_shuffle_epi32(A, _MM_PERM_BADC)))
TAVIK_CASE(shuffle_epi32_1b, r = of(emu::shuffle_epi32(A, 0x1B)),
           r = of(_mm512_shuffle_epi32(A, (_MM_PERM_ENUM)0x1B)))

// SIMDe's.
TAVIK_CASE(abs_epi64, r = of(simde_mm512_abs_epi64(A)), r = of(_mm512_abs_epi64(A)))
TAVIK_CASE(add_epi64, r = of(simde_mm512_add_epi64(A, B)), r = of(_mm512_add_epi64(A, B)))
TAVIK_CASE(sub_epi64, r = of(simde_mm512_sub_epi64(A, B)), r = of(_mm512_sub_epi64(A, B)))
TAVIK_CASE(and_si512, r = of(simde_mm512_and_si512(A, B)), r = of(_mm512_and_si512(A, B)))
TAVIK_CASE(andnot_si512, r = of(simde_mm512_andnot_si512(A, B)), r = of(_mm512_andnot_si512(A, B)))
TAVIK_CASE(or_si512, r = of(simde_mm512_or_si512(A, B)), r = of(_mm512_or_si512(A, B)))
TAVIK_CASE(xor_si512, r = of(simde_mm512_xor_si512(A, B)), r = of(_mm512_xor_si512(A, B)))
TAVIK_CASE(mul_epi32, r = of(simde_mm512_mul_epi32(A, B)), r = of(_mm512_mul_epi32(A, B)))
TAVIK_CASE(ternarylogic_ca, r = of(simde_mm512_ternarylogic_epi64(A, B, C, 0xCA)),
           r = of(_mm512_ternarylogic_epi64(A, B, C, 0xCA)))
TAVIK_CASE(mask_blend, r = of(simde_mm512_mask_blend_epi64(o.k, A, B)),
           r = of(_mm512_mask_blend_epi64(o.k, A, B)))
TAVIK_CASE(mask_mov, r = of(simde_mm512_mask_mov_epi64(A, o.k, B)),
           r = of(_mm512_mask_mov_epi64(A, o.k, B)))
TAVIK_CASE(maskz_mov, r = of(simde_mm512_maskz_mov_epi64(o.k, A)),
           r = of(_mm512_maskz_mov_epi64(o.k, A)))
TAVIK_CASE(mask_sub, r = of(simde_mm512_mask_sub_epi64(A, o.k, B, C)),
           r = of(_mm512_mask_sub_epi64(A, o.k, B, C)))
TAVIK_CASE(mask_xor, r = of(simde_mm512_mask_xor_epi64(A, o.k, B, C)),
           r = of(_mm512_mask_xor_epi64(A, o.k, B, C)))
TAVIK_CASE(maskz_set1, r = of(simde_mm512_maskz_set1_epi64(o.k, o.s)),
           r = of(_mm512_maskz_set1_epi64(o.k, o.s)))
TAVIK_CASE(set1_epi64, r = of(simde_mm512_set1_epi64(o.s)), r = of(_mm512_set1_epi64(o.s)))
TAVIK_CASE(set_epi64,
           r = of(simde_mm512_set_epi64(o.s, 1, -2, o.s ^ 3, 4, o.s + 5, 6, (long long)o.a[0])),
           r = of(_mm512_set_epi64(o.s, 1, -2, o.s ^ 3, 4, o.s + 5, 6, (long long)o.a[0])))
TAVIK_CASE(setzero_si512, r = of(simde_mm512_setzero_si512()), r = of(_mm512_setzero_si512()))
TAVIK_CASE(permutexvar, r = of(simde_mm512_permutexvar_epi64(C, A)),
           r = of(_mm512_permutexvar_epi64(C, A)))
TAVIK_CASE(permutex2var, r = of(simde_mm512_permutex2var_epi64(A, C, B)),
           r = of(_mm512_permutex2var_epi64(A, C, B)))
TAVIK_CASE(shuffle_i64x2_4e, r = of(simde_mm512_shuffle_i64x2(A, B, 0x4E)),
           r = of(_mm512_shuffle_i64x2(A, B, 0x4E)))
TAVIK_CASE(shuffle_i64x2_b1, r = of(simde_mm512_shuffle_i64x2(A, B, 0xB1)),
           r = of(_mm512_shuffle_i64x2(A, B, 0xB1)))
TAVIK_CASE(shuffle_i64x2_44, r = of(simde_mm512_shuffle_i64x2(A, B, 0x44)),
           r = of(_mm512_shuffle_i64x2(A, B, 0x44)))
TAVIK_CASE(shuffle_i64x2_ee, r = of(simde_mm512_shuffle_i64x2(A, B, 0xEE)),
           r = of(_mm512_shuffle_i64x2(A, B, 0xEE)))
TAVIK_CASE(unpacklo, r = of(simde_mm512_unpacklo_epi64(A, B)), r = of(_mm512_unpacklo_epi64(A, B)))
TAVIK_CASE(unpackhi, r = of(simde_mm512_unpackhi_epi64(A, B)), r = of(_mm512_unpackhi_epi64(A, B)))
TAVIK_CASE(slli_12, r = of(simde_mm512_slli_epi64(A, 12)), r = of(_mm512_slli_epi64(A, 12)))
TAVIK_CASE(slli_52, r = of(simde_mm512_slli_epi64(A, 52)), r = of(_mm512_slli_epi64(A, 52)))
TAVIK_CASE(srli_12, r = of(simde_mm512_srli_epi64(A, 12)), r = of(_mm512_srli_epi64(A, 12)))
TAVIK_CASE(srli_52, r = of(simde_mm512_srli_epi64(A, 52)), r = of(_mm512_srli_epi64(A, 52)))
TAVIK_CASE(test_mask, r = of(simde_mm512_test_epi64_mask(A, B)),
           r = of(_mm512_test_epi64_mask(A, B)))
TAVIK_CASE(testn_mask, r = of(simde_mm512_testn_epi64_mask(A, B)),
           r = of(_mm512_testn_epi64_mask(A, B)))
TAVIK_CASE(load_si512, r = of(simde_mm512_load_si512(o.mem)), r = of(_mm512_load_si512(o.mem)))
TAVIK_CASE(loadu_si512, r = of(simde_mm512_loadu_si512(o.mem + 8)),
           r = of(_mm512_loadu_si512(o.mem + 8)))
TAVIK_CASE(store_si512, simde_mm512_store_si512(r.bytes, A), _mm512_store_si512(r.bytes, A))
TAVIK_CASE(storeu_si512, simde_mm512_storeu_si512(r.bytes + 8, A),
           _mm512_storeu_si512(r.bytes + 8, A))
TAVIK_CASE(castsi512_si256, r = of(simde_mm512_castsi512_si256(A)),
           r = of(_mm512_castsi512_si256(A)))
// The upper half of a widening cast is undefined: only the lower one counts.
TAVIK_CASE(castsi256_si512, r = of(simde_mm512_castsi512_si256(simde_mm512_castsi256_si512(H))),
           r = of(_mm512_castsi512_si256(_mm512_castsi256_si512(H))))
TAVIK_CASE(extracti64x4_0, r = of(simde_mm512_extracti64x4_epi64(A, 0)),
           r = of(_mm512_extracti64x4_epi64(A, 0)))
TAVIK_CASE(extracti64x4_1, r = of(simde_mm512_extracti64x4_epi64(A, 1)),
           r = of(_mm512_extracti64x4_epi64(A, 1)))
TAVIK_CASE(inserti64x4_0, r = of(simde_mm512_inserti64x4(A, H, 0)),
           r = of(_mm512_inserti64x4(A, H, 0)))
TAVIK_CASE(inserti64x4_1, r = of(simde_mm512_inserti64x4(A, H, 1)),
           r = of(_mm512_inserti64x4(A, H, 1)))
TAVIK_CASE(load_si256, r = of(simde_mm256_load_si256(reinterpret_cast<const simde__m256i*>(o.mem))),
           r = of(_mm256_load_si256(reinterpret_cast<const __m256i*>(o.mem))))
TAVIK_CASE(loadu_si256,
           r = of(simde_mm256_loadu_si256(reinterpret_cast<const simde__m256i*>(o.mem + 8))),
           r = of(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(o.mem + 8))))
TAVIK_CASE(storeu_si256, simde_mm256_storeu_si256(reinterpret_cast<simde__m256i*>(r.bytes + 8), H),
           _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.bytes + 8), H))
TAVIK_CASE(broadcastsi128_si256,
           r = of(simde_mm256_broadcastsi128_si256(
               _mm_load_si128(reinterpret_cast<const __m128i*>(o.mem + 16)))),
           r = of(_mm256_broadcastsi128_si256(
               _mm_load_si128(reinterpret_cast<const __m128i*>(o.mem + 16)))))
TAVIK_CASE(set1_epi64x, r = of(simde_mm256_set1_epi64x(o.s)), r = of(_mm256_set1_epi64x(o.s)))
TAVIK_CASE(setzero_si256, r = of(simde_mm256_setzero_si256()), r = of(_mm256_setzero_si256()))

#undef TAVIK_CASE

struct comparison {
  const char* name;
  result (*emulated)(const operands&);
  result (*native)(const operands&);
};

#define TAVIK_ROW(name) \
  { #name, name##_emulated, name##_native }
const comparison COMPARISONS[] = {
    TAVIK_ROW(madd52lo),
    TAVIK_ROW(madd52hi),
    TAVIK_ROW(cmplt_epi64),
    TAVIK_ROW(cmplt_epu64),
    TAVIK_ROW(srai_1),
    TAVIK_ROW(srai_52),
    TAVIK_ROW(srai_63),
    TAVIK_ROW(srai_64),
    TAVIK_ROW(shuffle_epi32_badc),
    TAVIK_ROW(shuffle_epi32_1b),
    TAVIK_ROW(abs_epi64),
    TAVIK_ROW(add_epi64),
    TAVIK_ROW(sub_epi64),
    TAVIK_ROW(and_si512),
    TAVIK_ROW(andnot_si512),
    TAVIK_ROW(or_si512),
    TAVIK_ROW(xor_si512),
    TAVIK_ROW(mul_epi32),
    TAVIK_ROW(ternarylogic_ca),
    TAVIK_ROW(mask_blend),
    TAVIK_ROW(mask_mov),
    TAVIK_ROW(maskz_mov),
    TAVIK_ROW(mask_sub),
    TAVIK_ROW(mask_xor),
    TAVIK_ROW(maskz_set1),
    TAVIK_ROW(set1_epi64),
    TAVIK_ROW(set_epi64),
    TAVIK_ROW(setzero_si512),
    TAVIK_ROW(permutexvar),
    TAVIK_ROW(permutex2var),
    TAVIK_ROW(shuffle_i64x2_4e),
    TAVIK_ROW(shuffle_i64x2_b1),
    TAVIK_ROW(shuffle_i64x2_44),
    TAVIK_ROW(shuffle_i64x2_ee),
    TAVIK_ROW(unpacklo),
    TAVIK_ROW(unpackhi),
    TAVIK_ROW(slli_12),
    TAVIK_ROW(slli_52),
    TAVIK_ROW(srli_12),
    TAVIK_ROW(srli_52),
    TAVIK_ROW(test_mask),
    TAVIK_ROW(testn_mask),
    TAVIK_ROW(load_si512),
    TAVIK_ROW(loadu_si512),
    TAVIK_ROW(store_si512),
    TAVIK_ROW(storeu_si512),
    TAVIK_ROW(castsi512_si256),
    TAVIK_ROW(castsi256_si512),
    TAVIK_ROW(extracti64x4_0),
    TAVIK_ROW(extracti64x4_1),
    TAVIK_ROW(inserti64x4_0),
    TAVIK_ROW(inserti64x4_1),
    TAVIK_ROW(load_si256),
    TAVIK_ROW(loadu_si256),
    TAVIK_ROW(storeu_si256),
    TAVIK_ROW(broadcastsi128_si256),
    TAVIK_ROW(set1_epi64x),
    TAVIK_ROW(setzero_si256),
};
#undef TAVIK_ROW

class emulated_intrinsics_test : public seeded_test {
 protected:
  // Zero, all ones, the top bit alone or cleared, 2^52 and its neighbours,
  // a digit's worth of ones, or uniform.
  std::uint64_t lane() {
    switch (below(8)) {
      case 0:
        return 0;
      case 1:
        return ~std::uint64_t{0};
      case 2:
        return std::uint64_t{1} << 63;
      case 3:
        return ~std::uint64_t{0} >> 1;
      case 4:
        return (std::uint64_t{1} << 52) + below(3) - 1;
      case 5:
        return ((std::uint64_t{1} << 52) - 1) << below(13);
      default:
        return rng_();
    }
  }

  operands random_operands() {
    operands o;
    for (auto& byte : o.mem) byte = static_cast<unsigned char>(rng_());
    for (int i = 0; i < 8; ++i) {
      o.a[i] = lane();
      o.b[i] = one_in(4) ? o.a[i] : lane();
      // Uniform: permute indices and multiply-add operands alike.
      o.c[i] = one_in(2) ? rng_() : lane();
    }
    o.k = static_cast<unsigned char>(rng_());
    o.s = static_cast<long long>(lane());
    return o;
  }
};

TEST_F(emulated_intrinsics_test, EachEmulatedIntrinsicMatchesTheInstruction) {
  if (!tavik::ifma_in_hardware()) GTEST_SKIP() << "no AVX-512 IFMA here to compare with";
  for (const comparison& c : COMPARISONS) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 2000; ++i) {
      const operands o = random_operands();
      if (!(c.emulated(o) == c.native(o))) {
        ADD_FAILURE() << "operands a[0] " << hex(o.a[0]) << " b[0] " << hex(o.b[0]) << " c[0] "
                      << hex(o.c[0]) << ", mask " << int(o.k);
        break;
      }
    }
  }
}

}  // namespace
}  // namespace tavik_test

TAVIK_IFMA_WARNINGS_END
