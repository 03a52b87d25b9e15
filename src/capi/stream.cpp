// The C interface (include/tavik/stream.h) on the streaming hasher and the
// core's state algebra.
//
// A C hasher is storage for a tavik::basic_hasher, which is trivially
// copyable and needs no more than 8-byte alignment, so it lives in the
// caller's array of 64-bit words and is copied with the struct. Every state
// operation reads and checks all of its inputs into locals before it writes
// its output, which is what lets outputs alias inputs and leaves the output
// untouched on an error. Nothing here throws: the hasher's members are
// noexcept and the algebra reports through its results.
#include "tavik/stream.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>

#include "absorb/absorb.h"
#include "algebra/state_algebra_impl.h"
#include "digest/digest.h"
#include "hasher/variant_of.h"
#include "tavik/hasher.hpp"

#define TAVIK_C_EXPORT extern "C" __attribute__((visibility("default")))

namespace tavik {
namespace {

template <class CHasher, int Bits>
constexpr bool fits_in() {
  using H = basic_hasher<Bits>;
  return sizeof(H) <= sizeof(CHasher) && alignof(H) <= alignof(CHasher) &&
         std::is_trivially_copyable_v<H> && std::is_trivially_destructible_v<H>;
}
static_assert(fits_in<tavik256_hasher, 256>());
static_assert(fits_in<tavik128_hasher, 128>());
static_assert(basic_hasher<256>::digest_bytes == TAVIK256_DIGEST_BYTES);
static_assert(basic_hasher<128>::digest_bytes == TAVIK128_DIGEST_BYTES);

// The hasher that init constructed in the caller's storage.
template <int Bits, class CHasher>
basic_hasher<Bits>* hasher_in(CHasher* c) {
  return std::launder(reinterpret_cast<basic_hasher<Bits>*>(c->opaque_));
}
template <int Bits, class CHasher>
const basic_hasher<Bits>* hasher_in(const CHasher* c) {
  return std::launder(reinterpret_cast<const basic_hasher<Bits>*>(c->opaque_));
}

template <int Bits, class CHasher>
void hasher_init(CHasher* c) {
  if (c != nullptr) ::new (static_cast<void*>(c->opaque_)) basic_hasher<Bits>();
}

template <int Bits, class CHasher>
int hasher_update(CHasher* c, const void* data, std::size_t len) {
  if (c == nullptr || (data == nullptr && len != 0)) return TAVIK_EINVAL;
  basic_hasher<Bits>* h = hasher_in<Bits>(c);
  if (h->finished()) return TAVIK_ECLOSED;
  h->update(std::span<const std::byte>(static_cast<const std::byte*>(data), len));
  return TAVIK_OK;
}

template <int Bits, class CHasher>
int hasher_update_bits(CHasher* c, const void* data, std::uint64_t bits) {
  if (c == nullptr || (data == nullptr && bits != 0)) return TAVIK_EINVAL;
  basic_hasher<Bits>* h = hasher_in<Bits>(c);
  if (h->finished()) return TAVIK_ECLOSED;
  h->finish_bits(static_cast<const std::byte*>(data), bits);
  return TAVIK_OK;
}

template <int Bits, class CHasher>
int hasher_finalize(const CHasher* c, std::uint8_t* digest) {
  if (c == nullptr || digest == nullptr) return TAVIK_EINVAL;
  const auto d = hasher_in<Bits>(c)->digest();
  std::memcpy(digest, d.data(), d.size());
  return TAVIK_OK;
}

template <int Bits, class CHasher>
int hasher_state(const CHasher* c, std::uint8_t* state) {
  if (c == nullptr || state == nullptr) return TAVIK_EINVAL;
  const auto s = hasher_in<Bits>(c)->state();
  std::memcpy(state, s.data(), s.size());
  return TAVIK_OK;
}

// in non-null -> m = the matrix at in and true when every entry is below p;
// false for a null pointer or an entry at least p.
template <class V>
bool load_canonical(mat2<V>& m, const std::uint8_t* in) {
  if (in == nullptr) return false;
  m = load_mat2<V>(in);
  return state_is_canonical<V>(m);
}

template <int Bits>
int state_of_bytes(std::uint8_t* out, const void* data, std::uint64_t bits) {
  using V = variant_t<Bits>;
  if (out == nullptr || (data == nullptr && bits != 0)) return TAVIK_EINVAL;
  mat2<V> m;
  tavik_absorb<V>(m, static_cast<const unsigned char*>(data), bits);
  store_mat2<V>(out, m);
  return TAVIK_OK;
}

template <int Bits>
int identity_bytes(std::uint8_t* out) {
  using V = variant_t<Bits>;
  if (out == nullptr) return TAVIK_EINVAL;
  store_mat2<V>(out, STATE_IDENTITY<V>);
  return TAVIK_OK;
}

template <int Bits>
int concat_bytes(std::uint8_t* out, const std::uint8_t* first, const std::uint8_t* second) {
  using V = variant_t<Bits>;
  mat2<V> a, b;
  if (out == nullptr || !load_canonical<V>(a, first) || !load_canonical<V>(b, second)) {
    return TAVIK_EINVAL;
  }
  state_concat<V>(a, a, b);
  store_mat2<V>(out, a);
  return TAVIK_OK;
}

template <int Bits>
int inverse_bytes(std::uint8_t* out, const std::uint8_t* state) {
  using V = variant_t<Bits>;
  mat2<V> m;
  if (out == nullptr || !load_canonical<V>(m, state)) return TAVIK_EINVAL;
  if (!state_inverse<V>(m, m)) return TAVIK_ESINGULAR;
  store_mat2<V>(out, m);
  return TAVIK_OK;
}

template <int Bits>
int repeat_bytes(std::uint8_t* out, const std::uint8_t* state, std::uint64_t times) {
  using V = variant_t<Bits>;
  mat2<V> m;
  if (out == nullptr || !load_canonical<V>(m, state)) return TAVIK_EINVAL;
  state_repeat<V>(m, m, times);
  store_mat2<V>(out, m);
  return TAVIK_OK;
}

// The digest of a state and the state of a digest are the same map: each
// entry inverted, zero kept.
template <int Bits>
int invert_entries_of(std::uint8_t* out, const std::uint8_t* in) {
  using V = variant_t<Bits>;
  mat2<V> m;
  if (out == nullptr || !load_canonical<V>(m, in)) return TAVIK_EINVAL;
  state_invert_entries<V>(m, m);
  store_mat2<V>(out, m);
  return TAVIK_OK;
}

}  // namespace
}  // namespace tavik

// The exports, one line each per variant.

TAVIK_C_EXPORT void tavik256_hasher_init(tavik256_hasher* h) {
  tavik::hasher_init<256>(h);
}
TAVIK_C_EXPORT int tavik256_hasher_update(tavik256_hasher* h, const void* data, size_t len) {
  return tavik::hasher_update<256>(h, data, len);
}
TAVIK_C_EXPORT int tavik256_hasher_update_bits(tavik256_hasher* h, const void* data,
                                               uint64_t bits) {
  return tavik::hasher_update_bits<256>(h, data, bits);
}
TAVIK_C_EXPORT int tavik256_hasher_finalize(const tavik256_hasher* h, uint8_t digest[128]) {
  return tavik::hasher_finalize<256>(h, digest);
}
TAVIK_C_EXPORT int tavik256_hasher_state(const tavik256_hasher* h, uint8_t state[128]) {
  return tavik::hasher_state<256>(h, state);
}
TAVIK_C_EXPORT int tavik256_state_of(uint8_t out[128], const void* data, uint64_t bits) {
  return tavik::state_of_bytes<256>(out, data, bits);
}
TAVIK_C_EXPORT int tavik256_state_identity(uint8_t out[128]) {
  return tavik::identity_bytes<256>(out);
}
TAVIK_C_EXPORT int tavik256_state_concat(uint8_t out[128], const uint8_t first[128],
                                         const uint8_t second[128]) {
  return tavik::concat_bytes<256>(out, first, second);
}
TAVIK_C_EXPORT int tavik256_state_inverse(uint8_t out[128], const uint8_t state[128]) {
  return tavik::inverse_bytes<256>(out, state);
}
TAVIK_C_EXPORT int tavik256_state_repeat(uint8_t out[128], const uint8_t state[128],
                                         uint64_t times) {
  return tavik::repeat_bytes<256>(out, state, times);
}
TAVIK_C_EXPORT int tavik256_state_to_digest(uint8_t digest[128], const uint8_t state[128]) {
  return tavik::invert_entries_of<256>(digest, state);
}
TAVIK_C_EXPORT int tavik256_state_from_digest(uint8_t state[128], const uint8_t digest[128]) {
  return tavik::invert_entries_of<256>(state, digest);
}

TAVIK_C_EXPORT void tavik128_hasher_init(tavik128_hasher* h) {
  tavik::hasher_init<128>(h);
}
TAVIK_C_EXPORT int tavik128_hasher_update(tavik128_hasher* h, const void* data, size_t len) {
  return tavik::hasher_update<128>(h, data, len);
}
TAVIK_C_EXPORT int tavik128_hasher_update_bits(tavik128_hasher* h, const void* data,
                                               uint64_t bits) {
  return tavik::hasher_update_bits<128>(h, data, bits);
}
TAVIK_C_EXPORT int tavik128_hasher_finalize(const tavik128_hasher* h, uint8_t digest[64]) {
  return tavik::hasher_finalize<128>(h, digest);
}
TAVIK_C_EXPORT int tavik128_hasher_state(const tavik128_hasher* h, uint8_t state[64]) {
  return tavik::hasher_state<128>(h, state);
}
TAVIK_C_EXPORT int tavik128_state_of(uint8_t out[64], const void* data, uint64_t bits) {
  return tavik::state_of_bytes<128>(out, data, bits);
}
TAVIK_C_EXPORT int tavik128_state_identity(uint8_t out[64]) {
  return tavik::identity_bytes<128>(out);
}
TAVIK_C_EXPORT int tavik128_state_concat(uint8_t out[64], const uint8_t first[64],
                                         const uint8_t second[64]) {
  return tavik::concat_bytes<128>(out, first, second);
}
TAVIK_C_EXPORT int tavik128_state_inverse(uint8_t out[64], const uint8_t state[64]) {
  return tavik::inverse_bytes<128>(out, state);
}
TAVIK_C_EXPORT int tavik128_state_repeat(uint8_t out[64], const uint8_t state[64], uint64_t times) {
  return tavik::repeat_bytes<128>(out, state, times);
}
TAVIK_C_EXPORT int tavik128_state_to_digest(uint8_t digest[64], const uint8_t state[64]) {
  return tavik::invert_entries_of<128>(digest, state);
}
TAVIK_C_EXPORT int tavik128_state_from_digest(uint8_t state[64], const uint8_t digest[64]) {
  return tavik::invert_entries_of<128>(state, digest);
}
