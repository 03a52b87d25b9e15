// The exports of a WebAssembly module for one variant: a streaming hasher
// and the state operations, over buffers in the module's own memory.
//
// The module imports nothing. JavaScript writes input to the I/O buffer,
// calls an export and reads the result back from the same buffer. There is
// one hasher context in memory; a caller with several hashers saves and
// restores its bytes (context_bytes() of them) around the calls.
//
// Between calls the context holds the product of every whole block
// appended so far, entries below 2^N but not necessarily canonical, and the
// fewer than BLOCK_BYTES bytes that do not yet fill a block: the block
// boundaries are those of the whole message, as in the one-shot hash.
#ifndef TAVIK_WASM_MODULE_H
#define TAVIK_WASM_MODULE_H

#include "algebra/state_algebra_impl.h"
#include "digest/digest_impl.h"

namespace tavik {

// Bytes of input one update call takes; the JavaScript side cuts longer
// input into pieces of this size.
inline constexpr u32 WASM_IO_BYTES = 64 * 1024;

// The state of a message being hashed.
template <class V>
struct wasm_hasher {
  mat2<V> matrix;                         // whole blocks so far, entries below 2^N
  unsigned char pending[V::BLOCK_BYTES];  // bytes after the last whole block
  u32 pending_len;                        // below BLOCK_BYTES
  u32 fresh;     // 1 until a block reaches the matrix, which is the identity till then
  u32 finished;  // 1 once hasher_finish_bits has closed the message
  u32 reserved;
};

template <class V>
inline wasm_hasher<V> wasm_context;

// Large enough for two states, a whole input piece, and the partial byte
// that closes one.
alignas(16) inline unsigned char wasm_io[WASM_IO_BYTES + 16];

// hasher reset to the empty message; byte table filled.
template <class V>
void wasm_hasher_init(wasm_hasher<V>& h) {
  small_byte_table_init<V>();
  h.matrix = MAT_IDENTITY<V>;
  for (int i = 0; i < V::BLOCK_BYTES; ++i) h.pending[i] = 0;
  h.pending_len = 0;
  h.fresh = 1;
  h.finished = 0;
  h.reserved = 0;
}

// hasher not finished -> the n bytes at p appended.
template <class V>
void wasm_hasher_update(wasm_hasher<V>& h, const unsigned char* p, u32 n) {
  if (n == 0) return;
  if (h.pending_len + n < (u32)V::BLOCK_BYTES) {
    for (u32 i = 0; i < n; ++i) h.pending[h.pending_len + i] = p[i];
    h.pending_len += n;
    return;
  }
  const bool fresh = h.fresh != 0 && h.pending_len == 0;
  h.fresh = 0;
  // Complete the held-back block first; it precedes the new bytes.
  if (h.pending_len != 0) {
    const u32 take = V::BLOCK_BYTES - h.pending_len;
    for (u32 i = 0; i < take; ++i) h.pending[h.pending_len + i] = p[i];
    absorb_blocks<V>(h.matrix, h.pending, 1);
    p += take;
    n -= take;
    h.pending_len = 0;
  }
  // Whole blocks from the buffer; from the identity the first blocks take
  // the shortcut of the one-shot hash.
  const u32 blocks = n / V::BLOCK_BYTES;
  if (fresh) {
    absorb_blocks_from_identity<V>(h.matrix, p, blocks);
  } else {
    absorb_blocks<V>(h.matrix, p, blocks);
  }
  p += blocks * V::BLOCK_BYTES;
  n -= blocks * V::BLOCK_BYTES;
  for (u32 i = 0; i < n; ++i) h.pending[i] = p[i];
  h.pending_len = n;
}

// Any hasher -> the canonical state of its message, with the top tail_bits
// (0 to 7) bits of last after the held-back bytes.
template <class V>
mat2<V> wasm_hasher_state(const wasm_hasher<V>& h, unsigned char last = 0, unsigned tail_bits = 0) {
  mat2<V> m = h.matrix;
  absorb_tail<V>(m, false, h.pending, h.pending_len, last, tail_bits);
  canon_state<V>(m);
  return m;
}

// Raw state bytes at in -> true, and m set, when every entry is canonical.
template <class V>
bool wasm_load_state(mat2<V>& m, const unsigned char* in) {
  m = load_mat2<V>(in);
  return state_is_canonical<V>(m);
}

}  // namespace tavik

#define TAVIK_WASM_EXPORT(name) extern "C" __attribute__((export_name(#name)))

// Every export of one variant's module. Results that report a failure are
// 0 for success, 1 for an operand that is not a canonical state (or
// digest), 2 for a state without inverse.
#define TAVIK_DEFINE_WASM_MODULE(V)                                                              \
  namespace {                                                                                    \
  using wasm_variant = V;                                                                        \
  constexpr ::tavik::u32 STATE_BYTES = 32 * wasm_variant::LIMBS;                                 \
  ::tavik::wasm_hasher<wasm_variant>& context() {                                                \
    return ::tavik::wasm_context<wasm_variant>;                                                  \
  }                                                                                              \
  }                                                                                              \
  /* Where the buffers are, and their sizes. */                                                  \
  TAVIK_WASM_EXPORT(io_buffer) unsigned char* io_buffer() {                                      \
    return ::tavik::wasm_io;                                                                     \
  }                                                                                              \
  TAVIK_WASM_EXPORT(io_bytes)::tavik::u32 io_bytes() {                                           \
    return ::tavik::WASM_IO_BYTES;                                                               \
  }                                                                                              \
  TAVIK_WASM_EXPORT(context_buffer) void* context_buffer() {                                     \
    return &context();                                                                           \
  }                                                                                              \
  TAVIK_WASM_EXPORT(context_bytes)::tavik::u32 context_bytes() {                                 \
    return sizeof(::tavik::wasm_hasher<wasm_variant>);                                           \
  }                                                                                              \
  TAVIK_WASM_EXPORT(state_bytes)::tavik::u32 state_bytes() {                                     \
    return STATE_BYTES;                                                                          \
  }                                                                                              \
  TAVIK_WASM_EXPORT(block_bytes)::tavik::u32 block_bytes() {                                     \
    return wasm_variant::BLOCK_BYTES;                                                            \
  }                                                                                              \
  /* The hasher in the context. */                                                               \
  TAVIK_WASM_EXPORT(hasher_init) void hasher_init() {                                            \
    ::tavik::wasm_hasher_init<wasm_variant>(context());                                          \
  }                                                                                              \
  /* len <= io_bytes: the first len bytes of the I/O buffer appended. */                         \
  TAVIK_WASM_EXPORT(hasher_update) void hasher_update(::tavik::u32 len) {                        \
    if (context().finished || len > ::tavik::WASM_IO_BYTES) return;                              \
    ::tavik::wasm_hasher_update<wasm_variant>(context(), ::tavik::wasm_io, len);                 \
  }                                                                                              \
  /* len < io_bytes, tail_bits 0 to 7: len whole bytes, then the top        */                   \
  /* tail_bits bits of the next byte; the message is closed.                */                   \
  TAVIK_WASM_EXPORT(hasher_finish_bits)                                                          \
  void hasher_finish_bits(::tavik::u32 len, ::tavik::u32 tail_bits) {                            \
    auto& h = context();                                                                         \
    if (h.finished || len >= ::tavik::WASM_IO_BYTES || tail_bits > 7) return;                    \
    ::tavik::wasm_hasher_update<wasm_variant>(h, ::tavik::wasm_io, len);                         \
    if (tail_bits != 0) {                                                                        \
      h.matrix = ::tavik::wasm_hasher_state<wasm_variant>(h, ::tavik::wasm_io[len], tail_bits);  \
      h.pending_len = 0;                                                                         \
      h.fresh = 0;                                                                               \
    }                                                                                            \
    h.finished = 1;                                                                              \
  }                                                                                              \
  /* The raw state, then the digest, of the message so far to the I/O buffer. */                 \
  TAVIK_WASM_EXPORT(hasher_state) void hasher_state() {                                          \
    ::tavik::store_mat2<wasm_variant>(::tavik::wasm_io,                                          \
                                      ::tavik::wasm_hasher_state<wasm_variant>(context()));      \
  }                                                                                              \
  TAVIK_WASM_EXPORT(hasher_digest) void hasher_digest() {                                        \
    ::tavik::digest_of_state<wasm_variant>(::tavik::wasm_io,                                     \
                                           ::tavik::wasm_hasher_state<wasm_variant>(context())); \
  }                                                                                              \
  /* The state operations: operands at the start of the I/O buffer, one    */                    \
  /* state after the other, and the result written over the first.         */                    \
  TAVIK_WASM_EXPORT(state_check) int state_check() {                                             \
    ::tavik::mat2<wasm_variant> m;                                                               \
    return ::tavik::wasm_load_state<wasm_variant>(m, ::tavik::wasm_io) ? 0 : 1;                  \
  }                                                                                              \
  TAVIK_WASM_EXPORT(state_concat) int state_concat() {                                           \
    ::tavik::mat2<wasm_variant> a, b;                                                            \
    if (!::tavik::wasm_load_state<wasm_variant>(a, ::tavik::wasm_io) ||                          \
        !::tavik::wasm_load_state<wasm_variant>(b, ::tavik::wasm_io + STATE_BYTES))              \
      return 1;                                                                                  \
    ::tavik::state_concat<wasm_variant>(a, a, b);                                                \
    ::tavik::store_mat2<wasm_variant>(::tavik::wasm_io, a);                                      \
    return 0;                                                                                    \
  }                                                                                              \
  TAVIK_WASM_EXPORT(state_inverse) int state_inverse() {                                         \
    ::tavik::mat2<wasm_variant> a;                                                               \
    if (!::tavik::wasm_load_state<wasm_variant>(a, ::tavik::wasm_io)) return 1;                  \
    if (!::tavik::state_inverse<wasm_variant>(a, a)) return 2;                                   \
    ::tavik::store_mat2<wasm_variant>(::tavik::wasm_io, a);                                      \
    return 0;                                                                                    \
  }                                                                                              \
  TAVIK_WASM_EXPORT(state_repeat) int state_repeat(::tavik::u64 times) {                         \
    ::tavik::mat2<wasm_variant> a;                                                               \
    if (!::tavik::wasm_load_state<wasm_variant>(a, ::tavik::wasm_io)) return 1;                  \
    ::tavik::state_repeat<wasm_variant>(a, a, times);                                            \
    ::tavik::store_mat2<wasm_variant>(::tavik::wasm_io, a);                                      \
    return 0;                                                                                    \
  }                                                                                              \
  TAVIK_WASM_EXPORT(state_invert_entries) int state_invert_entries() {                           \
    ::tavik::mat2<wasm_variant> a;                                                               \
    if (!::tavik::wasm_load_state<wasm_variant>(a, ::tavik::wasm_io)) return 1;                  \
    ::tavik::state_invert_entries<wasm_variant>(a, a);                                           \
    ::tavik::store_mat2<wasm_variant>(::tavik::wasm_io, a);                                      \
    return 0;                                                                                    \
  }

#endif
