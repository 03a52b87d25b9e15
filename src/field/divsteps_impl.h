// Definitions of the divsteps inversion (field/divsteps.h).
//
// Full values (f, g, and the cofactors d, e) are held in signed 62-bit limbs:
// limbs 0 .. S62 - 2 in [0, 2^62), the top limb signed, value
// sum limb[i] * 2^(62 i). The two spare bits of each word take the carries of
// a batch's matrix products without overflow.
#ifndef TAVIK_FIELD_DIVSTEPS_IMPL_H
#define TAVIK_FIELD_DIVSTEPS_IMPL_H

#include "field/divsteps.h"
#include "field/field_impl.h"

namespace tavik {

// Limbs of 62 bits that hold any value of magnitude below 2^(N + 2).
template <class V>
inline constexpr int S62 = (64 * V::LIMBS) / 62 + 1;

inline constexpr u64 MASK62 = ((u64)1 << 62) - 1;

template <class V>
struct signed62 {
  i64 limb[S62<V>];
};

// Canonical x -> the same value in signed 62-bit limbs, all limbs >= 0.
template <class V>
constexpr signed62<V> to_signed62(const u64 (&x)[V::LIMBS]) {
  signed62<V> s{};
  for (int i = 0; i < S62<V>; ++i) {
    const int bit = 62 * i, j = bit / 64, shift = bit % 64;
    u64 w = j < V::LIMBS ? x[j] >> shift : 0;
    if (shift > 2 && j + 1 < V::LIMBS) w |= x[j + 1] << (64 - shift);
    s.limb[i] = (i64)(w & MASK62);
  }
  return s;
}

// s in [0, 2^N), limbs as to_signed62 leaves them -> the 64-bit limbs.
template <class V>
TAVIK_ALWAYS_INLINE void from_signed62(field_elem<V>& dst, const signed62<V>& s) {
  u64 out[V::LIMBS] = {};
#pragma GCC unroll 8
  for (int i = 0; i < S62<V>; ++i) {
    const int bit = 62 * i, j = bit / 64, shift = bit % 64;
    const u64 w = (u64)s.limb[i];
    if (j < V::LIMBS) out[j] |= w << shift;
    if (shift > 2 && j + 1 < V::LIMBS) out[j + 1] |= w >> (64 - shift);
  }
#pragma GCC unroll 8
  for (int j = 0; j < V::LIMBS; ++j) dst.limb[j] = out[j];
}

template <class V>
constexpr signed62<V> p_signed62() {
  u64 p[V::LIMBS] = {};
  p[0] = FIELD_P_LOW<V>;
  for (int i = 1; i < V::LIMBS; ++i) p[i] = ~(u64)0;
  return to_signed62<V>(p);
}

template <class V>
inline constexpr signed62<V> P62 = p_signed62<V>();

// -1/p mod 2^62: Newton's iteration doubles the correct low bits of an
// inverse, starting from p * p = 1 mod 8 (3 bits; 5 steps give 96).
template <class V>
constexpr u64 neg_p_inverse62() {
  const u64 p = FIELD_P_LOW<V>;
  u64 inv = p;
  for (int i = 0; i < 5; ++i) inv *= 2 - p * inv;
  return ((u64)0 - inv) & MASK62;
}

template <class V>
inline constexpr u64 NEG_P_INV62 = neg_p_inverse62<V>();

// The batch matrix, scaled so that after the batch
// 2^62 * (f', g') = (u f + v g, q f + r g), with |u| + |v| <= 2^62 and
// |q| + |r| <= 2^62.
struct divstep_matrix {
  i64 u, v, q, r;
};

// The entries of a half batch's matrix stay within 2^DIVSTEP_HALF <= 2^30
// in magnitude, so each row fits as two signed 32-bit halves of one word.
static_assert(DIVSTEP_HALF <= 30);

// A row (a, b) of a half batch's matrix packed as the integer a + b * 2^32
// (mod 2^64), |a|, |b| <= 2^30 -> a and b.
TAVIK_ALWAYS_INLINE void unpack_row(i64& a, i64& b, u64 row) {
  a = (i64)(i32)(u32)row;
  b = ((i64)row - a) >> 32;
}

// zeta = -(delta + 1/2), an integer since delta is a half-integer, with
// |zeta| < 2^62 (the negated form makes "delta > 0" the sign bit), f odd;
// the low STEPS + 1 bits of f and g are theirs (higher bits may be
// anything), 0 < STEPS <= DIVSTEP_HALF -> STEPS divsteps on f, g and zeta,
// and their matrix in t, unscaled: after it,
// 2^STEPS (f', g') = (u f + v g, q f + r g), |u| + |v| <= 2^STEPS and
// |q| + |r| <= 2^STEPS.
//
// Each step is one masked sum: with x = -f where delta > 0, else f, the new
// g is (g + x) / 2 when g is odd and g / 2 otherwise; where the step swaps
// (delta > 0, g odd), the new f is the old g, taken by mask. The halving of
// g is kept in the matrix by doubling the row of f instead, so the matrix
// stays integral. The rows are packed (unpack_row), so one operation
// updates both entries of a row: negation and addition act on the packed
// integer. f and the row of f are chosen from values known at the start of
// the step, so the dependency chain runs through g alone. The loop is
// unrolled: the step is latency- and issue-bound, and the loop counter
// would cost two of its twenty-odd instructions.
template <int STEPS>
TAVIK_ALWAYS_INLINE void divstep_half(divstep_matrix& t, i64& zeta, u64& f, u64& g) {
  static_assert(STEPS > 0 && STEPS <= DIVSTEP_HALF);
  u64 row_f = 1, row_g = (u64)1 << 32;  // (u, v) = (1, 0), (q, r) = (0, 1)
#pragma GCC unroll 32
  for (int i = 0; i < STEPS; ++i) {
    const u64 delta_pos = (u64)(zeta >> 63);  // all ones when delta > 0
    const u64 g_odd = (u64)0 - (g & 1);
    const u64 swap = delta_pos & g_odd;
    const u64 x = (f ^ delta_pos) - delta_pos;
    const u64 y = (row_f ^ delta_pos) - delta_pos;
    f ^= (f ^ g) & swap;
    row_f ^= (row_f ^ row_g) & swap;
    g += x & g_odd;
    row_g += y & g_odd;
    // delta <- 1 + delta: zeta <- zeta - 1; on a swap delta <- 1 - delta:
    // zeta <- -zeta - 2 = ~zeta - 1.
    zeta = (zeta ^ (i64)swap) - 1;
    g >>= 1;
    row_f <<= 1;
  }
  unpack_row(t.u, t.v, row_f);
  unpack_row(t.q, t.r, row_g);
}

// Row products of two step matrices, later one b on the left: b a. With
// rows of a summing to at most 2^m in magnitude and rows of b to 2^n, the
// product's rows sum to at most 2^(m + n).
TAVIK_ALWAYS_INLINE divstep_matrix divstep_product(const divstep_matrix& b,
                                                   const divstep_matrix& a) {
  return {b.u * a.u + b.v * a.q, b.u * a.v + b.v * a.r, b.q * a.u + b.r * a.q,
          b.q * a.v + b.r * a.r};
}

// Packed steps: f with its row in one word and g with its row in another,
//   F = f' + u 2^PACKED_K1 + v 2^PACKED_K2,  G = g' + q 2^PACKED_K1 + r 2^PACKED_K2,
// so that one operation moves f (or g) and its row together. The row
// entries start at 2^STEPS (the identity scaled), so that halving G halves
// q and r exactly for STEPS steps, and they end as the unscaled integer
// matrix of divstep_half. f' and g' start as the low STEPS bits of f and g
// and stay below 2^STEPS in magnitude (each step keeps |g'| within the
// larger of |f'| and |g'|); their parities are those of f and g, which is
// all a step asks. With STEPS <= DIVSTEP_PACKED = 19 the fields keep apart:
// |f'| < 2^(K1 - 1), |f' + u 2^K1| < 2^(K2 - 1), and |v| < 2^(63 - K2), and
// |F|, |G| < 2^61 never wrap, so the arithmetic shift of G is exact.
inline constexpr int PACKED_K1 = DIVSTEP_PACKED + 1;
inline constexpr int PACKED_K2 = 2 * DIVSTEP_PACKED + 3;
static_assert(PACKED_K2 + DIVSTEP_PACKED <= 62, "the top field holds v");

// w = lo + a 2^PACKED_K1 + b 2^PACKED_K2 with the bounds above -> a, b, by
// rounding off the fields below each.
TAVIK_ALWAYS_INLINE void unpack_fields(i64& a, i64& b, u64 w) {
  b = (i64)(w + ((u64)1 << (PACKED_K2 - 1))) >> PACKED_K2;
  a = (i64)(w - ((u64)b << PACKED_K2) + ((u64)1 << (PACKED_K1 - 1))) >> PACKED_K1;
}

#if defined(__x86_64__)
#define TAVIK_DIVSTEP_PACKED 1

// As divstep_half, 0 < STEPS <= DIVSTEP_PACKED, f and g only read (their
// low STEPS bits matter). Each step chooses by cmov on the flags of zeta's
// sign and g's low bit: the new G is (G + x) >> 1 or G >> 1 with x = -F
// where delta > 0, else F; the new F is G where the step swaps; and zeta
// moves to zeta - 1 or, on a swap, -zeta - 2, both kept ready (zp, zn) so
// that the choice is the only operation on zeta's chain. No branch, no
// memory access: the time does not depend on the values. The compiler
// offers no way to ask for cmov, and the masked form costs half as many
// instructions again on a chain that is issue-bound.
template <int STEPS>
TAVIK_ALWAYS_INLINE void divstep_packed(divstep_matrix& t, i64& zeta, u64 f, u64 g) {
  static_assert(STEPS > 0 && STEPS <= DIVSTEP_PACKED);
  constexpr u64 LOW = ((u64)1 << STEPS) - 1;
  u64 F = (f & LOW) + ((u64)1 << (PACKED_K1 + STEPS));  // (u, v) = (2^STEPS, 0)
  u64 G = (g & LOW) + ((u64)1 << (PACKED_K2 + STEPS));  // (q, r) = (0, 2^STEPS)
  u64 z = (u64)zeta, zp = z - 1, zn = (u64)-2 - z;
#pragma GCC unroll 32
  for (int i = 0; i < STEPS; ++i) {
    u64 x, c, zc, gh;
    __asm__(
        "mov %[F], %[x]\n\t"
        "neg %[x]\n\t"
        "mov %[G], %[gh]\n\t"
        "sar $1, %[gh]\n\t"  // gh = G >> 1
        "mov %[F], %[c]\n\t"
        "mov %[zp], %[zc]\n\t"
        "test %[z], %[z]\n\t"     // SF: delta > 0
        "cmovns %[F], %[x]\n\t"   // x = delta > 0 ? -F : F
        "cmovs %[G], %[c]\n\t"    // c = delta > 0 ? G : F
        "cmovs %[zn], %[zc]\n\t"  // zc = delta > 0 ? -zeta - 2 : zeta - 1
        "add %[G], %[x]\n\t"
        "sar $1, %[x]\n\t"    // x = (G + x) >> 1
        "test $1, %b[G]\n\t"  // ZF: g even
        "cmovnz %[x], %[gh]\n\t"
        "cmovnz %[c], %[F]\n\t"
        "cmovz %[zp], %[zc]\n\t"
        "mov %[gh], %[G]\n\t"
        "mov %[zc], %[z]\n\t"
        "lea -1(%[zc]), %[zp]\n\t"
        "mov $-2, %[zn]\n\t"
        "sub %[zc], %[zn]\n\t"
        : [F] "+r"(F), [G] "+r"(G), [z] "+r"(z), [zp] "+r"(zp), [zn] "+r"(zn), [x] "=&r"(x),
          [c] "=&r"(c), [zc] "=&r"(zc), [gh] "=&r"(gh)
        :
        : "cc");
  }
  zeta = (i64)z;
  unpack_fields(t.u, t.v, F);
  unpack_fields(t.q, t.r, G);
}
#else
#define TAVIK_DIVSTEP_PACKED 0
#endif

// After a sub-batch of `steps` with unscaled matrix a: the low words of the
// next f and g, (u f + v g) / 2^steps, from the low words of these (exact
// in their low 64 - steps bits, as the division is).
TAVIK_ALWAYS_INLINE void advance_words(u64& f, u64& g, const divstep_matrix& a, int steps) {
  const u64 nf = ((u64)a.u * f + (u64)a.v * g) >> steps;
  const u64 ng = ((u64)a.q * f + (u64)a.r * g) >> steps;
  f = nf;
  g = ng;
}

// zeta = -(delta + 1/2), |zeta| < 2^62, f odd; f, g only their low 62 bits
// matter, 0 < STEPS <= DIVSTEP_BATCH -> the matrix of STEPS divsteps, scaled
// by 2^(62 - STEPS) to the 2^62 of the limbs (|u| + |v| <= 2^62, and
// likewise for q, r); returns the new zeta. The steps run as packed
// sub-batches (PACKED) or as portable half batches, and the parts' matrices
// multiply together, T = T_last ... T_1; each row's sum of magnitudes is at
// most 2^STEPS.
template <int STEPS, bool PACKED>
TAVIK_ALWAYS_INLINE i64 divstep_batch(divstep_matrix& t, i64 zeta, u64 f, u64 g) {
  static_assert(STEPS > 0 && STEPS <= DIVSTEP_BATCH && DIVSTEP_BATCH <= 2 * DIVSTEP_HALF);
  constexpr i64 SCALE = (i64)1 << (62 - STEPS);
  divstep_matrix m;
  if constexpr (PACKED) {
#if TAVIK_DIVSTEP_PACKED
#if defined(TAVIK_VERIFY)
    // The packed fields rest on bounds, not on a type: check each batch
    // against the portable steps, which need none.
    divstep_matrix want;
    const i64 want_zeta = divstep_batch<STEPS, false>(want, zeta, f, g);
#endif
    constexpr int S1 = STEPS < DIVSTEP_PACKED ? STEPS : DIVSTEP_PACKED;
    constexpr int S2 = STEPS - S1 < DIVSTEP_PACKED ? STEPS - S1 : DIVSTEP_PACKED;
    constexpr int S3 = STEPS - S1 - S2;
    divstep_packed<S1>(m, zeta, f, g);
    if constexpr (S2 > 0) {
      divstep_matrix b;
      advance_words(f, g, m, S1);
      divstep_packed<S2>(b, zeta, f, g);
      m = divstep_product(b, m);
      if constexpr (S3 > 0) {
        divstep_matrix c;
        advance_words(f, g, b, S2);
        divstep_packed<S3>(c, zeta, f, g);
        m = divstep_product(c, m);
      }
    }
#if defined(TAVIK_VERIFY)
    TAVIK_VERIFY_CHECK(zeta == want_zeta && m.u * SCALE == want.u && m.v * SCALE == want.v &&
                       m.q * SCALE == want.q && m.r * SCALE == want.r);
#endif
#endif
  } else {
    constexpr int FIRST = STEPS < DIVSTEP_HALF ? STEPS : DIVSTEP_HALF;
    divstep_half<FIRST>(m, zeta, f, g);
    if constexpr (STEPS > FIRST) {
      divstep_matrix b;
      divstep_half<STEPS - FIRST>(b, zeta, f, g);
      m = divstep_product(b, m);
    }
  }
  t = {m.u * SCALE, m.v * SCALE, m.q * SCALE, m.r * SCALE};
  return zeta;
}

// |f|, |g| < 2^N, t from the batch on their low limbs -> (f, g) <- T (f, g)
// / 2^62, exact: the batch made the low 62 bits of both products zero. Each
// accumulator stays below 2^126 in magnitude (two products below 2^124 and
// a carry).
template <class V>
TAVIK_ALWAYS_INLINE void apply_to_fg(signed62<V>& f, signed62<V>& g, const divstep_matrix& t) {
  i128 cf = (i128)t.u * f.limb[0] + (i128)t.v * g.limb[0];
  i128 cg = (i128)t.q * f.limb[0] + (i128)t.r * g.limb[0];
  cf >>= 62;
  cg >>= 62;
#pragma GCC unroll 8
  for (int i = 1; i < S62<V>; ++i) {
    cf += (i128)t.u * f.limb[i] + (i128)t.v * g.limb[i];
    cg += (i128)t.q * f.limb[i] + (i128)t.r * g.limb[i];
    f.limb[i - 1] = (i64)((u64)cf & MASK62);
    g.limb[i - 1] = (i64)((u64)cg & MASK62);
    cf >>= 62;
    cg >>= 62;
  }
  f.limb[S62<V> - 1] = (i64)cf;
  g.limb[S62<V> - 1] = (i64)cg;
}

// x in (-2^(N+1), 2^(N+1)), limbs below the top in [0, 2^63) -> x + p where
// mask is all ones, else x; limbs below the top back in [0, 2^62).
template <class V>
TAVIK_ALWAYS_INLINE void add_p_masked(signed62<V>& x, u64 mask) {
  i64 carry = 0;
#pragma GCC unroll 8
  for (int i = 0; i < S62<V> - 1; ++i) {
    const i64 s = x.limb[i] + (P62<V>.limb[i] & (i64)mask) + carry;  // < 2^63
    x.limb[i] = (i64)((u64)s & MASK62);
    carry = s >> 62;
  }
  x.limb[S62<V> - 1] += (P62<V>.limb[S62<V> - 1] & (i64)mask) + carry;
}

// Bit position of 2^N within the top 62-bit limb.
template <class V>
inline constexpr int TOP_LIMB_SHIFT = 64 * V::LIMBS - 62 * (S62<V> - 1);

// d, e in (-2p, p), t from a batch -> (d, e) <- T (d, e) / 2^62 mod p, again
// in (-2p, p), left unreduced. A negative d (or e) counts as d + p in
// (-p, 0), by starting the multiple of p at md0 = u [d < 0] + v [e < 0];
// then md = md0 - w, w in [0, 2^62) chosen to clear the low 62 bits, so the
// division is exact. With |u| + |v| <= 2^62, |u d' + v e'| < 2^62 p and
// -w p in (-2^62 p, 0] put the quotient in (-2p, p). md p is added as
// md 2^N - md FIELD_C: p = 2^N - FIELD_C, and 2^N is a shift into the top
// limb.
// With WITH_E false only d is updated and e is left as it was: the row
// (q, r) of t is not used.
template <class V, bool WITH_E = true>
TAVIK_ALWAYS_INLINE void apply_to_de(signed62<V>& d, signed62<V>& e, const divstep_matrix& t) {
  constexpr int TOP = S62<V> - 1;
  const i64 d_neg = d.limb[TOP] >> 63, e_neg = e.limb[TOP] >> 63;
  i64 md = (t.u & d_neg) + (t.v & e_neg);  // in [-2^62, 2^62]
  i64 me = (t.q & d_neg) + (t.r & e_neg);
  i128 cd = (i128)t.u * d.limb[0] + (i128)t.v * e.limb[0];
  i128 ce = (i128)t.q * d.limb[0] + (i128)t.r * e.limb[0];
  // p = -FIELD_C mod 2^62, so md = cd / FIELD_C = cd * NEG_P_INV62 clears
  // the low bits of cd + md p; md in (-2^63, 2^62].
  md -= (i64)(((u64)md - (u64)cd * NEG_P_INV62<V>)&MASK62);
  me -= (i64)(((u64)me - (u64)ce * NEG_P_INV62<V>)&MASK62);
  cd -= (i128)md * (i64)V::FIELD_C;  // below 2^126 in magnitude
  ce -= (i128)me * (i64)V::FIELD_C;
  TAVIK_VERIFY_CHECK(((u64)cd & MASK62) == 0 && ((u64)ce & MASK62) == 0);
  cd >>= 62;
  ce >>= 62;
#pragma GCC unroll 8
  for (int i = 1; i <= TOP; ++i) {
    cd += (i128)t.u * d.limb[i] + (i128)t.v * e.limb[i];
    ce += (i128)t.q * d.limb[i] + (i128)t.r * e.limb[i];
    if (i == TOP) {
      cd += (i128)md << TOP_LIMB_SHIFT<V>;
      ce += (i128)me << TOP_LIMB_SHIFT<V>;
    }
    d.limb[i - 1] = (i64)((u64)cd & MASK62);
    if constexpr (WITH_E) e.limb[i - 1] = (i64)((u64)ce & MASK62);
    cd >>= 62;
    ce >>= 62;
  }
  d.limb[TOP] = (i64)cd;
  if constexpr (WITH_E) e.limb[TOP] = (i64)ce;
}

template <class V, bool PACKED>
TAVIK_ALWAYS_INLINE void fe_invert_divsteps_inline(field_elem<V>& dst, const field_elem<V>& x) {
  static_assert(64 * V::LIMBS >= 23, "the divstep bound holds for M >= 4257874");
  static_assert(DIVSTEP_LAST<V> > 0, "the last batch takes the sign of f");
  u64 xc[V::LIMBS];
  {
    field_elem<V> c = x;
    fe_canon<V>(c);  // x < 2^N < 2p, so one subtraction makes it canonical
#pragma GCC unroll 8
    for (int i = 0; i < V::LIMBS; ++i) xc[i] = c.limb[i];
  }
  signed62<V> f = P62<V>, g = to_signed62<V>(xc);
  signed62<V> d{}, e{};
  e.limb[0] = 1;  // d x = 0 = f and e x = g, modulo p
  i64 zeta = -1;  // delta = 1/2
  for (int b = 0; b < DIVSTEP_FULL_BATCHES<V>; ++b) {
    divstep_matrix t;
    zeta = divstep_batch<DIVSTEP_BATCH, PACKED>(t, zeta, (u64)f.limb[0], (u64)g.limb[0]);
    apply_to_fg<V>(f, g, t);
    apply_to_de<V>(d, e, t);
  }
  // The last batch ends with g = 0 and f = +-1 (or f = p and d = 0 mod p
  // for x = 0), and d x = f, so 1/x is d or -d: only d and the sign of f
  // are needed. f = +-1 shows in its low 62 bits, 1 or 2^62 - 1, whose bit
  // 1 is the sign; those bits are the low limb of (u f + v g) / 2^62.
  divstep_matrix t;
  zeta = divstep_batch<DIVSTEP_LAST<V>, PACKED>(t, zeta, (u64)f.limb[0], (u64)g.limb[0]);
  (void)zeta;
  i128 cf = (i128)t.u * f.limb[0] + (i128)t.v * g.limb[0];
  cf >>= 62;
  cf += (i128)t.u * f.limb[1] + (i128)t.v * g.limb[1];
  const i64 neg = -(i64)(((u64)cf >> 1) & 1);
#if defined(TAVIK_VERIFY)
  u64 x_bits = 0;
  for (int i = 0; i < V::LIMBS; ++i) x_bits |= xc[i];
  TAVIK_VERIFY_CHECK(((u64)cf & MASK62) == 1 || ((u64)cf & MASK62) == MASK62 || x_bits == 0);
#endif
  apply_to_de<V, false>(d, e, t);
  // d in (-2p, p): add p where d < 0, giving (-p, p); negate where f < 0,
  // still (-p, p); then add p where d < 0 again, giving [0, p).
  add_p_masked<V>(d, (u64)(d.limb[S62<V> - 1] >> 63));
  i64 borrow = 0;
#pragma GCC unroll 8
  for (int i = 0; i < S62<V> - 1; ++i) {
    const i64 s = (d.limb[i] ^ neg) - neg + borrow;
    d.limb[i] = (i64)((u64)s & MASK62);
    borrow = s >> 62;
  }
  d.limb[S62<V> - 1] = (d.limb[S62<V> - 1] ^ neg) - neg + borrow;
  add_p_masked<V>(d, (u64)(d.limb[S62<V> - 1] >> 63));
  from_signed62<V>(dst, d);
}

template <class V>
void fe_invert_divsteps(field_elem<V>& dst, const field_elem<V>& x) {
  fe_invert_divsteps_inline<V, TAVIK_DIVSTEP_PACKED != 0>(dst, x);
}

template <class V>
void fe_invert_divsteps_portable(field_elem<V>& dst, const field_elem<V>& x) {
  fe_invert_divsteps_inline<V, false>(dst, x);
}

}  // namespace tavik

#endif
