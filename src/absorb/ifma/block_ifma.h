// The block loop on AVX-512 IFMA: the same states as absorb_block modulo p,
// block by block, with the four linear combinations of a block computed side by side
// in the eight 64-bit lanes of one vector.
#ifndef TAVIK_ABSORB_BLOCK_IFMA_H
#define TAVIK_ABSORB_BLOCK_IFMA_H

#if defined(__x86_64__)
#include <cpuid.h>

#include "absorb/cpu_state.h"
#endif

#include "field/field.h"

// Code that may use AVX-512 F and IFMA instructions; run only where
// ifma_supported() holds. The emulated build (absorb/ifma/intrinsics.h)
// compiles the same code for the plain x86-64 target.
#if defined(TAVIK_EMULATE_IFMA)
#define TAVIK_IFMA_TARGET_ATTRIBUTE
#else
#define TAVIK_IFMA_TARGET_ATTRIBUTE target("avx512f,avx512ifma")
#endif
#define TAVIK_IFMA_TARGET __attribute__((TAVIK_IFMA_TARGET_ATTRIBUTE))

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

// True when this processor and operating system have AVX-512 F and IFMA,
// with the opmask and ZMM state enabled in XCR0.
inline bool ifma_in_hardware() {
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  unsigned eax, ebx, ecx, edx;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  if (!(ebx & bit_AVX512F) || !(ebx & bit_AVX512IFMA)) return false;
  // SSE, AVX, opmask, upper halves of ZMM0-15, ZMM16-31.
  return os_saves_state(0x2 | 0x4 | 0x20 | 0x40 | 0x80);
}

// True when the IFMA block loop can run here: where the hardware has it,
// and, in the emulated build, on every processor, so that the emulation
// runs everywhere.
inline bool ifma_supported() {
#if defined(TAVIK_EMULATE_IFMA)
  return true;
#else
  return ifma_in_hardware();
#endif
}

// As absorb_blocks: state entries admissible, table filled, IFMA supported
// (ifma_supported) -> state = B_last * ... * B_0 * state
// (mod p), entries admissible: congruent to `blocks` calls of
// absorb_block, not always the same representatives.
template <class V>
void absorb_blocks_ifma(mat2<V>& state, const unsigned char* data, u64 blocks);

// As block_backend::absorb_chains, IFMA supported: 1 to 4 chains of
// part_blocks blocks each, stride blocks apart, each chain's entries
// congruent to part_blocks calls of absorb_block. Chains run two to a
// vector loop, a last odd one in a loop of its own.
template <class V>
void absorb_chains_ifma(mat2<V>* states, const unsigned char* data, u64 stride, u64 part_blocks,
                        int chains);

// Any block count -> the number of chains the IFMA loop absorbs it in
// fastest (block_backend::chain_count). Two chains run in one vector with
// one new entry per lane, which takes fewer vector instructions per block
// than one chain with a term per lane; the loops are bound by vector
// throughput, so four chains (two vectors) are no faster (3 % slower in
// tavik128). Two chains pay once the joining product and the second
// part's first two blocks are paid for: from 32 blocks (128 bytes) in
// tavik128 and 64 blocks (512 bytes) in tavik256, measured on the block
// phase alone.
//
// GCC 12 spills the constants of tavik256's two-chain loop to a frame of
// over 1 KiB, and the exports would then take more than their 2 KiB of
// stack: a GCC build keeps tavik256 on one chain.
template <class V>
int ifma_chain_count(u64 blocks) {
  if (V::BLOCK_BYTES == 4) return blocks >= 32 ? 2 : 1;
#if defined(__GNUC__) && !defined(__clang__)
  return 1;
#else
  return blocks >= 64 ? 2 : 1;
#endif
}

namespace ifma {
// Whether the two-chain loop reads its pairs from the pair table
// (pair_table.h), in long calls once it is filled: in tavik256, whose
// 8-byte blocks take four pairs a chain; in tavik128 (two pairs) it
// measured no faster, and its library carries neither the table nor that
// loop.
template <class V>
inline constexpr bool PAIR_TABLE_USED = V::BLOCK_BYTES == 8;

// The vector part of absorb_blocks_ifma: state entries admissible, table
// filled, IFMA supported -> n, the number of leading blocks absorbed, each
// congruent to absorb_block's, entries canonical or p; n < blocks when block n lands on one of the
// rare values the vector code does not carry exactly (a first block from the
// identity is one), and the caller then absorbs it with absorb_block.
template <class V>
TAVIK_IFMA_TARGET u64 absorb_exact_blocks(mat2<V>& state, const unsigned char* data, u64 blocks);

// The vector part of 2 PAIRS chains, two to a vector: chain
// c takes states[c] (entries admissible) and the blocks at
// data + c * stride * BLOCK_BYTES -> n, the number of leading blocks absorbed
// in every chain, each congruent to absorb_block's, entries canonical; n <
// blocks when block n of any chain lands on a value the vector code does not
// carry exactly, and then block n is absorbed in no chain. TABLE: the
// pairs are read from the pair table, which is then filled
// (ifma::pair_table_ready), the same states.
template <class V, int PAIRS, bool TABLE>
TAVIK_IFMA_TARGET u64 absorb_exact_chain_pairs(mat2<V>* states, const unsigned char* data,
                                               u64 stride, u64 blocks);

// As absorb_chains_ifma for CH chains (1 to 4), all in one vector loop: two
// to a vector for an even CH, else a term per lane. The library runs CH = 1
// and 2 only.
template <class V, int CH>
void absorb_chains_in_one_loop(mat2<V>* states, const unsigned char* data, u64 stride,
                               u64 part_blocks);
}  // namespace ifma

// The loops of three chains (a term per lane, three vectors) and of four
// (two pairs), which no chain count picks, are built in verify mode alone:
// the tests keep them correct, ready to measure again, and the libraries
// leave them out.
#if defined(TAVIK_VERIFY)
#define TAVIK_INSTANTIATE_IFMA_UNUSED_CHAIN_LOOPS(V)                                             \
  template void ifma::absorb_chains_in_one_loop<V, 3>(mat2<V>*, const unsigned char*, u64, u64); \
  template void ifma::absorb_chains_in_one_loop<V, 4>(mat2<V>*, const unsigned char*, u64, u64);
#else
#define TAVIK_INSTANTIATE_IFMA_UNUSED_CHAIN_LOOPS(V)
#endif

// The two-chain loop on the pair table: for the tests in both variants
// (tavik128's runs in verify mode alone), and in tavik256's library through
// absorb_chains_ifma.
#if defined(TAVIK_VERIFY)
#define TAVIK_INSTANTIATE_IFMA_PAIR_TABLE_LOOP(V) \
  template u64 ifma::absorb_exact_chain_pairs<V, 1, true>(mat2<V>*, const unsigned char*, u64, u64);
#else
#define TAVIK_INSTANTIATE_IFMA_PAIR_TABLE_LOOP(V)
#endif

// Instantiates what the tests and fuzz targets call directly.
#define TAVIK_INSTANTIATE_BACKEND_IFMA(V)                                                       \
  template void absorb_blocks_ifma<V>(mat2<V>&, const unsigned char*, u64);                     \
  template void absorb_chains_ifma<V>(mat2<V>*, const unsigned char*, u64, u64, int);           \
  template u64 ifma::absorb_exact_blocks<V>(mat2<V>&, const unsigned char*, u64);               \
  template u64 ifma::absorb_exact_chain_pairs<V, 1, false>(mat2<V>*, const unsigned char*, u64, \
                                                           u64);                                \
  TAVIK_INSTANTIATE_IFMA_PAIR_TABLE_LOOP(V)                                                     \
  TAVIK_INSTANTIATE_IFMA_UNUSED_CHAIN_LOOPS(V)

}  // namespace tavik

#endif
