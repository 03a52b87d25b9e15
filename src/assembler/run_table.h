// The runs of a message received in pieces, in any order: each run is a
// byte range [begin, end) that has fully arrived, with the state of its
// bytes. A piece that touches a run on either side joins it by one matrix
// product (two when it closes the gap between two runs), so the table holds
// one entry per disjoint range received, never the bytes.
//
// The table lives in caller-provided words, RUN_WORDS<V> per run: begin,
// end, then the four canonical entries of the run's state (m00, m01, m10,
// m11), limb 0 of each first. Runs are kept sorted by begin, never touching
// or overlapping. Freestanding: no library calls, no heap.
#ifndef TAVIK_ASSEMBLER_RUN_TABLE_H
#define TAVIK_ASSEMBLER_RUN_TABLE_H

#include "field/field.h"

namespace tavik {

template <class V>
inline constexpr u32 RUN_WORDS = 2 + 4 * V::LIMBS;

// No declared length: the message may go on past every piece so far.
inline constexpr u64 RUN_LENGTH_OPEN = ~(u64)0;

template <class V>
struct run_table {
  u64* words;    // capacity * RUN_WORDS<V> words
  u32 capacity;  // runs the words hold
  u32 count;     // runs held, sorted by begin
  u64 length;    // the declared message length in bytes, or RUN_LENGTH_OPEN
};

enum class run_result {
  ok,
  overlap,      // the piece overlaps bytes already received
  past_length,  // the piece reaches past the declared length (or past 2^64 - 1)
  full,         // the piece needs a new run and every run is taken
  gap,          // the message has bytes not yet received
};

// table valid -> what run_table_add would answer for the piece
// [begin, begin + bytes), without its state: a refusal costs no hashing.
template <class V>
run_result run_table_admits(const run_table<V>& table, u64 begin, u64 bytes);

// table valid, state canonical (the state of `bytes` bytes) -> the piece
// [begin, begin + bytes) joined into the table, and ok; on any refusal the
// table is unchanged. An empty piece is ok and changes nothing, provided
// begin is within the declared length and below RUN_LENGTH_OPEN.
template <class V>
run_result run_table_add(run_table<V>& table, u64 begin, u64 bytes, const mat2<V>& state);

// table valid -> the first gap that ends after `from`, clipped to start no
// earlier than from: true with [*gap_begin, *gap_end), gap_end being
// RUN_LENGTH_OPEN for the open tail of a message without a declared
// length; false when nothing after from is missing.
template <class V>
bool run_table_next_gap(const run_table<V>& table, u64 from, u64* gap_begin, u64* gap_end);

// table valid -> the state of the whole message, canonical, and ok; gap
// (out untouched) while a byte before the end is missing. Without a
// declared length the end is that of the last run, so the bytes received
// must form one run from 0 (or none: the empty message).
template <class V>
run_result run_table_state(const run_table<V>& table, mat2<V>& out);

}  // namespace tavik

#endif
