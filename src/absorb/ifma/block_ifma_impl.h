// Definition of the IFMA block loop (absorb/ifma/block_ifma.h).
//
// The vector code holds numbers as 52-bit digits, the width the IFMA
// multiply-add takes: a state entry below 2^N as STATE digits, a coefficient
// magnitude below 2^COEF_BITS as COEF digits. Each lane multiplies one
// coefficient magnitude by one state entry and folds the product at 2^N;
// the two lanes of a pair then join their terms with their signs. Where a
// shortcut would not be exact it says so, and that block is absorbed by
// absorb_block instead. So the state after each block is congruent to
// absorb_block's, and canonical or p.
//
// Lanes: each lane multiplies one old entry by one coefficient, and the two
// lanes of each new entry add their terms, so the sum is in both. Lane 2o
// always holds entry o (row i = o / 2, column j = o % 2) and takes the
// diagonal coefficient B_ii. Its neighbour 2o + 1 alternates:
//   even blocks  old entry (1 - i, j), coefficient B_i(1-i): lanes 2o and
//                2o + 1 form new entry o, so after the block both hold it
//   odd blocks   old entry (i, j), coefficient B_(1-i)i: lane 2o + 1 and
//                lane 2o' of o' = (1 - i, j) form new entry o', so after the
//                block lane 2o + 1 holds entry (1 - i, j)
// Each block so leaves its entries where the next one multiplies them, and
// no lane moves between blocks: an even block takes the state with lane
// 2o + 1 holding entry (1 - i, j), an odd one with both lanes of a pair
// holding the same entry.
#ifndef TAVIK_ABSORB_BLOCK_IFMA_IMPL_H
#define TAVIK_ABSORB_BLOCK_IFMA_IMPL_H

#include "absorb/block_impl.h"
#include "absorb/ifma/block_ifma.h"
#include "absorb/ifma/block_product_ifma_impl.h"
#include "absorb/ifma/chain_pairs_ifma_impl.h"
#include "absorb/ifma/digits.h"
#include "absorb/ifma/fold_ifma_impl.h"

TAVIK_IFMA_WARNINGS_BEGIN

namespace tavik {
namespace ifma {

// Product columns acc (below 2^56; value A = |c| x below 2^(N + COEF_BITS)),
// one term per lane, with `negative` the lanes of a negative coefficient ->
// next, each new entry in both lanes of its terms (lanes l and l ^ 1 in an
// even block, l and l ^ 5 in an ODD one), as digits below 2^52.
//
// Each A is folded as R = T (fold_columns). The second fold adds
// t * FIELD_C with t = T >> N, which is 0 unless L lies within
// FIELD_C * H < 2^(COEF_BITS + 16) of 2^N; then no carry leaves 2^N and no
// extra FIELD_C is due. A negative term counts as p - R, so the pair's sum S
// lies in [0, 2p]; the new entry is S - p when that is not negative, else S.
//
// The columns are split at 2^N without carrying them, and the results are
// carried with one parallel step each instead of a ripple. Every shortcut is
// exact, and each R below p, unless a value lies within a few units of a
// digit boundary, within 2^(52 TOP + 7) of 2^N, or S - p within a few units
// of digit TOP of zero; those cases raise bits 52-63 of `bad` or a lane of
// `wrong`, and the caller then discards `next`. SHORT_CHAIN carries S and
// S - p side by side, a shorter chain for more instructions.
template <class V, bool ODD, bool SHORT_CHAIN>
TAVIK_IFMA_INLINE void reduce_and_combine(vec (&next)[digit_shape<V>::STATE],
                                          const vec (&acc)[digit_shape<V>::ACC], __mmask8 negative,
                                          vec& bad, __mmask8& wrong) {
  using S = digit_shape<V>;
  constexpr int TB = S::TOP_BITS;
  vec t[S::STATE];
  fold_columns<V>(t, acc, bad);

  // S in both lanes of each new entry: each lane's term, p - R for a
  // negative one, plus its partner's.
  const vec odd_partner = _mm512_set_epi64(2, 3, 0, 1, 6, 7, 4, 5);
  vec sum[S::STATE], p_digit[S::STATE];
#pragma GCC unroll 8
  for (int s = 0; s < S::STATE; ++s) {
    // Digit s of p = 2^N - FIELD_C.
    p_digit[s] = _mm512_set1_epi64((long long)(s == 0       ? ((u64)1 << DIGIT_BITS) - V::FIELD_C
                                               : s < S::TOP ? DIGIT_MASK
                                                            : ((u64)1 << TB) - 1));
    const vec term = _mm512_mask_sub_epi64(t[s], negative, p_digit[s], t[s]);
    const vec partner = ODD ? _mm512_permutexvar_epi64(odd_partner, term)
                            : _mm512_shuffle_epi32(term, _MM_PERM_BADC);
    sum[s] = _mm512_add_epi64(term, partner);
  }
  // The digits below TOP, each below 2^59 in magnitude, move the top digit
  // by less than 2^7 units, so the sign of the top digit of S - p before
  // carrying is the sign of S - p once it is 2^7 clear of zero.
  const vec near = _mm512_set1_epi64(1 << 7);
  const vec top_less_p = _mm512_sub_epi64(sum[S::TOP], p_digit[S::TOP]);
  // All ones in the lanes where S < p. A shift, not a compare into a mask
  // register: the choice is on the state's dependency chain, and a mask
  // takes longer to reach the instruction that uses it.
  const vec below_p = _mm512_srai_epi64(top_less_p, 63);
  wrong |=
      _mm512_cmplt_epu64_mask(_mm512_add_epi64(top_less_p, near), _mm512_add_epi64(near, near));
  if constexpr (SHORT_CHAIN) {
    // Both candidates are carried while the sign is found, and one is
    // chosen.
    vec less_p[S::STATE];
#pragma GCC unroll 8
    for (int s = 0; s < S::STATE; ++s) less_p[s] = _mm512_sub_epi64(sum[s], p_digit[s]);
    carry_step<S::STATE>(sum, bad);
    carry_step<S::STATE>(less_p, bad);
#pragma GCC unroll 8
    for (int s = 0; s < S::STATE; ++s) {
      next[s] = _mm512_ternarylogic_epi64(below_p, sum[s], less_p[s], 0xCA);
    }
  } else {
    // Only the chosen value is carried.
#pragma GCC unroll 8
    for (int s = 0; s < S::STATE; ++s) {
      next[s] = _mm512_sub_epi64(sum[s], _mm512_andnot_si512(below_p, p_digit[s]));
    }
    carry_step<S::STATE>(next, bad);
  }
}

// Digits of the state, entry o in lane 2o (whatever lane 2o + 1 holds) ->
// the same state as limbs.
template <class V>
TAVIK_IFMA_INLINE void state_from_digits(mat2<V>& state, const vec (&st)[digit_shape<V>::STATE]) {
  constexpr int L = V::LIMBS;
  vec limbs[L];
  limbs_from_digits<L, digit_shape<V>::STATE>(limbs, st);
  static_assert(sizeof(mat2<V>) == 32 * L && (L == 2 || L == 4), "a matrix is 2 L vectors' halves");
  auto* words = reinterpret_cast<unsigned char*>(&state);
  // Limbs 0 and 1 of entry o from lane 2o of limbs[0] and limbs[1], in the
  // matrix's order (limb w of entry o at u64 L o + w).
  const vec pick_pairs = _mm512_set_epi64(14, 6, 12, 4, 10, 2, 8, 0);
  const vec low = _mm512_permutex2var_epi64(limbs[0], pick_pairs, limbs[1]);
  if constexpr (L == 2) {
    _mm512_storeu_si512(words, low);
  } else {
    const vec high = _mm512_permutex2var_epi64(limbs[2], pick_pairs, limbs[3]);
    _mm512_storeu_si512(
        words, _mm512_permutex2var_epi64(low, _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0), high));
    _mm512_storeu_si512(words + 64, _mm512_permutex2var_epi64(
                                        low, _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4), high));
  }
}

// State entries below 2^N -> their digits, entry o in lanes 2o and 2o + 1.
// The limbs come straight from the matrix by permutes: limb w of entry o is
// u64 L o + w of it (x86-64 is little-endian).
template <class V>
TAVIK_IFMA_INLINE void digits_from_state(vec (&st)[digit_shape<V>::STATE], const mat2<V>& state) {
  constexpr int L = V::LIMBS;
  static_assert(sizeof(mat2<V>) == 32 * L && (L == 2 || L == 4), "a matrix is 2 L vectors' halves");
  const auto* words = reinterpret_cast<const unsigned char*>(&state);
  vec limbs[L];
  if constexpr (L == 2) {
    const vec m = _mm512_loadu_si512(words);
    for (int w = 0; w < L; ++w) {
      limbs[w] = _mm512_permutexvar_epi64(
          _mm512_set_epi64(6 + w, 6 + w, 4 + w, 4 + w, 2 + w, 2 + w, w, w), m);
    }
  } else {
    const vec m01 = _mm512_loadu_si512(words), m23 = _mm512_loadu_si512(words + 64);
    for (int w = 0; w < L; ++w) {
      limbs[w] = _mm512_permutex2var_epi64(
          m01, _mm512_set_epi64(12 + w, 12 + w, 8 + w, 8 + w, 4 + w, 4 + w, w, w), m23);
    }
  }
  digits_from_limbs<L, digit_shape<V>::STATE>(st, limbs);
}

}  // namespace ifma

namespace ifma {

// The block at bytes -> its term lanes in the layout of an even or ODD
// block (block_coef_lanes, quad_coef_lanes) and the mask of their negative
// coefficients. Table filled.
template <class V, bool ODD>
TAVIK_IFMA_INLINE void block_lanes(vec (&c)[digit_shape<V>::COEF], __mmask8& negative,
                                   const unsigned char* bytes) {
  if constexpr (V::BLOCK_BYTES == 8) {
    block_coef_lanes<V, ODD>(c, negative, bytes);
  } else {
    quad_coef_lanes<V, ODD>(c, negative, bytes);
  }
}

// tavik128's loop is bound by the state's dependency chain with one chain
// (it runs two or four chains two to a vector, chain_pairs_ifma_impl.h);
// tavik256's by vector throughput. A loop bound by its chain keeps the two
// halves of its products in separate columns, for shorter multiply-add
// chains; the other adds them in place, for fewer instructions. With one
// chain, tavik128 also carries both candidates of each new entry while the
// sign is found (5 % faster there, 1.5 % slower with two chains).
template <class V>
inline constexpr bool CHAIN_BOUND = V::BLOCK_BYTES == 4;

// Block n of each of CH chains, in the lane layout of an even or ODD block
// (see the top of this file): st[ch], the digits of chain ch's state, and
// coef[ch] with negative[ch], the term lanes of its block n -> true with
// st[ch] the state after the block, each congruent to absorb_block's, and
// coef[ch], negative[ch] those of block n + 1 (if n + 1 < blocks) in the
// other layout; or false, with st unchanged, when block n lands on a value
// the vector code does not carry exactly in any chain.
template <class V, int CH, bool ODD>
TAVIK_IFMA_INLINE bool absorb_block_lanes(vec (&st)[CH][digit_shape<V>::STATE],
                                          vec (&coef)[CH][digit_shape<V>::COEF],
                                          __mmask8 (&negative)[CH],
                                          const unsigned char* const (&chain_data)[CH], u64 n,
                                          u64 blocks) {
  using S = digit_shape<V>;
  const vec above_digit = _mm512_set1_epi64((long long)~DIGIT_MASK);
  vec next[CH][S::STATE];
  __mmask8 wrong = 0;
#pragma GCC unroll 4
  for (int ch = 0; ch < CH; ++ch) {
    // Digits of the state, accepted after the last block: below 2^52, and
    // the top one below 2^TOP_BITS. Each lane holds the old entry it
    // multiplies.
#pragma GCC unroll 8
    for (int s = 0; s < S::STATE; ++s) {
      verify_lanes_below(st[ch][s], s < S::TOP ? DIGIT_BITS : S::TOP_BITS);
    }
    vec c_now[S::COEF];
    const __mmask8 negative_now = negative[ch];
#pragma GCC unroll 8
    for (int t = 0; t < S::COEF; ++t) {
      c_now[t] = coef[ch][t];
      verify_lanes_below(c_now[t], t + 1 < S::COEF ? DIGIT_BITS : V::COEF_BITS - DIGIT_BITS * t);
    }
    // The coefficients of block n + 1 are formed while block n is applied:
    // they do not depend on the state, and issued ahead they overlap the
    // state's dependency chain instead of following it.
    if (n + 1 < blocks) {
      block_lanes<V, !ODD>(coef[ch], negative[ch], chain_data[ch] + (n + 1) * V::BLOCK_BYTES);
    }
    vec acc[S::ACC];
    if constexpr (CHAIN_BOUND<V>) {
      vec lo[S::ACC], hi[S::ACC];
#pragma GCC unroll 8
      for (int c = 0; c < S::ACC; ++c) lo[c] = hi[c] = _mm512_setzero_si512();
      add_digit_products<S::STATE, S::COEF, S::ACC, S::USED>(lo, hi, st[ch], c_now);
#pragma GCC unroll 8
      for (int c = 0; c < S::ACC; ++c) acc[c] = _mm512_add_epi64(lo[c], hi[c]);
    } else {
#pragma GCC unroll 8
      for (int c = 0; c < S::ACC; ++c) acc[c] = _mm512_setzero_si512();
      add_digit_products<S::STATE, S::COEF, S::ACC, S::USED>(acc, acc, st[ch], c_now);
    }
    vec bad = _mm512_setzero_si512();
    reduce_and_combine<V, ODD, CHAIN_BOUND<V> && CH == 1>(next[ch], acc, negative_now, bad, wrong);
    wrong |= _mm512_test_epi64_mask(bad, above_digit);
  }
  if (__builtin_expect(wrong != 0, 0)) return false;
#pragma GCC unroll 4
  for (int ch = 0; ch < CH; ++ch) {
#pragma GCC unroll 8
    for (int s = 0; s < S::STATE; ++s) st[ch][s] = next[ch][s];
  }
  return true;
}

// CH independent chains side by side: chain c holds states[c] and absorbs
// the blocks at data + c * stride * BLOCK_BYTES. Returns n, the number of
// leading blocks absorbed in every chain, each congruent to absorb_block's;
// n < blocks when block n of any chain lands on a value the vector code does
// not carry exactly, and then block n is absorbed in no chain. No call is
// made inside, so no vector register is saved around one and the frame stays
// small.
template <class V, int CH>
TAVIK_IFMA_TARGET u64 absorb_exact_chains(mat2<V>* states, const unsigned char* data, u64 stride,
                                          u64 blocks) {
  using S = digit_shape<V>;
  vec st[CH][S::STATE];
  const unsigned char* chain_data[CH];
#pragma GCC unroll 4
  for (int ch = 0; ch < CH; ++ch) {
    digits_from_state<V>(st[ch], states[ch]);
    // Into the layout of an even block: lane 2o + 1 takes entry (1 - i, j)
    // from the other half of the vector.
#pragma GCC unroll 8
    for (int s = 0; s < S::STATE; ++s) {
      st[ch][s] = _mm512_mask_blend_epi64(0xAA, st[ch][s],
                                          _mm512_shuffle_i64x2(st[ch][s], st[ch][s], 0x4E));
    }
    chain_data[ch] = data + (u64)ch * stride * V::BLOCK_BYTES;
  }
  vec coef[CH][S::COEF];
  __mmask8 negative[CH];
  if (blocks != 0) {
#pragma GCC unroll 4
    for (int ch = 0; ch < CH; ++ch) block_lanes<V, false>(coef[ch], negative[ch], chain_data[ch]);
  }
  // Blocks in pairs, even then odd. Lane 2o holds entry o in both layouts,
  // so the state can be read back after either.
  u64 n = 0;
  while (n < blocks) {
    if (!absorb_block_lanes<V, CH, false>(st, coef, negative, chain_data, n, blocks)) break;
    if (++n == blocks) break;
    if (!absorb_block_lanes<V, CH, true>(st, coef, negative, chain_data, n, blocks)) break;
    ++n;
  }
#pragma GCC unroll 4
  for (int ch = 0; ch < CH; ++ch) state_from_digits<V>(states[ch], st[ch]);
  return n;
}

template <class V>
TAVIK_IFMA_TARGET u64 absorb_exact_blocks(mat2<V>& state, const unsigned char* data, u64 blocks) {
  return absorb_exact_chains<V, 1>(&state, data, 0, blocks);
}

// CH chains of part_blocks blocks each, stride blocks apart, as
// block_backend::absorb_chains: the vector loop EXACT on all of them
// (absorb_exact_chains or absorb_exact_chain_pairs), and absorb_block on
// each chain's block where it stops.
template <class V, int CH, u64 (*EXACT)(mat2<V>*, const unsigned char*, u64, u64)>
void absorb_chains_of(mat2<V>* states, const unsigned char* data, u64 stride, u64 part_blocks) {
  u64 n = 0;
  while (n < part_blocks) {
    n += EXACT(states, data + n * V::BLOCK_BYTES, stride, part_blocks - n);
    if (n == part_blocks) break;
    for (int ch = 0; ch < CH; ++ch) {
      absorb_block<V>(states[ch], data + ((u64)ch * stride + n) * V::BLOCK_BYTES);
    }
    ++n;
  }
}

}  // namespace ifma

template <class V>
void absorb_blocks_ifma(mat2<V>& state, const unsigned char* data, u64 blocks) {
  u64 n = 0;
  while (n < blocks) {
    n += ifma::absorb_exact_blocks<V>(state, data + n * V::BLOCK_BYTES, blocks - n);
    if (n == blocks) break;
    absorb_block<V>(state, data + n * V::BLOCK_BYTES);
    ++n;
  }
}

namespace ifma {

template <class V, int CH>
void absorb_chains_in_one_loop(mat2<V>* states, const unsigned char* data, u64 stride,
                               u64 part_blocks) {
  // An even number of chains runs two to a vector.
  if constexpr (CH % 2 == 0) {
    if constexpr (PAIR_TABLE_USED<V>) {
      if (pair_table_for_call<V>(CH * part_blocks * V::BLOCK_BYTES)) {
        absorb_chains_of<V, CH, absorb_exact_chain_pairs<V, CH / 2, true>>(states, data, stride,
                                                                           part_blocks);
        return;
      }
    }
    absorb_chains_of<V, CH, absorb_exact_chain_pairs<V, CH / 2, false>>(states, data, stride,
                                                                        part_blocks);
  } else {
    absorb_chains_of<V, CH, absorb_exact_chains<V, CH>>(states, data, stride, part_blocks);
  }
}

}  // namespace ifma

template <class V>
void absorb_chains_ifma(mat2<V>* states, const unsigned char* data, u64 stride, u64 part_blocks,
                        int chains) {
  // Two chains to a vector, and a last odd one alone: the loops of the
  // chain counts ifma_chain_count picks, and only those, so that the
  // libraries carry no loop the driver never runs.
  for (int c = 0; c < chains; c += 2) {
    mat2<V>* part_states = states + c;
    const unsigned char* part_data = data + (u64)c * stride * V::BLOCK_BYTES;
    if (chains - c >= 2) {
      ifma::absorb_chains_in_one_loop<V, 2>(part_states, part_data, stride, part_blocks);
    } else {
      ifma::absorb_chains_in_one_loop<V, 1>(part_states, part_data, stride, part_blocks);
    }
  }
}

}  // namespace tavik

TAVIK_IFMA_WARNINGS_END

#endif
