// Batches (include/tavik/batch.hpp): Montgomery's trick across messages.
//
// Entry i of every state (zero entries replaced by one) forms chain i,
// x_0 .. x_(n-1). The forward pass stores each chain's prefix products
// pre_j = x_0 ... x_j in the digest slots; invert_entries turns the four
// chain totals into r_i = 1 / (total of chain i) with one inversion; the
// backward pass walks down each chain:
// r * pre_(j-1) is 1 / x_j, written over slot j, and r * x_j becomes
// 1 / pre_(j-1). Three multiplications per entry and one inversion in all;
// the four chains are independent, so their multiplications overlap instead
// of waiting on one another.
#include "tavik/batch.hpp"

#include <algorithm>
#include <functional>

#include "absorb/absorb.h"
#include "absorb/block_backends.h"
#include "digest/digest.h"
#include "field/field.h"
#include "field/invert.h"
#include "stream/parse_impl.h"
#include "variants/variant128.h"
#include "variants/variant256.h"
#if TAVIK_BACKEND_BMI2
#include "hasher/field_bmi2.h"
#endif
#if TAVIK_BACKEND_IFMA
#include "hasher/batch_lanes.h"
#endif

namespace tavik {
namespace {

// All ones where x (canonical) is zero, else zero.
template <class V>
u64 zero_mask_of(const field_elem<V>& x) {
  return (u64)0 - (u64)fe_is_zero<V>(x);
}

// m canonical -> zero masks of its entries, and the entries with each zero
// replaced by one.
template <class V>
mat2<V> nonzero_entries(const mat2<V>& canonical, u64 (&zero)[4]) {
  mat2<V> m = canonical;
  for (int i = 0; i < 4; ++i) {
    zero[i] = zero_mask_of<V>(m.m[i]);
    for (int l = 0; l < V::LIMBS; ++l) {
      m.m[i].limb[l] = (FIELD_ONE<V>.limb[l] & zero[i]) | (m.m[i].limb[l] & ~zero[i]);
    }
  }
  return m;
}

// The same for a raw state in bytes, canonical (digests_of_states checks
// every state before any is read here).
template <class V>
mat2<V> nonzero_entries(const unsigned char* state, u64 (&zero)[4]) {
  return nonzero_entries<V>(load_mat2<V>(state), zero);
}

// The chains' multiplication: a, b admissible -> dst = a * b mod p,
// canonical, dst may alias a or b. The portable one, and on x86-64 the one
// on mulx with two carry chains, for the processors that run the AVX2 block
// loop (the same canonical products).
template <class V>
struct portable_mulmod {
  static void mul(field_elem<V>& dst, const field_elem<V>& a, const field_elem<V>& b) {
    mulmod<V>(dst, a, b);
  }
};
#if TAVIK_BACKEND_BMI2
template <class V>
struct bmi2_mulmod {
  static TAVIK_INLINE void mul(field_elem<V>& dst, const field_elem<V>& a, const field_elem<V>& b) {
    bmi2::mulmod_bmi2(dst, a, b);
  }
};
#endif

// entries(k, zero) gives state k's entries with zeros replaced by one and
// fills its zero masks, for k < count, any number of times; digests: count
// digests, 32 * LIMBS bytes each, also the scratch of the prefix products.
// Mul is one of the multiplications above.
template <class V, class Mul, class Entries>
void invert_states(unsigned char* digests, const Entries& entries, std::size_t count) {
  constexpr std::size_t S = 32 * V::LIMBS;
  if (count == 0) return;
  u64 zero[4];
  mat2<V> acc = MAT_ONES<V>;
  for (std::size_t k = 0; k < count; ++k) {
    const mat2<V> x = entries(k, zero);
    for (int i = 0; i < 4; ++i) Mul::mul(acc.m[i], acc.m[i], x.m[i]);
    store_mat2<V>(digests + k * S, acc);
  }
  // The four chain totals are canonical and non-zero: invert_entries gives
  // their inverses with its one inversion.
  mat2<V> inv_total;
  invert_entries<V>(inv_total, acc);
  for (std::size_t k = count; k-- > 0;) {
    const mat2<V> x = entries(k, zero);
    // The products of everything before this state, chain by chain.
    const mat2<V> before = k > 0 ? load_mat2<V>(digests + (k - 1) * S) : MAT_ONES<V>;
    mat2<V> inv;
    for (int i = 0; i < 4; ++i) {
      Mul::mul(inv.m[i], inv_total.m[i], before.m[i]);
      Mul::mul(inv_total.m[i], inv_total.m[i], x.m[i]);
      for (int l = 0; l < V::LIMBS; ++l) inv.m[i].limb[l] &= ~zero[i];
    }
    store_mat2<V>(digests + k * S, inv);
  }
}

// How the batch runs its chains: as the block loops in use do, so that the
// test hook that forces a block loop row forces this choice too.
enum class chain_kind { portable, bmi2, lanes };

template <class V>
chain_kind batch_chain_kind() {
  [[maybe_unused]] const auto loop = BLOCK_BACKENDS<V>[block_backend_active<V>()].absorb_blocks;
#if TAVIK_BACKEND_IFMA
  if (loop == absorb_blocks_ifma<V>) return chain_kind::lanes;
#endif
#if TAVIK_BACKEND_AVX2
  if (loop == absorb_blocks_avx2<V>) return chain_kind::bmi2;
#endif
  return chain_kind::portable;
}

// invert_states on the multiplication that kind selects (not lanes).
template <class V, class Entries>
void invert_states_scalar(chain_kind kind, unsigned char* digests, const Entries& entries,
                          std::size_t count) {
#if TAVIK_BACKEND_BMI2
  if (kind == chain_kind::bmi2) return invert_states<V, bmi2_mulmod<V>>(digests, entries, count);
#endif
  (void)kind;
  invert_states<V, portable_mulmod<V>>(digests, entries, count);
}

// True when [a, a + n) and [b, b + m) share a byte.
bool overlap(const void* a, std::size_t n, const void* b, std::size_t m) {
  const std::less<const void*> lt;
  const auto* pa = static_cast<const unsigned char*>(a);
  const auto* pb = static_cast<const unsigned char*>(b);
  return n != 0 && m != 0 && lt(pa, pb + m) && lt(pb, pa + n);
}

template <class V, class State, class Digest>
bool digests_of_states_impl(std::span<const State> states, std::span<Digest> digests) {
  if (states.size() != digests.size() ||
      overlap(states.data(), states.size_bytes(), digests.data(), digests.size_bytes())) {
    return false;
  }
  const auto* raw = reinterpret_cast<const unsigned char*>(states.data());
  // Every state through the one parse first: an entry not below p is no
  // state, refused here as by digest_of_state, with nothing written.
  for (std::size_t k = 0; k < states.size(); ++k) {
    mat2<V> m;
    if (parse_state<V>(m, raw + k * 32 * V::LIMBS, 32 * V::LIMBS, false).status != PARSE_OK)
      return false;
  }
  auto* out = reinterpret_cast<unsigned char*>(digests.data());
  const chain_kind kind = batch_chain_kind<V>();
#if TAVIK_BACKEND_IFMA
  if (kind == chain_kind::lanes) {
    ifma::invert_states_lanes<V>(
        out, [raw](std::size_t k) { return raw + k * 32 * V::LIMBS; }, states.size());
    return true;
  }
#endif
  invert_states_scalar<V>(
      kind, out,
      [raw](std::size_t k, u64(&zero)[4]) {
        return nonzero_entries<V>(raw + k * 32 * V::LIMBS, zero);
      },
      states.size());
  return true;
}

template <class V, class Digest>
bool hash_batch_impl(std::span<const bit_message> messages, std::span<Digest> digests) {
  static_assert(sizeof(Digest) == 32 * V::LIMBS);
  if (messages.size() != digests.size()) return false;
  // A run's states stay matrices, already canonical; the scalar chains also
  // keep their zero masks, so neither pass converts them from bytes.
  mat2<V> xs[hash_batch_run];
  u64 zeros[hash_batch_run][4];
  const chain_kind kind = batch_chain_kind<V>();
  const bool lanes = kind == chain_kind::lanes;
  for (std::size_t start = 0; start < messages.size(); start += hash_batch_run) {
    const std::size_t n = std::min(hash_batch_run, messages.size() - start);
    for (std::size_t i = 0; i < n; ++i) {
      const bit_message& m = messages[start + i];
      tavik_absorb<V>(xs[i], reinterpret_cast<const unsigned char*>(m.data), m.bits);
      if (!lanes) xs[i] = nonzero_entries<V>(xs[i], zeros[i]);
    }
    auto* out = reinterpret_cast<unsigned char*>(digests.data() + start);
#if TAVIK_BACKEND_IFMA
    if (lanes) {
      // On x86-64 a matrix's limbs lie in memory as store_mat2 writes them.
      static_assert(sizeof(mat2<V>) == 32 * V::LIMBS);
      ifma::invert_states_lanes<V>(
          out, [&](std::size_t k) { return reinterpret_cast<const unsigned char*>(&xs[k]); }, n);
      continue;
    }
#endif
    invert_states_scalar<V>(
        kind, out,
        [&](std::size_t k, u64(&zero)[4]) {
          for (int e = 0; e < 4; ++e) zero[e] = zeros[k][e];
          return xs[k];
        },
        n);
  }
  return true;
}

}  // namespace

bool digests_of_states(std::span<const hasher256::state_type> states,
                       std::span<hasher256::digest_type> digests) noexcept {
  return digests_of_states_impl<variant256>(states, digests);
}
bool digests_of_states(std::span<const hasher128::state_type> states,
                       std::span<hasher128::digest_type> digests) noexcept {
  return digests_of_states_impl<variant128>(states, digests);
}
bool hash_batch(std::span<const bit_message> messages,
                std::span<hasher256::digest_type> digests) noexcept {
  return hash_batch_impl<variant256>(messages, digests);
}
bool hash_batch(std::span<const bit_message> messages,
                std::span<hasher128::digest_type> digests) noexcept {
  return hash_batch_impl<variant128>(messages, digests);
}

}  // namespace tavik
