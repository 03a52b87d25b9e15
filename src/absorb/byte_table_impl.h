// Definitions of the byte table and the byte step (absorb/byte_table.h).
#ifndef TAVIK_ABSORB_BYTE_TABLE_IMPL_H
#define TAVIK_ABSORB_BYTE_TABLE_IMPL_H

#include "absorb/byte_table.h"
#include "field/field_impl.h"

namespace tavik {

// The generators as integers: index 0 for a 0 bit, 1 for a 1 bit.
inline constexpr small_mat GEN_INT[2] = {{-2, 4, 1, -3}, {-5, -6, 2, 2}};

// P = G(bit) * P over the integers; |entries of P| stay below 2^18 and every
// intermediate product below 2^18, so 32-bit arithmetic never overflows.
TAVIK_INLINE void small_mat_mul_generator(small_mat& p, unsigned bit) {
  const small_mat& g = GEN_INT[bit];
  const small_mat old = p;
  p.m00 = g.m00 * old.m00 + g.m01 * old.m10;
  p.m01 = g.m00 * old.m01 + g.m01 * old.m11;
  p.m10 = g.m10 * old.m00 + g.m11 * old.m10;
  p.m11 = g.m10 * old.m01 + g.m11 * old.m11;
}

template <class V>
void small_byte_table_fill() {
  for (unsigned b = 0; b < 256; ++b) {
    small_mat p = GEN_INT[(b >> 7) & 1];
    for (int k = 6; k >= 0; --k) small_mat_mul_generator(p, (b >> k) & 1);
    small_byte_table<V>[b] = p;
    small_byte_table_as_left<V>[b] = {{p.m00, p.m01, p.m00, p.m01, p.m10, p.m11, p.m10, p.m11}};
    small_byte_table_as_right<V>[b] = {{p.m00, p.m10, p.m01, p.m11}};
  }
}

template <class V>
void small_byte_table_init() {
  // Filled: one acquire load, no lock.
  if (__atomic_load_n(&small_byte_table_ready<V>, __ATOMIC_ACQUIRE)) return;
  // Exactly one caller wins the claim and fills; the release store of the
  // flag publishes every entry written before it.
  if (__atomic_exchange_n(&small_byte_table_claimed<V>, 1, __ATOMIC_ACQ_REL) == 0) {
    small_byte_table_fill<V>();
    __atomic_store_n(&small_byte_table_ready<V>, 1, __ATOMIC_RELEASE);
    return;
  }
  // Late arrivals wait for the filler; the acquire load that sees 1 makes the
  // whole table visible.
  while (!__atomic_load_n(&small_byte_table_ready<V>, __ATOMIC_ACQUIRE)) {
#if defined(__x86_64__)
    __builtin_ia32_pause();
#endif
  }
}

template <class V>
TAVIK_INLINE void absorb_byte_inline(mat2<V>& state, unsigned char b) {
  const small_mat& e = small_byte_table<V>[b];
  field_elem<V> t00, t01, t10, t11;
  fe_from_int32<V>(t00, e.m00);
  fe_from_int32<V>(t01, e.m01);
  fe_from_int32<V>(t10, e.m10);
  fe_from_int32<V>(t11, e.m11);
  // new m_ij = t_i0 * m_0j + t_i1 * m_1j; every product is canonical, so the
  // additions get the canonical operands they need.
  field_elem<V> n[4], u, v;
  mulmod_inline<V>(u, state.m[0], t00);
  mulmod_inline<V>(v, state.m[2], t01);
  fe_add<V>(n[0], u, v);
  mulmod_inline<V>(u, state.m[1], t00);
  mulmod_inline<V>(v, state.m[3], t01);
  fe_add<V>(n[1], u, v);
  mulmod_inline<V>(u, state.m[0], t10);
  mulmod_inline<V>(v, state.m[2], t11);
  fe_add<V>(n[2], u, v);
  mulmod_inline<V>(u, state.m[1], t10);
  mulmod_inline<V>(v, state.m[3], t11);
  fe_add<V>(n[3], u, v);
  for (int i = 0; i < 4; ++i) state.m[i] = n[i];
}

template <class V>
void absorb_byte(mat2<V>& state, unsigned char b) {
  absorb_byte_inline<V>(state, b);
}

}  // namespace tavik

#endif
