// Definitions of the parse of raw states and digests (stream/parse.h).
#ifndef TAVIK_STREAM_PARSE_IMPL_H
#define TAVIK_STREAM_PARSE_IMPL_H

#include "algebra/state_algebra_impl.h"
#include "digest/digest.h"
#include "stream/parse.h"

namespace tavik {

namespace parse_detail {

// e below 2^N -> whether e is below p. Every value from p up is all ones
// above limb 0 and at least p's low limb there.
template <class V>
bool element_canonical(const field_elem<V>& e) {
  bool top_ones = true;
  for (int l = 1; l < V::LIMBS; ++l) top_ones = top_ones && e.limb[l] == ~(u64)0;
  return !(top_ones && e.limb[0] >= FIELD_P_LOW<V>);
}

// m canonical -> whether its determinant is 0.
template <class V>
bool singular(const mat2<V>& m) {
  field_elem<V> det;
  state_determinant<V>(det, m);
  return fe_is_zero<V>(det);
}

// The layout's matrix read into m and checked for size and canonical
// entries; m is not written when the size is wrong.
template <class V>
parse_result parse_layout(mat2<V>& m, const unsigned char* bytes, u64 size) {
  if (size != 32 * (u64)V::LIMBS) return {PARSE_WRONG_SIZE, -1};
  m = load_mat2<V>(bytes);
  if (state_is_canonical<V>(m)) return {PARSE_OK, -1};
  // Refused: which element comes first.
  int i = 0;
  while (element_canonical<V>(m.m[i])) ++i;
  return {PARSE_NOT_BELOW_P, i};
}

// s to out at *at, within cap - 1 characters. This and the next are out of
// line: they only describe refusals, and each inlined copy would grow the
// WebAssembly modules.
__attribute__((noinline)) inline void append(char* out, u32 cap, u32& at, const char* s) {
  for (; *s != '\0' && at + 1 < cap; ++s) out[at++] = *s;
}

// v in decimal to out at *at, within cap - 1 characters.
__attribute__((noinline)) inline void append_number(char* out, u32 cap, u32& at, u64 v) {
  char digits[21];
  int n = 0;
  do {
    digits[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0 && at + 1 < cap) out[at++] = digits[--n];
}

}  // namespace parse_detail

template <class V>
parse_result parse_state(mat2<V>& m, const unsigned char* bytes, u64 size, bool message) {
  const parse_result r = parse_detail::parse_layout<V>(m, bytes, size);
  if (r.status == PARSE_OK && message && parse_detail::singular<V>(m)) return {PARSE_SINGULAR, -1};
  return r;
}

template <class V>
parse_result parse_digest(mat2<V>& m, const unsigned char* bytes, u64 size, bool message) {
  const parse_result r = parse_detail::parse_layout<V>(m, bytes, size);
  if (r.status != PARSE_OK) return r;
  state_invert_entries<V>(m, m);
  if (message && parse_detail::singular<V>(m)) return {PARSE_SINGULAR, -1};
  return r;
}

template <class V>
u32 parse_message(char* out, u32 cap, bool digest, parse_result r, u64 size) {
  const u64 bits = 64 * (u64)V::LIMBS;
  using parse_detail::append;
  static const char* const names[4] = {"m00", "m01", "m10", "m11"};
  u32 at = 0;
  append(out, cap, at, "not a tavik");
  parse_detail::append_number(out, cap, at, bits);
  append(out, cap, at, digest ? " digest: " : " state: ");
  switch (r.status) {
    case PARSE_WRONG_SIZE:
      parse_detail::append_number(out, cap, at, size);
      append(out, cap, at, " bytes, ");
      parse_detail::append_number(out, cap, at, bits / 2);
      append(out, cap, at, " expected");
      break;
    case PARSE_NOT_BELOW_P:
      append(out, cap, at, "element ");
      parse_detail::append_number(out, cap, at, (u64)r.element);
      append(out, cap, at, " (");
      append(out, cap, at, names[r.element & 3]);
      append(out, cap, at, ") is not below p");
      break;
    case PARSE_SINGULAR:
      append(out, cap, at, "its determinant is 0, which no message's state has");
      break;
    default:
      append(out, cap, at, "no error");
  }
  out[at] = '\0';
  return at;
}

}  // namespace tavik

#endif
