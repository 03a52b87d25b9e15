// Constant-time inversion by divsteps: the binary extended gcd of p and x in
// a fixed number of steps, each step chosen by masks or conditional moves,
// never by a branch.
//
// The steps are the half-delta form: delta starts at 1/2 instead of 1, so it
// is never 0, and one step maps (delta, f, g), f odd, to
//   (1 - delta, g, (g - f) / 2)  when delta > 0 and g is odd,
//   (1 + delta, f, (g + f) / 2)  when g is odd otherwise,
//   (1 + delta, f, g / 2)        when g is even.
// Started from (1/2, p, x), g reaches 0 and then stays there, with f = +-1
// since p is prime. The steps run in batches of at most DIVSTEP_BATCH on
// the low word of f and g; each batch of n steps yields an integer matrix T,
// 2^n times its step matrix, scaled by 2^(62 - n) (each row's magnitudes
// sum to at most 2^62), applied once to the full f and g (exactly, then
// divided by 2^62) and to the cofactors d and e (modulo p), which keep
// d * x = f and e * x = g modulo p.
#ifndef TAVIK_FIELD_DIVSTEPS_H
#define TAVIK_FIELD_DIVSTEPS_H

#include "field/field.h"

namespace tavik {

// A batch of DIVSTEP_BATCH divsteps runs as up to two portable half batches
// of DIVSTEP_HALF or, on x86-64, as three packed sub-batches of
// DIVSTEP_PACKED (divsteps_impl.h); both give the same matrix.
inline constexpr int DIVSTEP_HALF = 30;
inline constexpr int DIVSTEP_PACKED = 19;
inline constexpr int DIVSTEP_BATCH = 3 * DIVSTEP_PACKED;

// Divsteps that always suffice for f = p and 0 <= g < p < 2^N. For the
// half-delta steps from delta = 1/2 and any 0 <= g <= f <= M, M >= 4257874,
// floor((3787 log2(M) + 2166) / 1644) steps reach g = 0: the convex-hull
// bound of the safegcd-bounds analysis, checked there with exact integer
// arithmetic for every M up to 2^3805 (and, at 256 bits, the 590 steps it
// gives for M = 2^256 - 1 are also proven in Coq). With M = 2^N, an upper
// bound for p: 591 steps for N = 256 and 296 for N = 128, against 742 and
// 373 by the Bernstein-Yang bound for delta = 1. The steps run as full
// batches and one shorter last batch (591 = 10 * 57 + 21, 296 = 5 * 57 + 11).
template <class V>
inline constexpr int DIVSTEP_BOUND = (3787 * 64 * V::LIMBS + 2166) / 1644;
template <class V>
inline constexpr int DIVSTEP_FULL_BATCHES = DIVSTEP_BOUND<V> / DIVSTEP_BATCH;
template <class V>
inline constexpr int DIVSTEP_LAST = DIVSTEP_BOUND<V> - DIVSTEP_BATCH* DIVSTEP_FULL_BATCHES<V>;

// x admissible -> dst = 1/x mod p, canonical; 0 when x = 0 mod p. The time
// and the memory accesses do not depend on x. dst may alias x. On x86-64
// the steps run packed, elsewhere as portable half batches.
template <class V>
void fe_invert_divsteps(field_elem<V>& dst, const field_elem<V>& x);

// The same with the portable half batches everywhere, so that x86-64 tests
// and measures them too.
template <class V>
void fe_invert_divsteps_portable(field_elem<V>& dst, const field_elem<V>& x);

}  // namespace tavik

#endif
