// The raw states of both variants behind one interface chosen at run time:
// what a job needs that joins states of pieces hashed elsewhere.
#ifndef TAVIKSUM_STATE_OPS_HPP
#define TAVIKSUM_STATE_OPS_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace taviksum {

// The bytes of a state or digest as the tools pass them around.
template <std::size_t N>
std::vector<std::byte> to_vector(const std::array<std::byte, N>& a) {
  return {a.begin(), a.end()};
}

// Bytes of a raw state (and of a digest): 128 for 256, 64 for 128.
std::size_t state_size(int algorithm);

// The state of the empty message, the neutral element of joining.
std::vector<std::byte> identity_state(int algorithm);

// second := state of first || second, where first is a whole number of
// bytes. Both hold state_size(algorithm) bytes; they may not overlap.
void join_into(int algorithm, const std::byte* first, std::byte* second);

// The digest of the message whose raw state this is.
std::vector<std::byte> digest_of_state(int algorithm, std::span<const std::byte> state);

// The state of data hashed on up to `threads` threads, each taking a
// piece of whole blocks (a multiple of 8 bytes), joined in order. When
// tail_bits is 1-7 the last byte contributes only its top tail_bits bits.
// offset: where data starts in its file, which places the runs of zero
// pages absorbed by repetition (see zero_runs.hpp).
std::vector<std::byte> hash_state_parallel(int algorithm, std::span<const std::byte> data,
                                           unsigned tail_bits, unsigned threads,
                                           std::uint64_t offset = 0);

// The raw state in these bytes, when they are one: the right size, every
// element below p.
std::optional<std::vector<std::byte>> parse_state(int algorithm, std::span<const std::byte> raw);
// The state a digest publishes, under the same checks.
std::optional<std::vector<std::byte>> state_of_digest(int algorithm,
                                                      std::span<const std::byte> digest);

// Whether a canonical raw state can be the state of a message of `bits`
// bits: its determinant is 2^bits mod p. A state whose determinant is 0
// belongs to no message; one with another determinant to a message of
// another length.
bool state_has_length(int algorithm, std::span<const std::byte> state, std::uint64_t bits);
// Whether a canonical raw state has a non-zero determinant, as the state
// of every message has.
bool state_invertible(int algorithm, std::span<const std::byte> state);

// The state of n zero bytes.
std::vector<std::byte> zero_run_state(int algorithm, std::uint64_t n);

}  // namespace taviksum

#endif
