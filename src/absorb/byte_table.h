// The exact integer matrices of all 256 bytes, and the byte step.
#ifndef TAVIK_ABSORB_BYTE_TABLE_H
#define TAVIK_ABSORB_BYTE_TABLE_H

#include "field/field.h"

namespace tavik {

// A 2x2 integer matrix, row by row. Table entries stay below 2^18 in
// magnitude (largest 181860, m01 of byte 0x00) and have determinant 256.
struct small_mat {
  i32 m00, m01, m10, m11;
};

// Entry b is G(bit 0 of b) * G(bit 1 of b) * ... * G(bit 7 of b), exact over
// the integers: the most significant bit's generator stands rightmost, so
// T[b] * M absorbs the bits of b, most significant first. One table per
// variant (and so per loaded library), filled once by small_byte_table_init.
template <class V>
inline small_mat small_byte_table[256] = {};
// The entries of T[b] laid out for vector code that forms the four entries
// of a product L R with 32x32-bit multiplies, one entry (r, c) per 64-bit
// lane in the order (0, 0), (0, 1), (1, 0), (1, 1), the multiplier in the low
// 32 bits of a lane and the next one in the high 32 bits:
//   as_left[b]   row r of T[b] in lane (r, c): m_r0 low, m_r1 high
//   as_right[b]  column c of T[b] in lanes (0, c) and (1, c) alike, so only
//                lanes (0, 0) and (0, 1) are stored: m_0c low, m_1c high
// Filled with small_byte_table.
struct alignas(32) small_mat_as_left {
  i32 w[8];
};
struct alignas(16) small_mat_as_right {
  i32 w[4];
};
template <class V>
inline small_mat_as_left small_byte_table_as_left[256] = {};
template <class V>
inline small_mat_as_right small_byte_table_as_right[256] = {};
// 0 until every entry is written, then 1; read with acquire ordering.
template <class V>
inline int small_byte_table_ready = 0;
// Set by the one caller that claims the fill.
template <class V>
inline int small_byte_table_claimed = 0;

// Fills the table on the first call; any concurrent caller waits until the
// fill is complete. On return every entry is visible to the caller.
template <class V>
void small_byte_table_init();

// state entries admissible, table filled -> state = T[b] * state, canonical.
template <class V>
void absorb_byte(mat2<V>& state, unsigned char b);

}  // namespace tavik

#endif
