// Definitions of the streaming hasher (stream/stream.h).
#ifndef TAVIK_STREAM_STREAM_IMPL_H
#define TAVIK_STREAM_STREAM_IMPL_H

#include "absorb/absorb.h"
#include "absorb/byte_table.h"
#include "absorb/generators.h"
#include "absorb/tail.h"
#include "digest/digest.h"
#include "stream/stream.h"

namespace tavik {

namespace stream_detail {

// The matrix words of s <-> a matrix. Copied limb by limb as words, never as
// bytes, so the host's byte order does not enter.
template <class V>
mat2<V> load_matrix(const u64* s) {
  mat2<V> m;
  for (int i = 0; i < 4; ++i)
    for (int l = 0; l < V::LIMBS; ++l) m.m[i].limb[l] = s[i * V::LIMBS + l];
  return m;
}
template <class V>
void store_matrix(u64* s, const mat2<V>& m) {
  for (int i = 0; i < 4; ++i)
    for (int l = 0; l < V::LIMBS; ++l) s[i * V::LIMBS + l] = m.m[i].limb[l];
}

// The held-back bytes: the bytes of one word, which unsigned char may alias.
template <class V>
unsigned char* pending(u64* s) {
  return reinterpret_cast<unsigned char*>(s + stream_layout<V>::PENDING);
}
template <class V>
const unsigned char* pending(const u64* s) {
  return reinterpret_cast<const unsigned char*>(s + stream_layout<V>::PENDING);
}

inline void copy_bytes(unsigned char* dst, const unsigned char* src, u64 n) {
  for (u64 i = 0; i < n; ++i) dst[i] = src[i];
}

// The canonical state of s with the top tail_bits (0 to 7) bits of last
// after the held-back bytes: the tail step, as in the one-shot hash.
template <class V>
mat2<V> state_with_tail(const u64* s, unsigned char last, unsigned tail_bits) {
  const u64 flags = s[stream_layout<V>::FLAGS];
  mat2<V> m = load_matrix<V>(s);
  absorb_tail<V>(m, false, pending<V>(s), (unsigned)(flags & STREAM_PENDING_MASK), last, tail_bits);
  canon_state<V>(m);
  return m;
}

}  // namespace stream_detail

template <class V>
void stream_init(u64* s) {
  // Every hasher passes through here (or stream_init_from_state) before its
  // first update, so the byte table (filled once per process) is ready for
  // every later call.
  small_byte_table_init<V>();
  for (int i = 0; i < STREAM_WORDS<V>; ++i) s[i] = 0;
  stream_detail::store_matrix<V>(s, MAT_IDENTITY<V>);
}

template <class V>
void stream_init_from_state(u64* s, const mat2<V>& prefix) {
  stream_init<V>(s);
  stream_detail::store_matrix<V>(s, prefix);
  s[stream_layout<V>::FLAGS] = STREAM_STARTED;
}

template <class V>
bool stream_update(u64* s, const unsigned char* p, u64 n) {
  using L = stream_layout<V>;
  constexpr u64 BLOCK = (u64)V::BLOCK_BYTES;
  u64 flags = s[L::FLAGS];
  if ((flags & STREAM_CLOSED) != 0) return false;
  if (n == 0) return true;
  s[L::BITS] += n * 8;
  unsigned char* held = stream_detail::pending<V>(s);
  u64 held_len = flags & STREAM_PENDING_MASK;

  if (held_len + n < BLOCK) {
    stream_detail::copy_bytes(held + held_len, p, n);
    s[L::FLAGS] = flags + n;
    return true;
  }
  mat2<V> m = stream_detail::load_matrix<V>(s);
  // Complete the held-back block first; it precedes the new bytes.
  if (held_len != 0) {
    const u64 take = BLOCK - held_len;
    stream_detail::copy_bytes(held + held_len, p, take);
    absorb_blocks<V>(m, held, 1);
    flags |= STREAM_STARTED;
    p += take;
    n -= take;
  }
  // Whole blocks straight from the caller's buffer; from the identity the
  // first blocks take the shortcut of the one-shot hash.
  const u64 blocks = n / BLOCK;
  if (blocks != 0) {
    if ((flags & STREAM_STARTED) == 0) {
      absorb_blocks_from_identity<V>(m, p, blocks);
    } else {
      absorb_blocks<V>(m, p, blocks);
    }
    flags |= STREAM_STARTED;
  }
  p += blocks * BLOCK;
  n -= blocks * BLOCK;
  // Fewer than BLOCK_BYTES remain; they wait for the next call.
  stream_detail::copy_bytes(held, p, n);
  s[L::FLAGS] = (flags & ~STREAM_PENDING_MASK) | n;
  stream_detail::store_matrix<V>(s, m);
  return true;
}

template <class V>
bool stream_update_bits(u64* s, const unsigned char* p, u64 bits) {
  using L = stream_layout<V>;
  if (stream_closed<V>(s)) return false;
  const u64 whole = bits >> 3;
  stream_update<V>(s, p, whole);
  const unsigned tail = (unsigned)(bits & 7);
  if (tail != 0) {
    // Held-back bytes, then the top `tail` bits of the partial byte, most
    // significant first; its low bits are not part of the message.
    stream_detail::store_matrix<V>(s, stream_detail::state_with_tail<V>(s, p[whole], tail));
    s[L::FLAGS] = (s[L::FLAGS] & ~STREAM_PENDING_MASK) | STREAM_STARTED;
    s[L::BITS] += tail;
  }
  s[L::FLAGS] |= STREAM_CLOSED;
  return true;
}

template <class V>
bool stream_closed(const u64* s) {
  return (s[stream_layout<V>::FLAGS] & STREAM_CLOSED) != 0;
}

template <class V>
u64 stream_bits(const u64* s) {
  return s[stream_layout<V>::BITS];
}

template <class V>
void stream_state(mat2<V>& m, const u64* s) {
  m = stream_detail::state_with_tail<V>(s, 0, 0);
}

template <class V>
void stream_digest(unsigned char* digest, const u64* s) {
  digest_of_state<V>(digest, stream_detail::state_with_tail<V>(s, 0, 0));
}

}  // namespace tavik

#endif
