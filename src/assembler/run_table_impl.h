// Definitions of the run table (assembler/run_table.h).
#ifndef TAVIK_ASSEMBLER_RUN_TABLE_IMPL_H
#define TAVIK_ASSEMBLER_RUN_TABLE_IMPL_H

#include "algebra/state_algebra_impl.h"
#include "assembler/run_table.h"

namespace tavik {
namespace run_detail {

template <class V>
u64* run_at(const run_table<V>& t, u32 i) {
  return t.words + (u64)i * RUN_WORDS<V>;
}

template <class V>
void load_run_state(mat2<V>& m, const u64* run) {
  for (int e = 0; e < 4; ++e)
    for (int l = 0; l < V::LIMBS; ++l) m.m[e].limb[l] = run[2 + e * V::LIMBS + l];
}

template <class V>
void store_run_state(u64* run, const mat2<V>& m) {
  for (int e = 0; e < 4; ++e)
    for (int l = 0; l < V::LIMBS; ++l) run[2 + e * V::LIMBS + l] = m.m[e].limb[l];
}

// Moves runs [from, count) up or down by one slot; count is updated by the
// caller.
template <class V>
void shift_runs(run_table<V>& t, u32 from, bool up) {
  constexpr u32 W = RUN_WORDS<V>;
  const u64 first = (u64)from * W, last = (u64)t.count * W;
  if (up) {
    for (u64 w = last; w > first; --w) t.words[w - 1 + W] = t.words[w - 1];
  } else {
    for (u64 w = first; w < last; ++w) t.words[w - W] = t.words[w];
  }
}

}  // namespace run_detail

namespace run_detail {

// Where a piece would go: i is the first run that begins after begin.
struct placement {
  run_result verdict;
  u32 i;
  bool joins_left, joins_right;
};

template <class V>
placement place(const run_table<V>& t, u64 begin, u64 bytes) {
  // Every offset stays below RUN_LENGTH_OPEN, which stands for "open": an
  // empty piece at it lies past every byte a message can have, too.
  if (begin >= RUN_LENGTH_OPEN || bytes > RUN_LENGTH_OPEN - 1 - begin)
    return {run_result::past_length, 0, false, false};
  const u64 end = begin + bytes;
  if (t.length != RUN_LENGTH_OPEN && end > t.length)
    return {run_result::past_length, 0, false, false};
  // The first run that begins after begin, by bisection.
  u32 i = 0, hi = t.count;
  while (i < hi) {
    const u32 mid = i + (hi - i) / 2;
    if (run_at(t, mid)[0] <= begin)
      i = mid + 1;
    else
      hi = mid;
  }
  if (bytes == 0) return {run_result::ok, i, false, false};
  const bool has_left = i > 0, has_right = i < t.count;
  if (has_left && run_at(t, i - 1)[1] > begin) return {run_result::overlap, i, false, false};
  if (has_right && run_at(t, i)[0] < end) return {run_result::overlap, i, false, false};
  const bool left = has_left && run_at(t, i - 1)[1] == begin;
  const bool right = has_right && run_at(t, i)[0] == end;
  if (!left && !right && t.count == t.capacity) return {run_result::full, i, false, false};
  return {run_result::ok, i, left, right};
}

}  // namespace run_detail

template <class V>
run_result run_table_admits(const run_table<V>& t, u64 begin, u64 bytes) {
  return run_detail::place<V>(t, begin, bytes).verdict;
}

template <class V>
run_result run_table_add(run_table<V>& t, u64 begin, u64 bytes, const mat2<V>& state) {
  using namespace run_detail;
  const placement p = place<V>(t, begin, bytes);
  if (p.verdict != run_result::ok || bytes == 0) return p.verdict;
  const u64 end = begin + bytes;
  const u32 i = p.i;
  const bool joins_left = p.joins_left, joins_right = p.joins_right;
  mat2<V> m;
  if (joins_left) {
    // left then piece, then (when it closes a gap) the right run.
    u64* left = run_at(t, i - 1);
    load_run_state<V>(m, left);
    state_concat<V>(m, m, state);
    left[1] = end;
    if (joins_right) {
      u64* right = run_at(t, i);
      mat2<V> r;
      load_run_state<V>(r, right);
      state_concat<V>(m, m, r);
      left[1] = right[1];
      shift_runs<V>(t, i + 1, false);
      --t.count;
    }
    store_run_state<V>(left, m);
  } else if (joins_right) {
    u64* right = run_at(t, i);
    load_run_state<V>(m, right);
    state_concat<V>(m, state, m);
    right[0] = begin;
    store_run_state<V>(right, m);
  } else {
    shift_runs<V>(t, i, true);
    ++t.count;
    u64* run = run_at(t, i);
    run[0] = begin;
    run[1] = end;
    store_run_state<V>(run, state);
  }
  return run_result::ok;
}

template <class V>
bool run_table_next_gap(const run_table<V>& t, u64 from, u64* gap_begin, u64* gap_end) {
  using namespace run_detail;
  u64 pos = 0;  // the end of what is known to be received before run i
  for (u32 i = 0; i <= t.count; ++i) {
    const u64 next = i < t.count ? run_at(t, i)[0] : t.length;
    if (next > pos && next > from) {
      *gap_begin = pos > from ? pos : from;
      *gap_end = next;
      return true;
    }
    if (i < t.count) pos = run_at(t, i)[1];
  }
  return false;
}

template <class V>
run_result run_table_state(const run_table<V>& t, mat2<V>& out) {
  using namespace run_detail;
  if (t.count == 0) {
    if (t.length != 0 && t.length != RUN_LENGTH_OPEN) return run_result::gap;
    out = STATE_IDENTITY<V>;
    return run_result::ok;
  }
  const u64* run = run_at(t, 0);
  if (t.count != 1 || run[0] != 0) return run_result::gap;
  if (t.length != RUN_LENGTH_OPEN && run[1] != t.length) return run_result::gap;
  load_run_state<V>(out, run);
  return run_result::ok;
}

}  // namespace tavik

#endif
