// Montgomery's trick across a batch with the four entries of two states in
// the eight lanes of a vector (AVX-512 IFMA; x86-64, so little-endian).
//
// The batch is cut into two segments of h = ceil(count / 2) states: lanes
// 0-3 hold entries 0-3 of segment 0, lanes 4-7 those of segment 1, so the
// lanes are eight independent chains. Step k multiplies states k and h + k
// into their chains (one where segment 1 has ended). The eight chain totals
// are joined to four by entry and inverted with one inversion; the backward
// pass then walks every chain down as the scalar trick does. Canonical form,
// the zero tests and the choice of one for a zero entry happen in the
// lanes. (A second vector of chains measured no faster: the batch is not
// bound by the multiplications' latency.)
//
// Scratch: the prefix products after step k go to digest slots k and h + k,
// as the lanes of their segment: limb w of entry e at u64 4 w + e. The
// backward pass reads slots k - 1 and h + k - 1 before it writes slots k
// and h + k, so every prefix is read before it is overwritten.
#ifndef TAVIK_HASHER_BATCH_LANES_H
#define TAVIK_HASHER_BATCH_LANES_H

#include <cstddef>

#include "digest/digest.h"
#include "field/field.h"
#include "field/invert.h"
#include "hasher/field_lanes.h"

TAVIK_IFMA_WARNINGS_BEGIN

namespace tavik {
namespace ifma {

// Per-lane limb vectors of two states (lanes 0-3: state a's entries, 4-7:
// state b's), L limbs each.
template <class V>
using limb_lanes = vec[V::LIMBS];

// Entry-major order (entry e, limb w at u64 L e + w) to the lanes of one
// state, and back: for L = 4 the pair of indices picks limb w of entries
// 0-3 from the two halves of the state, so the same permute transposes in
// both directions.
inline const long long TRANSPOSE4_LOW[8] = {0, 4, 8, 12, 1, 5, 9, 13};
inline const long long TRANSPOSE4_HIGH[8] = {2, 6, 10, 14, 3, 7, 11, 15};
inline const long long EVEN_OF_TWO[8] = {0, 2, 4, 6, 8, 10, 12, 14};
inline const long long ODD_OF_TWO[8] = {1, 3, 5, 7, 9, 11, 13, 15};
inline const long long INTERLEAVE_LOW[8] = {0, 8, 1, 9, 2, 10, 3, 11};
inline const long long INTERLEAVE_HIGH[8] = {4, 12, 5, 13, 6, 14, 7, 15};

TAVIK_IFMA_INLINE vec index_vec(const long long (&ix)[8]) {
  return _mm512_loadu_si512(ix);
}

// States a and b, 32 L bytes each in entry-major order -> their limb lanes.
template <class V>
TAVIK_IFMA_INLINE void lanes_of_states(limb_lanes<V>& w, const unsigned char* a,
                                       const unsigned char* b) {
  if constexpr (V::LIMBS == 2) {
    const vec pa = _mm512_loadu_si512(a), pb = _mm512_loadu_si512(b);
    w[0] = _mm512_permutex2var_epi64(pa, index_vec(EVEN_OF_TWO), pb);
    w[1] = _mm512_permutex2var_epi64(pa, index_vec(ODD_OF_TWO), pb);
  } else {
    static_assert(V::LIMBS == 4, "two or four limbs");
    const vec lo = index_vec(TRANSPOSE4_LOW), hi = index_vec(TRANSPOSE4_HIGH);
    const vec a01 = _mm512_loadu_si512(a), a23 = _mm512_loadu_si512(a + 64);
    const vec b01 = _mm512_loadu_si512(b), b23 = _mm512_loadu_si512(b + 64);
    // Limbs 0 and 1 (limbs 2 and 3) of entries 0-3, per state.
    const vec a_lo = _mm512_permutex2var_epi64(a01, lo, a23);
    const vec a_hi = _mm512_permutex2var_epi64(a01, hi, a23);
    const vec b_lo = _mm512_permutex2var_epi64(b01, lo, b23);
    const vec b_hi = _mm512_permutex2var_epi64(b01, hi, b23);
    w[0] = _mm512_shuffle_i64x2(a_lo, b_lo, 0x44);
    w[1] = _mm512_shuffle_i64x2(a_lo, b_lo, 0xEE);
    w[2] = _mm512_shuffle_i64x2(a_hi, b_hi, 0x44);
    w[3] = _mm512_shuffle_i64x2(a_hi, b_hi, 0xEE);
  }
}

// The inverse of lanes_of_states: half 0 (lanes 0-3) or 1 (lanes 4-7) of w
// -> 32 L bytes in entry-major order at out.
template <class V>
TAVIK_IFMA_INLINE void store_state_of_lanes(unsigned char* out, const limb_lanes<V>& w, int half) {
  if constexpr (V::LIMBS == 2) {
    const vec ix = index_vec(half == 0 ? INTERLEAVE_LOW : INTERLEAVE_HIGH);
    _mm512_storeu_si512(out, _mm512_permutex2var_epi64(w[0], ix, w[1]));
  } else {
    // Limbs 0 and 1 (2 and 3) of this half's entries, as lanes_of_states
    // had them before its last shuffle.
    const vec lo01 =
        half == 0 ? _mm512_shuffle_i64x2(w[0], w[1], 0x44) : _mm512_shuffle_i64x2(w[0], w[1], 0xEE);
    const vec hi23 =
        half == 0 ? _mm512_shuffle_i64x2(w[2], w[3], 0x44) : _mm512_shuffle_i64x2(w[2], w[3], 0xEE);
    _mm512_storeu_si512(out, _mm512_permutex2var_epi64(lo01, index_vec(TRANSPOSE4_LOW), hi23));
    _mm512_storeu_si512(out + 64,
                        _mm512_permutex2var_epi64(lo01, index_vec(TRANSPOSE4_HIGH), hi23));
  }
}

// One half of the limb lanes as scratch: limb w of the half's entry e at
// u64 4 w + e of the 32 L bytes at slot.
template <class V>
TAVIK_IFMA_INLINE void store_half(unsigned char* slot, const limb_lanes<V>& w, int half) {
#pragma GCC unroll 4
  for (int l = 0; l < V::LIMBS; ++l) {
    _mm256_storeu_si256(
        reinterpret_cast<vec256*>(slot + 32 * l),
        half == 0 ? _mm512_castsi512_si256(w[l]) : _mm512_extracti64x4_epi64(w[l], 1));
  }
}

// Scratch halves a and b (either may be null: entries of one there) -> the
// limb lanes they were stored from.
template <class V>
TAVIK_IFMA_INLINE void load_halves(limb_lanes<V>& w, const unsigned char* a,
                                   const unsigned char* b) {
  const vec256 one = _mm256_set1_epi64x(1), zero = _mm256_setzero_si256();
#pragma GCC unroll 4
  for (int l = 0; l < V::LIMBS; ++l) {
    const vec256 ha = a != nullptr ? _mm256_loadu_si256(reinterpret_cast<const vec256*>(a + 32 * l))
                                   : (l == 0 ? one : zero);
    const vec256 hb = b != nullptr ? _mm256_loadu_si256(reinterpret_cast<const vec256*>(b + 32 * l))
                                   : (l == 0 ? one : zero);
    w[l] = _mm512_inserti64x4(_mm512_castsi256_si512(ha), hb, 1);
  }
}

template <class V>
TAVIK_IFMA_INLINE void ones_lanes(lanes_of<V>& d) {
  d[0] = _mm512_set1_epi64(1);
#pragma GCC unroll 8
  for (int s = 1; s < digit_shape<V>::STATE; ++s) d[s] = _mm512_setzero_si512();
}

// Limb lanes of entries below 2^N -> their digits, canonical, with each
// zero entry replaced by one; returns the mask of the zero entries.
template <class V>
TAVIK_IFMA_INLINE __mmask8 nonzero_lanes(lanes_of<V>& d, const limb_lanes<V>& w) {
  constexpr int D = digit_shape<V>::STATE;
  digits_from_limbs<V::LIMBS, D>(d, w);
  canon_lanes<V>(d);
  vec any = d[0];
#pragma GCC unroll 8
  for (int s = 1; s < D; ++s) any = _mm512_or_si512(any, d[s]);
  const __mmask8 zero = _mm512_testn_epi64_mask(any, any);
  d[0] = _mm512_mask_mov_epi64(d[0], zero, _mm512_set1_epi64(1));
  return zero;
}

template <class V>
TAVIK_IFMA_INLINE void limbs_of_digits(limb_lanes<V>& w, const lanes_of<V>& d) {
  limbs_from_digits<V::LIMBS, digit_shape<V>::STATE>(w, d);
}

// digests[i] = digest of the raw state at state_at(i) (32 LIMBS bytes in
// the layout store_mat2 writes, entries below 2^N), for i < count, with
// one inversion; digests (count slots of 32 LIMBS bytes) is also the
// scratch, and must not overlap the states.
template <class V, class StateAt>
TAVIK_IFMA_TARGET void invert_states_lanes(unsigned char* digests, const StateAt& state_at,
                                           std::size_t count) {
  constexpr int L = V::LIMBS;
  constexpr std::size_t SLOT = 32 * L;
  static const unsigned char zero_state[SLOT] = {};
  if (count == 0) return;
  // Segment 0 is states [0, h), segment 1 states [h, count).
  const std::size_t h = (count + 1) / 2;
  // A state past the end of segment 1 reads as all zeros, which the zero
  // test turns into ones.
  auto state_or_zero = [&](std::size_t i) { return i < count ? state_at(i) : zero_state; };

  lanes_of<V> acc;
  ones_lanes<V>(acc);
  for (std::size_t k = 0; k < h; ++k) {
    const std::size_t ib = h + k;
    limb_lanes<V> w;
    lanes_of_states<V>(w, state_at(k), state_or_zero(ib));
    lanes_of<V> x;
    nonzero_lanes<V>(x, w);
    mulmod_lanes<V>(acc, acc, x);
    // The prefix after the last step is never read back.
    if (k + 1 == h) continue;
    limbs_of_digits<V>(w, acc);
    store_half<V>(digests + k * SLOT, w, 0);
    if (ib < count) store_half<V>(digests + ib * SLOT, w, 1);
  }

  // The chain totals, canonical and non-zero (products of non-zero
  // elements of a prime field), joined by entry: r = 1 / (t0 t1) with the
  // one inversion, then 1 / t0 = r t1 and 1 / t1 = r t0.
  canon_lanes<V>(acc);
  limb_lanes<V> w;
  limbs_of_digits<V>(w, acc);
  alignas(64) unsigned char pair[2][SLOT];
  store_state_of_lanes<V>(pair[0], w, 0);
  store_state_of_lanes<V>(pair[1], w, 1);
  const mat2<V> t0 = load_mat2<V>(pair[0]), t1 = load_mat2<V>(pair[1]);
  mat2<V> both, r, r0, r1;
  for (int e = 0; e < 4; ++e) mulmod<V>(both.m[e], t0.m[e], t1.m[e]);
  invert_entries<V>(r, both);
  for (int e = 0; e < 4; ++e) {
    mulmod<V>(r0.m[e], r.m[e], t1.m[e]);
    mulmod<V>(r1.m[e], r.m[e], t0.m[e]);
  }
  store_mat2<V>(pair[0], r0);
  store_mat2<V>(pair[1], r1);
  lanes_of_states<V>(w, pair[0], pair[1]);
  lanes_of<V> inv_run;
  digits_from_limbs<L, digit_shape<V>::STATE>(inv_run, w);

  for (std::size_t k = h; k-- > 0;) {
    const std::size_t ib = h + k;
    lanes_of_states<V>(w, state_at(k), state_or_zero(ib));
    lanes_of<V> x, prefix, inv;
    const __mmask8 zero = nonzero_lanes<V>(x, w);
    if (k == 0) {
      ones_lanes<V>(prefix);
    } else {
      // Where segment 1 has ended by step k its lanes need no prefix: they
      // multiply by one from here down.
      load_halves<V>(w, digests + (k - 1) * SLOT, ib < count ? digests + (ib - 1) * SLOT : nullptr);
      digits_from_limbs<L, digit_shape<V>::STATE>(prefix, w);
    }
    // 1 / x_k = (1 / prefix_k) prefix_(k-1); 1 / prefix_(k-1) =
    // (1 / prefix_k) x_k.
    mulmod_lanes<V>(inv, inv_run, prefix);
    mulmod_lanes<V>(inv_run, inv_run, x);
    canon_lanes<V>(inv);
    limbs_of_digits<V>(w, inv);
#pragma GCC unroll 4
    for (int l = 0; l < L; ++l) w[l] = _mm512_maskz_mov_epi64((__mmask8)~zero, w[l]);
    store_state_of_lanes<V>(digests + k * SLOT, w, 0);
    if (ib < count) store_state_of_lanes<V>(digests + ib * SLOT, w, 1);
  }
}

}  // namespace ifma
}  // namespace tavik

TAVIK_IFMA_WARNINGS_END

#endif
