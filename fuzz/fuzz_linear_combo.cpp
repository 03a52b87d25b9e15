// linear_combo_lazy against a wide-integer model written from its definition:
// exact products and sums in plain limb arithmetic, the two folds of each
// sign class, the combination of the two folded parts, and a congruence
// check modulo p by shift-and-subtract. Inputs stay within the capacity
// precondition of each width; the destination is also given as x and as y.
#include <climits>

#include "field/signed_wide.h"
#include "fuzz_support.h"
#include "variants/variant128.h"
#include "variants/variant256.h"

namespace {

using tavik::u128;
using tavik::u64;

// Non-negative integers of W limbs, limb 0 least significant.
template <int W>
struct big {
  u64 l[W] = {};
};

template <int W>
bool is_zero(const big<W>& x) {
  for (int i = 0; i < W; ++i)
    if (x.l[i] != 0) return false;
  return true;
}

template <int W>
int compare(const big<W>& x, const big<W>& y) {
  for (int i = W - 1; i >= 0; --i)
    if (x.l[i] != y.l[i]) return x.l[i] < y.l[i] ? -1 : 1;
  return 0;
}

// x += y; returns the carry out of the top limb.
template <int W>
u64 add(big<W>& x, const big<W>& y) {
  u64 carry = 0;
  for (int i = 0; i < W; ++i) {
    const u128 t = (u128)x.l[i] + y.l[i] + carry;
    x.l[i] = (u64)t;
    carry = (u64)(t >> 64);
  }
  return carry;
}

// x -= y, for x >= y.
template <int W>
void sub(big<W>& x, const big<W>& y) {
  u64 borrow = 0;
  for (int i = 0; i < W; ++i) {
    const u128 t = (u128)x.l[i] - y.l[i] - borrow;
    x.l[i] = (u64)t;
    borrow = (u64)(t >> 64) & 1;
  }
}

// The n-limb value at x as a W-limb integer.
template <int W>
big<W> from_limbs(const u64* x, int n) {
  big<W> r;
  for (int i = 0; i < n && i < W; ++i) r.l[i] = x[i];
  return r;
}

// Exact product of an n-limb and an m-limb value, n + m <= W.
template <int W>
big<W> multiply(const u64* x, int n, const u64* y, int m) {
  big<W> r;
  for (int i = 0; i < n; ++i) {
    u64 carry = 0;
    for (int j = 0; j < m; ++j) {
      const u128 t = (u128)x[i] * y[j] + r.l[i + j] + carry;
      r.l[i + j] = (u64)t;
      carry = (u64)(t >> 64);
    }
    r.l[i + m] = carry;
  }
  return r;
}

// The field modulus 2^N - C as a W-limb integer.
template <class V, int W>
big<W> modulus() {
  big<W> p;
  for (int i = 0; i < V::LIMBS; ++i) p.l[i] = ~(u64)0;
  p.l[0] = tavik::FIELD_P_LOW<V>;
  return p;
}

// x mod p, one bit at a time from the top: r = 2r + bit, minus p if r >= p.
template <class V, int W>
big<W> mod_p(const big<W>& x) {
  const big<W> p = modulus<V, W>();
  big<W> r;
  for (int bit = 64 * W - 1; bit >= 0; --bit) {
    // r < p < 2^N, so doubling never leaves W limbs.
    for (int i = W - 1; i > 0; --i) r.l[i] = r.l[i] << 1 | r.l[i - 1] >> 63;
    r.l[0] = r.l[0] << 1 | (x.l[bit / 64] >> (bit % 64) & 1);
    if (compare(r, p) >= 0) sub(r, p);
  }
  return r;
}

// The two folds of one accumulator A < 2^(2N): T = L + C*H, then
// R = (T mod 2^N) + t*C with t the top limb of T, plus C once more when that
// sum passes 2^N. Returns R, below 2^N, R = A (mod p).
template <class V, int W>
big<W> fold(const big<W>& acc) {
  constexpr int L = V::LIMBS;
  const u64 c = V::FIELD_C;
  big<W> t = multiply<W>(acc.l + L, L, &c, 1);
  add(t, from_limbs<W>(acc.l, L));
  const u64 top = t.l[L];
  FUZZ_CHECK(top <= V::FIELD_C);
  big<W> r = from_limbs<W>(t.l, L);
  const u64 tc = top * V::FIELD_C;
  add(r, from_limbs<W>(&tc, 1));
  if (r.l[L] != 0) {
    r.l[L] = 0;
    add(r, from_limbs<W>(&c, 1));
    FUZZ_CHECK(r.l[L] == 0);
  }
  return r;
}

template <class V>
bool mag_zero(const tavik::signed_wide<V>& s) {
  for (int i = 0; i < V::LIMBS; ++i)
    if (s.mag[i] != 0) return false;
  return true;
}

template <class V, int K>
tavik::signed_wide<V> read_coefficient(fuzz::input_reader& in) {
  tavik::signed_wide<V> s{};
  for (int i = 0; i < K; ++i) s.mag[i] = in.limb<V>();
  // Any non-zero neg means negative, also together with a zero magnitude.
  static constexpr tavik::i32 NEG[] = {0, 1, -1, INT_MIN};
  s.neg = NEG[in.byte() & 3];
  return s;
}

template <class V, int K>
void check(const std::uint8_t* data, std::size_t size) {
  constexpr int L = V::LIMBS;
  constexpr int W = 2 * L + 2;
  fuzz::input_reader in(data, size);
  tavik::field_elem<V> x, y;
  for (int i = 0; i < L; ++i) x.limb[i] = in.limb<V>();
  for (int i = 0; i < L; ++i) y.limb[i] = in.limb<V>();
  const tavik::signed_wide<V> a = read_coefficient<V, K>(in);
  const tavik::signed_wide<V> b = read_coefficient<V, K>(in);
  const bool a_neg = !mag_zero<V>(a) && a.neg != 0;
  const bool b_neg = !mag_zero<V>(b) && b.neg != 0;

  const big<W> ax = multiply<W>(x.limb, L, a.mag, L);
  const big<W> by = multiply<W>(y.limb, L, b.mag, L);
  big<W> pos, neg;
  add(a_neg ? neg : pos, ax);
  add(b_neg ? neg : pos, by);

  // Capacity: a sign class below 2^(2N); with K < L also |a| + |b| < 2^(64K).
  for (const big<W>* part : {&pos, &neg})
    if (part->l[2 * L] != 0 || part->l[2 * L + 1] != 0) return;
  if (K < L) {
    big<W> sum = from_limbs<W>(a.mag, L);
    add(sum, from_limbs<W>(b.mag, L));
    for (int i = K; i < W; ++i)
      if (sum.l[i] != 0) return;
  }

  // Expected: d = Rneg - Rpos; Rpos - Rneg when d <= 0, p - d when 0 < d <= p,
  // 2p - d when d > p.
  const big<W> p = modulus<V, W>();
  const big<W> r_pos = fold<V, W>(pos);
  const big<W> r_neg = fold<V, W>(neg);
  big<W> expected;
  if (compare(r_neg, r_pos) <= 0) {
    expected = r_pos;
    sub(expected, r_neg);
  } else {
    big<W> d = r_neg;
    sub(d, r_pos);
    expected = p;
    if (compare(d, p) > 0) add(expected, p);
    sub(expected, d);
  }

  tavik::field_elem<V> dst;
  for (int i = 0; i < L; ++i) dst.limb[i] = in.word();  // whatever it held before
  tavik::linear_combo_lazy<V, K>(dst, x, a, y, b);
  const big<W> got = from_limbs<W>(dst.limb, L);
  FUZZ_CHECK(compare(got, expected) == 0);

  // Independently of the folds: dst = a*x + b*y (mod p), and dst is canonical
  // when the folded negative part outweighs the positive one, in particular
  // when no coefficient is non-zero and non-negative.
  big<W> lhs = mod_p<V, W>(got);
  add(lhs, mod_p<V, W>(neg));
  FUZZ_CHECK(compare(mod_p<V, W>(lhs), mod_p<V, W>(pos)) == 0);
  if (compare(r_neg, r_pos) > 0 || is_zero(pos)) FUZZ_CHECK(compare(got, p) < 0);

  // The destination may be the same object as x or as y.
  tavik::field_elem<V> alias = x;
  tavik::linear_combo_lazy<V, K>(alias, alias, a, y, b);
  FUZZ_CHECK(fuzz::equal<V>(alias, dst));
  alias = y;
  tavik::linear_combo_lazy<V, K>(alias, x, a, alias, b);
  FUZZ_CHECK(fuzz::equal<V>(alias, dst));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check<tavik::variant256, tavik::variant256::LIMBS>(data, size);
  check<tavik::variant256, tavik::variant256::COEF_LIMBS>(data, size);
  check<tavik::variant128, tavik::variant128::LIMBS>(data, size);
  return 0;
}
