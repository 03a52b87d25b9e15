// The internal core of the 128-bit library: every routine for variant128.
#include "variants/instantiate.h"
#include "variants/variant128.h"

namespace tavik {
TAVIK_INSTANTIATE_CORE(variant128)
}  // namespace tavik
