// Definitions of the finalisation (digest/digest.h).
#ifndef TAVIK_DIGEST_DIGEST_IMPL_H
#define TAVIK_DIGEST_DIGEST_IMPL_H

#include "absorb/absorb_impl.h"
#include "digest/digest.h"
#include "field/invert_impl.h"

namespace tavik {

template <class V>
void store_mat2(unsigned char* out, const mat2<V>& m) {
  for (int i = 0; i < 4; ++i) {
    for (int l = 0; l < V::LIMBS; ++l) store_le64(out + 8 * (i * V::LIMBS + l), m.m[i].limb[l]);
  }
}

template <class V>
mat2<V> load_mat2(const unsigned char* in) {
  mat2<V> m;
  for (int i = 0; i < 4; ++i) {
    for (int l = 0; l < V::LIMBS; ++l) m.m[i].limb[l] = load_le64(in + 8 * (i * V::LIMBS + l));
  }
  return m;
}

template <class V>
void digest_of_state(unsigned char* digest, const mat2<V>& state) {
  mat2<V> inverted;
  invert_entries<V>(inverted, state);
  store_mat2<V>(digest, inverted);
}

template <class V>
void digest_of_message(unsigned char* digest, const unsigned char* data, u64 data_bits) {
  mat2<V> state;
  tavik_absorb<V>(state, data, data_bits);
  digest_of_state<V>(digest, state);
}

template <class V>
void state_of_message(unsigned char* state_out, const unsigned char* data, u64 data_bits) {
  mat2<V> state;
  tavik_absorb<V>(state, data, data_bits);
  store_mat2<V>(state_out, state);
}

}  // namespace tavik

#endif
