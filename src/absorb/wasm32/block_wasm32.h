// The block loop for WebAssembly: the state entries held in 28-bit limbs,
// so that every product in the block step is one 64-bit multiply of two
// limbs. wasm32 has no 64 x 64 -> 128-bit multiply, and the portable loop's
// products on 64-bit limbs become calls of the builtins' general 128-bit
// multiply. The block products are the portable loop's; the states are
// congruent to its states after every call.
#ifndef TAVIK_ABSORB_WASM32_BLOCK_WASM32_H
#define TAVIK_ABSORB_WASM32_BLOCK_WASM32_H

#include "field/field.h"

namespace tavik {

// Every WebAssembly engine runs it: i64 multiplies are part of the core
// instruction set.
inline bool wasm32_supported() {
  return true;
}

// As absorb_blocks_portable: state entries admissible, table filled ->
// state = B_last * ... * B_0 * state (mod p), entries admissible.
template <class V>
void absorb_blocks_wasm32(mat2<V>& state, const unsigned char* data, u64 blocks);

// Instantiates what the tests and fuzz targets call directly.
#define TAVIK_INSTANTIATE_BACKEND_WASM32(V) \
  template void absorb_blocks_wasm32<V>(mat2<V>&, const unsigned char*, u64);

}  // namespace tavik

#endif
