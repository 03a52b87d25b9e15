// The block loop on AVX-512 IFMA: the same states as absorb_block, block by
// block, with the four linear combinations of a block computed side by side
// in the eight 64-bit lanes of one vector.
#ifndef TAVIK_ABSORB_BLOCK_IFMA_H
#define TAVIK_ABSORB_BLOCK_IFMA_H

#include "field/field.h"

namespace tavik {

// As absorb_blocks: state entries admissible, table filled, IFMA supported
// (block_backend_ifma_supported) -> state = B_last * ... * B_0 * state
// (mod p), every entry bit-identical to `blocks` calls of absorb_block.
template <class V>
__attribute__((target("avx512f,avx512ifma"))) void absorb_blocks_ifma(mat2<V>& state, const unsigned char* data, u64 blocks);

}  // namespace tavik

#endif
