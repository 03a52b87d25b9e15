// Explicit instantiation of the streaming hasher and the parse for one
// variant: an object library of their own beside the variant's core, so
// that the core's objects, and the freestanding libraries built from them,
// do not change with them.
#ifndef TAVIK_STREAM_INSTANTIATE_H
#define TAVIK_STREAM_INSTANTIATE_H

#include "digest/digest_impl.h"
#include "stream/parse_impl.h"
#include "stream/stream_impl.h"

#define TAVIK_INSTANTIATE_STREAM(V)                                                 \
  template void stream_init<V>(u64*);                                               \
  template void stream_init_from_state<V>(u64*, const mat2<V>&);                    \
  template bool stream_update<V>(u64*, const unsigned char*, u64);                  \
  template bool stream_update_bits<V>(u64*, const unsigned char*, u64);             \
  template bool stream_closed<V>(const u64*);                                       \
  template u64 stream_bits<V>(const u64*);                                          \
  template void stream_state<V>(mat2<V>&, const u64*);                              \
  template void stream_digest<V>(unsigned char*, const u64*);                       \
  template parse_result parse_state<V>(mat2<V>&, const unsigned char*, u64, bool);  \
  template parse_result parse_digest<V>(mat2<V>&, const unsigned char*, u64, bool); \
  template u32 parse_message<V>(char*, u32, bool, parse_result, u64);

#endif
