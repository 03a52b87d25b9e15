// The block loops, as one table: the portable loop on 64-bit limbs first,
// then each processor-specific loop the build includes. A WebAssembly build
// has one row only, the loop on 29-bit limbs: there the portable loop's
// products are calls of the builtins' 128-bit multiply, slower on every input,
// and the module stays smaller without them. Every row gives states congruent
// to the portable loop's after every block; the choice changes the speed only.
//
// Adding a backend: its own files (a folder under absorb/ with a contract
// header that declares its loop, a support probe and an instantiation
// macro), one row below with its include and instantiation in the same
// #if block, and one build option TAVIK_NO_<NAME> that leaves it out.
#ifndef TAVIK_ABSORB_BLOCK_BACKENDS_H
#define TAVIK_ABSORB_BLOCK_BACKENDS_H

#include "absorb/block.h"

// Code on BMI2, ADX and AVX2: the AVX2 loop and the batches' mulx chains.
#if defined(__x86_64__) && !defined(TAVIK_NO_BMI2)
#define TAVIK_BACKEND_BMI2 1
#include "absorb/bmi2/cpu_bmi2.h"
#endif

#if TAVIK_BACKEND_BMI2 && !defined(TAVIK_NO_AVX2)
#define TAVIK_BACKEND_AVX2 1
#include "absorb/avx2/block_avx2.h"
#endif

#if defined(__x86_64__) && !defined(TAVIK_NO_IFMA)
#define TAVIK_BACKEND_IFMA 1
#include "absorb/ifma/block_ifma.h"
#endif

#if defined(__wasm__) && !defined(TAVIK_NO_WASM32)
#define TAVIK_BACKEND_WASM32 1
#include "absorb/wasm32/block_wasm32.h"
#endif

namespace tavik {

template <class V>
struct block_backend {
  // Short lower-case name, for tests and benchmarks.
  const char* name;
  // True when this processor and operating system can run the loop.
  bool (*supported)();
  // state entries admissible, table filled -> state = B_last * ... * B_0 *
  // state (mod p) for `blocks` blocks at data, entries admissible (each
  // loop may leave its own representatives below 2^N).
  void (*absorb_blocks)(mat2<V>& state, const unsigned char* data, u64 blocks);
  // 1 <= chains <= MAX_CHAINS, part_blocks <= stride, state entries
  // admissible, table filled -> for each c < chains, states[c] = (the
  // part_blocks blocks at data + c * stride * BLOCK_BYTES) * states[c]
  // (mod p), entries admissible. The chains are independent, so a loop
  // bound by one state's dependency chain can overlap them.
  void (*absorb_chains)(mat2<V>* states, const unsigned char* data, u64 stride, u64 part_blocks,
                        int chains);
  // Any block count -> the number of chains (1 to MAX_CHAINS) that absorbs
  // that many blocks fastest on this loop, as measured.
  int (*chain_count)(u64 blocks);
  // 1 or 2: the blocks a message's block phase starts with as one exact
  // product, from the identity, before this loop takes the rest. 2 where
  // the loop cannot take a state after one block (the vector loops would
  // hand such blocks back) or where its step is two blocks, 1 where a block
  // of the loop costs less than the exact pair product's second half.
  int lead_blocks;
};

// Most chains any loop runs side by side; the driver keeps this many states
// on its stack.
inline constexpr int MAX_CHAINS = 4;

inline bool always_supported() {
  return true;
}

// For loops with no interleaved form: the chains one after the other, each
// on the loop `absorb`. Same contract as block_backend::absorb_chains.
template <class V, void (*absorb)(mat2<V>&, const unsigned char*, u64)>
void absorb_chains_in_turn(mat2<V>* states, const unsigned char* data, u64 stride, u64 part_blocks,
                           int chains) {
  for (int c = 0; c < chains; ++c) {
    absorb(states[c], data + (u64)c * stride * V::BLOCK_BYTES, part_blocks);
  }
}

// A loop that is bound by its instruction count and gains nothing from
// overlapping chains (BENCHMARKS.md, "The loops without IFMA"): one chain.
inline int one_chain(u64) {
  return 1;
}

// In order of preference, lowest first: the driver runs the last row that
// is supported here.
template <class V>
inline constexpr block_backend<V> BLOCK_BACKENDS[] = {
#if !TAVIK_BACKEND_WASM32
    {"portable", always_supported, absorb_blocks_portable<V>,
     absorb_chains_in_turn<V, absorb_blocks_portable<V>>, one_chain, 2},
#endif
#if TAVIK_BACKEND_AVX2
    // Takes any state; a tavik256 step is one block and costs less than the
    // exact pair's second half, a tavik128 step is two blocks.
    {"avx2", bmi2_supported, absorb_blocks_avx2<V>, absorb_chains_in_turn<V, absorb_blocks_avx2<V>>,
     one_chain, V::BLOCK_BYTES == 8 ? 1 : 2},
#endif
#if TAVIK_BACKEND_IFMA
    {"ifma", ifma_supported, absorb_blocks_ifma<V>, absorb_chains_ifma<V>, ifma_chain_count<V>, 2},
#endif
#if TAVIK_BACKEND_WASM32
    {"wasm32", wasm32_supported, absorb_blocks_wasm32<V>,
     absorb_chains_in_turn<V, absorb_blocks_wasm32<V>>, one_chain, V::BLOCK_BYTES == 8 ? 1 : 2},
#endif
};

// Rows in the table; the same rows, in the same order, for both variants.
template <class V>
inline constexpr int block_backend_count = sizeof(BLOCK_BACKENDS<V>) / sizeof(BLOCK_BACKENDS<V>[0]);

// 0 until the first block loop asks; then 1 + the index of the row in use.
// Concurrent first callers compute the same answer, so a relaxed store of it
// is race-free.
inline int block_backend_choice = 0;

// The index of the row the driver uses: the last supported one, unless a
// test forced another.
template <class V>
int block_backend_active() {
  int choice = __atomic_load_n(&block_backend_choice, __ATOMIC_RELAXED);
  if (choice == 0) {
    choice = block_backend_count<V>;
    while (choice > 1 && !BLOCK_BACKENDS<V>[choice - 1].supported()) --choice;
    __atomic_store_n(&block_backend_choice, choice, __ATOMIC_RELAXED);
  }
  return choice - 1;
}

// For tests: makes the driver use row `index` from now on, or, with -1, the
// default choice again. Returns false, and changes nothing, when that row
// does not exist or cannot run here.
template <class V>
bool block_backend_force(int index) {
  if (index < -1 || index >= block_backend_count<V>) return false;
  if (index >= 0 && !BLOCK_BACKENDS<V>[index].supported()) return false;
  __atomic_store_n(&block_backend_choice, index + 1, __ATOMIC_RELAXED);
  return true;
}

#if TAVIK_BACKEND_AVX2
#define TAVIK_INSTANTIATE_AVX2(V) TAVIK_INSTANTIATE_BACKEND_AVX2(V)
#else
#define TAVIK_INSTANTIATE_AVX2(V)
#endif
#if TAVIK_BACKEND_IFMA
#define TAVIK_INSTANTIATE_IFMA(V) TAVIK_INSTANTIATE_BACKEND_IFMA(V)
#else
#define TAVIK_INSTANTIATE_IFMA(V)
#endif
#if TAVIK_BACKEND_WASM32
#define TAVIK_INSTANTIATE_WASM32(V) TAVIK_INSTANTIATE_BACKEND_WASM32(V)
#else
#define TAVIK_INSTANTIATE_WASM32(V)
#endif
#define TAVIK_INSTANTIATE_BACKENDS(V) \
  TAVIK_INSTANTIATE_AVX2(V) TAVIK_INSTANTIATE_IFMA(V) TAVIK_INSTANTIATE_WASM32(V)

}  // namespace tavik

#endif
