// A state or digest as the bytes the tools print, and a buffer in memory
// hashed on several threads.
#ifndef TAVIKSUM_STATE_OPS_HPP
#define TAVIKSUM_STATE_OPS_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "any_state.hpp"

namespace taviksum {

// The bytes of a state or digest as the tools pass them around.
template <std::size_t N>
std::vector<std::byte> to_vector(const std::array<std::byte, N>& a) {
  return {a.begin(), a.end()};
}

// The state of data hashed on up to `threads` threads, each taking a
// piece of whole blocks (a multiple of 8 bytes), joined in order. When
// tail_bits is 1-7 the last byte contributes only its top tail_bits bits.
// offset: where data starts in its file, which places the runs of zero
// pages absorbed by repetition (see zero_runs.hpp).
any_state hash_state_parallel(int algorithm, std::span<const std::byte> data, unsigned tail_bits,
                              unsigned threads, std::uint64_t offset = 0);

}  // namespace taviksum

#endif
