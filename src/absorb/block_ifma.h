// The block loop on AVX-512 IFMA: the same states as absorb_block, block by
// block, with the four linear combinations of a block computed side by side
// in the eight 64-bit lanes of one vector.
#ifndef TAVIK_ABSORB_BLOCK_IFMA_H
#define TAVIK_ABSORB_BLOCK_IFMA_H

#include "field/field.h"

// Code that may use AVX-512 F and IFMA instructions; run only where
// block_backend_ifma_supported() holds.
#define TAVIK_IFMA_TARGET __attribute__((target("avx512f,avx512ifma")))

// Around code that inlines AVX-512 intrinsics: GCC 12's headers start some of
// them from a deliberately undefined vector, which its own uninitialized-use
// warnings then flag wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#define TAVIK_IFMA_WARNINGS_BEGIN                                                      \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wuninitialized\"") \
      _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define TAVIK_IFMA_WARNINGS_END _Pragma("GCC diagnostic pop")
#else
#define TAVIK_IFMA_WARNINGS_BEGIN
#define TAVIK_IFMA_WARNINGS_END
#endif

namespace tavik {

// As absorb_blocks: state entries admissible, table filled, IFMA supported
// (block_backend_ifma_supported) -> state = B_last * ... * B_0 * state
// (mod p), every entry bit-identical to `blocks` calls of absorb_block.
template <class V>
void absorb_blocks_ifma(mat2<V>& state, const unsigned char* data, u64 blocks);

namespace ifma {
// The vector part of absorb_blocks_ifma: state entries admissible, table
// filled, IFMA supported -> n, the number of leading blocks absorbed, each
// exactly as absorb_block would; n < blocks when block n lands on one of the
// rare values the vector code does not carry exactly (a first block from the
// identity is one), and the caller then absorbs it with absorb_block.
template <class V>
TAVIK_IFMA_TARGET u64 absorb_exact_blocks(mat2<V>& state, const unsigned char* data, u64 blocks);
}  // namespace ifma

}  // namespace tavik

#endif
