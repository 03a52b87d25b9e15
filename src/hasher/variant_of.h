// The core's variant parameters for a public interface's bit count.
#ifndef TAVIK_HASHER_VARIANT_OF_H
#define TAVIK_HASHER_VARIANT_OF_H

#include "variants/variant128.h"
#include "variants/variant256.h"

namespace tavik {

template <int Bits>
struct variant_for;
template <>
struct variant_for<256> {
  using type = variant256;
};
template <>
struct variant_for<128> {
  using type = variant128;
};

template <int Bits>
using variant_t = typename variant_for<Bits>::type;

}  // namespace tavik

#endif
