/*
 * tavik/stream.h: streaming hashing and the algebra of states, in C.
 *
 * One shared library, libtavik.so (link -ltavik, pkg-config tavik, CMake
 * tavik::tavik), carries both variants under their own prefixes, so a
 * program may use both:
 *   tavik256_*  field modulo 2^256 - 36113, 128-byte digest and state
 *   tavik128_*  field modulo 2^128 - 15449,  64-byte digest and state
 *
 *   tavik256_hasher h;
 *   uint8_t digest[TAVIK256_DIGEST_BYTES];
 *   tavik256_hasher_init(&h);
 *   tavik256_hasher_update(&h, buf, n);      any number of times
 *   tavik256_hasher_finalize(&h, digest);    same as CryptHash of the whole
 *
 * The state of a message is its 2x2 product matrix: four little-endian field
 * elements m00, m01, m10, m11, as tavik_absorb_state writes them. The state
 * of "x then y" is state(y) * state(x), the later part on the left, for a
 * split at any bit; tavik256_state_concat(out, x, y) computes it. The digest
 * holds the inverse of each entry (zero for a zero entry), so a digest gives
 * its state back and published digests compose.
 *
 * Conventions, for every function below:
 *   - the result is TAVIK_OK (0) on success, or a negative TAVIK_E* code when
 *     an argument is invalid: an element not below p, a state with
 *     determinant 0 where a message's state is meant (the inverse, a hasher
 *     from a state), an update after the message was closed, or a null
 *     pointer where bytes are read or written. On an error nothing is
 *     written (a hasher is left as it was). The compiler warns when a result
 *     is ignored (TAVIK_WARN_UNUSED_RESULT), where it can;
 *   - an output may alias any input, wholly (out == first); buffers need no
 *     alignment;
 *   - nothing allocates, and no pointer is kept after the call returns.
 *
 * Threads: the functions keep no state of their own and may run on any
 * number of threads at once. A hasher is a plain value: calls that change
 * it (init, update, update_bits) must not overlap any other call on the
 * same hasher; finalize and state only read it and may run together.
 * Copying the struct (assignment, memcpy) forks the hashing of a message.
 *
 * Timing: the absorption reads a table indexed by message bytes; the
 * inversions of the digest take the same time for every state (tavik.h).
 */
#ifndef TAVIK_STREAM_H
#define TAVIK_STREAM_H

#include <stddef.h>
#include <stdint.h>

#define TAVIK_OK 0
/* Update or update_bits after update_bits closed the message. */
#define TAVIK_ECLOSED (-1)
/* An element not below p, or a null pointer. */
#define TAVIK_EINVAL (-2)
/* A state with determinant 0 is no message's state and has no inverse. */
#define TAVIK_ESINGULAR (-3)
/* An assembler's refusals (see "Pieces in any order" below). */
#define TAVIK_EOVERLAP (-4) /* the piece overlaps bytes already added */
#define TAVIK_ERANGE (-5)   /* the piece reaches past the declared length */
#define TAVIK_EFULL (-6)    /* the piece needs a run and every run is taken */
#define TAVIK_EGAP (-7)     /* bytes before the end are still missing */

#if defined(__GNUC__) || defined(__clang__)
#define TAVIK_WARN_UNUSED_RESULT __attribute__((warn_unused_result))
#else
#define TAVIK_WARN_UNUSED_RESULT
#endif

#define TAVIK256_DIGEST_BYTES 128
#define TAVIK256_STATE_BYTES 128
#define TAVIK128_DIGEST_BYTES 64
#define TAVIK128_STATE_BYTES 64
/*
 * The block size, as every tavik interface states it: the bytes an HMAC
 * construction pads a key to, the digest size (a whole number of the 8 or
 * 4 bytes the hash absorbs at a time).
 */
#define TAVIK256_BLOCK_SIZE 128
#define TAVIK128_BLOCK_SIZE 64

/*
 * Size of a hasher in bytes; its alignment is that of uint64_t. The layout
 * is private and leaves room for later versions, so the size stays fixed
 * across versions of the library with this major version (tavik_version).
 */
#define TAVIK256_HASHER_BYTES 160
#define TAVIK128_HASHER_BYTES 96

/*
 * A hasher: caller-allocated (stack, static or inside another struct), set
 * up by init, no heap behind it and nothing to free.
 */
typedef struct tavik256_hasher {
  uint64_t opaque_[TAVIK256_HASHER_BYTES / 8];
} tavik256_hasher;

typedef struct tavik128_hasher {
  uint64_t opaque_[TAVIK128_HASHER_BYTES / 8];
} tavik128_hasher;

#if defined(__cplusplus)
static_assert(sizeof(tavik256_hasher) == TAVIK256_HASHER_BYTES, "tavik256_hasher size");
static_assert(sizeof(tavik128_hasher) == TAVIK128_HASHER_BYTES, "tavik128_hasher size");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(tavik256_hasher) == TAVIK256_HASHER_BYTES, "tavik256_hasher size");
_Static_assert(sizeof(tavik128_hasher) == TAVIK128_HASHER_BYTES, "tavik128_hasher size");
#else
typedef char tavik_hasher_size_check_[(sizeof(tavik256_hasher) == TAVIK256_HASHER_BYTES &&
                                       sizeof(tavik128_hasher) == TAVIK128_HASHER_BYTES)
                                          ? 1
                                          : -1];
#endif

/*
 * Pieces in any order: an assembler takes the pieces of a message at their
 * offsets, in any order, and hashes each as it arrives. Adjacent pieces
 * join by one matrix product, so it holds one run per disjoint byte range
 * received, in storage the caller gives: `capacity` runs of
 * TAVIKNNN_ASSEMBLER_RUN_BYTES each. A piece that would need more runs
 * than that is refused with TAVIK_EFULL and nothing is written.
 */
#define TAVIK256_ASSEMBLER_RUN_BYTES 144
#define TAVIK128_ASSEMBLER_RUN_BYTES 80
/* The length of a message that ends where its pieces end. */
#define TAVIK_LENGTH_OPEN UINT64_MAX

typedef struct tavik256_assembler_run {
  uint64_t opaque_[TAVIK256_ASSEMBLER_RUN_BYTES / 8];
} tavik256_assembler_run;
typedef struct tavik128_assembler_run {
  uint64_t opaque_[TAVIK128_ASSEMBLER_RUN_BYTES / 8];
} tavik128_assembler_run;

/* The fields are private: set up by init, read by the functions below. */
typedef struct tavik256_assembler {
  tavik256_assembler_run* runs_;
  uint64_t length_;
  uint32_t capacity_;
  uint32_t count_;
} tavik256_assembler;
typedef struct tavik128_assembler {
  tavik128_assembler_run* runs_;
  uint64_t length_;
  uint32_t capacity_;
  uint32_t count_;
} tavik128_assembler;

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The library's version, "MAJOR.MINOR.PATCH", as a static string: the
 * hasher sizes above hold for every version with the same major number.
 */
const char* tavik_version(void);

/* Sets up a hasher for the empty message; any earlier content is dropped. */
void tavik256_hasher_init(tavik256_hasher* hasher);

/*
 * Sets up a hasher that continues the message whose state is given: its
 * digest is that of the message followed by everything appended after.
 * TAVIK_EINVAL for an element not below p, TAVIK_ESINGULAR for a
 * determinant of 0 (no message's state); the hasher is untouched then.
 */
TAVIK_WARN_UNUSED_RESULT int tavik256_hasher_from_state(tavik256_hasher* hasher,
                                                        const uint8_t state[128]);

/*
 * Appends len bytes; data may be NULL when len is 0. TAVIK_ECLOSED once
 * update_bits has closed the message.
 */
TAVIK_WARN_UNUSED_RESULT int tavik256_hasher_update(tavik256_hasher* hasher, const void* data,
                                                    size_t len);

/*
 * Appends the first `bits` bits at data (most significant bit of each byte
 * first; reads ceil(bits / 8) bytes, data may be NULL when bits is 0) and
 * closes the message: later updates return TAVIK_ECLOSED until init.
 */
TAVIK_WARN_UNUSED_RESULT int tavik256_hasher_update_bits(tavik256_hasher* hasher, const void* data,
                                                         uint64_t bits);

/*
 * The digest of everything appended so far. The hasher is unchanged, so
 * more updates may follow and give the digest of the longer message.
 */
TAVIK_WARN_UNUSED_RESULT int tavik256_hasher_finalize(const tavik256_hasher* hasher,
                                                      uint8_t digest[128]);

/* The state of everything appended so far; the hasher is unchanged. */
TAVIK_WARN_UNUSED_RESULT int tavik256_hasher_state(const tavik256_hasher* hasher,
                                                   uint8_t state[128]);

/* The state of the message `bits` bits long at data (tavik_absorb_state). */
TAVIK_WARN_UNUSED_RESULT int tavik256_state_of(uint8_t out[128], const void* data, uint64_t bits);

/* The state of the empty message, the unit of concatenation. */
TAVIK_WARN_UNUSED_RESULT int tavik256_state_identity(uint8_t out[128]);

/*
 * The state of "first then second": the matrix product second * first. One
 * matrix product.
 */
TAVIK_WARN_UNUSED_RESULT int tavik256_state_concat(uint8_t out[128], const uint8_t first[128],
                                                   const uint8_t second[128]);

/*
 * The inverse matrix: concat(inverse(a), ab) is b (a known prefix removed),
 * concat(ab, inverse(b)) is a (a known suffix removed). TAVIK_ESINGULAR for
 * a matrix with determinant 0, which is no message's state. One field
 * inversion.
 */
TAVIK_WARN_UNUSED_RESULT int tavik256_state_inverse(uint8_t out[128], const uint8_t state[128]);

/*
 * The state of the part repeated `times` times (the identity for 0), by
 * square-and-multiply: at most 2 * 64 matrix products.
 */
TAVIK_WARN_UNUSED_RESULT int tavik256_state_repeat(uint8_t out[128], const uint8_t state[128],
                                                   uint64_t times);

/*
 * The digest of the message with this state, as CryptHash writes it. One
 * field inversion serves the four entries.
 */
TAVIK_WARN_UNUSED_RESULT int tavik256_state_to_digest(uint8_t digest[128],
                                                      const uint8_t state[128]);

/* The state a digest publishes. One field inversion, as above. */
TAVIK_WARN_UNUSED_RESULT int tavik256_state_from_digest(uint8_t state[128],
                                                        const uint8_t digest[128]);

/*
 * An assembler for a message of `length` bytes (TAVIK_LENGTH_OPEN: ending
 * where the pieces end), with `capacity` runs of storage at `runs`, which
 * must outlive it. TAVIK_EINVAL for a null pointer or a capacity of 0.
 */
TAVIK_WARN_UNUSED_RESULT int tavik256_assembler_init(tavik256_assembler* assembler,
                                                     tavik256_assembler_run* runs,
                                                     uint32_t capacity, uint64_t length);

/*
 * Hashes the len bytes at data as the bytes at `offset` of the message and
 * joins them. TAVIK_EOVERLAP when they overlap bytes already added,
 * TAVIK_ERANGE when they reach past the length, TAVIK_EFULL when they need
 * a run and none is free; the assembler is then unchanged.
 */
TAVIK_WARN_UNUSED_RESULT int tavik256_assembler_add(tavik256_assembler* assembler, uint64_t offset,
                                                    const void* data, size_t len);

/*
 * The same for len bytes hashed elsewhere, given as their state; also
 * TAVIK_EINVAL for an element not below p and for a state that cannot be
 * that of len bytes (its determinant is not 2^(8 len)).
 */
TAVIK_WARN_UNUSED_RESULT int tavik256_assembler_add_state(tavik256_assembler* assembler,
                                                          uint64_t offset, uint64_t len,
                                                          const uint8_t state[128]);

/*
 * The first gap ending after `from`, starting no earlier than from: 1 with
 * [*begin, *end) (*end TAVIK_LENGTH_OPEN for the open tail of a message
 * without a length), 0 when nothing after from is missing, TAVIK_EINVAL
 * for a null pointer.
 */
TAVIK_WARN_UNUSED_RESULT int tavik256_assembler_missing(const tavik256_assembler* assembler,
                                                        uint64_t from, uint64_t* begin,
                                                        uint64_t* end);

/*
 * The state and the digest of the whole message: TAVIK_EGAP, with nothing
 * written, while bytes before its end are missing (without a length: until
 * the pieces form one range from 0).
 */
TAVIK_WARN_UNUSED_RESULT int tavik256_assembler_state(const tavik256_assembler* assembler,
                                                      uint8_t state[128]);
TAVIK_WARN_UNUSED_RESULT int tavik256_assembler_digest(const tavik256_assembler* assembler,
                                                       uint8_t digest[128]);

/* The same for tavik128, with 64-byte states and digests. */
void tavik128_hasher_init(tavik128_hasher* hasher);
TAVIK_WARN_UNUSED_RESULT int tavik128_hasher_from_state(tavik128_hasher* hasher,
                                                        const uint8_t state[64]);
TAVIK_WARN_UNUSED_RESULT int tavik128_hasher_update(tavik128_hasher* hasher, const void* data,
                                                    size_t len);
TAVIK_WARN_UNUSED_RESULT int tavik128_hasher_update_bits(tavik128_hasher* hasher, const void* data,
                                                         uint64_t bits);
TAVIK_WARN_UNUSED_RESULT int tavik128_hasher_finalize(const tavik128_hasher* hasher,
                                                      uint8_t digest[64]);
TAVIK_WARN_UNUSED_RESULT int tavik128_hasher_state(const tavik128_hasher* hasher,
                                                   uint8_t state[64]);
TAVIK_WARN_UNUSED_RESULT int tavik128_state_of(uint8_t out[64], const void* data, uint64_t bits);
TAVIK_WARN_UNUSED_RESULT int tavik128_state_identity(uint8_t out[64]);
TAVIK_WARN_UNUSED_RESULT int tavik128_state_concat(uint8_t out[64], const uint8_t first[64],
                                                   const uint8_t second[64]);
TAVIK_WARN_UNUSED_RESULT int tavik128_state_inverse(uint8_t out[64], const uint8_t state[64]);
TAVIK_WARN_UNUSED_RESULT int tavik128_state_repeat(uint8_t out[64], const uint8_t state[64],
                                                   uint64_t times);
TAVIK_WARN_UNUSED_RESULT int tavik128_state_to_digest(uint8_t digest[64], const uint8_t state[64]);
TAVIK_WARN_UNUSED_RESULT int tavik128_state_from_digest(uint8_t state[64],
                                                        const uint8_t digest[64]);
TAVIK_WARN_UNUSED_RESULT int tavik128_assembler_init(tavik128_assembler* assembler,
                                                     tavik128_assembler_run* runs,
                                                     uint32_t capacity, uint64_t length);
TAVIK_WARN_UNUSED_RESULT int tavik128_assembler_add(tavik128_assembler* assembler, uint64_t offset,
                                                    const void* data, size_t len);
TAVIK_WARN_UNUSED_RESULT int tavik128_assembler_add_state(tavik128_assembler* assembler,
                                                          uint64_t offset, uint64_t len,
                                                          const uint8_t state[64]);
TAVIK_WARN_UNUSED_RESULT int tavik128_assembler_missing(const tavik128_assembler* assembler,
                                                        uint64_t from, uint64_t* begin,
                                                        uint64_t* end);
TAVIK_WARN_UNUSED_RESULT int tavik128_assembler_state(const tavik128_assembler* assembler,
                                                      uint8_t state[64]);
TAVIK_WARN_UNUSED_RESULT int tavik128_assembler_digest(const tavik128_assembler* assembler,
                                                       uint8_t digest[64]);

#ifdef __cplusplus
}
#endif

#endif
