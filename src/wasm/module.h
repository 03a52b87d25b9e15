// The exports of a WebAssembly module for one variant: the streaming core
// (stream/stream.h) and the state operations, over buffers in the module's
// own memory. Like the C interface, this is translation only: every check
// is the core's parse, every hasher step the core's.
//
// The module imports nothing. JavaScript writes input to the I/O buffer,
// calls an export and reads the result back from the same buffer. There is
// one hasher context in memory (the core's words); a caller with several
// hashers saves and restores its bytes (context_bytes() of them) around the
// calls.
#ifndef TAVIK_WASM_MODULE_H
#define TAVIK_WASM_MODULE_H

#include "algebra/state_algebra_impl.h"
#include "digest/digest_impl.h"
#include "stream/parse_impl.h"
#include "stream/stream_impl.h"

namespace tavik {

// Bytes of input one update call takes; the JavaScript side cuts longer
// input into pieces of this size.
inline constexpr u32 WASM_IO_BYTES = 64 * 1024;

// The results of the exports that can fail: 0, a parse_status (1 to 3), or
// this for an update of a closed message.
inline constexpr int WASM_CLOSED = 4;

template <class V>
inline u64 wasm_context[STREAM_WORDS<V>];

// Large enough for two states, a whole input piece, and the partial byte
// that closes one.
alignas(16) inline unsigned char wasm_io[WASM_IO_BYTES + 16];

// The last refusal of a parse, for error_message().
struct wasm_refusal {
  parse_result result;
  u64 size;
  bool digest;
};
template <class V>
inline wasm_refusal wasm_last_refusal;

// size bytes (the first 32 * LIMBS of them copied) at io + offset -> m, or
// the refusal recorded and its status returned.
template <class V>
int wasm_parse(mat2<V>& m, u32 offset, u32 size, bool digest, bool message) {
  const unsigned char* p = wasm_io + offset;
  const parse_result r =
      digest ? parse_digest<V>(m, p, size, message) : parse_state<V>(m, p, size, message);
  if (r.status != PARSE_OK) wasm_last_refusal<V> = {r, size, digest};
  return r.status;
}

}  // namespace tavik

#define TAVIK_WASM_EXPORT(name) extern "C" __attribute__((export_name(#name)))

// Every export of one variant's module. A state operation reads its operands
// from the start of the I/O buffer, one state after the other, each with
// its size as the caller has it (so the core decides a wrong size), and
// writes its result over the first.
#define TAVIK_DEFINE_WASM_MODULE(V)                                                             \
  namespace {                                                                                   \
  using wasm_variant = V;                                                                       \
  constexpr ::tavik::u32 STATE_BYTES = 32 * wasm_variant::LIMBS;                                \
  ::tavik::u64* context() {                                                                     \
    return ::tavik::wasm_context<wasm_variant>;                                                 \
  }                                                                                             \
  }                                                                                             \
  /* Where the buffers are, and their sizes. */                                                 \
  TAVIK_WASM_EXPORT(io_buffer) unsigned char* io_buffer() {                                     \
    return ::tavik::wasm_io;                                                                    \
  }                                                                                             \
  TAVIK_WASM_EXPORT(io_bytes)::tavik::u32 io_bytes() {                                          \
    return ::tavik::WASM_IO_BYTES;                                                              \
  }                                                                                             \
  TAVIK_WASM_EXPORT(context_buffer) void* context_buffer() {                                    \
    return context();                                                                           \
  }                                                                                             \
  TAVIK_WASM_EXPORT(context_bytes)::tavik::u32 context_bytes() {                                \
    return sizeof(::tavik::wasm_context<wasm_variant>);                                         \
  }                                                                                             \
  TAVIK_WASM_EXPORT(state_bytes)::tavik::u32 state_bytes() {                                    \
    return STATE_BYTES;                                                                         \
  }                                                                                             \
  /* The description of the last refusal, to the I/O buffer; its length. */                     \
  TAVIK_WASM_EXPORT(error_message)::tavik::u32 error_message() {                                \
    const auto& last = ::tavik::wasm_last_refusal<wasm_variant>;                                \
    return ::tavik::parse_message<wasm_variant>(reinterpret_cast<char*>(::tavik::wasm_io), 256, \
                                                last.digest, last.result, last.size);           \
  }                                                                                             \
  /* The hasher in the context. */                                                              \
  TAVIK_WASM_EXPORT(hasher_init) void hasher_init() {                                           \
    ::tavik::stream_init<wasm_variant>(context());                                              \
  }                                                                                             \
  /* A hasher continuing the message whose state (size bytes) is in the     */                  \
  /* I/O buffer.                                                            */                  \
  TAVIK_WASM_EXPORT(hasher_from_state) int hasher_from_state(::tavik::u32 size) {               \
    ::tavik::mat2<wasm_variant> m;                                                              \
    if (const int rc = ::tavik::wasm_parse<wasm_variant>(m, 0, size, false, true)) return rc;   \
    ::tavik::stream_init_from_state<wasm_variant>(context(), m);                                \
    return 0;                                                                                   \
  }                                                                                             \
  TAVIK_WASM_EXPORT(hasher_closed) int hasher_closed() {                                        \
    return ::tavik::stream_closed<wasm_variant>(context()) ? 1 : 0;                             \
  }                                                                                             \
  /* len <= io_bytes: the first len bytes of the I/O buffer appended. */                        \
  TAVIK_WASM_EXPORT(hasher_update) int hasher_update(::tavik::u32 len) {                        \
    if (len > ::tavik::WASM_IO_BYTES) len = ::tavik::WASM_IO_BYTES;                             \
    return ::tavik::stream_update<wasm_variant>(context(), ::tavik::wasm_io, len)               \
               ? 0                                                                              \
               : ::tavik::WASM_CLOSED;                                                          \
  }                                                                                             \
  /* len < io_bytes, tail_bits 0 to 7: len whole bytes, then the top        */                  \
  /* tail_bits bits of the next byte; the message is closed.                */                  \
  TAVIK_WASM_EXPORT(hasher_update_bits)                                                         \
  int hasher_update_bits(::tavik::u32 len, ::tavik::u32 tail_bits) {                            \
    if (len >= ::tavik::WASM_IO_BYTES) len = ::tavik::WASM_IO_BYTES - 1;                        \
    const ::tavik::u64 bits = 8 * (::tavik::u64)len + (tail_bits & 7);                          \
    return ::tavik::stream_update_bits<wasm_variant>(context(), ::tavik::wasm_io, bits)         \
               ? 0                                                                              \
               : ::tavik::WASM_CLOSED;                                                          \
  }                                                                                             \
  /* The raw state, then the digest, of the message so far to the I/O buffer. */                \
  TAVIK_WASM_EXPORT(hasher_state) void hasher_state() {                                         \
    ::tavik::mat2<wasm_variant> m;                                                              \
    ::tavik::stream_state<wasm_variant>(m, context());                                          \
    ::tavik::store_mat2<wasm_variant>(::tavik::wasm_io, m);                                     \
  }                                                                                             \
  TAVIK_WASM_EXPORT(hasher_digest) void hasher_digest() {                                       \
    ::tavik::stream_digest<wasm_variant>(::tavik::wasm_io, context());                          \
  }                                                                                             \
  /* A state (a digest's when digest) parsed and written back canonical: */                     \
  /* the state itself, or the state the digest publishes.                 */                    \
  TAVIK_WASM_EXPORT(state_parse) int state_parse(::tavik::u32 size, int digest) {               \
    ::tavik::mat2<wasm_variant> a;                                                              \
    if (const int rc = ::tavik::wasm_parse<wasm_variant>(a, 0, size, digest != 0, false))       \
      return rc;                                                                                \
    ::tavik::store_mat2<wasm_variant>(::tavik::wasm_io, a);                                     \
    return 0;                                                                                   \
  }                                                                                             \
  TAVIK_WASM_EXPORT(state_concat) int state_concat(::tavik::u32 size1, ::tavik::u32 size2) {    \
    ::tavik::mat2<wasm_variant> a, b;                                                           \
    if (const int rc = ::tavik::wasm_parse<wasm_variant>(a, 0, size1, false, false)) return rc; \
    if (const int rc = ::tavik::wasm_parse<wasm_variant>(b, STATE_BYTES, size2, false, false))  \
      return rc;                                                                                \
    ::tavik::state_concat<wasm_variant>(a, a, b);                                               \
    ::tavik::store_mat2<wasm_variant>(::tavik::wasm_io, a);                                     \
    return 0;                                                                                   \
  }                                                                                             \
  TAVIK_WASM_EXPORT(state_inverse) int state_inverse(::tavik::u32 size) {                       \
    ::tavik::mat2<wasm_variant> a;                                                              \
    if (const int rc = ::tavik::wasm_parse<wasm_variant>(a, 0, size, false, true)) return rc;   \
    ::tavik::state_inverse<wasm_variant>(a, a);                                                 \
    ::tavik::store_mat2<wasm_variant>(::tavik::wasm_io, a);                                     \
    return 0;                                                                                   \
  }                                                                                             \
  TAVIK_WASM_EXPORT(state_repeat) int state_repeat(::tavik::u32 size, ::tavik::u64 times) {     \
    ::tavik::mat2<wasm_variant> a;                                                              \
    if (const int rc = ::tavik::wasm_parse<wasm_variant>(a, 0, size, false, false)) return rc;  \
    ::tavik::state_repeat<wasm_variant>(a, a, times);                                           \
    ::tavik::store_mat2<wasm_variant>(::tavik::wasm_io, a);                                     \
    return 0;                                                                                   \
  }                                                                                             \
  TAVIK_WASM_EXPORT(state_to_digest) int state_to_digest(::tavik::u32 size) {                   \
    ::tavik::mat2<wasm_variant> a;                                                              \
    if (const int rc = ::tavik::wasm_parse<wasm_variant>(a, 0, size, false, false)) return rc;  \
    ::tavik::state_invert_entries<wasm_variant>(a, a);                                          \
    ::tavik::store_mat2<wasm_variant>(::tavik::wasm_io, a);                                     \
    return 0;                                                                                   \
  }

#endif
