// The products of all 65,536 byte pairs, for the two-chain IFMA loop: one
// 256-bit load gives a pair's four entries, biased, where the loop would
// otherwise form them from the byte table with 32-bit multiplies.
//
// Entry i = b_0 + 256 b_1 (the two bytes read as a little-endian 16-bit
// value) holds P = T[b_1] * T[b_0] as four unsigned 64-bit lanes, entry
// (r, c) of P plus 2^35 in lane 2r + c: the values `biased(pair_entries(..))`
// gives for that pair, in [0, 2^36). The table takes 2 MiB per variant, zero
// pages until it is filled, and is filled once, when long messages have
// been hashed; only long calls read it (pair_table_for_call).
#ifndef TAVIK_ABSORB_IFMA_PAIR_TABLE_H
#define TAVIK_ABSORB_IFMA_PAIR_TABLE_H

#include "absorb/block_impl.h"
#include "absorb/byte_table.h"

namespace tavik {
namespace ifma {

struct alignas(32) pair_entry {
  u64 lane[4];
};

template <class V>
inline pair_entry pair_table[1 << 16] = {};
// 0 until every entry is written, then 1; read with acquire ordering.
template <class V>
inline int pair_table_filled = 0;
// Set by the one caller that claims the fill.
template <class V>
inline int pair_table_claimed = 0;

// Byte table filled -> every entry of pair_table<V> written.
template <class V>
void pair_table_fill() {
  constexpr i64 BIAS = (i64)1 << 35;
  for (unsigned b1 = 0; b1 < 256; ++b1) {
    const small_mat& l = small_byte_table<V>[b1];
    for (unsigned b0 = 0; b0 < 256; ++b0) {
      const small_mat& r = small_byte_table<V>[b0];
      const pair_mat p = pair_product(l, r);
      pair_entry& e = pair_table<V>[b0 | b1 << 8];
      e.lane[0] = (u64)(p.m00 + BIAS);
      e.lane[1] = (u64)(p.m01 + BIAS);
      e.lane[2] = (u64)(p.m10 + BIAS);
      e.lane[3] = (u64)(p.m11 + BIAS);
    }
  }
}

// Byte table filled, `fill` whether this caller may fill the table -> true
// when the table is filled and visible to the caller. With `fill`, the first
// caller fills it and returns true; a caller that finds another one filling
// returns false at once, and goes on without the table, rather than wait.
template <class V>
bool pair_table_ready(bool fill) {
  if (__atomic_load_n(&pair_table_filled<V>, __ATOMIC_ACQUIRE)) return true;
  if (!fill || __atomic_exchange_n(&pair_table_claimed<V>, 1, __ATOMIC_ACQ_REL) != 0) return false;
  pair_table_fill<V>();
  // The release store publishes every entry written before it.
  __atomic_store_n(&pair_table_filled<V>, 1, __ATOMIC_RELEASE);
  return true;
}

// Only calls of at least PAIR_TABLE_LONG_CALL bytes in the two-chain loop
// read the table, and it is filled once such calls have absorbed
// PAIR_TABLE_FILL_BYTES in all. A call that finds the table out of every
// cache reads most of its 2 MiB from memory: that costs a 64 KiB message
// more than the table saves it, and a 512 KiB one less. The fill (about
// 0.8 ms, most of it the first writes to its 512 pages) costs less than the
// table saves on 8 MiB, and a process that has hashed that much in long
// calls is hashing long messages. Shorter calls never fill it and never
// count, so they touch no shared counter.
inline constexpr u64 PAIR_TABLE_LONG_CALL = (u64)512 << 10;
inline constexpr u64 PAIR_TABLE_FILL_BYTES = (u64)8 << 20;
// The bytes of those long calls so far, until the table is filled.
template <class V>
inline u64 pair_table_long_bytes = 0;

// A call of `bytes` bytes in the two-chain loop, byte table filled -> true
// when it is to read the pair table (filled and visible to the caller),
// filling it first when this call brings the long calls' bytes to
// PAIR_TABLE_FILL_BYTES.
template <class V>
bool pair_table_for_call(u64 bytes) {
  if (bytes < PAIR_TABLE_LONG_CALL) return false;
  if (__atomic_load_n(&pair_table_filled<V>, __ATOMIC_ACQUIRE)) return true;
  const u64 total = __atomic_add_fetch(&pair_table_long_bytes<V>, bytes, __ATOMIC_RELAXED);
  return pair_table_ready<V>(total >= PAIR_TABLE_FILL_BYTES);
}

// The pair at bytes (b_0, b_1), table filled -> its entry.
template <class V>
TAVIK_INLINE const pair_entry* pair_at(const unsigned char* bytes) {
  // The builtin is one 16-bit load: a call of the library's own memcpy
  // would spill every vector register of the loop around it.
  unsigned short i;
  __builtin_memcpy(&i, bytes, sizeof i);
  return &pair_table<V>[i];
}

}  // namespace ifma
}  // namespace tavik

#endif
