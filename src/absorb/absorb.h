// Absorption of a bit string into the 2x2 state matrix.
//
// Message bit j is bit 7 - (j mod 8) of data[j / 8]. Each bit's generator
// multiplies the state from the left: state = G(m_{n-1}) * ... * G(m_0).
// Whole blocks go through the exact block product; the remaining whole bytes
// and the bits of a final partial byte are multiplied together exactly as
// one short block (absorb/tail.h); every grouping gives the same canonical
// state.
#ifndef TAVIK_ABSORB_ABSORB_H
#define TAVIK_ABSORB_ABSORB_H

#include "field/field.h"

namespace tavik {

// state entries admissible, gen GEN_A or GEN_B -> state = gen * state,
// canonical: the bit step.
template <class V>
void absorb_bit(mat2<V>& state, const mat2<V>& gen);

// state entries admissible -> the top tail_bits (0 to 7) bits of last
// absorbed, most significant first; the low bits of last are not read.
template <class V>
void absorb_tail_bits(mat2<V>& state, unsigned char last, unsigned tail_bits);

// state entries admissible -> all four canonical.
template <class V>
void canon_state(mat2<V>& state);

// state entries admissible, table filled -> state = B_last * ... * B_0 * state
// (mod p) for `blocks` consecutive blocks of BLOCK_BYTES bytes at data;
// entries admissible, possibly p or more.
template <class V>
void absorb_blocks(mat2<V>& state, const unsigned char* data, u64 blocks);

// As absorb_blocks, on block loop `row` of the backend table (supported
// here) with the blocks cut into `chains` contiguous parts (1 to MAX_CHAINS):
// the first chains - 1 parts hold blocks / chains blocks each, the last part
// the rest. Part 0 starts from state, every other part from the identity;
// the parts are absorbed side by side and joined by chains - 1 matrix
// products. Entries admissible; canonical when chains > 1 and blocks >=
// chains.
template <class V>
void absorb_blocks_split(mat2<V>& state, const unsigned char* data, u64 blocks, int row,
                         int chains);

// Table filled -> state = B_last * ... * B_0 for `blocks` consecutive
// blocks at data, as absorb_blocks from the identity, whatever state held;
// entries admissible, possibly p or more.
template <class V>
void absorb_blocks_from_identity(mat2<V>& state, const unsigned char* data, u64 blocks);

// Reads exactly ceil(data_bits / 8) bytes of data (none when data_bits is 0)
// and writes the canonical product matrix of the message to state.
template <class V>
void tavik_absorb(mat2<V>& state, const unsigned char* data, u64 data_bits);

}  // namespace tavik

#endif
