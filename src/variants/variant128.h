// Parameters of the 128-bit library: p = 2^128 - 15449, four-byte blocks.
#ifndef TAVIK_VARIANTS_VARIANT128_H
#define TAVIK_VARIANTS_VARIANT128_H

#include "field/wide_arith.h"

namespace tavik {

struct variant128 {
  static constexpr int LIMBS = 2;
  static constexpr u64 FIELD_C = 15449;  // 2^128 - p
  static constexpr int BLOCK_BYTES = 4;
  // Block coefficients are below 2^COEF_BITS in magnitude, so only the
  // low COEF_LIMBS limbs can be non-zero.
  static constexpr int COEF_BITS = 71;
  static constexpr int COEF_LIMBS = 2;
};

}  // namespace tavik

#endif
