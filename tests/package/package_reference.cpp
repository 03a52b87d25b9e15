// Writes the message the package test hashes and prints its digests as the
// reference model computes them: the 256-bit one on the first line, the
// 128-bit one on the second, in lower-case hexadecimal.
//
//   package_reference MESSAGE_FILE
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "reference_model.h"

namespace {

void print_hex(const std::vector<std::uint8_t>& b) {
  for (std::uint8_t x : b) std::printf("%02x", x);
  std::printf("\n");
}

void print_digest(const ref::field& f, const std::vector<std::uint8_t>& m) {
  print_hex(ref::encode(f, ref::invert(f, ref::state(f, m.data(), 8 * m.size()))));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: package_reference MESSAGE_FILE\n");
    return 2;
  }
  // Every byte value, then enough pseudo-random bytes for many blocks and a
  // length that is no multiple of a block.
  std::vector<std::uint8_t> m(20003);
  std::mt19937_64 rng(0x7a11c0de);
  for (std::size_t i = 0; i < m.size(); ++i) {
    m[i] = i < 256 ? static_cast<std::uint8_t>(i) : static_cast<std::uint8_t>(rng());
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr || std::fwrite(m.data(), 1, m.size(), f) != m.size() || std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  print_digest(ref::field256(), m);
  print_digest(ref::field128(), m);
  return 0;
}
