// The state value type (include/tavik/state.hpp) on the core's state
// algebra (algebra/).
//
// A state holds its four entries canonical, as host words, so equality is
// equality of the words and no operation re-reduces its operands.
#include "tavik/state.hpp"

#include <stdexcept>
#include <string>

#include "absorb/absorb.h"
#include "algebra/state_algebra_impl.h"
#include "digest/digest.h"
#include "hasher/parse_error.h"
#include "hasher/variant_of.h"
#include "stream/parse.h"
#include "tavik/hasher.hpp"

namespace tavik {
namespace {

template <class V, std::size_t N>
mat2<V> to_mat(const std::array<std::uint64_t, N>& words) {
  static_assert(N == 4 * V::LIMBS);
  mat2<V> m;
  for (int i = 0; i < 4; ++i)
    for (int l = 0; l < V::LIMBS; ++l) m.m[i].limb[l] = words[i * V::LIMBS + l];
  return m;
}

template <class V, std::size_t N>
void from_mat(std::array<std::uint64_t, N>& words, const mat2<V>& m) {
  for (int i = 0; i < 4; ++i)
    for (int l = 0; l < V::LIMBS; ++l) words[i * V::LIMBS + l] = m.m[i].limb[l];
}

}  // namespace

template <int Bits>
basic_state<Bits>::basic_state() noexcept {
  from_mat(words_, STATE_IDENTITY<variant_t<Bits>>);
}

template <int Bits>
basic_state<Bits> basic_state<Bits>::of_bits(const void* data, std::uint64_t bits) noexcept {
  using V = variant_t<Bits>;
  mat2<V> m;
  tavik_absorb<V>(m, static_cast<const unsigned char*>(data), bits);
  basic_state s;
  from_mat(s.words_, m);
  return s;
}

template <int Bits>
basic_state<Bits> basic_state<Bits>::of(std::span<const std::byte> data) noexcept {
  return of_bits(data.data(), 8 * (std::uint64_t)data.size());
}

template <int Bits>
basic_state<Bits> basic_state<Bits>::of(std::string_view text) noexcept {
  return of_bits(text.data(), 8 * (std::uint64_t)text.size());
}

template <int Bits>
basic_state<Bits> basic_state<Bits>::of(const basic_hasher<Bits>& hasher) noexcept {
  // The hasher's state is canonical by its contract.
  return *parse(hasher.state());
}

template <int Bits>
bool basic_state<Bits>::read(basic_state& out, std::span<const std::byte> raw, bool is_digest,
                             bool do_throw) {
  using V = variant_t<Bits>;
  mat2<V> m;
  const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
  const parse_result r = is_digest ? tavik::parse_digest<V>(m, p, raw.size(), false)
                                   : tavik::parse_state<V>(m, p, raw.size(), false);
  if (r.status != PARSE_OK) {
    if (do_throw) throw_parse_error<V>(r, is_digest, raw.size());
    return false;
  }
  from_mat(out.words_, m);
  return true;
}

template <int Bits>
std::optional<basic_state<Bits>> basic_state<Bits>::parse(std::span<const std::byte> raw) noexcept {
  basic_state s;
  if (!read(s, raw, false, false)) return std::nullopt;
  return s;
}

template <int Bits>
basic_state<Bits> basic_state<Bits>::from_bytes(std::span<const std::byte> raw) {
  basic_state s;
  read(s, raw, false, true);
  return s;
}

template <int Bits>
std::optional<basic_state<Bits>> basic_state<Bits>::parse_digest(
    std::span<const std::byte> digest) noexcept {
  basic_state s;
  if (!read(s, digest, true, false)) return std::nullopt;
  return s;
}

template <int Bits>
basic_state<Bits> basic_state<Bits>::from_digest(std::span<const std::byte> digest) {
  basic_state s;
  read(s, digest, true, true);
  return s;
}

template <int Bits>
typename basic_state<Bits>::bytes_type basic_state<Bits>::bytes() const noexcept {
  using V = variant_t<Bits>;
  bytes_type out;
  store_mat2<V>(reinterpret_cast<unsigned char*>(out.data()), to_mat<V>(words_));
  return out;
}

template <int Bits>
typename basic_state<Bits>::bytes_type basic_state<Bits>::digest() const noexcept {
  using V = variant_t<Bits>;
  mat2<V> m = to_mat<V>(words_);
  state_invert_entries<V>(m, m);
  bytes_type out;
  store_mat2<V>(reinterpret_cast<unsigned char*>(out.data()), m);
  return out;
}

template <int Bits>
basic_state<Bits>& basic_state<Bits>::operator+=(const basic_state& next) noexcept {
  using V = variant_t<Bits>;
  mat2<V> m = to_mat<V>(words_);
  state_concat<V>(m, m, to_mat<V>(next.words_));
  from_mat(words_, m);
  return *this;
}

template <int Bits>
bool basic_state<Bits>::invertible() const noexcept {
  using V = variant_t<Bits>;
  field_elem<V> det;
  state_determinant<V>(det, to_mat<V>(words_));
  return !fe_is_zero<V>(det);
}

template <int Bits>
bool basic_state<Bits>::has_length_bits(std::uint64_t bits) const noexcept {
  return state_has_length<variant_t<Bits>>(to_mat<variant_t<Bits>>(words_), bits);
}

template <int Bits>
basic_state<Bits> basic_state<Bits>::inverse() const {
  using V = variant_t<Bits>;
  mat2<V> m;
  if (!state_inverse<V>(m, to_mat<V>(words_))) {
    throw_parse_error<V>({PARSE_SINGULAR, -1}, false, size_bytes);
  }
  basic_state s;
  from_mat(s.words_, m);
  return s;
}

template <int Bits>
basic_state<Bits> basic_state<Bits>::repeated(std::uint64_t times) const noexcept {
  using V = variant_t<Bits>;
  mat2<V> m;
  state_repeat<V>(m, to_mat<V>(words_), times);
  basic_state s;
  from_mat(s.words_, m);
  return s;
}

template class basic_state<256>;
template class basic_state<128>;

}  // namespace tavik
