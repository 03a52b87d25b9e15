// Streaming C++ interface to both hashes.
//
//   tavik::hasher256 h;
//   h.update(std::as_bytes(std::span(buffer, n)));   // any number of times
//   h.update(pointer, length);                       // or bytes at a pointer
//   h.update(std::string_view("text"));              // or the bytes of a string
//   auto digest = h.digest();                        // same as CryptHash
//
// Needs C++20 (std::span): the CMake target tavik::hasher and the
// pkg-config file tavik-hasher.pc ask for it.
//
// Any split of a message into update() calls gives the digest of the whole
// message. At most block_bytes - 1 bytes are held back between calls; whole
// blocks go straight into the state. Nothing allocates.
//
// Errors: a state or digest with an element not below p is
// std::invalid_argument; a hasher continued from a state of determinant 0
// (no message's) is std::domain_error; update() or update_bits() after
// update_bits() closed the message is std::logic_error, in every build.
//
// The raw state of a concatenation is the product of the parts' states,
// provided the first part is a whole number of bytes: combine() joins states
// of pieces hashed independently (on threads, or on other machines) and
// digest_of_state() turns the joined state into the digest of the whole.
// tavik/state.hpp has the whole algebra of states as a value type.
#ifndef TAVIK_HASHER_HPP
#define TAVIK_HASHER_HPP

#if __cplusplus < 202002L
#error "tavik/hasher.hpp needs C++20 (std::span): compile with -std=c++20 or later"
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tavik {

template <int Bits>
class basic_hasher {
 public:
  static constexpr std::size_t element_bytes = Bits / 8;
  static constexpr std::size_t digest_bytes = 4 * element_bytes;
  static constexpr std::size_t state_bytes = 4 * element_bytes;
  // Bytes the hash absorbs at a time (8 in tavik256, 4 in tavik128): the
  // most that is held back between update() calls.
  static constexpr std::size_t block_bytes = Bits == 256 ? 8 : 4;
  // The block size of every tavik interface (Python's block_size, the
  // JavaScript blockSize): the bytes an HMAC construction pads a key to,
  // the digest size, a whole number of absorbed blocks.
  static constexpr std::size_t block_size = digest_bytes;

  using digest_type = std::array<std::byte, digest_bytes>;
  using state_type = std::array<std::byte, state_bytes>;

  basic_hasher() noexcept { reset(); }

  // A hasher that continues the message whose raw state this is: its
  // digest() is that of the message followed by everything appended, and
  // bits() counts only what is appended. Throws std::invalid_argument for a
  // wrong size or an element not below p, std::domain_error for a state of
  // determinant 0.
  static basic_hasher from_state(std::span<const std::byte> state);

  // Back to the empty message.
  void reset() noexcept;

  // Appends whole bytes. Throws std::logic_error once update_bits() has
  // closed the message, appending nothing.
  basic_hasher& update(std::span<const std::byte> data);

  // The same for `size` bytes at data (null when size is 0).
  basic_hasher& update(const void* data, std::size_t size) {
    return update(std::span<const std::byte>(static_cast<const std::byte*>(data), size));
  }

  // The same for the bytes of a string, without a terminating NUL.
  basic_hasher& update(std::string_view text) {
    return update(std::as_bytes(std::span<const char>(text.data(), text.size())));
  }

  // Appends the first `bits` bits of data (most significant bit of each byte
  // first) and closes the message until reset(). Reads ceil(bits / 8) bytes;
  // data may be null when bits is 0. Throws std::logic_error when the
  // message is already closed, changing nothing.
  void update_bits(const void* data, std::uint64_t bits);

  // Deprecated alias of update_bits(), kept for one minor version.
  void finish_bits(const std::byte* data, std::uint64_t bits) { update_bits(data, bits); }

  // Whether update_bits() has closed the message.
  bool finished() const noexcept;

  // Digest and raw state of everything appended so far; the hasher is left
  // unchanged, so more updates may follow (unless update_bits() was called).
  digest_type digest() const noexcept;
  state_type state() const noexcept;

  // Message bits appended so far (after the state it continues, if any).
  std::uint64_t bits() const noexcept;

  // State of the concatenation first || second, for a split at any bit:
  // the product state(second) * state(first). Throws std::invalid_argument
  // when an element of either is not below p, as basic_state does.
  static state_type combine(const state_type& first, const state_type& second);

  // The digest of the message whose raw state this is. Throws
  // std::invalid_argument when an element is not below p.
  static digest_type digest_of_state(const state_type& state);

 private:
  // The streaming core's words (src/stream/stream.h): the same layout as
  // the C hasher of tavik/stream.h.
  std::uint64_t words_[4 * (Bits / 64) + 4];
};

using hasher256 = basic_hasher<256>;
using hasher128 = basic_hasher<128>;

extern template class basic_hasher<256>;
extern template class basic_hasher<128>;

}  // namespace tavik

#endif
