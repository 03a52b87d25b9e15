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
#include "assembler/run_table_impl.h"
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

// The runs of one assembler, as the core's run table keeps them; a caller
// with several assemblers saves and restores the runs in use (count of
// them, RUN_WORDS words each) around the calls, as it does a hasher's
// context.
inline constexpr u32 WASM_RUNS = 4096;
template <class V>
inline u64 wasm_runs[WASM_RUNS * RUN_WORDS<V>];
// The runs held after the last assembler_join.
inline u32 wasm_run_count;
// assembler_join's refusal of a state that is not one of its length.
inline constexpr int WASM_WRONG_LENGTH = 8;

}  // namespace tavik

#define TAVIK_WASM_EXPORT(name) extern "C" __attribute__((export_name(#name)))

// Every export of one variant's module. A state operation reads its operands
// from the start of the I/O buffer, one state after the other, each with
// its size as the caller has it (so the core decides a wrong size), and
// writes its result over the first.
#define TAVIK_DEFINE_WASM_MODULE(V)                                                                \
  namespace {                                                                                      \
  using wasm_variant = V;                                                                          \
  constexpr ::tavik::u32 STATE_BYTES = 32 * wasm_variant::LIMBS;                                   \
  ::tavik::u64* context() {                                                                        \
    return ::tavik::wasm_context<wasm_variant>;                                                    \
  }                                                                                                \
  }                                                                                                \
  /* Where the buffers are, and their sizes. */                                                    \
  TAVIK_WASM_EXPORT(io_buffer) unsigned char* io_buffer() {                                        \
    return ::tavik::wasm_io;                                                                       \
  }                                                                                                \
  TAVIK_WASM_EXPORT(io_bytes)::tavik::u32 io_bytes() {                                             \
    return ::tavik::WASM_IO_BYTES;                                                                 \
  }                                                                                                \
  TAVIK_WASM_EXPORT(context_buffer) void* context_buffer() {                                       \
    return context();                                                                              \
  }                                                                                                \
  TAVIK_WASM_EXPORT(context_bytes)::tavik::u32 context_bytes() {                                   \
    return sizeof(::tavik::wasm_context<wasm_variant>);                                            \
  }                                                                                                \
  TAVIK_WASM_EXPORT(state_bytes)::tavik::u32 state_bytes() {                                       \
    return STATE_BYTES;                                                                            \
  }                                                                                                \
  /* The description of the last refusal, to the I/O buffer; its length. */                        \
  TAVIK_WASM_EXPORT(error_message)::tavik::u32 error_message() {                                   \
    const auto& last = ::tavik::wasm_last_refusal<wasm_variant>;                                   \
    return ::tavik::parse_message<wasm_variant>(reinterpret_cast<char*>(::tavik::wasm_io), 256,    \
                                                last.digest, last.result, last.size);              \
  }                                                                                                \
  /* The hasher in the context. */                                                                 \
  TAVIK_WASM_EXPORT(hasher_init) void hasher_init() {                                              \
    ::tavik::stream_init<wasm_variant>(context());                                                 \
  }                                                                                                \
  /* A hasher continuing the message whose state (size bytes) is in the     */                     \
  /* I/O buffer.                                                            */                     \
  TAVIK_WASM_EXPORT(hasher_from_state) int hasher_from_state(::tavik::u32 size) {                  \
    ::tavik::mat2<wasm_variant> m;                                                                 \
    if (const int rc = ::tavik::wasm_parse<wasm_variant>(m, 0, size, false, true)) return rc;      \
    ::tavik::stream_init_from_state<wasm_variant>(context(), m);                                   \
    return 0;                                                                                      \
  }                                                                                                \
  TAVIK_WASM_EXPORT(hasher_closed) int hasher_closed() {                                           \
    return ::tavik::stream_closed<wasm_variant>(context()) ? 1 : 0;                                \
  }                                                                                                \
  /* len <= io_bytes: the first len bytes of the I/O buffer appended. */                           \
  TAVIK_WASM_EXPORT(hasher_update) int hasher_update(::tavik::u32 len) {                           \
    if (len > ::tavik::WASM_IO_BYTES) len = ::tavik::WASM_IO_BYTES;                                \
    return ::tavik::stream_update<wasm_variant>(context(), ::tavik::wasm_io, len)                  \
               ? 0                                                                                 \
               : ::tavik::WASM_CLOSED;                                                             \
  }                                                                                                \
  /* len < io_bytes, tail_bits 0 to 7: len whole bytes, then the top        */                     \
  /* tail_bits bits of the next byte; the message is closed.                */                     \
  TAVIK_WASM_EXPORT(hasher_update_bits)                                                            \
  int hasher_update_bits(::tavik::u32 len, ::tavik::u32 tail_bits) {                               \
    if (len >= ::tavik::WASM_IO_BYTES) len = ::tavik::WASM_IO_BYTES - 1;                           \
    const ::tavik::u64 bits = 8 * (::tavik::u64)len + (tail_bits & 7);                             \
    return ::tavik::stream_update_bits<wasm_variant>(context(), ::tavik::wasm_io, bits)            \
               ? 0                                                                                 \
               : ::tavik::WASM_CLOSED;                                                             \
  }                                                                                                \
  /* The raw state, then the digest, of the message so far to the I/O buffer. */                   \
  TAVIK_WASM_EXPORT(hasher_state) void hasher_state() {                                            \
    ::tavik::mat2<wasm_variant> m;                                                                 \
    ::tavik::stream_state<wasm_variant>(m, context());                                             \
    ::tavik::store_mat2<wasm_variant>(::tavik::wasm_io, m);                                        \
  }                                                                                                \
  TAVIK_WASM_EXPORT(hasher_digest) void hasher_digest() {                                          \
    ::tavik::stream_digest<wasm_variant>(::tavik::wasm_io, context());                             \
  }                                                                                                \
  /* A state (a digest's when digest) parsed and written back canonical: */                        \
  /* the state itself, or the state the digest publishes.                 */                       \
  TAVIK_WASM_EXPORT(state_parse) int state_parse(::tavik::u32 size, int digest) {                  \
    ::tavik::mat2<wasm_variant> a;                                                                 \
    if (const int rc = ::tavik::wasm_parse<wasm_variant>(a, 0, size, digest != 0, false))          \
      return rc;                                                                                   \
    ::tavik::store_mat2<wasm_variant>(::tavik::wasm_io, a);                                        \
    return 0;                                                                                      \
  }                                                                                                \
  TAVIK_WASM_EXPORT(state_concat) int state_concat(::tavik::u32 size1, ::tavik::u32 size2) {       \
    ::tavik::mat2<wasm_variant> a, b;                                                              \
    if (const int rc = ::tavik::wasm_parse<wasm_variant>(a, 0, size1, false, false)) return rc;    \
    if (const int rc = ::tavik::wasm_parse<wasm_variant>(b, STATE_BYTES, size2, false, false))     \
      return rc;                                                                                   \
    ::tavik::state_concat<wasm_variant>(a, a, b);                                                  \
    ::tavik::store_mat2<wasm_variant>(::tavik::wasm_io, a);                                        \
    return 0;                                                                                      \
  }                                                                                                \
  TAVIK_WASM_EXPORT(state_inverse) int state_inverse(::tavik::u32 size) {                          \
    ::tavik::mat2<wasm_variant> a;                                                                 \
    if (const int rc = ::tavik::wasm_parse<wasm_variant>(a, 0, size, false, true)) return rc;      \
    ::tavik::state_inverse<wasm_variant>(a, a);                                                    \
    ::tavik::store_mat2<wasm_variant>(::tavik::wasm_io, a);                                        \
    return 0;                                                                                      \
  }                                                                                                \
  TAVIK_WASM_EXPORT(state_repeat) int state_repeat(::tavik::u32 size, ::tavik::u64 times) {        \
    ::tavik::mat2<wasm_variant> a;                                                                 \
    if (const int rc = ::tavik::wasm_parse<wasm_variant>(a, 0, size, false, false)) return rc;     \
    ::tavik::state_repeat<wasm_variant>(a, a, times);                                              \
    ::tavik::store_mat2<wasm_variant>(::tavik::wasm_io, a);                                        \
    return 0;                                                                                      \
  }                                                                                                \
  TAVIK_WASM_EXPORT(state_to_digest) int state_to_digest(::tavik::u32 size) {                      \
    ::tavik::mat2<wasm_variant> a;                                                                 \
    if (const int rc = ::tavik::wasm_parse<wasm_variant>(a, 0, size, false, false)) return rc;     \
    ::tavik::state_invert_entries<wasm_variant>(a, a);                                             \
    ::tavik::store_mat2<wasm_variant>(::tavik::wasm_io, a);                                        \
    return 0;                                                                                      \
  }                                                                                                \
  /* The assembler over the runs buffer: count runs held, a message of     */                      \
  /* length bytes (all ones: open). Results are the core's run_result     */                       \
  /* (0 ok, 1 overlap, 2 past the length, 3 full, 4 gap).                 */                       \
  TAVIK_WASM_EXPORT(runs_buffer) void* runs_buffer() {                                             \
    return ::tavik::wasm_runs<wasm_variant>;                                                       \
  }                                                                                                \
  TAVIK_WASM_EXPORT(run_bytes)::tavik::u32 run_bytes() {                                           \
    return 8 * ::tavik::RUN_WORDS<wasm_variant>;                                                   \
  }                                                                                                \
  TAVIK_WASM_EXPORT(runs_capacity)::tavik::u32 runs_capacity() {                                   \
    return ::tavik::WASM_RUNS;                                                                     \
  }                                                                                                \
  TAVIK_WASM_EXPORT(run_count)::tavik::u32 run_count() {                                           \
    return ::tavik::wasm_run_count;                                                                \
  }                                                                                                \
  TAVIK_WASM_EXPORT(assembler_admits)                                                              \
  int assembler_admits(::tavik::u32 count, ::tavik::u64 length, ::tavik::u64 offset,               \
                       ::tavik::u64 bytes) {                                                       \
    const ::tavik::run_table<wasm_variant> t{::tavik::wasm_runs<wasm_variant>, ::tavik::WASM_RUNS, \
                                             count, length};                                       \
    return static_cast<int>(::tavik::run_table_admits<wasm_variant>(t, offset, bytes));            \
  }                                                                                                \
  /* The piece's state (size bytes) in the I/O buffer joined at offset;   */                       \
  /* a parse refusal is 16 + its status, a state of another length        */                       \
  /* WASM_WRONG_LENGTH.                                                   */                       \
  TAVIK_WASM_EXPORT(assembler_join)                                                                \
  int assembler_join(::tavik::u32 count, ::tavik::u64 length, ::tavik::u64 offset,                 \
                     ::tavik::u64 bytes, ::tavik::u32 size) {                                      \
    ::tavik::mat2<wasm_variant> m;                                                                 \
    if (const int rc = ::tavik::wasm_parse<wasm_variant>(m, 0, size, false, false))                \
      return 16 + rc;                                                                              \
    if (bytes > (~::tavik::u64{0} >> 3) || !::tavik::state_has_length<wasm_variant>(m, 8 * bytes)) \
      return ::tavik::WASM_WRONG_LENGTH;                                                           \
    ::tavik::run_table<wasm_variant> t{::tavik::wasm_runs<wasm_variant>, ::tavik::WASM_RUNS,       \
                                       count, length};                                             \
    const auto r = ::tavik::run_table_add<wasm_variant>(t, offset, bytes, m);                      \
    ::tavik::wasm_run_count = t.count;                                                             \
    return static_cast<int>(r);                                                                    \
  }                                                                                                \
  /* The first gap ending after from: 1 with its begin and end (u64, end  */                       \
  /* all ones for an open tail) at the start of the I/O buffer, or 0.     */                       \
  TAVIK_WASM_EXPORT(assembler_gap)                                                                 \
  int assembler_gap(::tavik::u32 count, ::tavik::u64 length, ::tavik::u64 from) {                  \
    const ::tavik::run_table<wasm_variant> t{::tavik::wasm_runs<wasm_variant>, ::tavik::WASM_RUNS, \
                                             count, length};                                       \
    ::tavik::u64 b, e;                                                                             \
    if (!::tavik::run_table_next_gap<wasm_variant>(t, from, &b, &e)) return 0;                     \
    for (int i = 0; i < 8; ++i) {                                                                  \
      ::tavik::wasm_io[i] = static_cast<unsigned char>(b >> (8 * i));                              \
      ::tavik::wasm_io[8 + i] = static_cast<unsigned char>(e >> (8 * i));                          \
    }                                                                                              \
    return 1;                                                                                      \
  }                                                                                                \
  /* The whole message's state to the I/O buffer, or 4 while bytes are    */                       \
  /* missing.                                                             */                       \
  TAVIK_WASM_EXPORT(assembler_state)                                                               \
  int assembler_state(::tavik::u32 count, ::tavik::u64 length) {                                   \
    const ::tavik::run_table<wasm_variant> t{::tavik::wasm_runs<wasm_variant>, ::tavik::WASM_RUNS, \
                                             count, length};                                       \
    ::tavik::mat2<wasm_variant> m;                                                                 \
    const auto r = ::tavik::run_table_state<wasm_variant>(t, m);                                   \
    if (r != ::tavik::run_result::ok) return static_cast<int>(r);                                  \
    ::tavik::store_mat2<wasm_variant>(::tavik::wasm_io, m);                                        \
    return 0;                                                                                      \
  }

#endif
