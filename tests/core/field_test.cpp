// Field arithmetic of both variants against GMP: mulmod and sqrmod on any
// admissible operands (including p and the values above it), fe_add on
// canonical operands, fe_from_int32 over the signed 32-bit range, fe_canon,
// the zero test and fe_negate. Every routine is also run with its destination aliasing
// its operands.
#include <cstdint>
#include <limits>

#include "core_support.h"

namespace tavik_test {
namespace {

using tavik::field_elem;

template <class V>
class field_test : public seeded_test {
 protected:
  // mulmod and sqrmod of a and b, into a separate destination and in place.
  void check_mul(const mpz_class& a, const mpz_class& b) {
    const mpz_class p = prime<V>();
    const field_elem<V> ea = elem<V>(a), eb = elem<V>(b);
    const mpz_class ab = mod(a * b, p), aa = mod(a * a, p);
    const std::string in = "a=" + hex(a) + " b=" + hex(b);

    field_elem<V> d;
    tavik::mulmod<V>(d, ea, eb);
    EXPECT_EQ(value(d), ab) << in;
    field_elem<V> x = ea;
    tavik::mulmod<V>(x, x, eb);
    EXPECT_EQ(value(x), ab) << in << " (dst = a)";
    field_elem<V> y = eb;
    tavik::mulmod<V>(y, ea, y);
    EXPECT_EQ(value(y), ab) << in << " (dst = b)";

    field_elem<V> m, s;
    tavik::mulmod<V>(m, ea, ea);
    tavik::sqrmod<V>(s, ea);
    EXPECT_EQ(value(m), aa) << in;
    EXPECT_EQ(value(s), value(m)) << in << " (sqrmod against mulmod)";
    field_elem<V> z = ea;
    tavik::mulmod<V>(z, z, z);
    EXPECT_EQ(value(z), aa) << in << " (dst = a = b)";
    z = ea;
    tavik::sqrmod<V>(z, z);
    EXPECT_EQ(value(z), aa) << in << " (sqrmod in place)";
  }

  void check_add(const mpz_class& a, const mpz_class& b) {
    const mpz_class want = mod(a + b, prime<V>());
    const field_elem<V> ea = elem<V>(a), eb = elem<V>(b);
    const std::string in = "a=" + hex(a) + " b=" + hex(b);
    field_elem<V> d;
    tavik::fe_add<V>(d, ea, eb);
    EXPECT_EQ(value(d), want) << in;
    field_elem<V> x = ea;
    tavik::fe_add<V>(x, x, eb);
    EXPECT_EQ(value(x), want) << in << " (dst = a)";
    field_elem<V> y = eb;
    tavik::fe_add<V>(y, ea, y);
    EXPECT_EQ(value(y), want) << in << " (dst = b)";
  }
};
TYPED_TEST_SUITE(field_test, both_variants, variant_names);

// Every pair of boundary values: p times anything is 0, p + 1 acts as 1, the
// all-ones value stands for FIELD_C - 1 (its square takes the extra FIELD_C
// of the second fold), and so on.
TYPED_TEST(field_test, MulmodBoundaryPairs) {
  using V = TypeParam;
  for (const mpz_class& a : boundary_values<V>()) {
    for (const mpz_class& b : boundary_values<V>()) this->check_mul(a, b);
  }
}

TYPED_TEST(field_test, MulmodRandom) {
  using V = TypeParam;
  for (int i = 0; i < 4000 && !this->HasFailure(); ++i) {
    this->check_mul(this->template admissible<V>(), this->template admissible<V>());
  }
}

// Canonical operands only: the sum may carry out of the top limb (p - 1 plus
// p - 1), land exactly on p (p - 1 plus 1), or stay below p.
TYPED_TEST(field_test, FeAdd) {
  using V = TypeParam;
  const mpz_class p = prime<V>();
  std::vector<mpz_class> edges;
  for (const mpz_class& v : boundary_values<V>()) {
    if (v < p) edges.push_back(v);
  }
  for (const mpz_class& a : edges) {
    for (const mpz_class& b : edges) this->check_add(a, b);
  }
  for (int i = 0; i < 4000 && !this->HasFailure(); ++i) {
    this->check_add(this->template canonical<V>(), this->template canonical<V>());
  }
}

TYPED_TEST(field_test, FeFromInt32) {
  using V = TypeParam;
  using lim = std::numeric_limits<std::int32_t>;
  std::vector<std::int32_t> inputs = {0,
                                      1,
                                      -1,
                                      2,
                                      -2,
                                      lim::min(),
                                      lim::min() + 1,
                                      lim::max(),
                                      181860,
                                      -181860,
                                      static_cast<std::int32_t>(V::FIELD_C),
                                      -static_cast<std::int32_t>(V::FIELD_C)};
  for (int i = 0; i < 1000; ++i) inputs.push_back(static_cast<std::int32_t>(this->rng_()));
  for (std::int32_t v : inputs) {
    field_elem<V> d;
    for (auto& l : d.limb) l = 0x5a5a5a5a5a5a5a5aULL;  // every limb must be written
    tavik::fe_from_int32<V>(d, v);
    EXPECT_EQ(value(d), mod(mpz_class(static_cast<long>(v)), prime<V>())) << "v=" << v;
  }
}

// fe_canon over boundary and random admissible values; the zero test on its
// canonical results.
TYPED_TEST(field_test, FeCanonAndZeroTest) {
  using V = TypeParam;
  std::vector<mpz_class> inputs = boundary_values<V>();
  for (int i = 0; i < 4000; ++i) inputs.push_back(this->template admissible<V>());
  for (const mpz_class& x : inputs) {
    field_elem<V> e = elem<V>(x);
    tavik::fe_canon<V>(e);
    const mpz_class want = mod(x, prime<V>());
    EXPECT_EQ(value(e), want) << "x=" << hex(x);
    EXPECT_EQ(tavik::fe_is_zero<V>(e), want == 0) << "x=" << hex(x);
  }
}

// fe_negate over the canonical values of boundary and random inputs: -x mod
// p, with 0 staying 0 (not p).
TYPED_TEST(field_test, FeNegate) {
  using V = TypeParam;
  std::vector<mpz_class> inputs = boundary_values<V>();
  for (int i = 0; i < 4000; ++i) inputs.push_back(this->template admissible<V>());
  for (const mpz_class& x : inputs) {
    const mpz_class canonical = mod(x, prime<V>());
    field_elem<V> e = elem<V>(canonical);
    tavik::fe_negate<V>(e);
    EXPECT_EQ(value(e), mod(-canonical, prime<V>())) << "x=" << hex(x);
  }
}

}  // namespace
}  // namespace tavik_test
