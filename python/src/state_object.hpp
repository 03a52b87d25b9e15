// The value behind a tavik.State: a state of either variant, with its raw
// bytes kept beside it for the buffer protocol; and the checks that turn
// bytes from outside into states, raising ValueError with the reason.
#ifndef TAVIK_PYTHON_STATE_OBJECT_HPP
#define TAVIK_PYTHON_STATE_OBJECT_HPP

#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <tavik/hasher.hpp>
#include <tavik/state.hpp>
#include <variant>

#include "state_check.hpp"

namespace tavik_python {

// Immutable once made, so the raw bytes are written once and lent out as
// they are; the buffer protocol needs them to stay at one address.
class state_object {
 public:
  using value_type = std::variant<tavik::state256, tavik::state128>;

  template <int Bits>
  explicit state_object(const tavik::basic_state<Bits>& state)
      : value_(state), size_(tavik::basic_state<Bits>::size_bytes) {
    const auto raw = state.bytes();
    std::copy(raw.begin(), raw.end(), raw_.begin());
  }

  const value_type& value() const { return value_; }
  int bits() const { return value_.index() == 0 ? 256 : 128; }
  const char* name() const { return value_.index() == 0 ? "tavik256" : "tavik128"; }
  // The raw-state layout: 128 bytes for tavik256, 64 for tavik128.
  std::span<const std::byte> bytes() const { return {raw_.data(), size_}; }

 private:
  value_type value_;
  std::array<std::byte, tavik::state256::size_bytes> raw_{};
  std::size_t size_;
};

// bytes: any size. Raises ValueError unless they are a tavik<Bits> raw
// state or digest (same layout): the size, and four entries below p. `what`
// names the argument in the message, `kind` is "state" or "digest".
template <int Bits>
void check_layout(std::span<const std::byte> bytes, const std::string& what, const char* kind) {
  constexpr std::size_t size = tavik::basic_state<Bits>::size_bytes;
  if (bytes.size() != size) {
    throw pybind11::value_error(what + " must be a tavik" + std::to_string(Bits) + " " + kind +
                                " of " + std::to_string(size) + " bytes, not " +
                                std::to_string(bytes.size()));
  }
  const int bad = first_noncanonical_entry<Bits>(bytes);
  if (bad >= 0) {
    throw pybind11::value_error(what + " is not a " + kind + ": entry " + std::to_string(bad) +
                                " is not below p");
  }
}

// A raw state from outside as the hasher's array, or ValueError.
template <int Bits>
typename tavik::basic_hasher<Bits>::state_type checked_state(std::span<const std::byte> bytes,
                                                             const std::string& what) {
  check_layout<Bits>(bytes, what, "state");
  typename tavik::basic_hasher<Bits>::state_type state;
  std::copy(bytes.begin(), bytes.end(), state.begin());
  return state;
}

// The variant (256 or 128) whose raw states and digests have `size` bytes,
// or ValueError naming both sizes.
inline int bits_of_size(std::size_t size, const std::string& what, const char* kind) {
  if (size == tavik::state256::size_bytes) return 256;
  if (size == tavik::state128::size_bytes) return 128;
  throw pybind11::value_error(what + " has " + std::to_string(size) + " bytes; a " + kind +
                              " has 128 (tavik256) or 64 (tavik128)");
}

// A state from its raw bytes, the variant told by their size; ValueError
// when they hold no state.
inline state_object state_from_bytes(std::span<const std::byte> raw, const std::string& what) {
  if (bits_of_size(raw.size(), what, "state") == 256) {
    check_layout<256>(raw, what, "state");
    return state_object(tavik::state256::from_bytes(raw));
  }
  check_layout<128>(raw, what, "state");
  return state_object(tavik::state128::from_bytes(raw));
}

// The state a digest publishes, the variant told by its size; ValueError
// when it is no digest.
inline state_object state_from_digest(std::span<const std::byte> digest, const std::string& what) {
  if (bits_of_size(digest.size(), what, "digest") == 256) {
    check_layout<256>(digest, what, "digest");
    return state_object(tavik::state256::from_digest(digest));
  }
  check_layout<128>(digest, what, "digest");
  return state_object(tavik::state128::from_digest(digest));
}

}  // namespace tavik_python

#endif
