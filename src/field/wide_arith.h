// The machine-word layer: 64x64->128-bit products and add/subtract with
// carry. Every limb operation of the field and absorption code goes through
// here, so the instruction choice lives in one place.
#ifndef TAVIK_FIELD_WIDE_ARITH_H
#define TAVIK_FIELD_WIDE_ARITH_H

#include <stdint.h>

// TAVIK_INLINE forces inlining in native builds; in a WebAssembly module,
// where each caller's forced copy of the linear combination and mulmod
// (the tail, the first blocks, a lone byte) doubles the size, the compiler
// chooses. TAVIK_ALWAYS_INLINE is forced everywhere (the divsteps).
// Measured: BENCHMARKS.md, "WebAssembly".
#define TAVIK_ALWAYS_INLINE inline __attribute__((always_inline))
#ifdef __wasm__
#define TAVIK_INLINE inline
#else
#define TAVIK_INLINE TAVIK_ALWAYS_INLINE
#endif

// Verify mode, on only in the copies of the core that the tests and fuzz
// targets link: TAVIK_VERIFY_CHECK traps when a bound that a step relies on
// does not hold. The shipped libraries compile every check away.
#if defined(TAVIK_VERIFY)
#define TAVIK_VERIFY_CHECK(cond)   \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)
#else
#define TAVIK_VERIFY_CHECK(cond) \
  do {                           \
  } while (0)
#endif

namespace tavik {

using u64 = uint64_t;
using i64 = int64_t;
using u32 = uint32_t;
using i32 = int32_t;
using u128 = unsigned __int128;
using i128 = __int128;

// Full product a*b; lo, hi receive the two halves.
TAVIK_INLINE void mul_wide(u64& lo, u64& hi, u64 a, u64 b) {
  u128 t = (u128)a * b;
  lo = (u64)t;
  hi = (u64)(t >> 64);
}

// The 8 bytes at p as a little-endian word, whatever the host's byte order;
// p needs no alignment. One load (and a byte swap on a big-endian host).
TAVIK_INLINE u64 load_le64(const unsigned char* p) {
  u64 w;
  __builtin_memcpy(&w, p, sizeof w);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64(w);
#endif
  return w;
}

// w written to the 8 bytes at p, least significant byte first.
TAVIK_INLINE void store_le64(unsigned char* p, u64 w) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64(w);
#endif
  __builtin_memcpy(p, &w, sizeof w);
}

// A carry or borrow bit, 0 or 1. Kept as a byte so that chains of
// add_carry / sub_borrow compile to adc / sbb with the bit in the flags.
using carry_bit = unsigned char;

// a + b + carry_in; returns the low word, carry_out 0 or 1.
TAVIK_INLINE u64 add_carry(u64 a, u64 b, carry_bit carry_in, carry_bit& carry_out) {
#if defined(__x86_64__)
  unsigned long long r;
  carry_out = __builtin_ia32_addcarryx_u64(carry_in, a, b, &r);
  return r;
#else
  u128 t = (u128)a + b + carry_in;
  carry_out = (carry_bit)(t >> 64);
  return (u64)t;
#endif
}

// a - b - borrow_in; returns the low word, borrow_out 0 or 1.
TAVIK_INLINE u64 sub_borrow(u64 a, u64 b, carry_bit borrow_in, carry_bit& borrow_out) {
#if defined(__x86_64__)
  unsigned long long r;
#if defined(__clang__)
  borrow_out = __builtin_ia32_subborrow_u64(borrow_in, a, b, &r);
#else
  borrow_out = __builtin_ia32_sbb_u64(borrow_in, a, b, &r);
#endif
  return r;
#else
  u128 t = (u128)a - b - borrow_in;
  borrow_out = (carry_bit)((t >> 64) & 1);
  return (u64)t;
#endif
}

// All ones when bit is 1, zero when bit is 0 (bit must be 0 or 1).
TAVIK_INLINE u64 mask_from_bit(u64 bit) {
  return (u64)0 - bit;
}

// Picks when_set where mask is all ones, when_clear where it is zero.
TAVIK_INLINE u64 select_by_mask(u64 mask, u64 when_set, u64 when_clear) {
  return (when_set & mask) | (when_clear & ~mask);
}

}  // namespace tavik

#endif
