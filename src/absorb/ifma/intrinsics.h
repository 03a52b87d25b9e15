// The vector intrinsics of the IFMA code (the block loop, the field lanes,
// the batch lanes) and its vector types. Normally the compiler's own; in a
// TAVIK_EMULATE_IFMA test build every AVX and AVX-512 intrinsic the code
// uses is redirected to a portable version (absorb/ifma/emulated_intrinsics.h),
// so that the same code runs, and is tested, on any x86-64 processor. SSE2
// intrinsics stay the compiler's: every x86-64 processor has them.
//
// Each redirect replaces the compiler's definition for the rest of the
// translation unit, so an intrinsic the IFMA code starts to use needs a line
// here too (the emulated build fails to compile until it has one).
#ifndef TAVIK_ABSORB_IFMA_INTRINSICS_H
#define TAVIK_ABSORB_IFMA_INTRINSICS_H

#include <immintrin.h>

#if defined(TAVIK_EMULATE_IFMA)
#include "absorb/ifma/emulated_intrinsics.h"

// Those Debian's SIMDe lacks: our own.
#undef _mm512_madd52lo_epu64
#define _mm512_madd52lo_epu64 ::tavik::ifma_emulation::madd52lo_epu64
#undef _mm512_madd52hi_epu64
#define _mm512_madd52hi_epu64 ::tavik::ifma_emulation::madd52hi_epu64
#undef _mm512_cmplt_epi64_mask
#define _mm512_cmplt_epi64_mask ::tavik::ifma_emulation::cmplt_epi64_mask
#undef _mm512_cmplt_epu64_mask
#define _mm512_cmplt_epu64_mask ::tavik::ifma_emulation::cmplt_epu64_mask
#undef _mm512_srai_epi64
#define _mm512_srai_epi64 ::tavik::ifma_emulation::srai_epi64
#undef _mm512_shuffle_epi32
#define _mm512_shuffle_epi32 ::tavik::ifma_emulation::shuffle_epi32

// The rest: SIMDe's.
#undef _mm256_broadcastsi128_si256
#define _mm256_broadcastsi128_si256 simde_mm256_broadcastsi128_si256
#undef _mm256_load_si256
#define _mm256_load_si256 simde_mm256_load_si256
#undef _mm256_loadu_si256
#define _mm256_loadu_si256 simde_mm256_loadu_si256
#undef _mm256_set1_epi64x
#define _mm256_set1_epi64x simde_mm256_set1_epi64x
#undef _mm256_setzero_si256
#define _mm256_setzero_si256 simde_mm256_setzero_si256
#undef _mm256_storeu_si256
#define _mm256_storeu_si256 simde_mm256_storeu_si256
#undef _mm512_abs_epi64
#define _mm512_abs_epi64 simde_mm512_abs_epi64
#undef _mm512_add_epi64
#define _mm512_add_epi64 simde_mm512_add_epi64
#undef _mm512_and_si512
#define _mm512_and_si512 simde_mm512_and_si512
#undef _mm512_andnot_si512
#define _mm512_andnot_si512 simde_mm512_andnot_si512
#undef _mm512_castsi256_si512
#define _mm512_castsi256_si512 simde_mm512_castsi256_si512
#undef _mm512_castsi512_si256
#define _mm512_castsi512_si256 simde_mm512_castsi512_si256
#undef _mm512_extracti64x4_epi64
#define _mm512_extracti64x4_epi64 simde_mm512_extracti64x4_epi64
#undef _mm512_inserti64x4
#define _mm512_inserti64x4 simde_mm512_inserti64x4
#undef _mm512_load_si512
#define _mm512_load_si512 simde_mm512_load_si512
#undef _mm512_loadu_si512
#define _mm512_loadu_si512 simde_mm512_loadu_si512
#undef _mm512_mask_blend_epi64
#define _mm512_mask_blend_epi64 simde_mm512_mask_blend_epi64
#undef _mm512_mask_mov_epi64
#define _mm512_mask_mov_epi64 simde_mm512_mask_mov_epi64
#undef _mm512_mask_sub_epi64
#define _mm512_mask_sub_epi64 simde_mm512_mask_sub_epi64
#undef _mm512_mask_xor_epi64
#define _mm512_mask_xor_epi64 simde_mm512_mask_xor_epi64
#undef _mm512_maskz_mov_epi64
#define _mm512_maskz_mov_epi64 simde_mm512_maskz_mov_epi64
#undef _mm512_maskz_set1_epi64
#define _mm512_maskz_set1_epi64 simde_mm512_maskz_set1_epi64
#undef _mm512_mul_epi32
#define _mm512_mul_epi32 simde_mm512_mul_epi32
#undef _mm512_or_si512
#define _mm512_or_si512 simde_mm512_or_si512
#undef _mm512_permutex2var_epi64
#define _mm512_permutex2var_epi64 simde_mm512_permutex2var_epi64
#undef _mm512_permutexvar_epi64
#define _mm512_permutexvar_epi64 simde_mm512_permutexvar_epi64
#undef _mm512_set1_epi64
#define _mm512_set1_epi64 simde_mm512_set1_epi64
#undef _mm512_set_epi64
#define _mm512_set_epi64 simde_mm512_set_epi64
#undef _mm512_setzero_si512
#define _mm512_setzero_si512 simde_mm512_setzero_si512
#undef _mm512_shuffle_i64x2
#define _mm512_shuffle_i64x2 simde_mm512_shuffle_i64x2
#undef _mm512_slli_epi64
#define _mm512_slli_epi64 simde_mm512_slli_epi64
#undef _mm512_srli_epi64
#define _mm512_srli_epi64 simde_mm512_srli_epi64
#undef _mm512_store_si512
#define _mm512_store_si512 simde_mm512_store_si512
#undef _mm512_storeu_si512
#define _mm512_storeu_si512 simde_mm512_storeu_si512
#undef _mm512_sub_epi64
#define _mm512_sub_epi64 simde_mm512_sub_epi64
#undef _mm512_ternarylogic_epi64
#define _mm512_ternarylogic_epi64 simde_mm512_ternarylogic_epi64
#undef _mm512_test_epi64_mask
#define _mm512_test_epi64_mask simde_mm512_test_epi64_mask
#undef _mm512_testn_epi64_mask
#define _mm512_testn_epi64_mask simde_mm512_testn_epi64_mask
#undef _mm512_unpackhi_epi64
#define _mm512_unpackhi_epi64 simde_mm512_unpackhi_epi64
#undef _mm512_unpacklo_epi64
#define _mm512_unpacklo_epi64 simde_mm512_unpacklo_epi64
#undef _mm512_xor_si512
#define _mm512_xor_si512 simde_mm512_xor_si512
#endif

namespace tavik {
namespace ifma {

// Eight 64-bit lanes; four; two.
using vec = __m512i;
#if defined(TAVIK_EMULATE_IFMA)
using vec256 = simde__m256i;
#else
using vec256 = __m256i;
#endif
using vec128 = __m128i;

}  // namespace ifma
}  // namespace tavik

#endif
