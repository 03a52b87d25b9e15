// A state of either variant, chosen at run time: what the tools hold where
// the variant comes from a tag, an index header or a job, and what they
// join, compare and print without a switch of their own.
#ifndef TAVIKSUM_ANY_STATE_HPP
#define TAVIKSUM_ANY_STATE_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "tavik/state.hpp"

namespace taviksum {

class any_state {
 public:
  // The identity of TAVIK256.
  any_state() noexcept = default;
  explicit any_state(const tavik::state256& s) noexcept : s_(s) {}
  explicit any_state(const tavik::state128& s) noexcept : s_(s) {}

  // A hasher's raw state, canonical as a hasher writes it.
  template <std::size_t N>
  static any_state from_hasher(const std::array<std::byte, N>& raw) {
    static_assert(N == tavik::state256::size_bytes || N == tavik::state128::size_bytes);
    if constexpr (N == tavik::state256::size_bytes)
      return any_state(tavik::state256::from_bytes(raw));
    else
      return any_state(tavik::state128::from_bytes(raw));
  }
  // The state of the empty message of `algorithm` (128, else 256).
  static any_state identity(int algorithm) noexcept;
  // The raw state in these bytes, when they are one: the right size for
  // `algorithm`, every element below p.
  static std::optional<any_state> parse(int algorithm, std::span<const std::byte> raw) noexcept;
  // The state a digest publishes, under the same checks.
  static std::optional<any_state> parse_digest(int algorithm,
                                               std::span<const std::byte> digest) noexcept;
  // The state of n zero bytes.
  static any_state zeros(int algorithm, std::uint64_t n) noexcept;

  // 256 or 128.
  int algorithm() const noexcept { return s_.index() == 0 ? 256 : 128; }
  // Bytes of the raw state, and of the digest: 128 for 256, 64 for 128.
  std::size_t size() const noexcept;
  std::vector<std::byte> bytes() const;
  std::vector<std::byte> digest() const;
  // Writes the raw state's size() bytes to out.
  void write_bytes(std::byte* out) const noexcept;

  bool invertible() const noexcept;
  bool has_length_bits(std::uint64_t bits) const noexcept;

  // The state of this part followed by `next`, of the same variant; a
  // mismatch throws std::invalid_argument.
  any_state& operator+=(const any_state& next);
  friend any_state operator+(any_state first, const any_state& second) { return first += second; }
  // The state of this with a known prefix removed: (a + b).without_prefix(a)
  // == b. Throws std::invalid_argument on a mismatch, std::domain_error when
  // the prefix is not invertible.
  any_state without_prefix(const any_state& prefix) const;

  friend bool operator==(const any_state&, const any_state&) noexcept = default;

  // Calls f with the state of its own variant.
  template <class F>
  decltype(auto) visit(F&& f) const {
    return std::visit(static_cast<F&&>(f), s_);
  }

 private:
  std::variant<tavik::state256, tavik::state128> s_;
};

}  // namespace taviksum

#endif
