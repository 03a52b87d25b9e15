/*
 * tavik: a matrix-product hash over a prime field.
 *
 * Two shared libraries implement this interface:
 *   libtavik256.so  field modulo 2^256 - 36113, 128-byte digest and state
 *   libtavik128.so  field modulo 2^128 - 15449,  64-byte digest and state
 * Both export the same two names, so a program links exactly one of them.
 * Linked together (-ltavik256 -ltavik128), the first on the link line
 * provides both names for the whole program and the other is never called.
 * To use both variants in one program, load both with dlopen() and look the
 * names up in each handle, or use the C interface of the library tavik
 * (tavik/stream.h), whose functions are prefixed tavik256_ and tavik128_.
 *
 * Usage:
 *   unsigned char digest[TAVIK256_DIGEST_BYTES];
 *   CryptHash(0, msg, 8 * (uint64_t)msg_len, digest);   // link -ltavik256
 *
 * The variant, and so the digest size, is the library linked: hash_bits is
 * not read, and CryptHash(128, ...) in a program linked with libtavik256
 * still writes a 128-byte TAVIK256 digest. Pass 0.
 *
 * Messages are bit strings: data_bits counts bits, and when it is not a
 * multiple of 8 only the top (data_bits % 8) bits of the last byte belong to
 * the message. Bits are taken from data[0] upwards, most significant bit of
 * each byte first.
 *
 * Caller's obligations (nothing is validated, no error is reported):
 *   - data points to at least ceil(data_bits / 8) readable bytes; with
 *     data_bits == 0 it is never read and may be NULL;
 *   - the output buffer holds TAVIK*_DIGEST_BYTES / TAVIK*_STATE_BYTES
 *     writable bytes and does not overlap data; no alignment is needed.
 * Both functions are reentrant and thread-safe, allocate nothing and keep no
 * pointer to their arguments.
 */

/*
 * Timing. The finalisation, which turns the absorbed matrix into the digest
 * (the inversion of its entries, zero entries included), takes the same
 * time and touches the same memory for every matrix. The absorption does
 * not: it looks message bytes up in a table, so the cache lines it touches
 * depend on the message. Treat the time of a call as revealing the message
 * to an observer who shares the cache, though not through the finalisation.
 */
#ifndef TAVIK_H
#define TAVIK_H

#include <stdint.h>

#define TAVIK256_ELEMENT_BYTES 32
#define TAVIK256_DIGEST_BYTES 128
#define TAVIK256_STATE_BYTES 128
#define TAVIK128_ELEMENT_BYTES 16
#define TAVIK128_DIGEST_BYTES 64
#define TAVIK128_STATE_BYTES 64

/*
 * What a digest does and does not promise (README.md says more):
 *   - it publishes the state: inverting each element again gives the entry
 *     of the product matrix back, and an all-zero element a zero entry;
 *   - states extend: for x a whole number of bytes, state(x || y) =
 *     state(y) * state(x) mod p, so anyone computes the digest of x || y from
 *     the digests of x and y, or from one digest and the other part's bytes.
 *     The hash on its own is therefore no MAC: a digest of key || message
 *     authenticates nothing;
 *   - absorption reads a table indexed by message bytes, so its timing may
 *     depend on the message;
 *   - no collision or preimage resistance is proven and no security level is
 *     claimed.
 */

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Writes the digest of the data_bits-bit message at data to digest: four
 * little-endian field elements, the inverses of the entries m00, m01, m10,
 * m11 of the message's product matrix (an entry of zero gives zero).
 * hash_bits is not read (the library linked fixes the variant; see above).
 * Always returns 0.
 */
int CryptHash(int hash_bits, const unsigned char* data, uint64_t data_bits, unsigned char* digest);

/*
 * Writes the raw product matrix of the message to state_out: the canonical
 * entries m00, m01, m10, m11, each a little-endian field element.
 */
void tavik_absorb_state(unsigned char* state_out, const unsigned char* data, uint64_t data_bits);

/* Signatures of the two exports, for dlsym(). */
typedef int (*tavik_crypt_hash_fn)(int, const unsigned char*, uint64_t, unsigned char*);
typedef void (*tavik_absorb_state_fn)(unsigned char*, const unsigned char*, uint64_t);

#ifdef __cplusplus
}
#endif

#endif /* TAVIK_H */
