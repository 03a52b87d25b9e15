// The streaming hasher, written once: what the C++ basic_hasher, the C
// hasher of tavik/stream.h and the WebAssembly modules each wrap.
//
// A hasher is an array of STREAM_WORDS<V> 64-bit words in the caller's
// storage; the layout below is the C struct's, so the C interface passes its
// words straight through and a copy of the array forks the message. Between
// calls it holds the product of every whole block appended so far (entries
// below 2^N, not necessarily canonical) and the fewer than BLOCK_BYTES bytes
// that do not yet fill a block. The block boundaries of the stream are
// those of the whole message, so the held-back bytes are exactly the ones the
// one-shot hash sends through the tail step.
#ifndef TAVIK_STREAM_STREAM_H
#define TAVIK_STREAM_STREAM_H

#include "field/field.h"

namespace tavik {

// Where each field of a hasher lives, in words.
template <class V>
struct stream_layout {
  static constexpr int MATRIX = 0;                // 4 * LIMBS words, limb 0 of m00 first
  static constexpr int PENDING = 4 * V::LIMBS;    // the held-back bytes, as bytes of this word
  static constexpr int FLAGS = PENDING + 1;       // held-back count, STARTED and CLOSED
  static constexpr int BITS = PENDING + 2;        // message bits appended to this hasher
  static constexpr int WORDS = 4 * V::LIMBS + 4;  // one word left for later versions
  static_assert(V::BLOCK_BYTES <= 8, "the held-back bytes fit one word");
};

template <class V>
inline constexpr int STREAM_WORDS = stream_layout<V>::WORDS;

// FLAGS: the low 8 bits count the held-back bytes (below BLOCK_BYTES).
// STARTED: the matrix is no longer the identity, so blocks multiply onto it
// (a fresh hasher takes the one-shot hash's shortcut from the identity).
// CLOSED: update_bits has closed the message.
inline constexpr u64 STREAM_PENDING_MASK = 0xff;
inline constexpr u64 STREAM_STARTED = 1 << 8;
inline constexpr u64 STREAM_CLOSED = 1 << 9;

// -> s the hasher of the empty message; the byte table filled.
template <class V>
void stream_init(u64* s);

// prefix canonical -> s a hasher that continues the message whose state is
// prefix: every later state is the concatenation of prefix and what follows.
// Its bit count starts at 0. The byte table filled.
template <class V>
void stream_init_from_state(u64* s, const mat2<V>& prefix);

// s open, n bytes at data (data may be null when n is 0) -> appended, true.
// s closed -> false, s unchanged.
template <class V>
bool stream_update(u64* s, const unsigned char* data, u64 n);

// s open, ceil(bits / 8) bytes at data -> the first `bits` bits appended
// (most significant bit of each byte first; the low bits of a partial last
// byte are not read) and the message closed, true. s closed -> false, s
// unchanged.
template <class V>
bool stream_update_bits(u64* s, const unsigned char* data, u64 bits);

// Whether update_bits has closed the message.
template <class V>
bool stream_closed(const u64* s);

// Message bits appended to s (since init, or since the state it continues).
template <class V>
u64 stream_bits(const u64* s);

// -> m the canonical state of everything appended; s unchanged.
template <class V>
void stream_state(mat2<V>& m, const u64* s);

// -> the digest of everything appended (32 * LIMBS bytes); s unchanged.
template <class V>
void stream_digest(unsigned char* digest, const u64* s);

}  // namespace tavik

#endif
