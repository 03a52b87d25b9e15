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
#include <cassert>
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
  static constexpr std::size_t block_bytes = Bits == 256 ? 8 : 4;

  using digest_type = std::array<std::byte, digest_bytes>;
  using state_type = std::array<std::byte, state_bytes>;

  basic_hasher() noexcept { reset(); }

  // Back to the empty message.
  void reset() noexcept;

  // Appends whole bytes. The message must be open (finished() false): a
  // call after finish_bits() breaks that contract, which stops the program
  // at an assertion where this header is compiled without NDEBUG, and is
  // ignored with NDEBUG.
  basic_hasher& update(std::span<const std::byte> data) noexcept {
    assert(!finished_ && "tavik::basic_hasher::update() after finish_bits()");
    return append(data);
  }

  // The same for `size` bytes at data (null when size is 0).
  basic_hasher& update(const void* data, std::size_t size) noexcept {
    return update(std::span<const std::byte>(static_cast<const std::byte*>(data), size));
  }

  // The same for the bytes of a string, without a terminating NUL.
  basic_hasher& update(std::string_view text) noexcept {
    return update(std::as_bytes(std::span<const char>(text.data(), text.size())));
  }

  // Appends the first `bits` bits of data (most significant bit of each byte
  // first) and closes the message until reset(). Reads ceil(bits / 8) bytes;
  // data may be null when bits is 0. The message must be open, as for
  // update(); with NDEBUG a second call is ignored.
  void finish_bits(const std::byte* data, std::uint64_t bits) noexcept {
    assert(!finished_ && "tavik::basic_hasher::finish_bits() after finish_bits()");
    finish(data, bits);
  }

  // Whether finish_bits() has closed the message.
  bool finished() const noexcept { return finished_; }

  // Digest and raw state of everything appended so far; the hasher is left
  // unchanged, so more updates may follow (unless finish_bits() was called).
  digest_type digest() const noexcept;
  state_type state() const noexcept;

  // Message bits appended so far.
  std::uint64_t bits() const noexcept { return total_bits_; }

  // State of the concatenation first || second, for a split at any bit:
  // the product state(second) * state(first).
  static state_type combine(const state_type& first, const state_type& second) noexcept;

  // The digest of the message whose raw state this is.
  static digest_type digest_of_state(const state_type& state) noexcept;

 private:
  // update() and finish_bits() without the assertion; both do nothing once
  // the message is closed.
  basic_hasher& append(std::span<const std::byte> data) noexcept;
  void finish(const std::byte* data, std::uint64_t bits) noexcept;

  // The state matrix as 4 elements of Bits / 64 limbs, entries below 2^Bits.
  // Only ever copied word by word, so 8-byte alignment is enough and the
  // hasher fits in storage of 64-bit words (the C interface's hasher).
  std::uint64_t matrix_[4 * (Bits / 64)];
  std::uint8_t pending_[block_bytes];
  std::uint8_t pending_len_;
  bool finished_;
  std::uint64_t total_bits_;
};

using hasher256 = basic_hasher<256>;
using hasher128 = basic_hasher<128>;

extern template class basic_hasher<256>;
extern template class basic_hasher<128>;

}  // namespace tavik

#endif
