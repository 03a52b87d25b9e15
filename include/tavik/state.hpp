// States as values: the algebra of messages.
//
// The state of a message is its 2x2 product matrix over the field. States
// of parts join into the state of their concatenation, for a split at any
// bit, so parts hashed apart (on threads, on other machines, at other times)
// combine without re-reading them:
//
//   auto whole = tavik::state256::of(part1) + tavik::state256::of(part2);
//   whole.digest() == CryptHash of part1 || part2
//
// a + b is the state of "a then b"; like std::string's +, it is not
// commutative. Every state of a message is invertible, so a known prefix or
// suffix can be removed again, and a part repeated n times costs O(log n)
// products. A digest determines its state (each element is the inverse of
// an entry), so published digests compose too:
//
//   auto joined = tavik::state256::from_digest(d1) + tavik::state256::from_digest(d2);
//
// Costs: +, and each squaring of repeated(), is one matrix product (8 field
// products); inverse() and from_digest() need one field inversion each, and
// digest() one. A state is a plain value of 4 field elements, copied freely;
// nothing allocates.
#ifndef TAVIK_STATE_HPP
#define TAVIK_STATE_HPP

#if __cplusplus < 202002L
#error "tavik/state.hpp needs C++20 (-std=c++20)"
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tavik {

template <int Bits>
class basic_hasher;

template <int Bits>
class basic_state {
 public:
  static constexpr std::size_t element_bytes = Bits / 8;
  // Size of the raw-state layout (tavik_absorb_state) and of the digest.
  static constexpr std::size_t size_bytes = 4 * element_bytes;
  using bytes_type = std::array<std::byte, size_bytes>;

  // The identity: the state of the empty message.
  basic_state() noexcept;
  static basic_state identity() noexcept { return basic_state(); }

  // The state of a message of whole bytes.
  static basic_state of(std::span<const std::byte> data) noexcept;
  static basic_state of(std::string_view text) noexcept;
  // The state of the first `bits` bits at data, most significant bit of each
  // byte first; reads ceil(bits / 8) bytes, none when bits is 0.
  static basic_state of_bits(const void* data, std::uint64_t bits) noexcept;
  // The state of everything appended to a hasher so far.
  static basic_state of(const basic_hasher<Bits>& hasher) noexcept;

  // Reads the raw-state layout (four little-endian elements m00, m01, m10,
  // m11). Throws std::invalid_argument when the size is not size_bytes or an
  // element is not below p; parse() returns nullopt instead.
  static basic_state from_bytes(std::span<const std::byte> raw);
  static std::optional<basic_state> parse(std::span<const std::byte> raw) noexcept;

  // The state a digest publishes (an all-zero element stands for a zero
  // entry). Same checks as from_bytes.
  static basic_state from_digest(std::span<const std::byte> digest);
  static std::optional<basic_state> parse_digest(std::span<const std::byte> digest) noexcept;

  // The raw-state layout, as tavik_absorb_state writes it.
  bytes_type bytes() const noexcept;
  // The digest, as CryptHash writes it.
  bytes_type digest() const noexcept;

  // Concatenation: the state of this part followed by `next`.
  basic_state& operator+=(const basic_state& next) noexcept;
  friend basic_state operator+(basic_state first, const basic_state& second) noexcept {
    return first += second;
  }

  // Whether the determinant is non-zero. The state of every message is
  // invertible; a matrix read from bytes need not be.
  bool invertible() const noexcept;
  // Whether this can be the state of a message of `bits` bits: its
  // determinant is 2^bits mod p, as every such message's is. A state read
  // from outside (a stored index, a list of parts) that fails this does not
  // belong to a message of that length.
  bool has_length_bits(std::uint64_t bits) const noexcept;
  // The inverse, so that -a + a and a + -a are the identity. Throws
  // std::domain_error when the state is not invertible.
  basic_state inverse() const;
  basic_state operator-() const { return inverse(); }
  // The state of `whole` with a known suffix removed: (a + b) - b == a.
  friend basic_state operator-(const basic_state& whole, const basic_state& suffix) {
    return whole.without_suffix(suffix);
  }
  // The state of `*this` with a known prefix or suffix removed:
  // (a + b).without_prefix(a) == b, (a + b).without_suffix(b) == a.
  basic_state without_prefix(const basic_state& prefix) const { return prefix.inverse() + *this; }
  basic_state without_suffix(const basic_state& suffix) const { return *this + suffix.inverse(); }

  // The state of this part repeated `times` times (the identity for 0), by
  // square-and-multiply: at most 2 * 64 matrix products.
  basic_state repeated(std::uint64_t times) const noexcept;
  friend basic_state operator*(const basic_state& part, std::uint64_t times) noexcept {
    return part.repeated(times);
  }
  friend basic_state operator*(std::uint64_t times, const basic_state& part) noexcept {
    return part.repeated(times);
  }

  friend bool operator==(const basic_state&, const basic_state&) noexcept = default;

 private:
  // Reads a raw layout (a digest's when is_digest) into out through the
  // core's parse: true; or false with out unchanged, or the parse's
  // exception when do_throw.
  static bool read(basic_state& out, std::span<const std::byte> raw, bool is_digest, bool do_throw);

  // The four canonical entries, limb 0 of each first, as host words.
  std::array<std::uint64_t, 4 * (Bits / 64)> words_;
};

using state256 = basic_state<256>;
using state128 = basic_state<128>;

extern template class basic_state<256>;
extern template class basic_state<128>;

}  // namespace tavik

#endif
