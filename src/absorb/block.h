// The exact product of a block of BLOCK_BYTES byte matrices, and the block
// step that applies it to the state.
//
// Widths by level (all maxima reached by a block of zero bytes, in m01):
//   byte   T[b]      signed 32-bit     |entry| <= 181860 < 2^18
//   pair   pair_mat  signed 64-bit     |entry| < 2^35
//   quad   wide_mat  mag in limbs 0-1  |entry| < 2^71
//   octet  wide_mat  mag in limbs 0-2  |entry| < 2^141  (256-bit variant)
#ifndef TAVIK_ABSORB_BLOCK_H
#define TAVIK_ABSORB_BLOCK_H

#include "absorb/byte_table.h"
#include "field/signed_wide.h"

namespace tavik {

// The exact product of eight byte matrices (a block of the 256-bit variant,
// two of the 128-bit one) has entries below 2^PAIR_COEF_BITS, in
// PAIR_COEF_LIMBS limbs.
inline constexpr int PAIR_COEF_BITS = 141;
inline constexpr int PAIR_COEF_LIMBS = 3;

struct pair_mat {
  i64 m00, m01, m10, m11;
};

// Entries in the order m00, m01, m10, m11.
template <class V>
struct wide_mat {
  signed_wide<V> m[4];
};

// Any signed 64-bit x, y -> x*y; magnitude in limbs 0-1, higher limbs zero.
template <class V>
signed_wide<V> signed_wide_from_product(i64 x, i64 y);

// u, v with magnitudes in limbs 0..K-1 and |u| + |v| < 2^(64K - 1) -> u + v,
// magnitude in limbs 0..K-1 (higher limbs zero), neg = 0 for zero.
template <class V, int K = V::LIMBS>
signed_wide<V> signed_wide_add(const signed_wide<V>& u, const signed_wide<V>& v);

// u, v with magnitudes in limbs 0-1 -> u*v, magnitude in limbs 0-3, neg = 0
// for zero. Needs LIMBS >= 4.
template <class V>
signed_wide<V> signed_wide_mul(const signed_wide<V>& u, const signed_wide<V>& v);

// coef = B00, B01, B10, B11 of B = T[b_last] * ... * T[b_0] for the
// BLOCK_BYTES bytes at bytes; magnitudes in limbs 0..COEF_LIMBS-1. Table filled.
template <class V>
void block_product(signed_wide<V> (&coef)[4], const unsigned char* bytes);

// state entries admissible, table filled -> state = B * state (mod p) for the
// block at bytes; entries admissible, possibly p or more.
template <class V>
void absorb_block(mat2<V>& state, const unsigned char* bytes);

// As absorb_block for `blocks` consecutive blocks at data: the portable block
// loop, whatever the processor offers.
template <class V>
void absorb_blocks_portable(mat2<V>& state, const unsigned char* data, u64 blocks);

}  // namespace tavik

#endif
