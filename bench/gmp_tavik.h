// The same hash written the direct way with GMP, as a yardstick for the
// library's speed: exact products of the byte matrices with mpz, block by
// block, each applied to the state and reduced with mpz_mod, and one
// mpz_invert per digest entry at the end. Shares no code with the library.
#ifndef TAVIK_BENCH_GMP_TAVIK_H
#define TAVIK_BENCH_GMP_TAVIK_H

#include <cstdint>

namespace gmp_tavik {

// bits is 256 or 128. Writes the digest of the data_bits-bit message at data
// in the library's layout: bits / 2 bytes, four little-endian elements.
void crypt_hash(int bits, const unsigned char* data, std::uint64_t data_bits,
                unsigned char* digest);

}  // namespace gmp_tavik

#endif
