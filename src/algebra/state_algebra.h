// States as values: the raw state of a message is its product matrix, and
// the state of a concatenation is the product of the parts' states, the
// later part on the left. These routines join, invert and repeat states and
// map them to and from digests. They use only the core's field routines, so
// they build wherever the core builds (freestanding, no library calls).
//
// Every routine takes its destination first; the destination may alias any
// operand. "Canonical" means every entry below p.
#ifndef TAVIK_ALGEBRA_STATE_ALGEBRA_H
#define TAVIK_ALGEBRA_STATE_ALGEBRA_H

#include "field/field.h"

namespace tavik {

// first, second admissible -> dst = the state of "first then second",
// second * first, canonical. One matrix product, each entry reduced once.
template <class V>
void state_concat(mat2<V>& dst, const mat2<V>& first, const mat2<V>& second);

// m canonical -> det(m) = m00 m11 - m01 m10 mod p, canonical.
template <class V>
void state_determinant(field_elem<V>& det, const mat2<V>& m);

// m canonical -> true when det(m) = 2^bits mod p. The state of every
// message of `bits` bits has that determinant (each generator has
// determinant 2), so this ties a state to its message's length: a state
// read from outside that fails it was not formed from that many bits.
// 64 squarings and at most 64 doublings.
template <class V>
bool state_has_length(const mat2<V>& m, u64 bits);

// m canonical -> dst = m^-1, canonical, and true; false with dst untouched
// when det(m) = 0. One field inversion. The state of every message is
// invertible: its determinant is 2^bits mod p.
template <class V>
bool state_inverse(mat2<V>& dst, const mat2<V>& m);

// m canonical -> dst = m^times (the state of the part repeated `times`
// times; the identity for 0), canonical. Square-and-multiply from the top
// bit: bit_width(times) - 1 squarings and popcount(times) - 1 products.
template <class V>
void state_repeat(mat2<V>& dst, const mat2<V>& m, u64 times);

// m canonical -> dst = each entry inverted, 0 giving 0: the digest of a
// state, and also the state of a digest, since the map is its own inverse.
// Time does not depend on the entries.
template <class V>
void state_invert_entries(mat2<V>& dst, const mat2<V>& m);

// True when every entry of m is below p.
template <class V>
bool state_is_canonical(const mat2<V>& m);

// The state of the empty message.
template <class V>
inline constexpr mat2<V> STATE_IDENTITY = {
    {fe_small_const<V>(1), fe_small_const<V>(0), fe_small_const<V>(0), fe_small_const<V>(1)}};

}  // namespace tavik

#endif
