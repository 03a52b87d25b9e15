// Two chains of 4-byte blocks in one vector, one new entry per lane: the
// IFMA loop of tavik128 when it runs an even number of chains.
//
// Lane l = 4 ch + 2 i + j holds entry (i, j) of chain ch. A block's new entry
// (i, j) is B_ii x_ij + B_i(1-i) x_(1-i)j: the lane's own entry times its
// "own" coefficient plus the entry of lane l ^ 2 (the other row of the same
// column) times its "other" coefficient. Both products go into the lane's own
// columns, so each new entry takes one fold and one carry step, where the
// loop with a term per lane folds every term and then adds partners.
//
// The multiply-adds are unsigned. A lane whose coefficient c is negative
// multiplies |c| by the complement x' = 2^N - 1 - x (an xor of each digit, as
// x < 2^N): |c| x' = c x + |c| (2^N - 1), and 2^N - 1 = FIELD_C - 1 (mod p).
// So the sum carries (FIELD_C - 1) m too much, m the sum of the lane's
// negative magnitudes, and its columns start from K = p - (FIELD_C - 1) m,
// which the block's coefficients give. The sum is then c_own x + c_other y
// + p (mod p) and below 2^(N + COEF_BITS + 1), as fold_columns takes it.
//
// Every shortcut is exact unless fold_columns or the carry step raises `bad`;
// then the block is absorbed by absorb_block instead, in every chain.
#ifndef TAVIK_ABSORB_IFMA_CHAIN_PAIRS_IFMA_IMPL_H
#define TAVIK_ABSORB_IFMA_CHAIN_PAIRS_IFMA_IMPL_H

#include "absorb/ifma/block_product_ifma_impl.h"
#include "absorb/ifma/digits.h"
#include "absorb/ifma/fold_ifma_impl.h"

TAVIK_IFMA_WARNINGS_BEGIN

namespace tavik {
namespace ifma {

// One block of two chains in the layout above: the magnitudes of the own and
// other coefficient of each lane as two digits (the high one below
// 2^(COEF_BITS - 52)), their signs, and the low two digits of the columns' start K
// (its top digit is the same in every block).
struct chain_pair_coefs {
  vec own[2], other[2];
  __mmask8 own_negative, other_negative;
  vec start[2];
};

// Indices into the pair vectors of chains 0 and 1 (pair_operands and
// pair_entries: P01 entry (r, c) in lane 2r + c, P23 entry (r, c) in lane
// 4 + 2r + c) of term k of B = P23 P01: lane 4 ch + 2 i + e takes
// P23_ik P01_kc, c = i xor e, so that e = 0 sums to B_ii and e = 1 to
// B_i(1-i). The left factor when `left`, else the right one.
constexpr lane_index chain_pair_term_factor(int k, bool left) {
  lane_index ix{};
  for (int l = 0; l < 8; ++l) {
    const int ch = l >> 2, i = (l >> 1) & 1, e = l & 1, c = i ^ e;
    ix.lane[l] = left ? 8 * ch + 4 + 2 * i + k : 8 * ch + 2 * k + c;
  }
  return ix;
}

template <int K, bool LEFT>
inline constexpr lane_index CHAIN_PAIR_TERM_FACTOR = chain_pair_term_factor(K, LEFT);

// The pair vectors of chains 0 and 1 -> that factor in every lane.
template <int K, bool LEFT>
TAVIK_IFMA_INLINE vec chain_pair_factor(vec pairs0, vec pairs1) {
  return _mm512_permutex2var_epi64(pairs0, _mm512_loadu_si512(CHAIN_PAIR_TERM_FACTOR<K, LEFT>.lane),
                                   pairs1);
}

template <class V>
struct chain_pair_constants {
  static_assert(V::BLOCK_BYTES == 4 && digit_shape<V>::STATE == 3 && digit_shape<V>::COEF == 2,
                "4-byte blocks of a three-digit field only");
  // All ones in the bits a coefficient's digits can hold, 2^COEF_BITS - 1
  // in all: the complement of a digit is an xor with its part.
  static constexpr u64 COEF_HIGH_ONES = ((u64)1 << (V::COEF_BITS - DIGIT_BITS)) - 1;
  // K = KC + (FIELD_C - 1) (m_own + m_other) with m_own = (2^COEF_BITS - 1)
  // - |c_own| for a negative own coefficient, else 2^COEF_BITS - 1, and the
  // same for the other: KC = p - 2 (FIELD_C - 1) (2^COEF_BITS - 1), so that
  // K = p - (FIELD_C - 1) m.
  static constexpr unsigned __int128 KC =
      (unsigned __int128)0 - V::FIELD_C -
      (unsigned __int128)(2 * (V::FIELD_C - 1)) * ((((unsigned __int128)1) << V::COEF_BITS) - 1);
  static constexpr u64 KC_DIGIT[3] = {(u64)KC & DIGIT_MASK, (u64)(KC >> DIGIT_BITS) & DIGIT_MASK,
                                      (u64)(KC >> (2 * DIGIT_BITS))};
};

// The 4-byte blocks at bytes0 (chain 0) and bytes1 (chain 1) -> their
// coefficients in the layout above. Table filled.
template <class V>
TAVIK_IFMA_INLINE void chain_pair_coef_lanes(chain_pair_coefs& out, const unsigned char* bytes0,
                                             const unsigned char* bytes1) {
  using K = chain_pair_constants<V>;
  vec left0, right0, left1, right1;
  pair_operands<V>(left0, right0, bytes0);
  pair_operands<V>(left1, right1, bytes1);
  const vec pairs0 = pair_entries(left0, right0), pairs1 = pair_entries(left1, right1);
  // Both terms of every coefficient, below 2^70 in magnitude, as signed
  // digits; their sums, below 2^71, in lanes e = 0 (own) and e = 1 (other).
  vec t0[2], t1[2];
  signed_product_digits(t0[0], t0[1], chain_pair_factor<0, true>(pairs0, pairs1),
                        chain_pair_factor<0, false>(pairs0, pairs1));
  signed_product_digits(t1[0], t1[1], chain_pair_factor<1, true>(pairs0, pairs1),
                        chain_pair_factor<1, false>(pairs0, pairs1));
  // The sums carried, so that digit 1 holds the sign; then the magnitudes.
  vec sum[2] = {_mm512_add_epi64(t0[0], t1[0]), _mm512_add_epi64(t0[1], t1[1])};
  ripple_carries<2>(sum);
  const vec zero = _mm512_setzero_si512();
  const vec sign_digit = sum[1];
  const __mmask8 negative = _mm512_cmplt_epi64_mask(sign_digit, zero);
#pragma GCC unroll 2
  for (int s = 0; s < 2; ++s) sum[s] = _mm512_mask_sub_epi64(sum[s], negative, zero, sum[s]);
  ripple_carries<2>(sum);
  // Lanes 2q and 2q + 1 (the two columns of row i) both take lane 2q's
  // coefficient (own), or both lane 2q + 1's (other).
  out.own_negative = _mm512_cmplt_epi64_mask(_mm512_unpacklo_epi64(sign_digit, sign_digit), zero);
  out.other_negative = _mm512_cmplt_epi64_mask(_mm512_unpackhi_epi64(sign_digit, sign_digit), zero);
#pragma GCC unroll 2
  for (int s = 0; s < 2; ++s) {
    out.own[s] = _mm512_unpacklo_epi64(sum[s], sum[s]);
    out.other[s] = _mm512_unpackhi_epi64(sum[s], sum[s]);
  }
  verify_lanes_below(out.own[1], V::COEF_BITS - DIGIT_BITS);
  verify_lanes_below(out.other[1], V::COEF_BITS - DIGIT_BITS);

  // m_own and m_other as digits, each below 2^52, and K's low two digits:
  // (FIELD_C - 1) times a low digit is below 2^66, times a high one below
  // 2^52. So K's digit 0 is below 3 2^52 and digit 1 below 2^53.
  const vec low_ones = _mm512_set1_epi64((long long)DIGIT_MASK);
  const vec high_ones = _mm512_set1_epi64((long long)K::COEF_HIGH_ONES);
  const vec c1 = _mm512_set1_epi64((long long)(V::FIELD_C - 1));
  const vec m_own0 = _mm512_mask_xor_epi64(low_ones, out.own_negative, out.own[0], low_ones);
  const vec m_own1 = _mm512_mask_xor_epi64(high_ones, out.own_negative, out.own[1], high_ones);
  const vec m_other0 = _mm512_mask_xor_epi64(low_ones, out.other_negative, out.other[0], low_ones);
  const vec m_other1 =
      _mm512_mask_xor_epi64(high_ones, out.other_negative, out.other[1], high_ones);
  static_assert((V::FIELD_C - 1) * K::COEF_HIGH_ONES < DIGIT_MASK,
                "a high digit times FIELD_C - 1 has no high half");
  vec k0 = _mm512_madd52lo_epu64(_mm512_set1_epi64((long long)K::KC_DIGIT[0]), m_own0, c1);
  k0 = _mm512_madd52lo_epu64(k0, m_other0, c1);
  vec k1 = _mm512_madd52hi_epu64(_mm512_set1_epi64((long long)K::KC_DIGIT[1]), m_own0, c1);
  k1 = _mm512_madd52hi_epu64(k1, m_other0, c1);
  k1 = _mm512_madd52lo_epu64(k1, m_own1, c1);
  out.start[0] = k0;
  out.start[1] = _mm512_madd52lo_epu64(k1, m_other1, c1);
}

// Digits st of a pair's entries (lanes as above; below 2^52, the top digit
// below 2^TOP_BITS) and a block's coefficients -> next, the new entries as
// digits in the same bounds and below p. Raises bits 52-63 of `bad` when a
// shortcut was not exact, and next is then to be discarded. SPLIT_SUMS adds
// the other products into columns of their own, for shorter multiply-add
// chains and four more additions.
template <class V, bool SPLIT_SUMS>
TAVIK_IFMA_INLINE void chain_pair_step(vec (&next)[3], const vec (&st)[3],
                                       const chain_pair_coefs& coef, vec& bad) {
  using S = digit_shape<V>;
  using K = chain_pair_constants<V>;
  // The column bound of fold_columns holds for the sum of two products and
  // K: column 2 gathers eight halves below 2^52 each and K's top digit.
  static_assert(S::USED == 4 && S::ACC == 5, "the sum's columns are those of one product");
  static_assert(8 * ((u64)1 << DIGIT_BITS) + ((u64)1 << S::TOP_BITS) < ((u64)1 << S::COLUMN_BITS),
                "columns stay below 2^56");
  const vec zero = _mm512_setzero_si512();
  vec own[3], other[3];
#pragma GCC unroll 3
  for (int s = 0; s < 3; ++s) {
    verify_lanes_below(st[s], s < S::TOP ? DIGIT_BITS : S::TOP_BITS);
    const vec ones =
        _mm512_set1_epi64((long long)(s < S::TOP ? DIGIT_MASK : ((u64)1 << S::TOP_BITS) - 1));
    // Entry (1 - i, j) of each lane's chain: the other 128-bit quarter of
    // its half.
    const vec across = _mm512_shuffle_i64x2(st[s], st[s], 0xB1);
    own[s] = _mm512_mask_xor_epi64(st[s], coef.own_negative, st[s], ones);
    other[s] = _mm512_mask_xor_epi64(across, coef.other_negative, across, ones);
  }
  vec acc[S::ACC] = {coef.start[0], coef.start[1], _mm512_set1_epi64((long long)K::KC_DIGIT[2]),
                     zero, zero};
  add_digit_products<3, 2, S::ACC, S::USED>(acc, acc, own, coef.own);
  if constexpr (SPLIT_SUMS) {
    vec more[S::ACC] = {zero, zero, zero, zero, zero};
    add_digit_products<3, 2, S::ACC, S::USED>(more, more, other, coef.other);
#pragma GCC unroll 4
    for (int c = 0; c < S::USED; ++c) acc[c] = _mm512_add_epi64(acc[c], more[c]);
  } else {
    add_digit_products<3, 2, S::ACC, S::USED>(acc, acc, other, coef.other);
  }
  fold_columns<V>(next, acc, bad);
  carry_step<3>(next, bad);
}

// The entries of states[0] and states[1] (below 2^N) -> their digits in
// the layout above.
template <class V>
TAVIK_IFMA_INLINE void chain_pair_digits(vec (&st)[3], const mat2<V>* states) {
  static_assert(sizeof(mat2<V>) == 64 && V::LIMBS == 2, "a matrix is one vector");
  const auto* words = reinterpret_cast<const unsigned char*>(states);
  const vec m0 = _mm512_loadu_si512(words), m1 = _mm512_loadu_si512(words + 64);
  // Limb w of entry o is u64 2o + w of its matrix.
  vec limbs[2];
#pragma GCC unroll 2
  for (int w = 0; w < 2; ++w) {
    limbs[w] = _mm512_permutex2var_epi64(
        m0, _mm512_set_epi64(14 + w, 12 + w, 10 + w, 8 + w, 6 + w, 4 + w, 2 + w, w), m1);
  }
  digits_from_limbs<2, 3>(st, limbs);
}

// Digits st (below 2^52, in the layout above) -> states[0] and states[1].
template <class V>
TAVIK_IFMA_INLINE void chain_pair_states(mat2<V>* states, const vec (&st)[3]) {
  static_assert(sizeof(mat2<V>) == 64 && V::LIMBS == 2, "a matrix is one vector");
  auto* words = reinterpret_cast<unsigned char*>(states);
  vec limbs[2];
  limbs_from_digits<2, 3>(limbs, st);
  // u64 2o + w of chain ch's matrix is lane 4 ch + o of limbs[w].
  _mm512_storeu_si512(words, _mm512_permutex2var_epi64(
                                 limbs[0], _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0), limbs[1]));
  _mm512_storeu_si512(
      words + 64,
      _mm512_permutex2var_epi64(limbs[0], _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4), limbs[1]));
}

// 2 PAIRS chains side by side (block_ifma.h).
template <class V, int PAIRS>
TAVIK_IFMA_TARGET u64 absorb_exact_chain_pairs(mat2<V>* states, const unsigned char* data,
                                               u64 stride, u64 blocks) {
  constexpr int CH = 2 * PAIRS;
  vec st[PAIRS][3];
  chain_pair_coefs coef[PAIRS];
  const unsigned char* chain_data[CH];
#pragma GCC unroll 4
  for (int ch = 0; ch < CH; ++ch) chain_data[ch] = data + (u64)ch * stride * V::BLOCK_BYTES;
#pragma GCC unroll 2
  for (int q = 0; q < PAIRS; ++q) {
    chain_pair_digits<V>(st[q], states + 2 * q);
    if (blocks != 0) chain_pair_coef_lanes<V>(coef[q], chain_data[2 * q], chain_data[2 * q + 1]);
  }
  const vec above_digit = _mm512_set1_epi64((long long)~DIGIT_MASK);
  u64 n = 0;
  for (; n < blocks; ++n) {
    vec next[PAIRS][3];
    vec bad = _mm512_setzero_si512();
#pragma GCC unroll 2
    for (int q = 0; q < PAIRS; ++q) {
      // Block n + 1's coefficients are formed while block n is applied: they
      // do not depend on the state.
      const chain_pair_coefs now = coef[q];
      if (n + 1 < blocks) {
        const u64 at = (n + 1) * V::BLOCK_BYTES;
        chain_pair_coef_lanes<V>(coef[q], chain_data[2 * q] + at, chain_data[2 * q + 1] + at);
      }
      chain_pair_step<V, true>(next[q], st[q], now, bad);
    }
    if (__builtin_expect(_mm512_test_epi64_mask(bad, above_digit) != 0, 0)) break;
#pragma GCC unroll 2
    for (int q = 0; q < PAIRS; ++q) {
#pragma GCC unroll 3
      for (int s = 0; s < 3; ++s) st[q][s] = next[q][s];
    }
  }
#pragma GCC unroll 2
  for (int q = 0; q < PAIRS; ++q) chain_pair_states<V>(states + 2 * q, st[q]);
  return n;
}

}  // namespace ifma
}  // namespace tavik

TAVIK_IFMA_WARNINGS_END

#endif
