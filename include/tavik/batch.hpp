// Digests of many messages at once, sharing the field inversion.
//
//   std::vector<tavik::hasher256::digest_type> out(messages.size());
//   tavik::hash_batch(messages, out);          // same digests as CryptHash
//
// Turning a raw state into its digest costs one field inversion, which for
// short messages is most of the work. These functions invert the entries of
// a whole batch with one inversion of their common product (zero entries
// still give zero). The caller provides every buffer; nothing allocates.
#ifndef TAVIK_BATCH_HPP
#define TAVIK_BATCH_HPP

#include <cstddef>
#include <cstdint>
#include <span>

#include "tavik/hasher.hpp"

namespace tavik {

// A message of `bits` bits at data (most significant bit of each byte
// first); ceil(bits / 8) bytes are read, none when bits is 0.
struct bit_message {
  const std::byte* data = nullptr;
  std::uint64_t bits = 0;

  static bit_message of_bytes(std::span<const std::byte> bytes) noexcept {
    return {bytes.data(), 8 * (std::uint64_t)bytes.size()};
  }
};

// digests[i] = digest of the message whose raw state is states[i], for
// every i, with one field inversion for the whole batch. The spans must have
// the same size and must not overlap; otherwise nothing is written and the
// result is false. A state with an entry not below p is refused the same
// way, as digest_of_state refuses it.
bool digests_of_states(std::span<const hasher256::state_type> states,
                       std::span<hasher256::digest_type> digests) noexcept;
bool digests_of_states(std::span<const hasher128::state_type> states,
                       std::span<hasher128::digest_type> digests) noexcept;

// digests[i] = digest of messages[i], for every i; the same digests as
// CryptHash. Messages are absorbed in runs of hash_batch_run, whose states
// are kept on the stack and share one inversion. The spans must have the
// same size (else nothing is written and the result is false).
inline constexpr std::size_t hash_batch_run = 256;
bool hash_batch(std::span<const bit_message> messages,
                std::span<hasher256::digest_type> digests) noexcept;
bool hash_batch(std::span<const bit_message> messages,
                std::span<hasher128::digest_type> digests) noexcept;

}  // namespace tavik

#endif
