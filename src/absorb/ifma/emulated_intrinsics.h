// Portable versions of the AVX-512 intrinsics the IFMA code uses, for the
// TAVIK_EMULATE_IFMA test build: SIMDe's where it has them, and below, from
// each instruction's documented operation, those that Debian's SIMDe lacks.
// Plain code on 64-bit words: it runs on any x86-64 processor, and
// compiles to no AVX-512 instruction.
//
// Included by absorb/ifma/intrinsics.h in that build, and by the test that
// compares every emulated intrinsic with the instruction.
#ifndef TAVIK_ABSORB_IFMA_EMULATED_INTRINSICS_H
#define TAVIK_ABSORB_IFMA_EMULATED_INTRINSICS_H

// The compiler's header first: SIMDe then takes its vector and mask types
// (simde__m512i is __m512i, simde__mmask8 is __mmask8), so the code's types
// are the same in both builds.
#include <immintrin.h>
#include <simde/x86/avx512.h>

namespace tavik {
namespace ifma_emulation {

using u64 = unsigned long long;

// The eight 64-bit lanes of a vector, lane 0 first.
struct words {
  u64 w[8];
};

// v -> its lanes.
inline words words_of(simde__m512i v) {
  words r;
  __builtin_memcpy(r.w, &v, sizeof(r.w));
  return r;
}

// Lanes -> the vector.
inline simde__m512i vec_of(const words& r) {
  simde__m512i v;
  __builtin_memcpy(&v, r.w, sizeof(r.w));
  return v;
}

constexpr u64 LOW52 = ((u64)1 << 52) - 1;

// vpmadd52luq: a + the low 52 bits of (b mod 2^52) (c mod 2^52), per lane,
// modulo 2^64.
inline simde__m512i madd52lo_epu64(simde__m512i a, simde__m512i b, simde__m512i c) {
  words x = words_of(a);
  const words y = words_of(b), z = words_of(c);
  for (int i = 0; i < 8; ++i) {
    const unsigned __int128 p = (unsigned __int128)(y.w[i] & LOW52) * (z.w[i] & LOW52);
    x.w[i] += (u64)p & LOW52;
  }
  return vec_of(x);
}

// vpmadd52huq: a + bits 52-103 of (b mod 2^52) (c mod 2^52), per lane,
// modulo 2^64.
inline simde__m512i madd52hi_epu64(simde__m512i a, simde__m512i b, simde__m512i c) {
  words x = words_of(a);
  const words y = words_of(b), z = words_of(c);
  for (int i = 0; i < 8; ++i) {
    const unsigned __int128 p = (unsigned __int128)(y.w[i] & LOW52) * (z.w[i] & LOW52);
    x.w[i] += (u64)(p >> 52);
  }
  return vec_of(x);
}

// vpcmpq with "less than": bit i set when lane i of a is below lane i of b,
// as signed 64-bit integers.
inline simde__mmask8 cmplt_epi64_mask(simde__m512i a, simde__m512i b) {
  const words x = words_of(a), y = words_of(b);
  unsigned m = 0;
  for (int i = 0; i < 8; ++i) m |= (unsigned)((long long)x.w[i] < (long long)y.w[i]) << i;
  return (simde__mmask8)m;
}

// vpcmpuq with "less than": the same, unsigned.
inline simde__mmask8 cmplt_epu64_mask(simde__m512i a, simde__m512i b) {
  const words x = words_of(a), y = words_of(b);
  unsigned m = 0;
  for (int i = 0; i < 8; ++i) m |= (unsigned)(x.w[i] < y.w[i]) << i;
  return (simde__mmask8)m;
}

// vpsraq by an immediate: each lane shifted right arithmetically by imm8;
// a count above 63 leaves the sign in every bit.
inline simde__m512i srai_epi64(simde__m512i a, unsigned imm8) {
  words x = words_of(a);
  const unsigned n = imm8 > 63 ? 63 : imm8;
  for (int i = 0; i < 8; ++i) {
    // The complement trick keeps the shift of a negative value defined:
    // ~x >> n on the unsigned value, complemented again.
    const u64 sign = (u64)0 - (x.w[i] >> 63);
    x.w[i] = ((x.w[i] ^ sign) >> n) ^ sign;
  }
  return vec_of(x);
}

// vpshufd: within each 128-bit quarter, 32-bit element k of the result is
// element (imm8 >> 2k) & 3 of the same quarter of a.
inline simde__m512i shuffle_epi32(simde__m512i a, int imm8) {
  unsigned in[16], out[16];
  __builtin_memcpy(in, &a, sizeof(in));
  for (int q = 0; q < 4; ++q) {
    for (int k = 0; k < 4; ++k) out[4 * q + k] = in[4 * q + ((imm8 >> (2 * k)) & 3)];
  }
  simde__m512i r;
  __builtin_memcpy(&r, out, sizeof(out));
  return r;
}

}  // namespace ifma_emulation
}  // namespace tavik

#endif
