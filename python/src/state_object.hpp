// The value behind a tavik.State: a state of either variant, with its raw
// bytes kept beside it for the buffer protocol; and the library's parse of
// bytes from outside, its refusals raised as ValueError with the reason.
#ifndef TAVIK_PYTHON_STATE_OBJECT_HPP
#define TAVIK_PYTHON_STATE_OBJECT_HPP

#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <tavik/hasher.hpp>
#include <tavik/state.hpp>
#include <variant>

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

// The library's refusal of an argument as ValueError, prefixed with the
// argument's name: the library parses, this only translates.
template <class F>
auto parsed(const std::string& what, F parse) {
  try {
    return parse();
  } catch (const std::invalid_argument& e) {
    throw pybind11::value_error(what + ": " + e.what());
  } catch (const std::domain_error& e) {
    throw pybind11::value_error(what + ": " + e.what());
  }
}

// A tavik<Bits> raw state from outside, or ValueError with the reason.
template <int Bits>
tavik::basic_state<Bits> checked_state(std::span<const std::byte> bytes, const std::string& what) {
  return parsed(what, [&] { return tavik::basic_state<Bits>::from_bytes(bytes); });
}

// The variant (256 or 128) whose raw states and digests have `size` bytes,
// or ValueError naming both sizes.
inline int bits_of_size(std::size_t size, const std::string& what, const char* kind) {
  if (size == tavik::state256::size_bytes) return 256;
  if (size == tavik::state128::size_bytes) return 128;
  throw pybind11::value_error(what + " has " + std::to_string(size) + " bytes; a " + kind +
                              " has 128 (tavik256) or 64 (tavik128)");
}

// The TypeError for two operands of different variants, naming both.
[[noreturn]] inline void refuse_mixed(const char* verb, int first_bits, int second_bits) {
  throw pybind11::type_error(std::string("cannot ") + verb + " a tavik" +
                             std::to_string(first_bits) + " state and a tavik" +
                             std::to_string(second_bits) + " state");
}

// A state from its raw bytes, the variant told by their size; ValueError
// when they hold no state.
inline state_object state_from_bytes(std::span<const std::byte> raw, const std::string& what) {
  if (bits_of_size(raw.size(), what, "state") == 256) {
    return state_object(checked_state<256>(raw, what));
  }
  return state_object(checked_state<128>(raw, what));
}

// The state a digest publishes, the variant told by its size; ValueError
// when it is no digest.
inline state_object state_from_digest(std::span<const std::byte> digest, const std::string& what) {
  if (bits_of_size(digest.size(), what, "digest") == 256) {
    return state_object(parsed(what, [&] { return tavik::state256::from_digest(digest); }));
  }
  return state_object(parsed(what, [&] { return tavik::state128::from_digest(digest); }));
}

}  // namespace tavik_python

#endif
