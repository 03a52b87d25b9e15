// Bytes from outside as a state: the one place where a raw state or a
// digest becomes a matrix, and where the reason for refusing it is decided.
// Every surface (C, C++, Python, WebAssembly) parses through here and turns
// the result into its own error; nothing after a parse checks again.
#ifndef TAVIK_STREAM_PARSE_H
#define TAVIK_STREAM_PARSE_H

#include "field/field.h"

namespace tavik {

// Why bytes were refused.
enum parse_status : int {
  PARSE_OK = 0,
  PARSE_WRONG_SIZE = 1,   // not 32 * LIMBS bytes
  PARSE_NOT_BELOW_P = 2,  // an element is p or more (the first such is named)
  PARSE_SINGULAR = 3,     // determinant 0, where a message's state is meant
};

struct parse_result {
  int status;   // a parse_status
  int element;  // PARSE_NOT_BELOW_P: index 0 to 3 (m00, m01, m10, m11); else -1
};

// bytes: size bytes (any alignment; not read unless size is right) -> OK
// and m the matrix of the raw-state layout, canonical; or why not, with m
// unspecified (callers parse into locals, so that nothing is written on an
// error). With message set, a matrix of determinant 0 is refused too: no
// message has such a state.
template <class V>
parse_result parse_state(mat2<V>& m, const unsigned char* bytes, u64 size, bool message);

// The same for a digest: m is the state it publishes (each entry the
// inverse of the digest's element, zero giving zero). One field inversion.
template <class V>
parse_result parse_digest(mat2<V>& m, const unsigned char* bytes, u64 size, bool message);

// r a refusal of `size` bytes offered as a state of this variant (or a
// digest, when digest is set) -> its description, e.g. "not a tavik256
// state: element 2 (m10) is not below p", written to out as a
// NUL-terminated string of at most cap - 1 (cap >= 1) characters; returns
// its length. Every surface shows these words.
template <class V>
u32 parse_message(char* out, u32 cap, bool digest, parse_result r, u64 size);

}  // namespace tavik

#endif
