// The C interface (include/tavik/stream.h) on the streaming core
// (stream/stream.h) and the core's state algebra.
//
// A C hasher is the core's own layout: its array of 64-bit words is what
// the core's functions take, so nothing is placed into it and copying the
// struct copies the hasher. Every state operation parses all of its inputs
// into locals through the core's one parse before it writes its output,
// which is what lets outputs alias inputs and leaves the output untouched on
// an error. The parse is inlined here, as the check it replaced was.
#include "tavik/stream.h"

#include "absorb/absorb.h"
#include "algebra/state_algebra_impl.h"
#include "assembler/run_table_impl.h"
#include "digest/digest.h"
#include "hasher/variant_of.h"
#include "stream/parse_impl.h"
#include "stream/stream.h"

#define TAVIK_C_EXPORT extern "C" __attribute__((visibility("default")))

namespace tavik {
namespace {

static_assert(sizeof(tavik256_hasher) == 8 * STREAM_WORDS<variant256>);
static_assert(sizeof(tavik128_hasher) == 8 * STREAM_WORDS<variant128>);
static_assert(alignof(tavik256_hasher) == alignof(u64));
static_assert(TAVIK256_STATE_BYTES == 32 * variant256::LIMBS);
static_assert(TAVIK128_STATE_BYTES == 32 * variant128::LIMBS);
static_assert(TAVIK256_BLOCK_SIZE == TAVIK256_DIGEST_BYTES);
static_assert(TAVIK128_BLOCK_SIZE == TAVIK128_DIGEST_BYTES);
static_assert(TAVIK_LENGTH_OPEN == RUN_LENGTH_OPEN);

// A parse refusal as the C result.
int result_of(const parse_result& r) {
  if (r.status == PARSE_OK) return TAVIK_OK;
  return r.status == PARSE_SINGULAR ? TAVIK_ESINGULAR : TAVIK_EINVAL;
}

// in non-null -> the result of parsing the state (a message's state when
// message) at in into m; TAVIK_EINVAL for null.
template <class V>
int load(mat2<V>& m, const uint8_t* in, bool message = false) {
  if (in == nullptr) return TAVIK_EINVAL;
  return result_of(parse_state<V>(m, in, 32 * V::LIMBS, message));
}

template <int Bits, class CHasher>
void hasher_init(CHasher* c) {
  if (c != nullptr) stream_init<variant_t<Bits>>(c->opaque_);
}

template <int Bits, class CHasher>
int hasher_from_state(CHasher* c, const uint8_t* state) {
  using V = variant_t<Bits>;
  mat2<V> prefix;
  if (c == nullptr) return TAVIK_EINVAL;
  if (const int rc = load<V>(prefix, state, true)) return rc;
  stream_init_from_state<V>(c->opaque_, prefix);
  return TAVIK_OK;
}

template <int Bits, class CHasher>
int hasher_update(CHasher* c, const void* data, size_t len) {
  if (c == nullptr || (data == nullptr && len != 0)) return TAVIK_EINVAL;
  const bool open =
      stream_update<variant_t<Bits>>(c->opaque_, static_cast<const unsigned char*>(data), (u64)len);
  return open ? TAVIK_OK : TAVIK_ECLOSED;
}

template <int Bits, class CHasher>
int hasher_update_bits(CHasher* c, const void* data, u64 bits) {
  if (c == nullptr || (data == nullptr && bits != 0)) return TAVIK_EINVAL;
  const bool open = stream_update_bits<variant_t<Bits>>(
      c->opaque_, static_cast<const unsigned char*>(data), bits);
  return open ? TAVIK_OK : TAVIK_ECLOSED;
}

template <int Bits, class CHasher>
int hasher_finalize(const CHasher* c, uint8_t* digest) {
  if (c == nullptr || digest == nullptr) return TAVIK_EINVAL;
  stream_digest<variant_t<Bits>>(digest, c->opaque_);
  return TAVIK_OK;
}

template <int Bits, class CHasher>
int hasher_state(const CHasher* c, uint8_t* state) {
  using V = variant_t<Bits>;
  if (c == nullptr || state == nullptr) return TAVIK_EINVAL;
  mat2<V> m;
  stream_state<V>(m, c->opaque_);
  store_mat2<V>(state, m);
  return TAVIK_OK;
}

template <int Bits>
int state_of_bytes(uint8_t* out, const void* data, u64 bits) {
  using V = variant_t<Bits>;
  if (out == nullptr || (data == nullptr && bits != 0)) return TAVIK_EINVAL;
  mat2<V> m;
  tavik_absorb<V>(m, static_cast<const unsigned char*>(data), bits);
  store_mat2<V>(out, m);
  return TAVIK_OK;
}

template <int Bits>
int identity_bytes(uint8_t* out) {
  using V = variant_t<Bits>;
  if (out == nullptr) return TAVIK_EINVAL;
  store_mat2<V>(out, STATE_IDENTITY<V>);
  return TAVIK_OK;
}

template <int Bits>
int concat_bytes(uint8_t* out, const uint8_t* first, const uint8_t* second) {
  using V = variant_t<Bits>;
  mat2<V> a, b;
  if (out == nullptr) return TAVIK_EINVAL;
  if (const int rc = load<V>(a, first)) return rc;
  if (const int rc = load<V>(b, second)) return rc;
  state_concat<V>(a, a, b);
  store_mat2<V>(out, a);
  return TAVIK_OK;
}

template <int Bits>
int inverse_bytes(uint8_t* out, const uint8_t* state) {
  using V = variant_t<Bits>;
  mat2<V> m;
  if (out == nullptr) return TAVIK_EINVAL;
  if (const int rc = load<V>(m, state)) return rc;
  // The inversion finds a determinant of 0 itself, without a second one.
  if (!state_inverse<V>(m, m)) return TAVIK_ESINGULAR;
  store_mat2<V>(out, m);
  return TAVIK_OK;
}

template <int Bits>
int repeat_bytes(uint8_t* out, const uint8_t* state, u64 times) {
  using V = variant_t<Bits>;
  mat2<V> m;
  if (out == nullptr) return TAVIK_EINVAL;
  if (const int rc = load<V>(m, state)) return rc;
  state_repeat<V>(m, m, times);
  store_mat2<V>(out, m);
  return TAVIK_OK;
}

template <int Bits>
int to_digest_bytes(uint8_t* digest, const uint8_t* state) {
  using V = variant_t<Bits>;
  mat2<V> m;
  if (digest == nullptr) return TAVIK_EINVAL;
  if (const int rc = load<V>(m, state)) return rc;
  state_invert_entries<V>(m, m);
  store_mat2<V>(digest, m);
  return TAVIK_OK;
}

template <int Bits>
int from_digest_bytes(uint8_t* state, const uint8_t* digest) {
  using V = variant_t<Bits>;
  mat2<V> m;
  if (state == nullptr || digest == nullptr) return TAVIK_EINVAL;
  if (const int rc = result_of(parse_digest<V>(m, digest, 32 * V::LIMBS, false))) return rc;
  store_mat2<V>(state, m);
  return TAVIK_OK;
}

// The core's run table over a C assembler's fields and the caller's runs.
template <class V, class CAssembler>
run_table<V> table_of(const CAssembler* a) {
  return {reinterpret_cast<u64*>(a->runs_), a->capacity_, a->count_, a->length_};
}

int result_of(run_result r) {
  switch (r) {
    case run_result::ok:
      return TAVIK_OK;
    case run_result::overlap:
      return TAVIK_EOVERLAP;
    case run_result::past_length:
      return TAVIK_ERANGE;
    case run_result::full:
      return TAVIK_EFULL;
    case run_result::gap:
      return TAVIK_EGAP;
  }
  return TAVIK_EINVAL;
}

template <int Bits, class CAssembler, class CRun>
int assembler_init(CAssembler* a, CRun* runs, uint32_t capacity, u64 length) {
  static_assert(sizeof(CRun) == 8 * RUN_WORDS<variant_t<Bits>>);
  if (a == nullptr || runs == nullptr || capacity == 0) return TAVIK_EINVAL;
  a->runs_ = runs;
  a->length_ = length;
  a->capacity_ = capacity;
  a->count_ = 0;
  return TAVIK_OK;
}

// Joins a piece of `bytes` bytes whose state is m; refused pieces change
// nothing, the table's own promise.
template <int Bits, class CAssembler>
int assembler_join(CAssembler* a, u64 offset, u64 bytes, const mat2<variant_t<Bits>>& m) {
  using V = variant_t<Bits>;
  run_table<V> t = table_of<V>(a);
  const run_result r = run_table_add<V>(t, offset, bytes, m);
  a->count_ = t.count;
  return result_of(r);
}

template <int Bits, class CAssembler>
int assembler_add(CAssembler* a, u64 offset, const void* data, size_t len) {
  using V = variant_t<Bits>;
  if (a == nullptr || (data == nullptr && len != 0)) return TAVIK_EINVAL;
  // A piece that will be refused is refused before it is hashed.
  if (const int rc = result_of(run_table_admits<V>(table_of<V>(a), offset, (u64)len))) return rc;
  mat2<V> m;
  tavik_absorb<V>(m, static_cast<const unsigned char*>(data), 8 * (u64)len);
  return assembler_join<Bits>(a, offset, (u64)len, m);
}

template <int Bits, class CAssembler>
int assembler_add_state(CAssembler* a, u64 offset, u64 len, const uint8_t* state) {
  using V = variant_t<Bits>;
  mat2<V> m;
  if (a == nullptr) return TAVIK_EINVAL;
  if (const int rc = load<V>(m, state)) return rc;
  if (len > (~(u64)0 >> 3) || !state_has_length<V>(m, 8 * len)) return TAVIK_EINVAL;
  return assembler_join<Bits>(a, offset, len, m);
}

template <int Bits, class CAssembler>
int assembler_missing(const CAssembler* a, u64 from, u64* begin, u64* end) {
  using V = variant_t<Bits>;
  if (a == nullptr || begin == nullptr || end == nullptr) return TAVIK_EINVAL;
  return run_table_next_gap<V>(table_of<V>(a), from, begin, end) ? 1 : 0;
}

template <int Bits, class CAssembler>
int assembler_state(const CAssembler* a, uint8_t* out, bool digest) {
  using V = variant_t<Bits>;
  mat2<V> m;
  if (a == nullptr || out == nullptr) return TAVIK_EINVAL;
  if (const int rc = result_of(run_table_state<V>(table_of<V>(a), m))) return rc;
  if (digest) state_invert_entries<V>(m, m);
  store_mat2<V>(out, m);
  return TAVIK_OK;
}

}  // namespace
}  // namespace tavik

// The exports, one line each per variant.

TAVIK_C_EXPORT const char* tavik_version(void) {
  return TAVIK_VERSION_STRING;
}

TAVIK_C_EXPORT void tavik256_hasher_init(tavik256_hasher* h) {
  tavik::hasher_init<256>(h);
}
TAVIK_C_EXPORT int tavik256_hasher_from_state(tavik256_hasher* h, const uint8_t state[128]) {
  return tavik::hasher_from_state<256>(h, state);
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
  return tavik::to_digest_bytes<256>(digest, state);
}
TAVIK_C_EXPORT int tavik256_state_from_digest(uint8_t state[128], const uint8_t digest[128]) {
  return tavik::from_digest_bytes<256>(state, digest);
}

TAVIK_C_EXPORT void tavik128_hasher_init(tavik128_hasher* h) {
  tavik::hasher_init<128>(h);
}
TAVIK_C_EXPORT int tavik128_hasher_from_state(tavik128_hasher* h, const uint8_t state[64]) {
  return tavik::hasher_from_state<128>(h, state);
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
  return tavik::to_digest_bytes<128>(digest, state);
}
TAVIK_C_EXPORT int tavik128_state_from_digest(uint8_t state[64], const uint8_t digest[64]) {
  return tavik::from_digest_bytes<128>(state, digest);
}

TAVIK_C_EXPORT int tavik256_assembler_init(tavik256_assembler* a, tavik256_assembler_run* runs,
                                           uint32_t capacity, uint64_t length) {
  return tavik::assembler_init<256>(a, runs, capacity, length);
}
TAVIK_C_EXPORT int tavik256_assembler_add(tavik256_assembler* a, uint64_t offset, const void* data,
                                          size_t len) {
  return tavik::assembler_add<256>(a, offset, data, len);
}
TAVIK_C_EXPORT int tavik256_assembler_add_state(tavik256_assembler* a, uint64_t offset,
                                                uint64_t len, const uint8_t state[128]) {
  return tavik::assembler_add_state<256>(a, offset, len, state);
}
TAVIK_C_EXPORT int tavik256_assembler_missing(const tavik256_assembler* a, uint64_t from,
                                              uint64_t* begin, uint64_t* end) {
  return tavik::assembler_missing<256>(a, from, begin, end);
}
TAVIK_C_EXPORT int tavik256_assembler_state(const tavik256_assembler* a, uint8_t state[128]) {
  return tavik::assembler_state<256>(a, state, false);
}
TAVIK_C_EXPORT int tavik256_assembler_digest(const tavik256_assembler* a, uint8_t digest[128]) {
  return tavik::assembler_state<256>(a, digest, true);
}

TAVIK_C_EXPORT int tavik128_assembler_init(tavik128_assembler* a, tavik128_assembler_run* runs,
                                           uint32_t capacity, uint64_t length) {
  return tavik::assembler_init<128>(a, runs, capacity, length);
}
TAVIK_C_EXPORT int tavik128_assembler_add(tavik128_assembler* a, uint64_t offset, const void* data,
                                          size_t len) {
  return tavik::assembler_add<128>(a, offset, data, len);
}
TAVIK_C_EXPORT int tavik128_assembler_add_state(tavik128_assembler* a, uint64_t offset,
                                                uint64_t len, const uint8_t state[64]) {
  return tavik::assembler_add_state<128>(a, offset, len, state);
}
TAVIK_C_EXPORT int tavik128_assembler_missing(const tavik128_assembler* a, uint64_t from,
                                              uint64_t* begin, uint64_t* end) {
  return tavik::assembler_missing<128>(a, from, begin, end);
}
TAVIK_C_EXPORT int tavik128_assembler_state(const tavik128_assembler* a, uint8_t state[64]) {
  return tavik::assembler_state<128>(a, state, false);
}
TAVIK_C_EXPORT int tavik128_assembler_digest(const tavik128_assembler* a, uint8_t digest[64]) {
  return tavik::assembler_state<128>(a, digest, true);
}
