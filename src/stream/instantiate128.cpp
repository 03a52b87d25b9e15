// The streaming hasher and the parse of tavik128.
#include "stream/instantiate.h"
#include "variants/variant128.h"

namespace tavik {
TAVIK_INSTANTIATE_STREAM(variant128)
}  // namespace tavik
