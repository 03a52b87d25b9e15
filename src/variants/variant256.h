// Parameters of the 256-bit library: p = 2^256 - 36113, eight-byte blocks.
#ifndef TAVIK_VARIANTS_VARIANT256_H
#define TAVIK_VARIANTS_VARIANT256_H

#include "field/wide_arith.h"

namespace tavik {

struct variant256 {
  static constexpr int LIMBS = 4;
  static constexpr u64 FIELD_C = 36113;  // 2^256 - p
  static constexpr int BLOCK_BYTES = 8;
  // Block coefficients are below 2^COEF_BITS in magnitude, so only the
  // low COEF_LIMBS limbs can be non-zero.
  static constexpr int COEF_BITS = 141;
  static constexpr int COEF_LIMBS = 3;
};

}  // namespace tavik

#endif
