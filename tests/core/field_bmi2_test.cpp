// The field multiplication on mulx, adcx and adox that the batch's chains
// use off AVX-512, against GMP: every pairing of the boundary values (0, 1,
// p - 1, p, 2^N - 1, limb edges and their neighbours), random values below
// 2^N, and the destination aliasing either operand. The result must be
// canonical, so it is the very value mulmod gives.
#include "absorb/block_backends.h"
#include "core_support.h"

#if TAVIK_BACKEND_BMI2
#include "hasher/field_bmi2.h"

namespace tavik_test {
namespace {

template <class V>
class field_bmi2_test : public seeded_test {
 protected:
  void SetUp() override {
    if (!tavik::bmi2_supported()) GTEST_SKIP() << "no BMI2, ADX and AVX2 here";
  }
};
TYPED_TEST_SUITE(field_bmi2_test, both_variants, variant_names);

TYPED_TEST(field_bmi2_test, MultiplyAgainstGmp) {
  using V = TypeParam;
  const mpz_class p = prime<V>();
  const auto pairs = this->template multiplication_pairs<V>(20000);
  for (const auto& [x, y] : pairs) {
    const tavik::field_elem<V> a = elem<V>(x), b = elem<V>(y);
    const mpz_class want = x * y % p;
    tavik::field_elem<V> r, ra = a, rb = b;
    tavik::bmi2::mulmod_bmi2(r, a, b);
    tavik::bmi2::mulmod_bmi2(ra, ra, b);
    tavik::bmi2::mulmod_bmi2(rb, a, rb);
    ASSERT_EQ(value(r), want) << hex(x) << " * " << hex(y);
    ASSERT_EQ(value(ra), want) << "dst aliases a: " << hex(x) << " * " << hex(y);
    ASSERT_EQ(value(rb), want) << "dst aliases b: " << hex(x) << " * " << hex(y);
  }
}

}  // namespace
}  // namespace tavik_test

#endif
