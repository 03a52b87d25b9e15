// Finalisation of the absorbed state into the digest, and the byte layout of
// digest and raw state: four elements m00, m01, m10, m11, each little-endian
// in 8 * LIMBS bytes.
#ifndef TAVIK_API_DIGEST_H
#define TAVIK_API_DIGEST_H

#include "field/field.h"

namespace tavik {

// x canonical, non-zero -> dst = x^(p-2) = 1/x mod p, canonical.
template <class V>
void fe_invert(field_elem<V>& dst, const field_elem<V>& x);

// state canonical -> out[i] = 1/state[i] mod p, or 0 where state[i] is 0;
// one exponentiation serves all four entries. out may alias state.
template <class V>
void invert_entries(mat2<V>& out, const mat2<V>& state);

// Writes the four entries of m to out (32 * LIMBS bytes, any alignment).
template <class V>
void store_mat2(unsigned char* out, const mat2<V>& m);

// Reads a matrix in the layout store_mat2 writes; entries below 2^N.
template <class V>
mat2<V> load_mat2(const unsigned char* in);

// The exported computations: digest or raw state of the message.
template <class V>
void crypt_hash(unsigned char* digest, const unsigned char* data, u64 data_bits);
template <class V>
void absorb_state(unsigned char* state_out, const unsigned char* data, u64 data_bits);

}  // namespace tavik

#endif
