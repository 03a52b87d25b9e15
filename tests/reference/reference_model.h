// An independent model of the hash, written with GMP for clarity rather than
// speed: the product of one generator per message bit modulo p, and the
// elementwise inverse. It shares no code with the library.
#ifndef TAVIK_TESTS_REFERENCE_MODEL_H
#define TAVIK_TESTS_REFERENCE_MODEL_H

#include <gmpxx.h>

#include <array>
#include <cstdint>
#include <vector>

namespace ref {

struct field {
  int bits;         // N: 256 or 128
  mpz_class p;      // 2^N - c
  int block_bytes;  // 8 or 4
  int element_bytes() const { return bits / 8; }
  int output_bytes() const { return bits / 2; }
};

const field& field256();
const field& field128();

// Row by row: m00, m01, m10, m11.
using matrix = std::array<mpz_class, 4>;

matrix identity();
matrix multiply(const matrix& x, const matrix& y);  // exact
matrix multiply_mod(const field& f, const matrix& x, const matrix& y);
matrix reduce(const field& f, const matrix& m);  // entries in [0, p)
matrix generator(int bit);                       // exact: A for 0, B for 1

// Message bit j is bit 7 - j % 8 of data[j / 8].
int message_bit(const std::uint8_t* data, std::uint64_t j);

// The exact (unreduced) product of the generators of bits [0, bits).
matrix exact_product(const std::uint8_t* data, std::uint64_t bits);
// The canonical state of the message, bit by bit modulo p.
matrix state(const field& f, const std::uint8_t* data, std::uint64_t bits);
// Elementwise inverse modulo p, zero for zero.
matrix invert(const field& f, const matrix& m);

// Little-endian encodings of values and matrices in the library's layout.
std::vector<std::uint8_t> encode(const field& f, const matrix& m);
matrix decode(const field& f, const std::uint8_t* bytes);
mpz_class from_limbs(const std::uint64_t* limbs, int count);
void to_limbs(std::uint64_t* limbs, int count, const mpz_class& v);  // v in [0, 2^(64 count))

}  // namespace ref

#endif
