// The exact block product and the block step: the sign-and-magnitude
// operations against GMP, the block coefficients against the exact product of
// the block's generators, and absorb_block against the byte step.
#include <cstdint>
#include <limits>

#include "core_support.h"

namespace tavik_test {
namespace {

using tavik::mat2;
using tavik::signed_wide;

// The producer's conventions: neg is exactly 0 or 1, a zero is never
// negative, and nothing is set above the limbs that can hold the value.
template <class V>
void expect_well_formed(const signed_wide<V>& w, int used_limbs, const std::string& in) {
  EXPECT_TRUE(w.neg == 0 || w.neg == 1) << in << " neg=" << w.neg;
  if (value(w) == 0) {
    EXPECT_EQ(w.neg, 0) << in << " (zero marked negative)";
  }
  for (int i = used_limbs; i < V::LIMBS; ++i) EXPECT_EQ(w.mag[i], 0u) << in << " limb " << i;
}

template <class V>
class block_test : public seeded_test {
 protected:
  // A signed value of at most `bits` bits, magnitude from biased limbs.
  mpz_class signed_value(unsigned bits) {
    const mpz_class m = this->bits_value(bits);
    return this->one_in(2) ? mpz_class(-m) : m;
  }
};
TYPED_TEST_SUITE(block_test, both_variants, variant_names);

TYPED_TEST(block_test, SignedWideFromProduct) {
  using V = TypeParam;
  using lim = std::numeric_limits<std::int64_t>;
  std::vector<std::pair<std::int64_t, std::int64_t>> inputs = {{0, 0},
                                                               {0, -5},
                                                               {-5, 0},
                                                               {-1, -1},
                                                               {-1, 1},
                                                               {-3, 7},
                                                               {lim::min(), lim::min()},
                                                               {lim::min(), lim::max()},
                                                               {lim::max(), lim::max()},
                                                               {lim::min(), -1},
                                                               {lim::min(), 1},
                                                               {34090930020, -34090930020}};
  for (int i = 0; i < 2000; ++i) {
    inputs.emplace_back(static_cast<std::int64_t>(this->limb()),
                        static_cast<std::int64_t>(this->limb()));
  }
  for (const auto& [x, y] : inputs) {
    const std::string in = "x=" + std::to_string(x) + " y=" + std::to_string(y);
    const signed_wide<V> w = tavik::signed_wide_from_product<V>(x, y);
    EXPECT_EQ(value(w), mpz_class(static_cast<long>(x)) * static_cast<long>(y)) << in;
    expect_well_formed<V>(w, 2, in);
  }
}

// |u| + |v| below 2^(N - 1), all four sign combinations, and equal magnitudes
// of opposite sign, which must give zero with neg = 0.
TYPED_TEST(block_test, SignedWideAdd) {
  using V = TypeParam;
  constexpr unsigned n = field_bits<V>;
  std::vector<std::pair<mpz_class, mpz_class>> inputs = {{0, 0},
                                                         {5, -5},
                                                         {-5, 5},
                                                         {pow2(n - 2) - 1, -(pow2(n - 2) - 1)},
                                                         {-pow2(n - 3), pow2(n - 3)},
                                                         {-1, 0},
                                                         {0, -1},
                                                         {pow2(n - 2), pow2(n - 2) - 1},
                                                         {-pow2(n - 2), -(pow2(n - 2) - 1)}};
  for (int i = 0; i < 3000; ++i) {
    const mpz_class u = this->signed_value(n - 2);
    // Every fourth pair cancels exactly.
    const mpz_class v = this->one_in(4) ? mpz_class(-u) : this->signed_value(n - 2);
    inputs.emplace_back(u, v);
  }
  for (const auto& [u, v] : inputs) {
    const std::string in = "u=" + hex(u) + " v=" + hex(v);
    const signed_wide<V> s = tavik::signed_wide_add<V>(wide<V>(u), wide<V>(v));
    EXPECT_EQ(value(s), u + v) << in;
    expect_well_formed<V>(s, V::LIMBS, in);
  }
}

// The octet level of the 256-bit variant: magnitudes in limbs 0 and 1.
class signed_wide_mul_test : public seeded_test {};

TEST_F(signed_wide_mul_test, ProductOfTwoLimbMagnitudes) {
  using V = variant256;
  const mpz_class ones = pow2(128) - 1;
  std::vector<std::pair<mpz_class, mpz_class>> inputs = {
      {0, 0}, {0, -7}, {-7, 0}, {ones, ones}, {-ones, ones}, {-ones, -ones}, {1, -1}, {-1, -1}};
  for (int i = 0; i < 3000; ++i) {
    mpz_class u = bits_value(128), v = bits_value(128);
    if (one_in(2)) u = -u;
    if (one_in(2)) v = -v;
    inputs.emplace_back(u, v);
  }
  for (const auto& [u, v] : inputs) {
    const std::string in = "u=" + hex(u) + " v=" + hex(v);
    const signed_wide<V> w = tavik::signed_wide_mul<V>(wide<V>(u), wide<V>(v));
    EXPECT_EQ(value(w), u * v) << in;
    expect_well_formed<V>(w, 4, in);
  }
}

// Checks the coefficients of one block against the exact product of its
// generators and returns them as integers.
template <class V>
ref::matrix check_block_product(const unsigned char* bytes) {
  std::string in = "block";
  for (int i = 0; i < V::BLOCK_BYTES; ++i) in += " " + std::to_string(bytes[i]);
  signed_wide<V> coef[4];
  tavik::block_product<V>(coef, bytes);
  const ref::matrix got = {value(coef[0]), value(coef[1]), value(coef[2]), value(coef[3])};
  EXPECT_EQ(got, ref::exact_product(bytes, 8 * V::BLOCK_BYTES)) << in;
  for (const auto& c : coef) expect_well_formed<V>(c, V::COEF_LIMBS, in);
  // Every byte matrix has determinant 256.
  EXPECT_EQ(got[0] * got[3] - got[1] * got[2], pow2(8 * V::BLOCK_BYTES)) << in;
  return got;
}

// The zero block holds the largest magnitude at every level (in m01, signs
// +, -, -, +); the 0xff block has the signs +, +, -, -.
TYPED_TEST(block_test, BlockProductExtremeBlocks) {
  using V = TypeParam;
  tavik::small_byte_table_init<V>();
  const std::vector<unsigned char> zeros(V::BLOCK_BYTES, 0x00), ones(V::BLOCK_BYTES, 0xff);
  const ref::matrix z = check_block_product<V>(zeros.data());
  EXPECT_TRUE(z[0] > 0 && z[1] < 0 && z[2] < 0 && z[3] > 0);
  EXPECT_EQ(mpz_sizeinbase(mpz_class(abs(z[1])).get_mpz_t(), 2), V::LIMBS == 4 ? 141u : 71u);
  const ref::matrix o = check_block_product<V>(ones.data());
  EXPECT_TRUE(o[0] > 0 && o[1] > 0 && o[2] < 0 && o[3] < 0);
}

TYPED_TEST(block_test, BlockProductRandom) {
  using V = TypeParam;
  tavik::small_byte_table_init<V>();
  for (int i = 0; i < 1500 && !this->HasFailure(); ++i) {
    check_block_product<V>(this->bytes(V::BLOCK_BYTES).data());
  }
}

// absorb_block leaves entries congruent to BLOCK_BYTES byte steps (and to
// B * M mod p) and equal to them after fe_canon, for states with entries
// anywhere below 2^N.
TYPED_TEST(block_test, AbsorbBlockEqualsByteSteps) {
  using V = TypeParam;
  tavik::small_byte_table_init<V>();
  const ref::field& f = field_of<V>();
  const mpz_class p = prime<V>(), top = two_n<V>();
  for (int i = 0; i < 600 && !this->HasFailure(); ++i) {
    const std::vector<unsigned char> block = this->bytes(V::BLOCK_BYTES);
    mat2<V> start;
    switch (i) {
      case 0:
        start = tavik::MAT_IDENTITY<V>;
        break;
      case 1:
        start = mat<V>({p, p + 1, top - 1, p - 1});
        break;
      case 2:
        start = mat<V>({top - 1, top - 1, top - 1, top - 1});
        break;
      default:
        start = this->template admissible_state<V>();
    }
    const ref::matrix m = values(start);
    std::string in = "block";
    for (unsigned char b : block) in += " " + std::to_string(b);
    in += " state " + hex(m[0]) + " " + hex(m[1]) + " " + hex(m[2]) + " " + hex(m[3]);

    mat2<V> by_block = start, by_bytes = start;
    tavik::absorb_block<V>(by_block, block.data());
    for (unsigned char b : block) tavik::absorb_byte<V>(by_bytes, b);
    const ref::matrix want =
        ref::multiply_mod(f, ref::exact_product(block.data(), 8 * V::BLOCK_BYTES), m);
    EXPECT_EQ(values(by_bytes), want) << in;
    EXPECT_EQ(ref::reduce(f, values(by_block)), want) << in;
    for (auto& e : by_block.m) tavik::fe_canon<V>(e);
    EXPECT_EQ(values(by_block), want) << in << " (after fe_canon)";
  }
}

}  // namespace
}  // namespace tavik_test
