/*
 * tavik/stream.h compiled as C99 (without _Static_assert): the struct sizes
 * hold and the declarations compile. both_variants.c, compiled as C11, calls
 * it.
 */
#include "tavik/stream.h"

int header_compiles_as_c99(void) {
  tavik256_hasher a;
  tavik128_hasher b;
  int (*update)(tavik256_hasher*, const void*, size_t) = tavik256_hasher_update;
  (void)update;
  return sizeof a == TAVIK256_HASHER_BYTES && sizeof b == TAVIK128_HASHER_BYTES;
}
