// Definitions of the bit step and the absorption driver (absorb/absorb.h).
#ifndef TAVIK_ABSORB_ABSORB_IMPL_H
#define TAVIK_ABSORB_ABSORB_IMPL_H

#include "absorb/absorb.h"
#include "absorb/block_backends.h"
#include "absorb/block_impl.h"
#if TAVIK_BACKEND_AVX2
#include "absorb/avx2/block_avx2_impl.h"
#endif
#if TAVIK_BACKEND_IFMA
#include "absorb/ifma/block_ifma_impl.h"
#endif
#if TAVIK_BACKEND_WASM32
#include "absorb/wasm32/block_wasm32_impl.h"
#endif
#include "absorb/byte_table_impl.h"
#include "absorb/generators.h"
#include "absorb/tail_impl.h"
#include "field/field_impl.h"

namespace tavik {

template <class V>
void absorb_bit(mat2<V>& state, const mat2<V>& gen) {
  mat2_mul_inline<V>(state, gen, state);
}

template <class V>
void absorb_tail_bits(mat2<V>& state, unsigned char last, unsigned tail_bits) {
  for (int k = 7; k >= 8 - (int)tail_bits; --k) {
    absorb_bit<V>(state, ((last >> k) & 1) ? GEN_B<V> : GEN_A<V>);
  }
}

template <class V>
void canon_state(mat2<V>& state) {
  for (int i = 0; i < 4; ++i) fe_canon<V>(state.m[i]);
}

// Row `row` of the backend table. With a single row the index is 0 at
// compile time, so the calls through it are direct and the library keeps no
// table of function pointers (and no relocations for one).
template <class V>
TAVIK_INLINE const block_backend<V>& backend_row(int row) {
  return BLOCK_BACKENDS<V>[block_backend_count<V> == 1 ? 0 : row];
}

// state = the product of the first block at data, or with pair of the first
// two. Not inlined, so that its coefficients are off the stack before the
// block loop's frame is on it.
template <class V>
__attribute__((noinline)) void first_blocks_state(mat2<V>& state, const unsigned char* data,
                                                  bool pair) {
  signed_wide<V> first[4];
  block_product_inline<V>(first, data);
  if (!pair) {
    state_of_coefficients<V>(state, first);
    return;
  }
  signed_wide<V> second[4];
  block_product_inline<V>(second, data + V::BLOCK_BYTES);
  state_of_block_pair<V>(state, second, first);
}

// absorb_blocks_split's chains on row `row`, 2 <= chains <= CAPACITY <=
// MAX_CHAINS, part = blocks / chains > 0. Out of line, so that its states are
// not on the stack while a loop runs alone, and with room for CAPACITY of
// them, so that two chains (the only count the libraries' loops pick) hold
// two states, not MAX_CHAINS; it takes the row's index, not the row, so
// that a one-row table stays a compile-time constant.
template <class V, int CAPACITY>
__attribute__((noinline)) void absorb_blocks_in_chains(mat2<V>& state, const unsigned char* data,
                                                       u64 blocks, int row, int chains, u64 part) {
  const block_backend<V>& loop = backend_row<V>(row);
  mat2<V> parts[CAPACITY];
  parts[0] = state;
  // Each later part starts, as a message does, from the exact product of
  // its first two blocks: from the identity the vector loops would hand
  // back its first blocks (see absorb_blocks_from_identity), in every
  // chain. The first part absorbs its first two blocks to keep pace.
  const u64 lead = part >= 2 ? 2 : 0;
  for (int c = 1; c < chains; ++c) {
    if (lead == 0) {
      parts[c] = MAT_IDENTITY<V>;
    } else {
      first_blocks_state<V>(parts[c], data + (u64)c * part * V::BLOCK_BYTES, true);
    }
  }
  if (lead != 0) loop.absorb_blocks(parts[0], data, lead);
  loop.absorb_chains(parts, data + lead * V::BLOCK_BYTES, part, part - lead, chains);
  // The last part also takes the blocks / chains leftover blocks.
  const u64 done = part * (u64)chains;
  loop.absorb_blocks(parts[chains - 1], data + done * V::BLOCK_BYTES, blocks - done);
  // Later parts multiply from the left: state = P_last * ... * P_1 * P_0.
  state = parts[0];
  for (int c = 1; c < chains; ++c) mat2_mul<V>(state, parts[c], state);
}

template <class V>
void absorb_blocks_split(mat2<V>& state, const unsigned char* data, u64 blocks, int row,
                         int chains) {
  const block_backend<V>& loop = backend_row<V>(row);
  if (chains > MAX_CHAINS) chains = MAX_CHAINS;
  const u64 part = chains > 1 ? blocks / (u64)chains : 0;
  if (chains <= 1 || part == 0) {
    loop.absorb_blocks(state, data, blocks);
    return;
  }
  if (chains == 2) {
    absorb_blocks_in_chains<V, 2>(state, data, blocks, row, chains, part);
  } else {
    absorb_blocks_in_chains<V, MAX_CHAINS>(state, data, blocks, row, chains, part);
  }
}

template <class V>
void absorb_blocks(mat2<V>& state, const unsigned char* data, u64 blocks) {
  if (blocks == 0) return;
  const int row = block_backend_active<V>();
  absorb_blocks_split<V>(state, data, blocks, row, backend_row<V>(row).chain_count(blocks));
}

template <class V>
void absorb_blocks_from_identity(mat2<V>& state, const unsigned char* data, u64 blocks) {
  if (blocks == 0) {
    state = MAT_IDENTITY<V>;
    return;
  }
  // The first block's product is the state itself, reduced mod p, and the
  // first two blocks' exact product is too: no linear combination is
  // needed. After one block alone the entries are below 2^COEF_BITS or
  // within that of p, and the vector loops hand back a block applied to such
  // a state (the signed parts of each new entry nearly tie); after the exact
  // pair they are residues of values up to 2^(2 COEF_BITS + 1), which the
  // vector loops take. A loop that takes any state and steps one block at a
  // time starts after the first block where one of its blocks costs less
  // than the second half of the exact pair (the loop's lead_blocks).
  const int lead = blocks >= 2 ? backend_row<V>(block_backend_active<V>()).lead_blocks : 1;
  first_blocks_state<V>(state, data, lead == 2);
  if (blocks > (u64)lead) absorb_blocks<V>(state, data + lead * V::BLOCK_BYTES, blocks - lead);
}

template <class V>
void tavik_absorb(mat2<V>& state, const unsigned char* data, u64 data_bits) {
  small_byte_table_init<V>();
  const u64 whole_bytes = data_bits >> 3;
  const u64 block_end = whole_bytes & ~(u64)(V::BLOCK_BYTES - 1);
  // Block phase: bytes [0, block_end) in exact blocks, front to back, from
  // the identity (which it writes to state when there are none).
  const u64 blocks = block_end / V::BLOCK_BYTES;
  absorb_blocks_from_identity<V>(state, data, blocks);
  // Tail: fewer than BLOCK_BYTES whole bytes, then the top data_bits % 8
  // bits of the partial byte, most significant first (its low bits are not
  // part of the message), as one exact product.
  const unsigned tail_bits = (unsigned)(data_bits & 7);
  absorb_tail<V>(state, blocks == 0, data + block_end, (unsigned)(whole_bytes - block_end),
                 tail_bits != 0 ? data[whole_bytes] : (unsigned char)0, tail_bits);
  // The block phase may leave entries in [p, 2^N); the other steps leave
  // canonical ones. Either way fe_canon makes all four canonical.
  canon_state<V>(state);
}

}  // namespace tavik

#endif
