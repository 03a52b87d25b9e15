// The tail step: fewer than a block of whole bytes and the top bits of a
// partial byte as one exact product, against the reference model, for every
// byte count and bit count, from a given state and from the identity;
// state_of_coefficients against the signed coefficients it converts, and
// state_of_block_pair against their product.
#include "absorb/tail.h"

#include "core_support.h"

namespace tavik_test {
namespace {

using tavik::mat2;

template <class V>
class tail_test : public seeded_test {};
TYPED_TEST_SUITE(tail_test, both_variants, variant_names);

// Every (byte count, bit count) pair, including the one where the partial
// byte finds no free slot (BLOCK_BYTES - 1 bytes) and gets a product of its
// own; states with entries anywhere below 2^N.
TYPED_TEST(tail_test, EveryByteAndBitCount) {
  using V = TypeParam;
  tavik::small_byte_table_init<V>();
  const ref::field& f = field_of<V>();
  const mpz_class p = prime<V>(), top = two_n<V>();
  for (unsigned count = 0; count < (unsigned)V::BLOCK_BYTES; ++count) {
    for (unsigned tail_bits = 0; tail_bits < 8; ++tail_bits) {
      for (int i = 0; i < 40 && !this->HasFailure(); ++i) {
        // count bytes, then the partial byte; its low bits must not matter.
        std::vector<unsigned char> data = this->bytes(count + 1);
        const mat2<V> start = i == 0   ? tavik::MAT_IDENTITY<V>
                              : i == 1 ? mat<V>({p, p + 1, top - 1, p - 1})
                                       : this->template admissible_state<V>();
        const ref::matrix want_product =
            ref::reduce(f, ref::exact_product(data.data(), 8 * count + tail_bits));
        const std::string in = "bytes=" + std::to_string(count) +
                               " bits=" + std::to_string(tail_bits) + " case " + std::to_string(i);

        mat2<V> s = start;
        tavik::absorb_tail<V>(s, false, data.data(), count, data[count], tail_bits);
        EXPECT_EQ(ref::reduce(f, values(s)), ref::multiply_mod(f, want_product, values(start)))
            << in;

        mat2<V> fresh = start;  // whatever it holds, it counts as the identity
        tavik::absorb_tail<V>(fresh, true, data.data(), count, data[count], tail_bits);
        EXPECT_EQ(ref::reduce(f, values(fresh)), want_product) << in << " from the identity";
      }
    }
  }
}

// Signed coefficients to field elements: zero, +-1, and large magnitudes of
// either sign, each entry on its own.
TYPED_TEST(tail_test, StateOfCoefficients) {
  using V = TypeParam;
  const mpz_class p = prime<V>();
  std::vector<mpz_class> values_in = {0, 1, -1, pow2(V::COEF_BITS) - 1, 1 - pow2(V::COEF_BITS)};
  for (int i = 0; i < 200; ++i) {
    const mpz_class m = this->bits_value(V::COEF_BITS);
    values_in.push_back(this->one_in(2) ? mpz_class(-m) : m);
  }
  for (std::size_t i = 0; i + 3 < values_in.size(); i += 1) {
    tavik::signed_wide<V> coef[4] = {wide<V>(values_in[i]), wide<V>(values_in[i + 1]),
                                     wide<V>(values_in[i + 2]), wide<V>(values_in[i + 3])};
    mat2<V> s;
    tavik::state_of_coefficients<V>(s, coef);
    for (int e = 0; e < 4; ++e) {
      EXPECT_EQ(value(s.m[e]), mod(values_in[i + e], p)) << "coefficient " << hex(values_in[i + e]);
    }
  }
}

// The exact product of two coefficient matrices, reduced: largest
// magnitudes of every sign combination (the sum then reaches 2^(2 COEF_BITS
// + 1), and its top limb folds at 2^N), zeros, a sum that cancels to zero,
// and random coefficients.
TYPED_TEST(tail_test, StateOfBlockPair) {
  using V = TypeParam;
  const mpz_class p = prime<V>(), big = pow2(V::COEF_BITS) - 1;
  std::vector<std::array<mpz_class, 8>> cases = {
      {big, big, big, big, big, big, big, big},     {-big, big, -big, big, big, -big, -big, big},
      {-big, -big, -big, -big, big, big, big, big}, {0, 0, 0, 0, big, -big, 1, -1},
      {1, 1, 1, 1, big, -big, -big, big},  // every entry x y cancels to 0
  };
  for (int i = 0; i < 200; ++i) {
    std::array<mpz_class, 8> c;
    for (auto& v : c) {
      const mpz_class m = this->bits_value(V::COEF_BITS);
      v = this->one_in(2) ? mpz_class(-m) : m;
    }
    cases.push_back(c);
  }
  for (const auto& c : cases) {
    tavik::signed_wide<V> x[4], y[4];
    for (int e = 0; e < 4; ++e) {
      x[e] = wide<V>(c[e]);
      y[e] = wide<V>(c[4 + e]);
    }
    mat2<V> s;
    tavik::state_of_block_pair<V>(s, x, y);
    const mpz_class want[4] = {c[0] * c[4] + c[1] * c[6], c[0] * c[5] + c[1] * c[7],
                               c[2] * c[4] + c[3] * c[6], c[2] * c[5] + c[3] * c[7]};
    for (int e = 0; e < 4; ++e) {
      EXPECT_LE(value(s.m[e]), p) << "entry " << e;
      EXPECT_EQ(mod(value(s.m[e]), p), mod(want[e], p)) << "entry " << e << ": " << hex(want[e]);
    }
  }
}

}  // namespace
}  // namespace tavik_test
