// The C interface (tavik/stream.h) of libtavik against CryptHash and
// tavik_absorb_state of the freestanding libraries and the reference model:
// every split of short messages into updates, long messages in random
// pieces, closing the message, the state algebra, aliasing, and the refusal
// of invalid arguments with nothing written.
#include "tavik/stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "reference_model.h"
#include "seed.h"
#include "shared_library.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using test_support::shared_library;

// One variant's C functions under common names, for typed tests: the
// struct is written once, and P pastes the variant's prefix.
#define TAVIK_C_VARIANT(P, BITS)                                                                   \
  struct variant##BITS {                                                                           \
    using hasher = P##_hasher;                                                                     \
    static constexpr std::size_t out = BITS / 2;                                                   \
    static const test_support::library_info& info() { return test_support::TAVIK##BITS##_INFO; }   \
    static const ref::field& field() { return ref::field##BITS(); }                                \
    static void init(hasher* h) { P##_hasher_init(h); }                                            \
    static int from_state(hasher* h, const std::uint8_t* s) {                                      \
      return P##_hasher_from_state(h, s);                                                          \
    }                                                                                              \
    static int update(hasher* h, const void* d, std::size_t n) {                                   \
      return P##_hasher_update(h, d, n);                                                           \
    }                                                                                              \
    static int update_bits(hasher* h, const void* d, std::uint64_t b) {                            \
      return P##_hasher_update_bits(h, d, b);                                                      \
    }                                                                                              \
    static int finalize(const hasher* h, std::uint8_t* d) { return P##_hasher_finalize(h, d); }    \
    static int state(const hasher* h, std::uint8_t* s) { return P##_hasher_state(h, s); }          \
    static int of(std::uint8_t* o, const void* d, std::uint64_t b) {                               \
      return P##_state_of(o, d, b);                                                                \
    }                                                                                              \
    static int identity(std::uint8_t* o) { return P##_state_identity(o); }                         \
    static int concat(std::uint8_t* o, const std::uint8_t* a, const std::uint8_t* b) {             \
      return P##_state_concat(o, a, b);                                                            \
    }                                                                                              \
    static int inverse(std::uint8_t* o, const std::uint8_t* a) { return P##_state_inverse(o, a); } \
    static int repeat(std::uint8_t* o, const std::uint8_t* a, std::uint64_t n) {                   \
      return P##_state_repeat(o, a, n);                                                            \
    }                                                                                              \
    static int to_digest(std::uint8_t* o, const std::uint8_t* a) {                                 \
      return P##_state_to_digest(o, a);                                                            \
    }                                                                                              \
    static int from_digest(std::uint8_t* o, const std::uint8_t* a) {                               \
      return P##_state_from_digest(o, a);                                                          \
    }                                                                                              \
  };

TAVIK_C_VARIANT(tavik256, 256)
TAVIK_C_VARIANT(tavik128, 128)
static_assert(variant256::out == TAVIK256_STATE_BYTES && variant128::out == TAVIK128_STATE_BYTES);

template <class C>
class CInterface : public testing::Test {
 protected:
  static constexpr std::size_t N = C::out;

  // The freestanding library of the variant, loaded once for the program.
  static const shared_library& lib() {
    static const shared_library l(C::info());
    return l;
  }
  void SetUp() override { ASSERT_TRUE(lib().ok()) << lib().error(); }

  static bytes crypt_hash(const std::uint8_t* data, std::uint64_t bits) {
    bytes d(N);
    lib().crypt_hash(0, data, bits, d.data());
    return d;
  }
  static bytes absorb_state(const std::uint8_t* data, std::uint64_t bits) {
    bytes s(N);
    lib().absorb_state(s.data(), data, bits);
    return s;
  }
  static bytes finalize(const typename C::hasher& h) {
    bytes d(N);
    EXPECT_EQ(C::finalize(&h, d.data()), TAVIK_OK);
    return d;
  }
  static bytes state_of(const std::uint8_t* data, std::uint64_t bits) {
    bytes s(N);
    EXPECT_EQ(C::of(s.data(), data, bits), TAVIK_OK);
    return s;
  }
  static bytes concat(const bytes& a, const bytes& b) {
    bytes r(N);
    EXPECT_EQ(C::concat(r.data(), a.data(), b.data()), TAVIK_OK);
    return r;
  }
  static bytes inverse(const bytes& a) {
    bytes r(N);
    EXPECT_EQ(C::inverse(r.data(), a.data()), TAVIK_OK);
    return r;
  }

  static bytes pattern(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    bytes b(n);
    for (auto& x : b) x = (std::uint8_t)rng();
    return b;
  }

  // The bytes of one element, little-endian and not reduced: p + delta
  // (delta may be negative), or 2^N - 1 for all_ones.
  static bytes element(long delta, bool all_ones = false) {
    const ref::field& f = C::field();
    const mpz_class v = all_ones ? mpz_class((mpz_class(1) << f.bits) - 1) : mpz_class(f.p + delta);
    std::uint64_t limbs[4] = {};
    ref::to_limbs(limbs, f.bits / 64, v);
    bytes e(N / 4);
    for (std::size_t i = 0; i < e.size(); ++i) e[i] = (std::uint8_t)(limbs[i / 8] >> (8 * (i % 8)));
    return e;
  }
};

using Variants = testing::Types<variant256, variant128>;
class VariantName {
 public:
  template <class T>
  static std::string GetName(int) {
    return T::out == 128 ? "tavik256" : "tavik128";
  }
};
TYPED_TEST_SUITE(CInterface, Variants, VariantName);

// Every split of every message of 0 to 300 bytes into two updates, and the
// same message a byte at a time, give CryptHash of the whole.
TYPED_TEST(CInterface, EverySplitOfShortMessages) {
  using C = TypeParam;
  const bytes msg = this->pattern(300, 1);
  for (std::size_t n = 0; n <= msg.size(); ++n) {
    const bytes want = this->crypt_hash(msg.data(), 8 * (std::uint64_t)n);
    for (std::size_t k = 0; k <= n; ++k) {
      typename C::hasher h;
      C::init(&h);
      ASSERT_EQ(C::update(&h, msg.data(), k), TAVIK_OK);
      ASSERT_EQ(C::update(&h, msg.data() + k, n - k), TAVIK_OK);
      ASSERT_EQ(this->finalize(h), want) << n << " bytes split at " << k;
    }
    typename C::hasher h;
    C::init(&h);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(C::update(&h, &msg[i], 1), TAVIK_OK);
    ASSERT_EQ(this->finalize(h), want) << n << " bytes one at a time";
  }
}

// Long messages in random pieces, with finalize and state in between: the
// hasher stays usable, and each intermediate result is that of the prefix.
TYPED_TEST(CInterface, LongMessagesInRandomPieces) {
  using C = TypeParam;
  std::mt19937_64 rng(test_support::test_seed());
  for (std::size_t total : {(std::size_t)65537, (std::size_t)1048576 + 13}) {
    const bytes msg = this->pattern(total, total);
    typename C::hasher h;
    C::init(&h);
    std::size_t at = 0;
    int checks = 0;
    while (at < total) {
      const std::size_t n = std::min<std::size_t>(total - at, rng() % 9000);
      ASSERT_EQ(C::update(&h, msg.data() + at, n), TAVIK_OK);
      at += n;
      if (checks < 4 && rng() % 16 == 0) {
        ++checks;
        ASSERT_EQ(this->finalize(h), this->crypt_hash(msg.data(), 8 * (std::uint64_t)at));
        bytes s(this->N);
        ASSERT_EQ(C::state(&h, s.data()), TAVIK_OK);
        ASSERT_EQ(s, this->absorb_state(msg.data(), 8 * (std::uint64_t)at));
      }
    }
    ASSERT_EQ(this->finalize(h), this->crypt_hash(msg.data(), 8 * (std::uint64_t)total))
        << total << " bytes";
  }
}

// A hasher from the state of a prefix (ending at any bit) continues its
// message: for whole bytes its digest is CryptHash of the whole, and for any
// prefix the digest of the joined states. A state of determinant 0 is
// refused and the hasher left as it was.
TYPED_TEST(CInterface, FromStateContinuesTheMessage) {
  using C = TypeParam;
  const bytes msg = this->pattern(120, 5);
  for (std::uint64_t prefix : {0, 1, 7, 8, 13, 31, 32, 64, 69, 200}) {
    const bytes s = this->state_of(msg.data(), prefix);
    for (std::size_t rest : {0, 1, 5, 9, 100}) {
      typename C::hasher h;
      ASSERT_EQ(C::from_state(&h, s.data()), TAVIK_OK);
      ASSERT_EQ(C::update(&h, msg.data() + 8, rest), TAVIK_OK);
      bytes want(this->N);
      ASSERT_EQ(C::to_digest(want.data(),
                             this->concat(s, this->state_of(msg.data() + 8, 8 * rest)).data()),
                TAVIK_OK);
      ASSERT_EQ(this->finalize(h), want) << prefix << " bits, then " << rest << " bytes";
      if (prefix == 64) {
        ASSERT_EQ(this->finalize(h), this->crypt_hash(msg.data(), 8 * (8 + (std::uint64_t)rest)));
      }
    }
  }
  typename C::hasher h;
  C::init(&h);
  ASSERT_EQ(C::update(&h, msg.data(), 3), TAVIK_OK);
  const typename C::hasher before = h;
  const bytes singular(this->N, 0);
  EXPECT_EQ(C::from_state(&h, singular.data()), TAVIK_ESINGULAR);
  EXPECT_EQ(std::memcmp(&h, &before, sizeof h), 0);
  EXPECT_EQ(this->finalize(h), this->crypt_hash(msg.data(), 24));
}

// update_bits ends the message at any bit after any whole-byte prefix; the
// message is closed then, until init, and the refusals change nothing.
TYPED_TEST(CInterface, UpdateBitsClosesTheMessage) {
  using C = TypeParam;
  const bytes msg = this->pattern(80, 2);
  for (std::size_t prefix : {0, 1, 3, 4, 7, 8, 9, 17, 40}) {
    for (std::uint64_t bits : {0, 1, 7, 8, 9, 63, 64, 65, 200}) {
      typename C::hasher h;
      C::init(&h);
      ASSERT_EQ(C::update(&h, msg.data(), prefix), TAVIK_OK);
      ASSERT_EQ(C::update_bits(&h, msg.data() + prefix, bits), TAVIK_OK);
      const bytes want = this->crypt_hash(msg.data(), 8 * prefix + bits);
      ASSERT_EQ(this->finalize(h), want) << prefix << " bytes, then " << bits << " bits";

      typename C::hasher before;
      std::memcpy(&before, &h, sizeof h);
      EXPECT_EQ(C::update(&h, msg.data(), 1), TAVIK_ECLOSED);
      EXPECT_EQ(C::update(&h, nullptr, 0), TAVIK_ECLOSED);
      EXPECT_EQ(C::update_bits(&h, msg.data(), 3), TAVIK_ECLOSED);
      EXPECT_EQ(std::memcmp(&before, &h, sizeof h), 0);
      EXPECT_EQ(this->finalize(h), want);
    }
  }
  typename C::hasher h;
  C::init(&h);
  ASSERT_EQ(C::update_bits(&h, nullptr, 0), TAVIK_OK);
  EXPECT_EQ(C::update(&h, msg.data(), 1), TAVIK_ECLOSED);
  C::init(&h);
  EXPECT_EQ(C::update(&h, msg.data(), 5), TAVIK_OK);
  EXPECT_EQ(this->finalize(h), this->crypt_hash(msg.data(), 40));
}

// A copy of the struct hashes on independently of the original.
TYPED_TEST(CInterface, CopyForks) {
  using C = TypeParam;
  const bytes msg = this->pattern(100, 3);
  typename C::hasher a;
  C::init(&a);
  ASSERT_EQ(C::update(&a, msg.data(), 37), TAVIK_OK);
  typename C::hasher b = a;
  ASSERT_EQ(C::update(&a, msg.data() + 37, 63), TAVIK_OK);
  ASSERT_EQ(C::update_bits(&b, msg.data() + 37, 5), TAVIK_OK);
  EXPECT_EQ(this->finalize(a), this->crypt_hash(msg.data(), 800));
  EXPECT_EQ(this->finalize(b), this->crypt_hash(msg.data(), 8 * 37 + 5));
}

// Joins at any bit, removal of a prefix or a suffix, the identity,
// repetition and the digest both ways, against CryptHash, tavik_absorb_state
// and the reference model.
TYPED_TEST(CInterface, StateAlgebra) {
  using C = TypeParam;
  const ref::field& f = C::field();
  const bytes msg = this->pattern(64, 4);
  bytes id(this->N);
  ASSERT_EQ(C::identity(id.data()), TAVIK_OK);
  EXPECT_EQ(id, ref::encode(f, ref::identity()));
  EXPECT_EQ(this->state_of(nullptr, 0), id);

  std::mt19937_64 rng(test_support::test_seed());
  for (int round = 0; round < 40; ++round) {
    // msg split at bit x into x and y, the first part of any length.
    const std::uint64_t total = 1 + rng() % (8 * msg.size() - 1);
    const std::uint64_t x_bits = rng() % (total + 1);
    bytes y_bytes(msg.size() + 1, 0);
    for (std::uint64_t i = 0; i < total - x_bits; ++i) {
      const std::uint64_t j = x_bits + i;
      if (ref::message_bit(msg.data(), j)) y_bytes[i / 8] |= (std::uint8_t)(0x80 >> (i % 8));
    }
    const bytes x = this->state_of(msg.data(), x_bits);
    const bytes y = this->state_of(y_bytes.data(), total - x_bits);
    const bytes xy = this->concat(x, y);
    ASSERT_EQ(xy, this->absorb_state(msg.data(), total)) << x_bits << " + " << total - x_bits;
    EXPECT_EQ(this->concat(this->inverse(x), xy), y);
    EXPECT_EQ(this->concat(xy, this->inverse(y)), x);
    EXPECT_EQ(this->concat(id, x), x);
    EXPECT_EQ(this->concat(x, this->inverse(x)), id);

    bytes digest(this->N), back(this->N);
    ASSERT_EQ(C::to_digest(digest.data(), xy.data()), TAVIK_OK);
    EXPECT_EQ(digest, this->crypt_hash(msg.data(), total));
    ASSERT_EQ(C::from_digest(back.data(), digest.data()), TAVIK_OK);
    EXPECT_EQ(back, xy);
  }

  // Repetition: small counts against repeated joins, large ones against the
  // reference model's square-and-multiply.
  const bytes part = this->state_of(msg.data(), 8 * 5 + 3);
  bytes joined = id;
  for (std::uint64_t n = 0; n <= 9; ++n) {
    bytes r(this->N);
    ASSERT_EQ(C::repeat(r.data(), part.data(), n), TAVIK_OK);
    EXPECT_EQ(r, joined) << n << " times";
    joined = this->concat(joined, part);
  }
  for (std::uint64_t n :
       {std::uint64_t(1) << 40, (std::uint64_t(1) << 40) + 12345, ~std::uint64_t(0)}) {
    ref::matrix want = ref::identity(), base = ref::decode(f, part.data());
    for (std::uint64_t k = n; k != 0; k >>= 1) {
      if (k & 1) want = ref::multiply_mod(f, want, base);
      base = ref::multiply_mod(f, base, base);
    }
    bytes r(this->N);
    ASSERT_EQ(C::repeat(r.data(), part.data(), n), TAVIK_OK);
    EXPECT_EQ(r, ref::encode(f, want)) << n << " times";
  }
}

// Every state function gives the same result when its output is one of its
// inputs.
TYPED_TEST(CInterface, OutputsMayAliasInputs) {
  using C = TypeParam;
  const bytes msg = this->pattern(40, 5);
  const bytes a = this->state_of(msg.data(), 77);
  const bytes b = this->state_of(msg.data() + 20, 101);
  const auto in_place = [&](auto op, const bytes& in) {
    bytes apart(this->N), same = in;
    EXPECT_EQ(op(apart.data(), in.data()), TAVIK_OK);
    EXPECT_EQ(op(same.data(), same.data()), TAVIK_OK);
    EXPECT_EQ(same, apart);
  };
  in_place([](std::uint8_t* o, const std::uint8_t* i) { return C::inverse(o, i); }, a);
  in_place([](std::uint8_t* o, const std::uint8_t* i) { return C::repeat(o, i, 1000003); }, a);
  in_place([](std::uint8_t* o, const std::uint8_t* i) { return C::to_digest(o, i); }, a);
  in_place([](std::uint8_t* o, const std::uint8_t* i) { return C::from_digest(o, i); }, a);
  const bytes ab = this->concat(a, b);
  bytes first = a, second = b, both = a;
  ASSERT_EQ(C::concat(first.data(), first.data(), b.data()), TAVIK_OK);
  ASSERT_EQ(C::concat(second.data(), a.data(), second.data()), TAVIK_OK);
  ASSERT_EQ(C::concat(both.data(), both.data(), both.data()), TAVIK_OK);
  EXPECT_EQ(first, ab);
  EXPECT_EQ(second, ab);
  EXPECT_EQ(both, this->concat(a, a));
}

// An element at least p in any position, a singular matrix given to the
// inverse, and null pointers are refused, and the output keeps its bytes.
TYPED_TEST(CInterface, InvalidArgumentsWriteNothing) {
  using C = TypeParam;
  constexpr std::size_t N = TestFixture::N;
  const bytes msg = this->pattern(16, 6);
  const bytes good = this->state_of(msg.data(), 100);
  const std::vector<bytes> bad_elements = {this->element(0), this->element(1),
                                           this->element(0, true)};
  const bytes below_p = this->element(-1);

  using op2 = int (*)(std::uint8_t*, const std::uint8_t*);
  const op2 unary[] = {
      [](std::uint8_t* o, const std::uint8_t* i) { return C::inverse(o, i); },
      [](std::uint8_t* o, const std::uint8_t* i) { return C::repeat(o, i, 3); },
      [](std::uint8_t* o, const std::uint8_t* i) { return C::to_digest(o, i); },
      [](std::uint8_t* o, const std::uint8_t* i) { return C::from_digest(o, i); },
      [](std::uint8_t* o, const std::uint8_t* i) { return C::concat(o, i, i); },
  };
  const bytes sentinel(N, 0xa5);
  for (std::size_t u = 0; u < std::size(unary); ++u) {
    for (int pos = 0; pos < 4; ++pos) {
      // The element just below p is accepted in that position.
      bytes ok = good;
      std::copy(below_p.begin(), below_p.end(), ok.begin() + pos * (N / 4));
      bytes out = sentinel;
      const int rc = unary[u](out.data(), ok.data());
      EXPECT_TRUE(rc == TAVIK_OK || rc == TAVIK_ESINGULAR) << "op " << u << " at " << pos;

      for (const bytes& e : bad_elements) {
        bytes in = good;
        std::copy(e.begin(), e.end(), in.begin() + pos * (N / 4));
        out = sentinel;
        EXPECT_EQ(unary[u](out.data(), in.data()), TAVIK_EINVAL) << "op " << u << " at " << pos;
        EXPECT_EQ(out, sentinel);
        bytes aliased = in;
        EXPECT_EQ(unary[u](aliased.data(), aliased.data()), TAVIK_EINVAL);
        EXPECT_EQ(aliased, in);
      }
    }
    bytes out = sentinel;
    EXPECT_EQ(unary[u](out.data(), nullptr), TAVIK_EINVAL);
    EXPECT_EQ(unary[u](nullptr, good.data()), TAVIK_EINVAL);
    EXPECT_EQ(out, sentinel);
  }
  // concat checks both operands.
  for (const bytes& e : bad_elements) {
    bytes in = good;
    std::copy(e.begin(), e.end(), in.begin() + 3 * (N / 4));
    bytes out = sentinel;
    EXPECT_EQ(C::concat(out.data(), good.data(), in.data()), TAVIK_EINVAL);
    EXPECT_EQ(C::concat(out.data(), in.data(), good.data()), TAVIK_EINVAL);
    EXPECT_EQ(out, sentinel);
  }

  // Singular matrices: zero, and [[1, 1], [1, 1]].
  ref::matrix ones = {1, 1, 1, 1};
  for (const bytes& singular : {bytes(N, 0), ref::encode(C::field(), ones)}) {
    bytes out = sentinel;
    EXPECT_EQ(C::inverse(out.data(), singular.data()), TAVIK_ESINGULAR);
    EXPECT_EQ(out, sentinel);
    // Other operations take any canonical matrix.
    EXPECT_EQ(C::to_digest(out.data(), singular.data()), TAVIK_OK);
  }

  typename C::hasher h;
  C::init(&h);
  bytes out = sentinel;
  EXPECT_EQ(C::update(&h, nullptr, 1), TAVIK_EINVAL);
  EXPECT_EQ(C::update_bits(&h, nullptr, 1), TAVIK_EINVAL);
  EXPECT_EQ(C::update(nullptr, msg.data(), 1), TAVIK_EINVAL);
  EXPECT_EQ(C::update_bits(nullptr, msg.data(), 1), TAVIK_EINVAL);
  EXPECT_EQ(C::finalize(nullptr, out.data()), TAVIK_EINVAL);
  EXPECT_EQ(C::state(nullptr, out.data()), TAVIK_EINVAL);
  EXPECT_EQ(C::finalize(&h, nullptr), TAVIK_EINVAL);
  EXPECT_EQ(C::state(&h, nullptr), TAVIK_EINVAL);
  EXPECT_EQ(C::of(nullptr, msg.data(), 8), TAVIK_EINVAL);
  EXPECT_EQ(C::of(out.data(), nullptr, 8), TAVIK_EINVAL);
  EXPECT_EQ(C::identity(nullptr), TAVIK_EINVAL);
  EXPECT_EQ(out, sentinel);
  // The refused updates left the hasher open and empty.
  EXPECT_EQ(C::update(&h, msg.data(), 3), TAVIK_OK);
  EXPECT_EQ(this->finalize(h), this->crypt_hash(msg.data(), 24));
}

}  // namespace
