// The two exported C functions of a library, defined for one variant. They
// are the only symbols with default visibility.
#ifndef TAVIK_API_EXPORTS_H
#define TAVIK_API_EXPORTS_H

#include "api/digest.h"
#include "tavik.h"

#define TAVIK_EXPORT __attribute__((visibility("default")))

#define TAVIK_DEFINE_EXPORTS(V)                                                                    \
  extern "C" TAVIK_EXPORT int CryptHash(int /*hash_bits*/, const unsigned char* data,              \
                                        uint64_t data_bits, unsigned char* digest) {               \
    ::tavik::crypt_hash<V>(digest, data, data_bits);                                               \
    return 0;                                                                                      \
  }                                                                                                \
  extern "C" TAVIK_EXPORT void tavik_absorb_state(unsigned char* state_out,                        \
                                                  const unsigned char* data, uint64_t data_bits) { \
    ::tavik::absorb_state<V>(state_out, data, data_bits);                                          \
  }

#endif
