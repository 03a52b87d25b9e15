// Montgomery's trick across a batch with the four entries of two messages
// in the eight lanes of a vector (AVX-512 IFMA).
//
// The batch is cut into 2G segments of h = ceil(count / 2G) states; vector
// g holds segments 2g (lanes 0-3, entries 0-3) and 2g + 1 (lanes 4-7), so
// the 8G lanes are 8G independent chains, and the G vectors' products
// overlap. Step k multiplies state k of every segment into its chains
// (state s h + k of the batch; one where the segment has ended). The 8G
// chain totals are joined to four by entry and inverted with one
// inversion; the backward pass then walks every chain down as the scalar
// trick does.
//
// Scratch: the prefix products after step k of segment s go to digest slot
// s h + k, as the lanes of that segment: limb w of entry e at
// u64 4 w + e. The backward pass reads slot s h + k - 1 before it writes
// slot s h + k, so every prefix is read before it is overwritten.
#ifndef TAVIK_HASHER_BATCH_LANES_H
#define TAVIK_HASHER_BATCH_LANES_H

#include <cstddef>
#include <cstring>

#include "digest/digest.h"
#include "field/field.h"
#include "field/invert.h"
#include "hasher/field_lanes.h"

TAVIK_IFMA_WARNINGS_BEGIN

namespace tavik {

namespace ifma {

// Field elements lane by lane, limb w of lane l at lanes[w][l], each below
// 2^N -> their digits.
template <class V>
TAVIK_IFMA_INLINE void lanes_from_limbs(lanes_of<V>& d, const u64 (&lanes)[V::LIMBS][8]) {
  vec w[V::LIMBS];
#pragma GCC unroll 8
  for (int l = 0; l < V::LIMBS; ++l) w[l] = _mm512_loadu_si512(lanes[l]);
  digits_from_limbs<V::LIMBS, digit_shape<V>::STATE>(d, w);
}

template <class V>
TAVIK_IFMA_INLINE void limbs_from_lanes(u64 (&lanes)[V::LIMBS][8], const lanes_of<V>& d) {
  vec w[V::LIMBS];
  limbs_from_digits<V::LIMBS, digit_shape<V>::STATE>(w, d);
#pragma GCC unroll 8
  for (int l = 0; l < V::LIMBS; ++l) _mm512_storeu_si512(lanes[l], w[l]);
}

// Lanes of one in every entry.
template <class V>
TAVIK_IFMA_INLINE void ones_lanes(lanes_of<V>& d) {
  d[0] = _mm512_set1_epi64(1);
#pragma GCC unroll 8
  for (int s = 1; s < digit_shape<V>::STATE; ++s) d[s] = _mm512_setzero_si512();
}

// The 32 LIMBS bytes of a digest slot that hold one segment's half of a
// lane vector, limb w of entry e at u64 4 w + e.
template <class V>
TAVIK_IFMA_INLINE void store_half(unsigned char* slot, const u64 (&lanes)[V::LIMBS][8], int half) {
  for (int l = 0; l < V::LIMBS; ++l) std::memcpy(slot + 32 * l, &lanes[l][4 * half], 32);
}
template <class V>
TAVIK_IFMA_INLINE void load_half(u64 (&lanes)[V::LIMBS][8], const unsigned char* slot, int half) {
  for (int l = 0; l < V::LIMBS; ++l) std::memcpy(&lanes[l][4 * half], slot + 32 * l, 32);
}

// Same contract as the scalar invert_states: entries(k, zero) gives state
// k's entries (canonical, zeros replaced by one) and its zero masks;
// digests: count digests of 32 LIMBS bytes, also the scratch.
template <class V, int G, class Entries>
TAVIK_IFMA_TARGET void invert_states_lanes(unsigned char* digests, const Entries& entries,
                                           std::size_t count) {
  constexpr int L = V::LIMBS, SEGMENTS = 2 * G;
  constexpr std::size_t SLOT = 32 * L;
  if (count == 0) return;
  const std::size_t h = (count + SEGMENTS - 1) / SEGMENTS;
  // State k of segment s, or count where the segment has ended.
  auto index = [&](int s, std::size_t k) {
    const std::size_t i = (std::size_t)s * h + k;
    return i < count ? i : count;
  };
  // The limbs of vector g's lanes at step k: the states' entries, or one
  // past the end of a segment; returns the mask of the zero entries. Scalar
  // code only, as a lambda does not take the vector target.
  auto gather = [&](u64(&lanes)[L][8], int g, std::size_t k) {
    unsigned zeros = 0;
    for (int half = 0; half < 2; ++half) {
      const std::size_t i = index(2 * g + half, k);
      u64 zero[4] = {0, 0, 0, 0};
      const mat2<V> x = i < count ? entries(i, zero) : MAT_ONES<V>;
      for (int e = 0; e < 4; ++e) {
        zeros |= (unsigned)(zero[e] & 1u) << (4 * half + e);
        for (int l = 0; l < L; ++l) lanes[l][4 * half + e] = x.m[e].limb[l];
      }
    }
    return (__mmask8)zeros;
  };

  lanes_of<V> acc[G];
  for (int g = 0; g < G; ++g) ones_lanes<V>(acc[g]);
  for (std::size_t k = 0; k < h; ++k) {
    for (int g = 0; g < G; ++g) {
      lanes_of<V> x;
      alignas(64) u64 x_limbs[L][8];
      gather(x_limbs, g, k);
      lanes_from_limbs<V>(x, x_limbs);
      mulmod_lanes<V>(acc[g], acc[g], x);
      // The prefix after the last step is never read back.
      if (k + 1 == h) continue;
      alignas(64) u64 lanes[L][8];
      limbs_from_lanes<V>(lanes, acc[g]);
      for (int half = 0; half < 2; ++half) {
        const std::size_t i = index(2 * g + half, k);
        if (i < count) store_half<V>(digests + i * SLOT, lanes, half);
      }
    }
  }

  // The chain totals, canonical and non-zero (products of non-zero
  // elements of a prime field), joined by entry: 1 / (product over the
  // segments), then each segment's inverse as that times the other
  // segments' totals.
  field_elem<V> total[SEGMENTS][4];
  for (int g = 0; g < G; ++g) {
    canon_lanes<V>(acc[g]);
    alignas(64) u64 lanes[L][8];
    limbs_from_lanes<V>(lanes, acc[g]);
    for (int half = 0; half < 2; ++half) {
      for (int e = 0; e < 4; ++e) {
        for (int l = 0; l < L; ++l) total[2 * g + half][e].limb[l] = lanes[l][4 * half + e];
      }
    }
  }
  // before[s] = totals of segments below s, after[s] = above s.
  field_elem<V> before[SEGMENTS][4], after[SEGMENTS][4];
  mat2<V> all;
  for (int e = 0; e < 4; ++e) {
    before[0][e] = FIELD_ONE<V>;
    for (int s = 1; s < SEGMENTS; ++s) mulmod<V>(before[s][e], before[s - 1][e], total[s - 1][e]);
    after[SEGMENTS - 1][e] = FIELD_ONE<V>;
    for (int s = SEGMENTS - 1; s-- > 0;) mulmod<V>(after[s][e], after[s + 1][e], total[s + 1][e]);
    mulmod<V>(all.m[e], before[SEGMENTS - 1][e], total[SEGMENTS - 1][e]);
  }
  mat2<V> inv_all;
  invert_entries<V>(inv_all, all);
  lanes_of<V> inv_run[G];
  for (int g = 0; g < G; ++g) {
    alignas(64) u64 lanes[L][8];
    for (int half = 0; half < 2; ++half) {
      const int s = 2 * g + half;
      for (int e = 0; e < 4; ++e) {
        field_elem<V> others, r;
        mulmod<V>(others, before[s][e], after[s][e]);
        mulmod<V>(r, inv_all.m[e], others);
        for (int l = 0; l < L; ++l) lanes[l][4 * half + e] = r.limb[l];
      }
    }
    lanes_from_limbs<V>(inv_run[g], lanes);
  }

  for (std::size_t k = h; k-- > 0;) {
    for (int g = 0; g < G; ++g) {
      lanes_of<V> x, prefix, inv;
      alignas(64) u64 x_limbs[L][8];
      const __mmask8 zero_lanes = gather(x_limbs, g, k);
      lanes_from_limbs<V>(x, x_limbs);
      if (k == 0) {
        ones_lanes<V>(prefix);
      } else {
        alignas(64) u64 lanes[L][8];
        for (int half = 0; half < 2; ++half) {
          const std::size_t i = index(2 * g + half, k);
          if (i < count) {
            load_half<V>(lanes, digests + (i - 1) * SLOT, half);
          } else {
            for (int l = 0; l < L; ++l) {
              for (int e = 0; e < 4; ++e) lanes[l][4 * half + e] = l == 0;
            }
          }
        }
        lanes_from_limbs<V>(prefix, lanes);
      }
      // 1 / x_k = (1 / prefix_k) prefix_(k-1); 1 / prefix_(k-1) =
      // (1 / prefix_k) x_k.
      mulmod_lanes<V>(inv, inv_run[g], prefix);
      mulmod_lanes<V>(inv_run[g], inv_run[g], x);
      canon_lanes<V>(inv);
      alignas(64) u64 lanes[L][8];
      limbs_from_lanes<V>(lanes, inv);
      for (int half = 0; half < 2; ++half) {
        const std::size_t i = index(2 * g + half, k);
        if (i >= count) continue;
        mat2<V> out;
        for (int e = 0; e < 4; ++e) {
          const u64 zero = (u64)0 - ((zero_lanes >> (4 * half + e)) & 1u);
          for (int l = 0; l < L; ++l) out.m[e].limb[l] = lanes[l][4 * half + e] & ~zero;
        }
        store_mat2<V>(digests + i * SLOT, out);
      }
    }
  }
}

}  // namespace ifma
}  // namespace tavik

TAVIK_IFMA_WARNINGS_END

#endif
