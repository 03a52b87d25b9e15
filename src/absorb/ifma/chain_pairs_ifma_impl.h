// Two chains in one vector, one new entry per lane: the IFMA loop when it
// runs an even number of chains.
//
// Lane l = 4 ch + 2 i + j holds entry (i, j) of chain ch. A block's new entry
// (i, j) is B_ii x_ij + B_i(1-i) x_(1-i)j: the lane's own entry times its
// "own" coefficient plus the entry of lane l ^ 2 (the other row of the same
// column) times its "other" coefficient. Both products go into the lane's own
// columns, so each new entry takes one fold and one carry step, where the
// loop with a term per lane folds every term and then adds partners.
//
// The multiply-adds are unsigned, and signs are kept out of the state's
// chain. Each lane holds its entry x or its negation p - x, the lane's bit
// of `negated` saying which; it starts clear. With y the digits a lane holds
// and s its sign (x = s y mod p), the new entry is
//   c_own s_l y_l + c_other s_m y_m  (m the partner lane),
// and the lane stores it times a = sign(c_own) s_l:
//   |c_own| y_l + (a b) |c_other| y_m,  b = sign(c_other) s_m,
// with a as its new sign. So the own product is never negated, and the
// other product multiplies the complement y' = p - y where a b < 0. The
// signs follow from the coefficients' alone, in scalar registers beside the
// loop. The complement is digit by digit: digits 1 and up of p are all ones
// in the bits y can hold, so those are an xor; digit 0 of p is
// 2^52 - FIELD_C, and p_0 - y_0 is negative only when y_0 > p_0 (about
// FIELD_C in 2^52 of the lanes, or an entry in [p + 1, 2^N)). Then
// |c| y' = -c y (mod p), and the sum of a lane's two products is
// non-negative and below 2^(N + COEF_BITS + 1), as fold_columns takes it,
// with no correction. The entries are negated back where the loop ends.
//
// Every shortcut is exact unless a complement's digit 0 is negative, or
// fold_columns or the carry step raises `bad`; then the block is absorbed by
// absorb_block instead, in every chain.
#ifndef TAVIK_ABSORB_IFMA_CHAIN_PAIRS_IFMA_IMPL_H
#define TAVIK_ABSORB_IFMA_CHAIN_PAIRS_IFMA_IMPL_H

#include "absorb/ifma/block_product_ifma_impl.h"
#include "absorb/ifma/digits.h"
#include "absorb/ifma/fold_ifma_impl.h"
#include "field/field_impl.h"

TAVIK_IFMA_WARNINGS_BEGIN

namespace tavik {
namespace ifma {

// One block of two chains in the layout above: the magnitudes of the own and
// other coefficient of each lane as COEF digits, and their signs.
template <class V>
struct chain_pair_coefs {
  vec own[digit_shape<V>::COEF], other[digit_shape<V>::COEF];
  __mmask8 own_negative, other_negative;
};

// Indices into the vectors of chains 0 and 1 that hold the two factors of
// the block, B = X Y (entry (r, c) of X in lane X_BASE + 2r + c, of Y in
// lane Y_BASE + 2r + c), of term k: lane 4 ch + 2 i + e takes X_ik Y_kc,
// c = i xor e, so that e = 0 sums to B_ii and e = 1 to B_i(1-i). The left
// factor when `left`, else the right one.
constexpr lane_index chain_pair_term_factor(int k, bool left, int x_base, int y_base) {
  lane_index ix{};
  for (int l = 0; l < 8; ++l) {
    const int ch = l >> 2, i = (l >> 1) & 1, e = l & 1, c = i ^ e;
    ix.lane[l] = left ? 8 * ch + x_base + 2 * i + k : 8 * ch + y_base + 2 * k + c;
  }
  return ix;
}

// The factors' lanes of an 8-byte block, Q4567 Q0123 (quad_lanes: Q4567 in
// lanes 0-3).
template <int K, bool LEFT>
inline constexpr lane_index CHAIN_PAIR_TERM_FACTOR = chain_pair_term_factor(K, LEFT, 0, 4);

// Indices that give lane (i, e) of each half entry (k, i xor e) of the same
// half: row k of a 4-byte block's right factor, as its terms read it.
template <int K>
inline constexpr lane_index CHAIN_PAIR_ROW = {
    {2 * K, 2 * K + 1, 2 * K + 1, 2 * K, 4 + 2 * K, 5 + 2 * K, 5 + 2 * K, 4 + 2 * K}};

// The vectors of chains 0 and 1 -> that factor in every lane.
template <class V, int K, bool LEFT>
TAVIK_IFMA_INLINE vec chain_pair_factor(vec chain0, vec chain1) {
  return _mm512_permutex2var_epi64(chain0, _mm512_loadu_si512(CHAIN_PAIR_TERM_FACTOR<K, LEFT>.lane),
                                   chain1);
}

// The biased quads of chains 0 and 1 (quad_lanes) -> sum += the product of
// factors K of each lane's coefficient, biased, and t0, t1 += its factors'
// low and high digits (unbias_quad_products).
template <class V, int K>
TAVIK_IFMA_INLINE void chain_pair_quad_term(vec (&sum)[3], vec& t0, vec& t1, const vec (&quad0)[2],
                                            const vec (&quad1)[2]) {
  const vec x[2] = {chain_pair_factor<V, K, true>(quad0[0], quad1[0]),
                    chain_pair_factor<V, K, true>(quad0[1], quad1[1])};
  const vec y[2] = {chain_pair_factor<V, K, false>(quad0[0], quad1[0]),
                    chain_pair_factor<V, K, false>(quad0[1], quad1[1])};
  add_biased_quad_product(sum, x, y);
  t0 = _mm512_add_epi64(t0, _mm512_add_epi64(x[0], y[0]));
  t1 = _mm512_add_epi64(t1, _mm512_add_epi64(x[1], y[1]));
}

// The blocks at bytes0 (chain 0) and bytes1 (chain 1) -> sum, the signed
// digits of each lane's coefficient, the sum of its two terms, each term
// below 2^(COEF_BITS + 1) in magnitude, the coefficient below 2^COEF_BITS.
// Byte table filled, and with TABLE the pair table.
template <class V, bool TABLE>
TAVIK_IFMA_INLINE void chain_pair_sums(vec (&sum)[digit_shape<V>::COEF],
                                       const unsigned char* bytes0, const unsigned char* bytes1) {
  if constexpr (V::BLOCK_BYTES == 4) {
    // The block is X Y with X = P23, Y = P01: x holds X of chain 0 in
    // lanes 0-3 and of chain 1 in lanes 4-7 (entry (r, c) in lane 2r + c of
    // its half), y holds Y. Lane (i, e) of a half takes X_i0 and X_i1 from
    // its own 128 bits, and Y_0c and Y_1c, c = i xor e, by a permute within
    // its half.
    const vec x = biased_pairs<V, TABLE>(bytes0 + 2, bytes1 + 2);
    const vec y = biased_pairs<V, TABLE>(bytes0, bytes1);
    biased_product_sum(sum[0], sum[1], _mm512_unpacklo_epi64(x, x),
                       _mm512_permutexvar_epi64(_mm512_loadu_si512(CHAIN_PAIR_ROW<0>.lane), y),
                       _mm512_unpackhi_epi64(x, x),
                       _mm512_permutexvar_epi64(_mm512_loadu_si512(CHAIN_PAIR_ROW<1>.lane), y));
  } else {
    vec quad0[2], quad1[2];
    quad_lanes<V, TABLE>(quad0, bytes0);
    quad_lanes<V, TABLE>(quad1, bytes1);
    // Two products, so the columns start from 2 2^142.
    const vec zero = _mm512_setzero_si512();
    vec t0 = zero, t1 = zero;
    sum[0] = sum[1] = zero;
    sum[2] = _mm512_set1_epi64((long long)2 << 38);
    chain_pair_quad_term<V, 0>(sum, t0, t1, quad0, quad1);
    chain_pair_quad_term<V, 1>(sum, t0, t1, quad0, quad1);
    unbias_quad_products(sum, t0, t1);
  }
}

// The blocks at bytes0 (chain 0) and bytes1 (chain 1) -> their
// coefficients in the layout above. Byte table filled, and with TABLE the
// pair table.
template <class V, bool TABLE>
TAVIK_IFMA_INLINE void chain_pair_coef_lanes(chain_pair_coefs<V>& out, const unsigned char* bytes0,
                                             const unsigned char* bytes1) {
  using S = digit_shape<V>;
  constexpr int D = S::COEF;
  // The sums (own in lanes e = 0, other in e = 1) as sign and magnitude.
  vec sum[D];
  chain_pair_sums<V, TABLE>(sum, bytes0, bytes1);
  const __mmask8 negative = sign_and_magnitude<D>(sum);
  // Lanes 2q and 2q + 1 (the two columns of row i) both take lane 2q's
  // coefficient (own), or both lane 2q + 1's (other): the mask's even or odd
  // bits, each doubled.
  out.own_negative = (__mmask8)((negative & 0x55) * 3);
  out.other_negative = (__mmask8)(((negative >> 1) & 0x55) * 3);
#pragma GCC unroll 3
  for (int s = 0; s < D; ++s) {
    out.own[s] = _mm512_unpacklo_epi64(sum[s], sum[s]);
    out.other[s] = _mm512_unpackhi_epi64(sum[s], sum[s]);
  }
  verify_lanes_below(out.own[D - 1], V::COEF_BITS - DIGIT_BITS * (D - 1));
  verify_lanes_below(out.other[D - 1], V::COEF_BITS - DIGIT_BITS * (D - 1));
}

// Digits st of a pair's entries or their negations (lanes as above; below
// 2^52, the top digit below 2^TOP_BITS), a block's coefficients and the
// lanes whose other product takes the partner's complement -> next, the new
// entries times the lanes' new signs, as digits in the same bounds and
// below p. Raises bits 52-63 of `bad` when a shortcut was not exact, and
// next is then to be discarded. The loop waits on this step from one block
// to the next, so each column's multiply-adds are spread over two chains of
// equal length (add_two_products_in_chains), the own products, whose
// operands need no lane move or complement, first.
template <class V>
TAVIK_IFMA_INLINE void chain_pair_step(vec (&next)[digit_shape<V>::STATE],
                                       const vec (&st)[digit_shape<V>::STATE],
                                       const chain_pair_coefs<V>& coef, __mmask8 other_complement,
                                       vec& bad) {
  using S = digit_shape<V>;
  // The sum of two products is below 2^(N + COEF_BITS + 1), so its columns
  // from USED up are zero; each column gathers at most 4 COEF halves of the
  // products, below 2^52 each, so stays below 2^56.
  static_assert(DIGIT_BITS * S::USED >= S::N + V::COEF_BITS + 1, "the sum fits USED columns");
  static_assert(4 * S::COEF <= (1 << (S::COLUMN_BITS - DIGIT_BITS)), "columns stay below 2^56");
  const vec p_low = _mm512_set1_epi64((long long)(((u64)1 << DIGIT_BITS) - V::FIELD_C));
  // The own product multiplies st as it is; the other one its partner's
  // entries, complemented where other_complement says.
  vec other[S::STATE];
#pragma GCC unroll 8
  for (int s = 0; s < S::STATE; ++s) {
    verify_lanes_below(st[s], s < S::TOP ? DIGIT_BITS : S::TOP_BITS);
    // Entry (1 - i, j) of each lane's chain: the other 128-bit quarter of
    // its half.
    const vec across = _mm512_shuffle_i64x2(st[s], st[s], 0xB1);
    if (s == 0) {
      // p_0 - y_0 where the complement is taken: in [0, 2^52) when
      // y_0 <= p_0, else at least 2^64 - 2^52 as unsigned, which raises
      // bits 52-63 of `bad`. The kept lanes are below 2^52.
      other[0] = _mm512_mask_sub_epi64(across, other_complement, p_low, across);
      bad = _mm512_or_si512(bad, other[0]);
    } else {
      // Digit s of p: all ones in the bits digit s of y can hold.
      const vec ones =
          _mm512_set1_epi64((long long)(s < S::TOP ? DIGIT_MASK : ((u64)1 << S::TOP_BITS) - 1));
      other[s] = _mm512_mask_xor_epi64(across, other_complement, across, ones);
    }
  }
  vec acc[S::ACC];
  add_two_products_in_chains<2, S::STATE, S::COEF, S::ACC, S::USED>(acc, st, coef.own, other,
                                                                    coef.other);
  fold_columns<V>(next, acc, bad);
  carry_step<S::STATE>(next, bad);
}

// The limbs of states[0] and states[1], two mat2 side by side, as the L
// vectors R_k of their words 8 k to 8 k + 7: entry o of chain ch, limb w, is
// word (4 ch + o) L + w. Vector w of limbs holds that limb of the entry of
// lane 4 ch + o. The moves between the two are permutes within pairs of
// vectors, with no buffer on the stack (the exports' stack budget).
template <class V>
TAVIK_IFMA_INLINE void chain_pair_limbs(vec (&limbs)[V::LIMBS], const mat2<V>* states) {
  constexpr int L = V::LIMBS;
  static_assert(L == 2 || L == 4, "two or four limbs");
  static_assert(sizeof(mat2<V>) == 32 * L, "a mat2 is its limbs");
  const u64* words = &states[0].m[0].limb[0];
  vec r[L];
#pragma GCC unroll 4
  for (int k = 0; k < L; ++k) r[k] = _mm512_loadu_si512(words + 8 * k);
#pragma GCC unroll 4
  for (int w = 0; w < L; ++w) {
    // Lane l takes word l L + w: of pair l L / 16 of the vectors, at
    // (l L + w) mod 16 in it.
    alignas(64) long long index[8];
    for (int l = 0; l < 8; ++l) index[l] = (l * L + w) % 16;
    const vec ix = _mm512_load_si512(index);
    limbs[w] = _mm512_permutex2var_epi64(r[0], ix, r[1]);
    if constexpr (L == 4) {
      limbs[w] = _mm512_mask_blend_epi64(0xF0, limbs[w], _mm512_permutex2var_epi64(r[2], ix, r[3]));
    }
  }
}

// Vectors of limbs as chain_pair_limbs gives them -> states[0] and states[1].
template <class V>
TAVIK_IFMA_INLINE void chain_pair_store_limbs(mat2<V>* states, const vec (&limbs)[V::LIMBS]) {
  constexpr int L = V::LIMBS;
  u64* words = &states[0].m[0].limb[0];
#pragma GCC unroll 4
  for (int k = 0; k < L; ++k) {
    // Word 8 k + j is limb w = (8 k + j) mod L of lane (8 k + j) / L: from
    // the pair of limb vectors w / 2, at 8 (w mod 2) + lane.
    alignas(64) long long index[8];
    for (int j = 0; j < 8; ++j) index[j] = 8 * (((8 * k + j) % L) % 2) + (8 * k + j) / L;
    const vec ix = _mm512_load_si512(index);
    vec r = _mm512_permutex2var_epi64(limbs[0], ix, limbs[1]);
    if constexpr (L == 4) {
      // Words of limbs 2 and 3: j odd half of each group of four.
      r = _mm512_mask_blend_epi64(0xCC, r, _mm512_permutex2var_epi64(limbs[2], ix, limbs[3]));
    }
    _mm512_storeu_si512(words + 8 * k, r);
  }
}

// The entries of states[0] and states[1] (below 2^N) -> their digits in
// the layout above.
template <class V>
TAVIK_IFMA_INLINE void chain_pair_digits(vec (&st)[digit_shape<V>::STATE], const mat2<V>* states) {
  vec limbs[V::LIMBS];
  chain_pair_limbs<V>(limbs, states);
  digits_from_limbs<V::LIMBS, digit_shape<V>::STATE>(st, limbs);
}

// Digits st (below 2^52, in the layout above; entries below p, or their
// negations in the lanes of `negated`) -> states[0] and states[1].
template <class V>
TAVIK_IFMA_INLINE void chain_pair_states(mat2<V>* states, const vec (&st)[digit_shape<V>::STATE],
                                         unsigned negated) {
  vec limbs[V::LIMBS];
  limbs_from_digits<V::LIMBS, digit_shape<V>::STATE>(limbs, st);
  chain_pair_store_limbs<V>(states, limbs);
  for (int l = 0; l < 8; ++l) {
    if ((negated >> l) & 1) fe_negate<V>(states[l / 4].m[l % 4]);
  }
}

// How many blocks ahead of its step a block's coefficients are formed:
// tavik128 two, tavik256 one, as its registers are full (BENCHMARKS.md,
// "What was tried", the IFMA loop).
template <class V>
inline constexpr int CHAIN_PAIR_LEAD = V::BLOCK_BYTES == 4 ? 2 : 1;

// How many blocks ahead of its step a block's pair-table entries are
// fetched into the cache.
inline constexpr u64 PAIR_TABLE_PREFETCH = 6;

// 2 PAIRS chains side by side (block_ifma.h).
template <class V, int PAIRS, bool TABLE>
TAVIK_IFMA_TARGET u64 absorb_exact_chain_pairs(mat2<V>* states, const unsigned char* data,
                                               u64 stride, u64 blocks) {
  using S = digit_shape<V>;
  constexpr int CH = 2 * PAIRS, LEAD = CHAIN_PAIR_LEAD<V>;
  vec st[PAIRS][S::STATE];
  // coef[q][k]: the coefficients of block n + k, formed LEAD blocks ahead
  // of their step.
  chain_pair_coefs<V> coef[PAIRS][LEAD];
  const unsigned char* chain_data[CH];
#pragma GCC unroll 4
  for (int ch = 0; ch < CH; ++ch) chain_data[ch] = data + (u64)ch * stride * V::BLOCK_BYTES;
#pragma GCC unroll 2
  for (int q = 0; q < PAIRS; ++q) {
    chain_pair_digits<V>(st[q], states + 2 * q);
#pragma GCC unroll 4
    for (int k = 0; k < LEAD; ++k) {
      if ((u64)k >= blocks) break;
      const u64 at = (u64)k * V::BLOCK_BYTES;
      chain_pair_coef_lanes<V, TABLE>(coef[q][k], chain_data[2 * q] + at,
                                      chain_data[2 * q + 1] + at);
    }
  }
  const vec above_digit = _mm512_set1_epi64((long long)~DIGIT_MASK);
  // The lanes that hold their entries' negations (the layout above).
  unsigned negated[PAIRS] = {};
  u64 n = 0;
  for (; n < blocks; ++n) {
    unsigned next_negated[PAIRS];
    vec next[PAIRS][S::STATE];
    vec bad = _mm512_setzero_si512();
    if constexpr (TABLE) {
      if (n + PAIR_TABLE_PREFETCH < blocks) {
        const u64 at = (n + PAIR_TABLE_PREFETCH) * V::BLOCK_BYTES;
#pragma GCC unroll 4
        for (int ch = 0; ch < CH; ++ch) {
#pragma GCC unroll 4
          for (int b = 0; b < V::BLOCK_BYTES; b += 2) {
            __builtin_prefetch(pair_at<V>(chain_data[ch] + at + b));
          }
        }
      }
    }
#pragma GCC unroll 2
    for (int q = 0; q < PAIRS; ++q) {
      // Block n + LEAD's coefficients are formed while block n is applied:
      // they do not depend on the state.
      const chain_pair_coefs<V> now = coef[q][0];
#pragma GCC unroll 4
      for (int k = 0; k + 1 < LEAD; ++k) coef[q][k] = coef[q][k + 1];
      if (n + LEAD < blocks) {
        const u64 at = (n + LEAD) * V::BLOCK_BYTES;
        chain_pair_coef_lanes<V, TABLE>(coef[q][LEAD - 1], chain_data[2 * q] + at,
                                        chain_data[2 * q + 1] + at);
      }
      // The sign of each lane's partner (lane l ^ 2): bits 0-1 and 2-3 of
      // each half swapped.
      const unsigned s = negated[q];
      const unsigned partner = ((s & 0x33) << 2) | ((s >> 2) & 0x33);
      const unsigned own = now.own_negative, other = now.other_negative;
      next_negated[q] = own ^ s;
      chain_pair_step<V>(next[q], st[q], now, (__mmask8)(own ^ s ^ other ^ partner), bad);
    }
    if (__builtin_expect(_mm512_test_epi64_mask(bad, above_digit) != 0, 0)) break;
#pragma GCC unroll 2
    for (int q = 0; q < PAIRS; ++q) {
      negated[q] = next_negated[q];
#pragma GCC unroll 8
      for (int s = 0; s < S::STATE; ++s) st[q][s] = next[q][s];
    }
  }
#pragma GCC unroll 2
  for (int q = 0; q < PAIRS; ++q) chain_pair_states<V>(states + 2 * q, st[q], negated[q]);
  return n;
}

}  // namespace ifma
}  // namespace tavik

TAVIK_IFMA_WARNINGS_END

#endif
