// Shared pieces of the core tests: the two variants as GoogleTest types,
// conversions between limbs and GMP integers, the boundary values of each
// field, and a seeded source of random inputs biased toward all-zero and
// all-one limbs.
//
// Every random test starts from the test seed (tests/support/seed.h),
// printed with any failure.
#ifndef TAVIK_TESTS_CORE_CORE_SUPPORT_H
#define TAVIK_TESTS_CORE_CORE_SUPPORT_H

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "absorb/absorb.h"
#include "absorb/block.h"
#include "absorb/block_backends.h"
#include "absorb/byte_table.h"
#include "absorb/generators.h"
#include "field/field.h"
#include "field/signed_wide.h"
#include "reference_model.h"
#include "seed.h"
#include "variants/variant128.h"
#include "variants/variant256.h"

namespace tavik_test {

using tavik::variant128;
using tavik::variant256;
using both_variants = ::testing::Types<variant256, variant128>;

// Test names end in /256 or /128 rather than /0 or /1.
struct variant_names {
  template <class V>
  static std::string GetName(int) {
    return std::to_string(64 * V::LIMBS);
  }
};

// --- Integers and the parameters of a variant -----------------------------

inline mpz_class pow2(unsigned bits) {
  mpz_class r;
  mpz_ui_pow_ui(r.get_mpz_t(), 2, bits);
  return r;
}

// The non-negative residue of v modulo m.
inline mpz_class mod(const mpz_class& v, const mpz_class& m) {
  mpz_class r;
  mpz_mod(r.get_mpz_t(), v.get_mpz_t(), m.get_mpz_t());
  return r;
}

inline std::string hex(const mpz_class& v) {
  return v < 0 ? "-0x" + mpz_class(-v).get_str(16) : "0x" + v.get_str(16);
}

template <class V>
constexpr unsigned field_bits = 64 * V::LIMBS;

template <class V>
const ref::field& field_of() {
  if constexpr (V::LIMBS == 4) {
    return ref::field256();
  } else {
    return ref::field128();
  }
}

template <class V>
mpz_class prime() {
  return field_of<V>().p;
}

template <class V>
mpz_class two_n() {
  return pow2(field_bits<V>);
}

template <class V>
mpz_class field_c() {
  return mpz_class(static_cast<unsigned long>(V::FIELD_C));
}

// --- Conversions ------------------------------------------------------------

template <class V>
mpz_class value(const tavik::field_elem<V>& e) {
  return ref::from_limbs(e.limb, V::LIMBS);
}

// v in [0, 2^N).
template <class V>
tavik::field_elem<V> elem(const mpz_class& v) {
  tavik::field_elem<V> e;
  ref::to_limbs(e.limb, V::LIMBS, v);
  return e;
}

template <class V>
mpz_class value(const tavik::signed_wide<V>& w) {
  const mpz_class m = ref::from_limbs(w.mag, V::LIMBS);
  return w.neg != 0 ? mpz_class(-m) : m;
}

// |v| < 2^N; neg is 1 for a negative v, else 0.
template <class V>
tavik::signed_wide<V> wide(const mpz_class& v) {
  tavik::signed_wide<V> w;
  ref::to_limbs(w.mag, V::LIMBS, abs(v));
  w.neg = v < 0 ? 1 : 0;
  return w;
}

// The raw entries, not reduced.
template <class V>
ref::matrix values(const tavik::mat2<V>& m) {
  return {value(m.m[0]), value(m.m[1]), value(m.m[2]), value(m.m[3])};
}

// Entries in [0, 2^N), stored as they are.
// The indices of the block backend table's rows this processor can run.
template <class V>
std::vector<int> supported_backend_rows() {
  std::vector<int> rows;
  for (int i = 0; i < tavik::block_backend_count<V>; ++i) {
    if (tavik::BLOCK_BACKENDS<V>[i].supported()) rows.push_back(i);
  }
  return rows;
}

template <class V>
tavik::mat2<V> mat(const ref::matrix& m) {
  return {{elem<V>(m[0]), elem<V>(m[1]), elem<V>(m[2]), elem<V>(m[3])}};
}

// Values around p, 2^N and the limb boundaries, each in [0, 2^N).
template <class V>
std::vector<mpz_class> boundary_values() {
  const mpz_class p = prime<V>(), top = two_n<V>(), c = field_c<V>();
  return {0,       1,     2,     c - 1, c,     c * c,     pow2(64) - 1, pow2(64), top / 2 - 1,
          top / 2, p - 2, p - 1, p,     p + 1, p + c - 2, top - 2,      top - 1};
}

// --- Random inputs ----------------------------------------------------------

using test_support::test_seed;

// Fixture base: a generator seeded from test_seed(), and the seed attached to
// every failure in the test.
class seeded_test : public ::testing::Test {
 protected:
  seeded_test() : rng_(test_seed()), trace_(__FILE__, __LINE__, test_support::seed_note()) {}

  // Uniform in [0, n), n > 0.
  std::uint64_t below(std::uint64_t n) { return rng_() % n; }
  bool one_in(std::uint64_t n) { return below(n) == 0; }

  // Zero, all ones, a run of ones at the top or bottom, or uniform: carries
  // and borrows that ripple through many limbs are what breaks limb code.
  std::uint64_t limb() {
    switch (below(6)) {
      case 0:
        return 0;
      case 1:
        return ~std::uint64_t{0};
      case 2:
        return ~std::uint64_t{0} << below(64);
      case 3:
        return ~std::uint64_t{0} >> below(64);
      default:
        return rng_();
    }
  }

  // A value below 2^bits built from biased limbs.
  mpz_class bits_value(unsigned bits) {
    mpz_class v = 0;
    for (unsigned i = 0; i < bits; i += 64) {
      v <<= 64;
      v += mpz_class(static_cast<unsigned long>(limb()));
    }
    return v % pow2(bits);
  }

  // Any value in [0, 2^N): a boundary value, one close to it, or biased limbs.
  template <class V>
  mpz_class admissible() {
    static const std::vector<mpz_class> edges = boundary_values<V>();
    const mpz_class top = two_n<V>();
    switch (below(8)) {
      case 0:
        return edges[below(edges.size())];
      case 1: {
        mpz_class v = edges[below(edges.size())] + static_cast<long>(below(64)) - 32;
        return mod(v, top);
      }
      default:
        return bits_value(field_bits<V>);
    }
  }

  // Operand pairs for a multiplication: every pair of boundary values (and
  // 0, 1, p - 1, p, 2^N - 1), then `random` pairs of admissible values.
  template <class V>
  std::vector<std::pair<mpz_class, mpz_class>> multiplication_pairs(int random) {
    const mpz_class p = prime<V>(), top = two_n<V>();
    std::vector<mpz_class> edges = boundary_values<V>();
    for (const mpz_class& v : {mpz_class(0), mpz_class(1), mpz_class(p - 1), p, mpz_class(top - 1)})
      edges.push_back(v);
    std::vector<std::pair<mpz_class, mpz_class>> pairs;
    for (const auto& x : edges)
      for (const auto& y : edges) pairs.emplace_back(x, y);
    for (int i = 0; i < random; ++i) pairs.emplace_back(admissible<V>(), admissible<V>());
    return pairs;
  }

  // A value in [0, p).
  template <class V>
  mpz_class canonical() {
    return mod(admissible<V>(), prime<V>());
  }

  template <class V>
  tavik::mat2<V> admissible_state() {
    return mat<V>({admissible<V>(), admissible<V>(), admissible<V>(), admissible<V>()});
  }

  // Mostly 0x00 and 0xff (the extreme magnitudes and sign patterns of the
  // byte table), otherwise uniform.
  unsigned char byte() {
    switch (below(4)) {
      case 0:
        return 0x00;
      case 1:
        return 0xff;
      default:
        return static_cast<unsigned char>(rng_());
    }
  }

  std::vector<unsigned char> bytes(std::size_t n) {
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = byte();
    return v;
  }

  std::mt19937_64 rng_;

 private:
  ::testing::ScopedTrace trace_;
};

}  // namespace tavik_test

#endif
