// The streaming C++ interface (include/tavik/hasher.hpp): a thin wrapper of
// the streaming core (stream/stream.h), whose words the hasher holds, with
// the core's refusals turned into exceptions.
#include "tavik/hasher.hpp"

#include <stdexcept>
#include <string>

#include "algebra/state_algebra_impl.h"
#include "digest/digest.h"
#include "hasher/parse_error.h"
#include "hasher/variant_of.h"
#include "stream/stream.h"

namespace tavik {
namespace {

inline const unsigned char* as_uchar(const void* p) {
  return static_cast<const unsigned char*>(p);
}

template <int Bits>
[[noreturn]] void throw_closed(const char* call) {
  throw std::logic_error("tavik" + std::to_string(Bits) + ": " + call +
                         " after update_bits() closed the message");
}

}  // namespace

template <int Bits>
void basic_hasher<Bits>::reset() noexcept {
  using V = variant_t<Bits>;
  static_assert(block_bytes == (std::size_t)V::BLOCK_BYTES);
  static_assert(element_bytes == 8 * (std::size_t)V::LIMBS);
  static_assert(sizeof words_ == 8 * (std::size_t)STREAM_WORDS<V>);
  stream_init<V>(words_);
}

template <int Bits>
basic_hasher<Bits> basic_hasher<Bits>::from_state(std::span<const std::byte> state) {
  using V = variant_t<Bits>;
  const mat2<V> prefix = parsed_or_throw<V>(state.data(), state.size(), false, true);
  basic_hasher h;
  stream_init_from_state<V>(h.words_, prefix);
  return h;
}

template <int Bits>
basic_hasher<Bits>& basic_hasher<Bits>::update(std::span<const std::byte> data) {
  if (!stream_update<variant_t<Bits>>(words_, as_uchar(data.data()), data.size())) {
    throw_closed<Bits>("update()");
  }
  return *this;
}

template <int Bits>
void basic_hasher<Bits>::update_bits(const void* data, std::uint64_t bits) {
  if (!stream_update_bits<variant_t<Bits>>(words_, as_uchar(data), bits)) {
    throw_closed<Bits>("update_bits()");
  }
}

template <int Bits>
bool basic_hasher<Bits>::finished() const noexcept {
  return stream_closed<variant_t<Bits>>(words_);
}

template <int Bits>
std::uint64_t basic_hasher<Bits>::bits() const noexcept {
  return stream_bits<variant_t<Bits>>(words_);
}

template <int Bits>
typename basic_hasher<Bits>::digest_type basic_hasher<Bits>::digest() const noexcept {
  digest_type out;
  stream_digest<variant_t<Bits>>(reinterpret_cast<unsigned char*>(out.data()), words_);
  return out;
}

template <int Bits>
typename basic_hasher<Bits>::state_type basic_hasher<Bits>::state() const noexcept {
  using V = variant_t<Bits>;
  mat2<V> m;
  stream_state<V>(m, words_);
  state_type out;
  store_mat2<V>(reinterpret_cast<unsigned char*>(out.data()), m);
  return out;
}

template <int Bits>
typename basic_hasher<Bits>::state_type basic_hasher<Bits>::combine(const state_type& first,
                                                                    const state_type& second) {
  using V = variant_t<Bits>;
  mat2<V> r;
  state_concat<V>(r, parsed_or_throw<V>(first.data(), first.size(), false, false),
                  parsed_or_throw<V>(second.data(), second.size(), false, false));
  state_type out;
  store_mat2<V>(reinterpret_cast<unsigned char*>(out.data()), r);
  return out;
}

template <int Bits>
typename basic_hasher<Bits>::digest_type basic_hasher<Bits>::digest_of_state(
    const state_type& state) {
  using V = variant_t<Bits>;
  digest_type out;
  tavik::digest_of_state<V>(reinterpret_cast<unsigned char*>(out.data()),
                            parsed_or_throw<V>(state.data(), state.size(), false, false));
  return out;
}

template class basic_hasher<256>;
template class basic_hasher<128>;

}  // namespace tavik
