#include "gmp_tavik.h"

#include <gmp.h>

#include <cstring>

namespace gmp_tavik {
namespace {

// A 2x2 matrix of integers, row by row: m00, m01, m10, m11.
struct matrix {
  mpz_t m[4];
  matrix() {
    for (mpz_t& e : m) mpz_init(e);
  }
  ~matrix() {
    for (mpz_t& e : m) mpz_clear(e);
  }
  matrix(const matrix&) = delete;
  matrix& operator=(const matrix&) = delete;
  void set_si(long m00, long m01, long m10, long m11) {
    mpz_set_si(m[0], m00);
    mpz_set_si(m[1], m01);
    mpz_set_si(m[2], m10);
    mpz_set_si(m[3], m11);
  }
};

// dst = x * y exactly; tmp is scratch, dst may be x or y.
void multiply(matrix& dst, const matrix& x, const matrix& y, matrix& tmp) {
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      mpz_mul(tmp.m[2 * i + j], x.m[2 * i], y.m[j]);
      mpz_addmul(tmp.m[2 * i + j], x.m[2 * i + 1], y.m[2 + j]);
    }
  }
  for (int i = 0; i < 4; ++i) mpz_swap(dst.m[i], tmp.m[i]);
}

void generator(matrix& g, int bit) {
  if (bit) {
    g.set_si(-5, -6, 2, 2);
  } else {
    g.set_si(-2, 4, 1, -3);
  }
}

// The 256 byte matrices, exact: T[b] = G(bit 0 of b) * ... * G(bit 7 of b),
// so T[b] * M absorbs the bits of b, most significant first. The same integers
// serve both fields.
struct byte_table {
  matrix t[256];
  byte_table() {
    matrix g, tmp;
    for (int b = 0; b < 256; ++b) {
      t[b].set_si(1, 0, 0, 1);
      for (int k = 7; k >= 0; --k) {
        generator(g, (b >> k) & 1);
        multiply(t[b], g, t[b], tmp);
      }
    }
  }
};

const byte_table& table() {
  static const byte_table t;
  return t;
}

struct field {
  mpz_t p;
  int block_bytes;
  int element_bytes;
  field(int bits, unsigned long c, int block) : block_bytes(block), element_bytes(bits / 8) {
    mpz_init(p);
    mpz_ui_pow_ui(p, 2, bits);
    mpz_sub_ui(p, p, c);
  }
  ~field() { mpz_clear(p); }
};

const field& field_of(int bits) {
  static const field f256(256, 36113, 8);
  static const field f128(128, 15449, 4);
  return bits == 256 ? f256 : f128;
}

// state = m * state mod p.
void apply(const field& f, matrix& state, const matrix& m, matrix& tmp) {
  multiply(state, m, state, tmp);
  for (mpz_t& e : state.m) mpz_mod(e, e, f.p);
}

}  // namespace

void crypt_hash(int bits, const unsigned char* data, std::uint64_t data_bits,
                unsigned char* digest) {
  const field& f = field_of(bits);
  const byte_table& t = table();
  matrix state, block, tmp;
  state.set_si(1, 0, 0, 1);
  const std::uint64_t whole = data_bits / 8;
  const std::uint64_t block_end = whole - whole % f.block_bytes;
  for (std::uint64_t i = 0; i < block_end; i += f.block_bytes) {
    // Exact product of the block's byte matrices, later bytes on the left.
    for (int k = 0; k < 4; ++k) mpz_set(block.m[k], t.t[data[i]].m[k]);
    for (int j = 1; j < f.block_bytes; ++j) multiply(block, t.t[data[i + j]], block, tmp);
    apply(f, state, block, tmp);
  }
  for (std::uint64_t i = block_end; i < whole; ++i) apply(f, state, t.t[data[i]], tmp);
  matrix g;
  for (unsigned k = 0; k < data_bits % 8; ++k) {
    generator(g, (data[whole] >> (7 - k)) & 1);
    apply(f, state, g, tmp);
  }
  std::memset(digest, 0, 4 * (size_t)f.element_bytes);
  for (int i = 0; i < 4; ++i) {
    if (mpz_sgn(state.m[i]) == 0) continue;  // zero has no inverse and stays zero
    mpz_invert(tmp.m[i], state.m[i], f.p);
    mpz_export(digest + i * f.element_bytes, nullptr, -1, 1, -1, 0, tmp.m[i]);
  }
}

}  // namespace gmp_tavik
