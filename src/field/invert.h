// Inversion in the field: one element, and the four entries of a matrix
// through one inversion of their product.
#ifndef TAVIK_FIELD_INVERT_H
#define TAVIK_FIELD_INVERT_H

#include "field/divsteps.h"
#include "field/field.h"

namespace tavik {

// x admissible -> dst = 1/x mod p, canonical; 0 when x = 0 mod p. Time and
// memory accesses do not depend on x. dst may alias x. This is the
// inversion the digest uses, one of the candidates below.
template <class V>
void fe_invert(field_elem<V>& dst, const field_elem<V>& x);

// The candidates, same contract and results as fe_invert: x^(p - 2) by the
// right-to-left square-and-multiply ladder over the bits of p - 2, x^(p - 2)
// by a fixed addition chain, and divsteps (field/divsteps.h).
template <class V>
void fe_invert_ladder(field_elem<V>& dst, const field_elem<V>& x);
template <class V>
void fe_invert_chain(field_elem<V>& dst, const field_elem<V>& x);

// state canonical -> out[i] = 1/state[i] mod p, canonical, or 0 where
// state[i] is 0; one inversion serves all four entries. No branch or
// index depends on the entries. out may alias state.
template <class V>
void invert_entries(mat2<V>& out, const mat2<V>& state);

// Four entries of one: the empty product of each entry's chain when many
// matrices share one inversion.
template <class V>
inline const mat2<V> MAT_ONES = {{FIELD_ONE<V>, FIELD_ONE<V>, FIELD_ONE<V>, FIELD_ONE<V>}};

}  // namespace tavik

#endif
