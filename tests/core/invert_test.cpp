// The field inversion against GMP's mpz_invert: fe_invert and each of its
// candidates (ladder, addition chain, divsteps packed and portable) on the boundary values, on
// every non-canonical input [p, 2^N), on values made of all-zero and
// all-one limbs, and on random values; invert_entries on matrices with zero
// entries in every position.
#include "field/invert.h"

#include "core_support.h"

namespace tavik_test {
namespace {

using tavik::field_elem;

template <class V>
using invert_fn = void (*)(field_elem<V>&, const field_elem<V>&);

template <class V>
struct candidate {
  const char* name;
  invert_fn<V> fn;
};

template <class V>
std::vector<candidate<V>> candidates() {
  return {{"fe_invert", tavik::fe_invert<V>},
          {"ladder", tavik::fe_invert_ladder<V>},
          {"chain", tavik::fe_invert_chain<V>},
          {"divsteps", tavik::fe_invert_divsteps<V>},
          {"divsteps_portable", tavik::fe_invert_divsteps_portable<V>}};
}

// 1/x mod p, or 0 for x = 0 mod p.
mpz_class inverse(const mpz_class& x, const mpz_class& p) {
  mpz_class r;
  if (mpz_invert(r.get_mpz_t(), x.get_mpz_t(), p.get_mpz_t()) == 0) r = 0;
  return r;
}

template <class V>
class invert_test : public seeded_test {
 protected:
  // Every candidate on x, into a separate destination and in place.
  void check(const mpz_class& x, bool all = true) {
    const mpz_class want = inverse(x, prime<V>());
    for (const candidate<V>& c : candidates<V>()) {
      field_elem<V> d;
      c.fn(d, elem<V>(x));
      EXPECT_EQ(value(d), want) << c.name << " x=" << hex(x);
      field_elem<V> e = elem<V>(x);
      c.fn(e, e);
      EXPECT_EQ(value(e), want) << c.name << " in place, x=" << hex(x);
      if (!all) break;
    }
  }
};
TYPED_TEST_SUITE(invert_test, both_variants, variant_names);

TYPED_TEST(invert_test, BoundaryValues) {
  using V = TypeParam;
  const mpz_class p = prime<V>();
  std::vector<mpz_class> inputs = boundary_values<V>();
  const mpz_class halves[] = {(p - 1) / 2, (p + 1) / 2, (p - 3) / 2,
                              (p + 3) / 2, (p + 1) / 4, 3 * (p / 4)};
  inputs.insert(inputs.end(), std::begin(halves), std::end(halves));
  // Long runs: a single limb all ones or all zeros among the others.
  for (int l = 0; l < V::LIMBS; ++l) {
    const mpz_class limb_ones = (pow2(64) - 1) * pow2(64 * l);
    inputs.push_back(limb_ones);
    inputs.push_back(two_n<V>() - 1 - limb_ones);
    inputs.push_back(pow2(64 * l));
  }
  for (const mpz_class& x : inputs) this->check(x);
}

// Every admissible value at or above p, for fe_invert; the candidates on
// the ends of that range and a sample of it.
TYPED_TEST(invert_test, EveryNonCanonicalInput) {
  using V = TypeParam;
  const mpz_class p = prime<V>(), top = two_n<V>();
  for (mpz_class x = p; x < top; ++x) {
    const bool all = x - p < 64 || top - x <= 64 || this->one_in(256);
    this->check(x, all);
  }
}

TYPED_TEST(invert_test, Random) {
  using V = TypeParam;
  for (int i = 0; i < 2000; ++i) this->check(this->template admissible<V>());
}

// Every pattern of zero entries, the other entries random canonical values.
TYPED_TEST(invert_test, InvertEntriesWithZeros) {
  using V = TypeParam;
  const ref::field& f = field_of<V>();
  for (int round = 0; round < 8; ++round) {
    for (int zeros = 0; zeros < 16; ++zeros) {
      ref::matrix m;
      for (int i = 0; i < 4; ++i) {
        m[i] = ((zeros >> i) & 1) ? mpz_class(0) : this->template canonical<V>();
      }
      const ref::matrix want = ref::invert(f, m);
      tavik::mat2<V> out;
      tavik::invert_entries<V>(out, mat<V>(m));
      EXPECT_EQ(values(out), want) << "zero pattern " << zeros;
      tavik::mat2<V> in_place = mat<V>(m);
      tavik::invert_entries<V>(in_place, in_place);
      EXPECT_EQ(values(in_place), want) << "in place, zero pattern " << zeros;
    }
  }
}

}  // namespace
}  // namespace tavik_test
