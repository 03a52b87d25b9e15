// Multiplication and canonical form on eight field elements at once, in
// vector lanes, against GMP: boundary values (0, 1, p - 1, p, 2^N - 1 and
// their neighbours) in every lane pairing, and random values below 2^N.
#include "absorb/block_backends.h"
#include "core_support.h"

#if TAVIK_BACKEND_IFMA
#include "hasher/field_lanes.h"

namespace tavik_test {
namespace {

template <class V>
class field_lanes_test : public seeded_test {
 protected:
  void SetUp() override {
    if (!tavik::ifma_supported()) GTEST_SKIP() << "no AVX-512 IFMA here";
  }
};
TYPED_TEST_SUITE(field_lanes_test, both_variants, variant_names);

// a, b: eight values below 2^N each -> their products mod p through the
// lanes, raw and canonical.
template <class V>
TAVIK_IFMA_TARGET void multiply_lanes(mpz_class (&raw)[8], mpz_class (&canon)[8],
                                      const mpz_class (&a)[8], const mpz_class (&b)[8]) {
  using namespace tavik::ifma;
  alignas(64) tavik::u64 la[V::LIMBS][8], lb[V::LIMBS][8];
  for (int l = 0; l < 8; ++l) {
    const tavik::field_elem<V> x = elem<V>(a[l]), y = elem<V>(b[l]);
    for (int w = 0; w < V::LIMBS; ++w) {
      la[w][l] = x.limb[w];
      lb[w][l] = y.limb[w];
    }
  }
  vec wa[V::LIMBS], wb[V::LIMBS];
  for (int w = 0; w < V::LIMBS; ++w) {
    wa[w] = _mm512_load_si512(la[w]);
    wb[w] = _mm512_load_si512(lb[w]);
  }
  lanes_of<V> da, db, r;
  digits_from_limbs<V::LIMBS, digit_shape<V>::STATE>(da, wa);
  digits_from_limbs<V::LIMBS, digit_shape<V>::STATE>(db, wb);
  mulmod_lanes<V>(r, da, db);
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) canon_lanes<V>(r);
    vec w[V::LIMBS];
    limbs_from_digits<V::LIMBS, digit_shape<V>::STATE>(w, r);
    for (int i = 0; i < V::LIMBS; ++i) _mm512_store_si512(la[i], w[i]);
    for (int l = 0; l < 8; ++l) {
      tavik::field_elem<V> e;
      for (int i = 0; i < V::LIMBS; ++i) e.limb[i] = la[i][l];
      (pass == 0 ? raw : canon)[l] = value(e);
    }
  }
}

TYPED_TEST(field_lanes_test, MultiplyAndCanonicalAgainstGmp) {
  using V = TypeParam;
  const mpz_class p = prime<V>(), top = two_n<V>();
  // Every pair of edges, eight pairs a call; then random operands.
  const auto pairs = this->template multiplication_pairs<V>(4000);
  for (std::size_t start = 0; start < pairs.size() && !this->HasFailure(); start += 8) {
    mpz_class a[8], b[8], raw[8], canon[8];
    for (int l = 0; l < 8; ++l) {
      const auto& pr = pairs[(start + l) % pairs.size()];
      a[l] = pr.first;
      b[l] = pr.second;
    }
    multiply_lanes<V>(raw, canon, a, b);
    for (int l = 0; l < 8; ++l) {
      const mpz_class want = a[l] * b[l] % p;
      EXPECT_LT(raw[l], top) << hex(a[l]) << " * " << hex(b[l]);
      EXPECT_EQ(raw[l] % p, want) << hex(a[l]) << " * " << hex(b[l]);
      EXPECT_EQ(canon[l], want) << hex(a[l]) << " * " << hex(b[l]);
    }
  }
}

}  // namespace
}  // namespace tavik_test

#endif
