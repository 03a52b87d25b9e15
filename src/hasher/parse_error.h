// The core's parse refusals as the C++ interfaces' exceptions.
#ifndef TAVIK_HASHER_PARSE_ERROR_H
#define TAVIK_HASHER_PARSE_ERROR_H

#include <stdexcept>

#include "stream/parse.h"

namespace tavik {

// r a refusal of `size` bytes -> throws std::domain_error for a determinant
// of 0, std::invalid_argument otherwise, with the core's description.
template <class V>
[[noreturn]] void throw_parse_error(parse_result r, bool digest, std::size_t size) {
  char message[128];
  parse_message<V>(message, sizeof message, digest, r, size);
  if (r.status == PARSE_SINGULAR) throw std::domain_error(message);
  throw std::invalid_argument(message);
}

// The canonical matrix of a raw state (a digest's when digest is set), or
// the exception above.
template <class V>
mat2<V> parsed_or_throw(const std::byte* bytes, std::size_t size, bool digest, bool message) {
  mat2<V> m;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  const parse_result r =
      digest ? parse_digest<V>(m, p, size, message) : parse_state<V>(m, p, size, message);
  if (r.status != PARSE_OK) throw_parse_error<V>(r, digest, size);
  return m;
}

}  // namespace tavik

#endif
