// The streaming hasher and the parse of tavik256.
#include "stream/instantiate.h"
#include "variants/variant256.h"

namespace tavik {
TAVIK_INSTANTIATE_STREAM(variant256)
}  // namespace tavik
