#include "any_state.hpp"

#include <cstring>
#include <stdexcept>

#include "zero_runs.hpp"

namespace taviksum {
namespace {

// The state type of `algorithm`'s variant, given to f as a value.
template <class F>
decltype(auto) of_variant(int algorithm, F&& f) {
  return algorithm == 128 ? f(tavik::state128()) : f(tavik::state256());
}

// A typed parse's result as an any_state, or nothing.
template <class S>
std::optional<any_state> wrap(const std::optional<S>& s) {
  if (!s) return std::nullopt;
  return any_state(*s);
}

}  // namespace

any_state any_state::identity(int algorithm) noexcept {
  return of_variant(algorithm, [](auto s) { return any_state(s); });
}

std::optional<any_state> any_state::parse(int algorithm, std::span<const std::byte> raw) noexcept {
  return of_variant(algorithm, [raw](auto s) { return wrap(decltype(s)::parse(raw)); });
}

std::optional<any_state> any_state::parse_digest(int algorithm,
                                                 std::span<const std::byte> digest) noexcept {
  return of_variant(algorithm,
                    [digest](auto s) { return wrap(decltype(s)::parse_digest(digest)); });
}

any_state any_state::zeros(int algorithm, std::uint64_t n) noexcept {
  return algorithm == 128 ? any_state(zero_run<128>(n)) : any_state(zero_run<256>(n));
}

std::size_t any_state::size() const noexcept {
  return visit([](const auto& s) { return s.size_bytes; });
}

std::vector<std::byte> any_state::bytes() const {
  return visit([](const auto& s) {
    const auto b = s.bytes();
    return std::vector<std::byte>(b.begin(), b.end());
  });
}

std::vector<std::byte> any_state::digest() const {
  return visit([](const auto& s) {
    const auto d = s.digest();
    return std::vector<std::byte>(d.begin(), d.end());
  });
}

void any_state::write_bytes(std::byte* out) const noexcept {
  visit([out](const auto& s) {
    const auto b = s.bytes();
    std::memcpy(out, b.data(), b.size());
  });
}

bool any_state::invertible() const noexcept {
  return visit([](const auto& s) { return s.invertible(); });
}

bool any_state::has_length_bits(std::uint64_t bits) const noexcept {
  return visit([bits](const auto& s) { return s.has_length_bits(bits); });
}

any_state& any_state::operator+=(const any_state& next) {
  if (s_.index() != next.s_.index())
    throw std::invalid_argument("joining a TAVIK256 state with a TAVIK128 state");
  if (auto* s = std::get_if<tavik::state256>(&s_))
    *s += std::get<tavik::state256>(next.s_);
  else
    std::get<tavik::state128>(s_) += std::get<tavik::state128>(next.s_);
  return *this;
}

any_state any_state::without_prefix(const any_state& prefix) const {
  if (s_.index() != prefix.s_.index())
    throw std::invalid_argument("removing a TAVIK128 prefix from a TAVIK256 state or back");
  if (const auto* s = std::get_if<tavik::state256>(&s_))
    return any_state(s->without_prefix(std::get<tavik::state256>(prefix.s_)));
  return any_state(
      std::get<tavik::state128>(s_).without_prefix(std::get<tavik::state128>(prefix.s_)));
}

}  // namespace taviksum
