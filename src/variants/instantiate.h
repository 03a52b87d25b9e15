// Explicit instantiation of every internal routine for one variant, so that
// the core object library of that variant holds them for the shared library
// and for tests, which include only the contract headers.
#ifndef TAVIK_VARIANTS_INSTANTIATE_H
#define TAVIK_VARIANTS_INSTANTIATE_H

#include "digest/digest_impl.h"

#define TAVIK_INSTANTIATE_CORE(V)                                                             \
  template void mulmod<V>(field_elem<V>&, const field_elem<V>&, const field_elem<V>&);        \
  template void sqrmod<V>(field_elem<V>&, const field_elem<V>&);                              \
  template void fe_add<V>(field_elem<V>&, const field_elem<V>&, const field_elem<V>&);        \
  template void fe_from_int32<V>(field_elem<V>&, i32);                                        \
  template void fe_canon<V>(field_elem<V>&);                                                  \
  template bool fe_is_zero<V>(const field_elem<V>&);                                          \
  template void fe_negate<V>(field_elem<V>&);                                                 \
  template void linear_combo_lazy<V, V::LIMBS>(field_elem<V>&, const field_elem<V>&,          \
                                               const signed_wide<V>&, const field_elem<V>&,   \
                                               const signed_wide<V>&);                        \
  template void linear_combo_one_fold<V, V::COEF_LIMBS, V::COEF_BITS, signed_wide<V>>(        \
      field_elem<V>&, const field_elem<V>&, const signed_wide<V>&, const field_elem<V>&,      \
      const signed_wide<V>&);                                                                 \
  template void                                                                               \
  linear_combo_one_fold<V, PAIR_COEF_LIMBS, PAIR_COEF_BITS, signed_limbs<PAIR_COEF_LIMBS>>(   \
      field_elem<V>&, const field_elem<V>&, const signed_limbs<PAIR_COEF_LIMBS>&,             \
      const field_elem<V>&, const signed_limbs<PAIR_COEF_LIMBS>&);                            \
  template void mat2_mul<V>(mat2<V>&, const mat2<V>&, const mat2<V>&);                        \
  template void absorb_bit<V>(mat2<V>&, const mat2<V>&);                                      \
  template void small_byte_table_init<V>();                                                   \
  template void absorb_byte<V>(mat2<V>&, unsigned char);                                      \
  template signed_wide<V> signed_wide_from_product<V>(i64, i64);                              \
  template signed_wide<V> signed_wide_add<V, V::LIMBS>(const signed_wide<V>&,                 \
                                                       const signed_wide<V>&);                \
  template void block_product<V>(signed_wide<V>(&)[4], const unsigned char*);                 \
  template void absorb_block<V>(mat2<V>&, const unsigned char*);                              \
  template void absorb_blocks_portable<V>(mat2<V>&, const unsigned char*, u64);               \
  template void absorb_tail_bits<V>(mat2<V>&, unsigned char, unsigned);                       \
  template void absorb_tail<V>(mat2<V>&, bool, const unsigned char*, unsigned, unsigned char, \
                               unsigned);                                                     \
  template void state_of_coefficients<V>(mat2<V>&, const signed_wide<V>(&)[4]);               \
  template void state_of_block_pair<V>(mat2<V>&, const signed_wide<V>(&)[4],                  \
                                       const signed_wide<V>(&)[4]);                           \
  template void canon_state<V>(mat2<V>&);                                                     \
  template mat2<V> load_mat2<V>(const unsigned char*);                                        \
  template void absorb_blocks<V>(mat2<V>&, const unsigned char*, u64);                        \
  template void absorb_blocks_split<V>(mat2<V>&, const unsigned char*, u64, int, int);        \
  template void absorb_blocks_from_identity<V>(mat2<V>&, const unsigned char*, u64);          \
  TAVIK_INSTANTIATE_BACKENDS(V)                                                               \
  template void tavik_absorb<V>(mat2<V>&, const unsigned char*, u64);                         \
  template void fe_invert<V>(field_elem<V>&, const field_elem<V>&);                           \
  template void fe_invert_ladder<V>(field_elem<V>&, const field_elem<V>&);                    \
  template void fe_invert_chain<V>(field_elem<V>&, const field_elem<V>&);                     \
  template void fe_invert_divsteps<V>(field_elem<V>&, const field_elem<V>&);                  \
  template void fe_invert_divsteps_portable<V>(field_elem<V>&, const field_elem<V>&);         \
  template void invert_entries<V>(mat2<V>&, const mat2<V>&);                                  \
  template void store_mat2<V>(unsigned char*, const mat2<V>&);                                \
  template void digest_of_state<V>(unsigned char*, const mat2<V>&);                           \
  template void digest_of_message<V>(unsigned char*, const unsigned char*, u64);              \
  template void state_of_message<V>(unsigned char*, const unsigned char*, u64);

#endif
