// The streaming interface (include/tavik/hasher.hpp) on top of the internal
// core of each variant.
//
// Between calls the hasher keeps the product of every whole block appended so
// far, with entries below 2^N but not necessarily canonical, and the fewer
// than BLOCK_BYTES bytes that do not yet fill a block. The block boundaries
// of the stream are those of the whole message, so the leftover bytes are
// exactly the ones the one-shot hash would send through the byte step.
#include "tavik/hasher.hpp"

#include <cstring>

#include "absorb/absorb.h"
#include "absorb/byte_table.h"
#include "absorb/generators.h"
#include "absorb/tail.h"
#include "algebra/state_algebra_impl.h"
#include "digest/digest.h"
#include "field/field.h"
#include "field/invert.h"
#include "hasher/variant_of.h"

namespace tavik {
namespace {

// The public byte arrays as the core's unsigned char buffers.
inline const unsigned char* as_uchar(const std::byte* p) {
  return reinterpret_cast<const unsigned char*>(p);
}
inline unsigned char* as_uchar(std::byte* p) {
  return reinterpret_cast<unsigned char*>(p);
}

// The hasher's matrix words <-> matrix; the words hold the four entries in
// storage order, each below 2^N, limb 0 first. Copied limb by limb as words,
// never as bytes, so the host's byte order does not enter.
template <class V>
mat2<V> load_words(const std::uint64_t* words) {
  mat2<V> m;
  for (int i = 0; i < 4; ++i)
    for (int l = 0; l < V::LIMBS; ++l) m.m[i].limb[l] = words[i * V::LIMBS + l];
  return m;
}
template <class V>
void store_words(std::uint64_t* words, const mat2<V>& m) {
  for (int i = 0; i < 4; ++i)
    for (int l = 0; l < V::LIMBS; ++l) words[i * V::LIMBS + l] = m.m[i].limb[l];
}

// The canonical state of a hasher's words, its held-back bytes and the top
// tail_bits bits of last: the tail step, as in the one-shot hash. Table
// filled.
template <class V>
mat2<V> current_state(const std::uint64_t* words, const std::uint8_t* pending, unsigned len,
                      unsigned char last = 0, unsigned tail_bits = 0) {
  mat2<V> m = load_words<V>(words);
  absorb_tail<V>(m, false, pending, len, last, tail_bits);
  canon_state<V>(m);
  return m;
}

}  // namespace

template <int Bits>
void basic_hasher<Bits>::reset() noexcept {
  using V = variant_t<Bits>;
  static_assert(block_bytes == (std::size_t)V::BLOCK_BYTES);
  static_assert(element_bytes == 8 * (std::size_t)V::LIMBS);
  static_assert(sizeof(mat2<V>) == sizeof matrix_);
  // Every hasher passes through here before its first update, so the byte
  // table (filled once per process) is ready for every later call.
  small_byte_table_init<V>();
  store_words<V>(matrix_, MAT_IDENTITY<V>);
  std::memset(pending_, 0, sizeof pending_);
  pending_len_ = 0;
  finished_ = false;
  total_bits_ = 0;
}

template <int Bits>
basic_hasher<Bits>& basic_hasher<Bits>::append(std::span<const std::byte> data) noexcept {
  using V = variant_t<Bits>;
  // After finish_bits() the message is closed; appending is ignored.
  if (finished_ || data.empty()) return *this;
  const unsigned char* p = as_uchar(data.data());
  std::size_t n = data.size();
  // Nothing appended yet: the state is the identity and nothing is held back.
  const bool fresh = total_bits_ == 0;
  total_bits_ += (std::uint64_t)n * 8;

  if (pending_len_ + n < block_bytes) {
    std::memcpy(pending_ + pending_len_, p, n);
    pending_len_ = (std::uint8_t)(pending_len_ + n);
    return *this;
  }
  mat2<V> m = load_words<V>(matrix_);
  // Complete the held-back block first; it precedes the new bytes.
  if (pending_len_ != 0) {
    const std::size_t take = block_bytes - pending_len_;
    std::memcpy(pending_ + pending_len_, p, take);
    absorb_blocks<V>(m, pending_, 1);
    p += take;
    n -= take;
    pending_len_ = 0;
  }
  // Whole blocks straight from the caller's buffer; from the identity the
  // first blocks take the shortcut of the one-shot hash.
  const std::size_t blocks = n / block_bytes;
  if (fresh) {
    absorb_blocks_from_identity<V>(m, p, blocks);
  } else {
    absorb_blocks<V>(m, p, blocks);
  }
  p += blocks * block_bytes;
  n -= blocks * block_bytes;
  // Fewer than block_bytes remain; they wait for the next call.
  std::memcpy(pending_, p, n);
  pending_len_ = (std::uint8_t)n;
  store_words<V>(matrix_, m);
  return *this;
}

template <int Bits>
void basic_hasher<Bits>::finish(const std::byte* data, std::uint64_t bits) noexcept {
  using V = variant_t<Bits>;
  if (finished_) return;
  const std::uint64_t whole = bits >> 3;
  if (whole != 0) append(std::span<const std::byte>(data, (std::size_t)whole));
  const unsigned tail = (unsigned)(bits & 7);
  if (tail != 0) {
    // Held-back bytes, then the top `tail` bits of the partial byte, most
    // significant first; its low bits are not part of the message.
    const mat2<V> m =
        current_state<V>(matrix_, pending_, pending_len_, (unsigned char)data[whole], tail);
    store_words<V>(matrix_, m);
    pending_len_ = 0;
    total_bits_ += tail;
  }
  finished_ = true;
}

template <int Bits>
typename basic_hasher<Bits>::digest_type basic_hasher<Bits>::digest() const noexcept {
  using V = variant_t<Bits>;
  mat2<V> m = current_state<V>(matrix_, pending_, pending_len_);
  invert_entries<V>(m, m);
  digest_type out;
  store_mat2<V>(as_uchar(out.data()), m);
  return out;
}

template <int Bits>
typename basic_hasher<Bits>::state_type basic_hasher<Bits>::state() const noexcept {
  using V = variant_t<Bits>;
  const mat2<V> m = current_state<V>(matrix_, pending_, pending_len_);
  state_type out;
  store_mat2<V>(as_uchar(out.data()), m);
  return out;
}

template <int Bits>
typename basic_hasher<Bits>::state_type basic_hasher<Bits>::combine(
    const state_type& first, const state_type& second) noexcept {
  using V = variant_t<Bits>;
  // Any entries below 2^N on both sides give canonical ones.
  mat2<V> r;
  state_concat<V>(r, load_mat2<V>(as_uchar(first.data())), load_mat2<V>(as_uchar(second.data())));
  state_type out;
  store_mat2<V>(as_uchar(out.data()), r);
  return out;
}

template <int Bits>
typename basic_hasher<Bits>::digest_type basic_hasher<Bits>::digest_of_state(
    const state_type& state) noexcept {
  using V = variant_t<Bits>;
  mat2<V> m = load_mat2<V>(as_uchar(state.data()));
  canon_state<V>(m);
  state_invert_entries<V>(m, m);
  digest_type out;
  store_mat2<V>(as_uchar(out.data()), m);
  return out;
}

template class basic_hasher<256>;
template class basic_hasher<128>;

}  // namespace tavik
