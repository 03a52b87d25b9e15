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
