// linear_combo_lazy against an integer model of its reduction: the positive
// and the negative products summed apart, each folded twice by FIELD_C, then
// combined with up to two corrections by FIELD_C. The result must match that
// model exactly (not only modulo p), because later block steps and the final
// fe_canon depend on the range it leaves.
#include "absorb/block.h"
#include "core_support.h"

namespace tavik_test {
namespace {

using tavik::field_elem;
using tavik::signed_wide;

// The two folds on an accumulator A < 2^(2N): R < 2^N and R = A (mod p).
template <class V>
mpz_class fold_model(const mpz_class& acc) {
  const mpz_class top = two_n<V>(), c = field_c<V>();
  const mpz_class t = acc % top + c * (acc / top);  // first fold, below (C + 1) * 2^N
  mpz_class r = t % top + c * (t / top);            // second fold
  if (r >= top) r = r - top + c;                    // the carried-out 2^N is C mod p
  return r;
}

template <class V>
mpz_class magnitude(const signed_wide<V>& w) {
  return ref::from_limbs(w.mag, V::LIMBS);
}

struct reduced_parts {
  mpz_class pos, neg;  // Rpos and Rneg
};

template <class V>
reduced_parts reduce_parts(const mpz_class& x, const signed_wide<V>& a, const mpz_class& y,
                           const signed_wide<V>& b) {
  mpz_class pos = 0, neg = 0;
  (a.neg != 0 ? neg : pos) += magnitude(a) * x;
  (b.neg != 0 ? neg : pos) += magnitude(b) * y;
  return {fold_model<V>(pos), fold_model<V>(neg)};
}

// The exact result: with d = Rneg - Rpos, Rpos - Rneg when d <= 0, p - d when
// 0 < d <= p, 2p - d when d > p.
template <class V>
mpz_class combo_model(const mpz_class& x, const signed_wide<V>& a, const mpz_class& y,
                      const signed_wide<V>& b) {
  const reduced_parts r = reduce_parts<V>(x, a, y, b);
  const mpz_class p = prime<V>(), d = r.neg - r.pos;
  if (d <= 0) return r.pos - r.neg;
  if (d <= p) return p - d;
  return 2 * p - d;
}

template <class V>
std::string describe(const mpz_class& x, const signed_wide<V>& a, const mpz_class& y,
                     const signed_wide<V>& b) {
  return "x=" + hex(x) + " a=" + (a.neg != 0 ? "-" : "+") + hex(magnitude(a)) +
         " (neg=" + std::to_string(a.neg) + ") y=" + hex(y) + " b=" + (b.neg != 0 ? "-" : "+") +
         hex(magnitude(b)) + " (neg=" + std::to_string(b.neg) + ")";
}

// Runs linear_combo_lazy<V, K> into a separate destination holding garbage,
// into x and into y; all three must equal the model. Returns the result.
template <class V, int K>
mpz_class run_combo(const mpz_class& x, const signed_wide<V>& a, const mpz_class& y,
                    const signed_wide<V>& b) {
  const std::string in = describe<V>(x, a, y, b);
  const mpz_class want = combo_model<V>(x, a, y, b);
  const field_elem<V> ex = elem<V>(x), ey = elem<V>(y);
  field_elem<V> d;
  for (auto& l : d.limb) l = ~std::uint64_t{0};
  tavik::linear_combo_lazy<V, K>(d, ex, a, ey, b);
  EXPECT_EQ(value(d), want) << in;
  field_elem<V> dx = ex;
  tavik::linear_combo_lazy<V, K>(dx, dx, a, ey, b);
  EXPECT_EQ(value(dx), want) << in << " (dst = x)";
  field_elem<V> dy = ey;
  tavik::linear_combo_lazy<V, K>(dy, ex, a, dy, b);
  EXPECT_EQ(value(dy), want) << in << " (dst = y)";
  return value(d);
}

template <class V>
signed_wide<V> coef(const mpz_class& mag, std::int32_t neg) {
  signed_wide<V> w;
  ref::to_limbs(w.mag, V::LIMBS, mag);
  w.neg = neg;
  return w;
}

template <class V>
class linear_combo_test : public seeded_test {
 protected:
  // Magnitudes in limbs 0..K-1: zero, tiny, one limb, or any width up to K
  // limbs; below 2^(64K - 1) when K < LIMBS, so that |a| + |b| < 2^(64K).
  // neg is mostly 0 or 1, sometimes another non-zero value.
  template <int K>
  signed_wide<V> random_coef() {
    constexpr unsigned max_bits = K < V::LIMBS ? 64 * K - 1 : 64 * K;
    mpz_class mag;
    switch (this->below(8)) {
      case 0:
        mag = 0;
        break;
      case 1:
        mag = 1 + static_cast<long>(this->below(4));
        break;
      case 2:
        mag = this->bits_value(64);
        break;
      default:
        mag = this->bits_value(1 + static_cast<unsigned>(this->below(max_bits)));
    }
    static constexpr std::int32_t negs[] = {0, 0, 0, 1, 1, 1, -1, 0x10000};
    return coef<V>(mag, negs[this->below(8)]);
  }

  // Random inputs within the capacity precondition: against the model, the
  // congruence, and canonical results whenever the negative part outweighs
  // the positive one or every non-zero coefficient is negative.
  template <int K>
  void random_combos(int count) {
    const mpz_class p = prime<V>(), cap = pow2(2 * field_bits<V>);
    for (int i = 0; i < count && !this->HasFailure(); ++i) {
      const mpz_class x = this->template admissible<V>(), y = this->template admissible<V>();
      signed_wide<V> a, b;
      do {
        a = random_coef<K>();
        b = random_coef<K>();
      } while (magnitude(a) != 0 && magnitude(b) != 0 && (a.neg != 0) == (b.neg != 0) &&
               magnitude(a) * x + magnitude(b) * y >= cap);
      const mpz_class d = run_combo<V, K>(x, a, y, b);
      const std::string in = describe<V>(x, a, y, b);
      EXPECT_EQ(mod(d, p), mod(value(a) * x + value(b) * y, p)) << in;
      const reduced_parts r = reduce_parts<V>(x, a, y, b);
      if (r.neg > r.pos) {
        EXPECT_LT(d, p) << in;
      }
      const bool no_positive =
          (magnitude(a) == 0 || a.neg != 0) && (magnitude(b) == 0 || b.neg != 0);
      if (no_positive) {
        EXPECT_LT(d, p) << in;
      }
    }
  }
};
TYPED_TEST_SUITE(linear_combo_test, both_variants, variant_names);

TYPED_TEST(linear_combo_test, RandomFullWidthCoefficients) {
  this->template random_combos<TypeParam::LIMBS>(3000);
}

// The block step's width: coefficients in COEF_LIMBS limbs (three of four in
// the 256-bit variant).
TYPED_TEST(linear_combo_test, RandomBlockWidthCoefficients) {
  this->template random_combos<TypeParam::COEF_LIMBS>(3000);
}

TYPED_TEST(linear_combo_test, EdgeCases) {
  using V = TypeParam;
  constexpr unsigned n = field_bits<V>;
  const mpz_class p = prime<V>(), top = two_n<V>(), c = field_c<V>();
  const auto pos = [](const mpz_class& m) { return coef<V>(m, 0); };
  const auto neg = [](const mpz_class& m) { return coef<V>(m, 1); };
  // A product of exactly h * 2^N: the second fold carries out of the top limb
  // and the extra FIELD_C is added.
  const mpz_class h = (2 * top - 1) / c;
  const mpz_class extra = c * (h + 2) - 2 * top;
  struct combo_case {
    const char* name;
    mpz_class x;
    signed_wide<V> a;
    mpz_class y;
    signed_wide<V> b;
    mpz_class want;
  };
  const combo_case cases[] = {
      {"both zero", top - 1, pos(0), top - 1, pos(0), 0},
      {"both zero, one marked negative", top - 1, pos(0), top - 1, neg(0), 0},
      {"both zero, both marked negative", p, neg(0), 5, neg(0), 0},
      {"negative zero, single positive term", 7, neg(0), top - 1, pos(1), top - 1},
      {"single positive term keeps p", p, pos(1), 3, pos(0), p},
      {"-p is zero", p, neg(1), 3, pos(0), 0},
      {"-(p + 1)", p + 1, neg(1), 3, pos(0), p - 1},
      {"-(2^N - 1): second subtraction of FIELD_C", top - 1, neg(1), 3, pos(0), p - c + 1},
      {"no borrow leaves 2^N - 2", top - 1, pos(1), 1, neg(1), top - 2},
      {"borrow", 1, pos(1), top - 1, neg(1), p - c + 2},
      {"equal terms of opposite sign", top - 1, pos(3), top - 1, neg(3), 0},
      {"equal terms of opposite sign, canonical", p - 7, pos(3), p - 7, neg(3), 0},
      {"extra FIELD_C in the fold", pow2(12) * h, pos(pow2(n - 12)), 9, pos(0), extra},
      {"extra FIELD_C, negative", pow2(12) * h, neg(pow2(n - 12)), 9, neg(0), p - extra},
      {"capacity limit", top - 1, pos(pow2(n - 1)), top - 1, pos(pow2(n - 1)), c * (c - 1)},
      {"capacity limit, negative", top - 1, neg(pow2(n - 1)), top - 1, neg(pow2(n - 1)),
       p - c * (c - 1)},
  };
  for (const combo_case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(combo_model<V>(k.x, k.a, k.y, k.b), k.want) << "integer model";
    EXPECT_EQ((run_combo<V, V::LIMBS>(k.x, k.a, k.y, k.b)), k.want);
    EXPECT_EQ(mod(k.want, p), mod(value(k.a) * k.x + value(k.b) * k.y, p));
  }
}

// Sign-and-magnitude coefficients of any width for the one-fold checks.
template <class Coef>
Coef wide_coef(const mpz_class& mag, std::int32_t neg) {
  Coef w;
  ref::to_limbs(w.mag, sizeof(w.mag) / sizeof(w.mag[0]), mag);
  w.neg = neg;
  return w;
}

template <class Coef>
mpz_class signed_value(const Coef& w) {
  const mpz_class m = ref::from_limbs(w.mag, sizeof(w.mag) / sizeof(w.mag[0]));
  return w.neg != 0 ? mpz_class(-m) : m;
}

// linear_combo_one_fold<V, K, CB> with coefficients of type Coef: any
// representative below 2^N congruent to a x + b y, the same when dst aliases
// x or y. Boundary entries against the largest coefficients of every sign, a
// zero marked negative, and random coefficients below 2^CB.
template <class V>
class one_fold_test : public seeded_test {
 protected:
  template <int K, int CB, class Coef>
  void check_one_fold() {
    const mpz_class p = prime<V>(), top = two_n<V>(), max_coef = pow2(CB) - 1;
    const auto check = [&](const mpz_class& x, const Coef& a, const mpz_class& y, const Coef& b) {
      const std::string in = "x=" + hex(x) + " a=" + hex(signed_value(a)) + " y=" + hex(y) +
                             " b=" + hex(signed_value(b)) + " neg " + std::to_string(a.neg) +
                             std::to_string(b.neg);
      const mpz_class want = mod(signed_value(a) * x + signed_value(b) * y, p);
      const field_elem<V> ex = elem<V>(x), ey = elem<V>(y);
      field_elem<V> d;
      for (auto& l : d.limb) l = ~std::uint64_t{0};
      tavik::linear_combo_one_fold<V, K, CB>(d, ex, a, ey, b);
      EXPECT_LT(value(d), top) << in;
      EXPECT_EQ(mod(value(d), p), want) << in;
      field_elem<V> dx = ex, dy = ey;
      tavik::linear_combo_one_fold<V, K, CB>(dx, dx, a, ey, b);
      tavik::linear_combo_one_fold<V, K, CB>(dy, ex, a, dy, b);
      EXPECT_EQ(value(dx), value(d)) << in << " (dst = x)";
      EXPECT_EQ(value(dy), value(d)) << in << " (dst = y)";
    };
    const std::vector<mpz_class> entries = boundary_values<V>();
    const mpz_class mags[] = {0, 1, max_coef, pow2(64), pow2(CB - 1)};
    const mpz_class xs[] = {0, p - 1, p, top - 1};
    for (const mpz_class& x : xs) {
      for (const mpz_class& y : entries) {
        for (const mpz_class& ma : mags) {
          for (const mpz_class& mb : mags) {
            for (int signs = 0; signs < 4 && !this->HasFailure(); ++signs) {
              check(x, wide_coef<Coef>(ma, signs & 1), y, wide_coef<Coef>(mb, signs >> 1));
            }
          }
        }
      }
    }
    for (int i = 0; i < 3000 && !this->HasFailure(); ++i) {
      const mpz_class x = this->template admissible<V>(), y = this->template admissible<V>();
      const auto random = [&] {
        const mpz_class mag = this->bits_value(1 + static_cast<unsigned>(this->below(CB)));
        return wide_coef<Coef>(mag, static_cast<std::int32_t>(this->below(2)));
      };
      check(x, random(), y, random());
    }
  }
};
TYPED_TEST_SUITE(one_fold_test, both_variants, variant_names);

// The block loop's combination: a block's coefficients, and those of eight
// bytes (two blocks of the 128-bit variant, three limbs against a field of
// two, reduced by the long fold).
TYPED_TEST(one_fold_test, CongruentAndBelowTwoToTheN) {
  using V = TypeParam;
  this->template check_one_fold<V::COEF_LIMBS, V::COEF_BITS, signed_wide<V>>();
  this->template check_one_fold<tavik::PAIR_COEF_LIMBS, tavik::PAIR_COEF_BITS,
                                tavik::signed_limbs<tavik::PAIR_COEF_LIMBS>>();
}

}  // namespace
}  // namespace tavik_test
