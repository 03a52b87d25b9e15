#include "zero_runs.hpp"

#include <cstdlib>

namespace taviksum {

bool sparse_reading() {
  static const bool on = [] {
    const char* v = std::getenv("TAVIK_NO_SPARSE");
    return v == nullptr || *v == '\0' || (v[0] == '0' && v[1] == '\0');
  }();
  return on;
}

bool zero_page(const std::byte* p) {
  std::uint64_t first;
  std::memcpy(&first, p, sizeof first);
  if (first != 0) return false;
  // OR of the whole page in independent lanes: the compiler vectorises it.
  std::uint64_t acc[8] = {};
  for (std::size_t i = 0; i < zero_page_bytes; i += sizeof acc) {
    std::uint64_t w[8];
    std::memcpy(w, p + i, sizeof w);
    for (std::size_t k = 0; k < 8; ++k) acc[k] |= w[k];
  }
  std::uint64_t all = 0;
  for (std::uint64_t a : acc) all |= a;
  return all == 0;
}

}  // namespace taviksum
