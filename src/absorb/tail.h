// The end of a message after its whole blocks: fewer than BLOCK_BYTES whole
// bytes and the top bits of a final partial byte. They are multiplied
// together exactly, like a block whose missing bytes are the identity, and
// reach the state through one linear combination per entry; the result
// equals the byte and bit steps one at a time.
#ifndef TAVIK_ABSORB_TAIL_H
#define TAVIK_ABSORB_TAIL_H

#include "field/field.h"
#include "field/signed_wide.h"

namespace tavik {

// state entries admissible, table filled, byte_count < BLOCK_BYTES,
// tail_bits 0 to 7 -> state = P * state (mod p), P the product of the
// byte_count bytes at bytes, then of the top tail_bits bits of last (most
// significant first; its low bits are not read). With from_identity the
// state is taken to be the identity, whatever it holds, and becomes P.
// Entries admissible, possibly p or more.
template <class V>
void absorb_tail(mat2<V>& state, bool from_identity, const unsigned char* bytes,
                 unsigned byte_count, unsigned char last, unsigned tail_bits);

// coef magnitudes below 2^COEF_BITS -> state = [[coef0, coef1], [coef2,
// coef3]] mod p, canonical: the product of one block with the identity.
template <class V>
void state_of_coefficients(mat2<V>& state, const signed_wide<V> (&coef)[4]);

// x, y coefficients of two blocks (magnitudes below 2^COEF_BITS), x the
// later -> state = x * y mod p, exactly: the state after the two blocks from
// the identity. Entries admissible, possibly p.
template <class V>
void state_of_block_pair(mat2<V>& state, const signed_wide<V> (&x)[4],
                         const signed_wide<V> (&y)[4]);

}  // namespace tavik

#endif
