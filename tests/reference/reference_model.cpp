#include "reference_model.h"

#include <stdexcept>

namespace ref {
namespace {

mpz_class power_of_two(int bits) {
  mpz_class r;
  mpz_ui_pow_ui(r.get_mpz_t(), 2, bits);
  return r;
}

mpz_class mod(const mpz_class& v, const mpz_class& p) {
  mpz_class r;
  mpz_mod(r.get_mpz_t(), v.get_mpz_t(), p.get_mpz_t());
  return r;
}

}  // namespace

const field& field256() {
  static const field f{256, power_of_two(256) - 36113, 8};
  return f;
}

const field& field128() {
  static const field f{128, power_of_two(128) - 15449, 4};
  return f;
}

matrix identity() {
  return {1, 0, 0, 1};
}

matrix multiply(const matrix& x, const matrix& y) {
  return {x[0] * y[0] + x[1] * y[2], x[0] * y[1] + x[1] * y[3], x[2] * y[0] + x[3] * y[2],
          x[2] * y[1] + x[3] * y[3]};
}

matrix reduce(const field& f, const matrix& m) {
  return {mod(m[0], f.p), mod(m[1], f.p), mod(m[2], f.p), mod(m[3], f.p)};
}

matrix multiply_mod(const field& f, const matrix& x, const matrix& y) {
  return reduce(f, multiply(x, y));
}

matrix generator(int bit) {
  if (bit) return {-5, -6, 2, 2};
  return {-2, 4, 1, -3};
}

int message_bit(const std::uint8_t* data, std::uint64_t j) {
  return (data[j / 8] >> (7 - j % 8)) & 1;
}

matrix exact_product(const std::uint8_t* data, std::uint64_t bits) {
  matrix m = identity();
  for (std::uint64_t j = 0; j < bits; ++j) m = multiply(generator(message_bit(data, j)), m);
  return m;
}

matrix state(const field& f, const std::uint8_t* data, std::uint64_t bits) {
  matrix m = identity();
  for (std::uint64_t j = 0; j < bits; ++j) m = multiply_mod(f, generator(message_bit(data, j)), m);
  return reduce(f, m);
}

matrix invert(const field& f, const matrix& m) {
  matrix r;
  for (int i = 0; i < 4; ++i) {
    mpz_class v = mod(m[i], f.p);
    if (v == 0) {
      r[i] = 0;
    } else if (mpz_invert(r[i].get_mpz_t(), v.get_mpz_t(), f.p.get_mpz_t()) == 0) {
      throw std::logic_error("no inverse modulo a prime");
    }
  }
  return r;
}

mpz_class from_limbs(const std::uint64_t* limbs, int count) {
  mpz_class v = 0;
  for (int i = count - 1; i >= 0; --i) {
    v <<= 64;
    v += mpz_class(static_cast<unsigned long>(limbs[i]));
  }
  return v;
}

void to_limbs(std::uint64_t* limbs, int count, const mpz_class& v) {
  if (v < 0 || v >= power_of_two(64 * count)) throw std::out_of_range("value out of limb range");
  mpz_class rest = v;
  for (int i = 0; i < count; ++i) {
    mpz_class low = rest & mpz_class("0xffffffffffffffff");
    limbs[i] = static_cast<std::uint64_t>(low.get_ui());
    rest >>= 64;
  }
}

std::vector<std::uint8_t> encode(const field& f, const matrix& m) {
  const int e = f.element_bytes();
  std::vector<std::uint8_t> out(4 * e);
  for (int i = 0; i < 4; ++i) {
    mpz_class v = mod(m[i], f.p);
    for (int b = 0; b < e; ++b) {
      out[i * e + b] = static_cast<std::uint8_t>(mpz_class(v & 0xff).get_ui());
      v >>= 8;
    }
  }
  return out;
}

matrix decode(const field& f, const std::uint8_t* bytes) {
  const int e = f.element_bytes();
  matrix m;
  for (int i = 0; i < 4; ++i) {
    mpz_class v = 0;
    for (int b = e - 1; b >= 0; --b) {
      v <<= 8;
      v += bytes[i * e + b];
    }
    m[i] = v;
  }
  return m;
}

}  // namespace ref
