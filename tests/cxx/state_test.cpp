// The state value type against the reference model: the laws of
// concatenation (associativity, the identity, inverses, removal of a prefix
// or a suffix), repetition, the digest and back, and the validation of
// states read from bytes.
//
// Parts end at any bit, so joins inside a byte are covered. Random inputs
// come from the test seed (tests/support/seed.h), printed with any failure.
#include "tavik/state.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "reference_model.h"
#include "seed.h"
#include "tavik/hasher.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

// A bit string: bits[i] is message bit i.
using bit_string = std::vector<int>;

bit_string random_bits(std::mt19937_64& rng, std::size_t n) {
  bit_string b(n);
  for (auto& x : b) x = (int)(rng() & 1);
  return b;
}

// The bytes of a bit string, most significant bit first, low bits of a
// partial last byte set to noise (they are not part of the message).
bytes pack(const bit_string& b) {
  bytes out((b.size() + 7) / 8, 0x5a);
  for (std::size_t i = 0; i < b.size(); ++i) {
    const std::uint8_t mask = (std::uint8_t)(0x80 >> (i % 8));
    out[i / 8] = (std::uint8_t)(b[i] ? out[i / 8] | mask : out[i / 8] & ~mask);
  }
  return out;
}

bit_string join(const bit_string& a, const bit_string& b) {
  bit_string r = a;
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

template <class S>
S state_of(const bit_string& b) {
  const bytes packed = pack(b);
  return S::of_bits(packed.data(), b.size());
}

template <class S>
bytes raw(const S& s) {
  const auto a = s.bytes();
  bytes v(a.size());
  std::memcpy(v.data(), a.data(), a.size());
  return v;
}

template <class S>
std::span<const std::byte> as_span(const bytes& b) {
  return {reinterpret_cast<const std::byte*>(b.data()), b.size()};
}

template <class S>
class State : public ::testing::Test {
 protected:
  static constexpr int bits = (int)S::element_bytes * 8;
  void SetUp() override { rng_.seed(seed_ ^ S::size_bytes); }
  const ref::field& field() const { return bits == 256 ? ref::field256() : ref::field128(); }

  bytes reference_state(const bit_string& b) const {
    const bytes packed = pack(b);
    return ref::encode(field(), ref::state(field(), packed.data(), b.size()));
  }
  // A random part whose length is spread over the byte, block and
  // multi-block ranges, ending inside a byte about 7 times in 8.
  bit_string random_part() {
    static constexpr std::size_t lengths[] = {0, 1, 3, 7, 8, 9, 31, 33, 64, 65, 200, 1021, 4099};
    const std::size_t n = lengths[rng_() % std::size(lengths)] + (rng_() % 3);
    return random_bits(rng_, n);
  }

  std::string note() const { return test_support::seed_note(); }
  const std::uint64_t seed_ = test_support::test_seed();
  std::mt19937_64 rng_;
};

struct names {
  template <class T>
  static std::string GetName(int) {
    return std::to_string(T::element_bytes * 8);
  }
};
using both = ::testing::Types<tavik::state256, tavik::state128>;
TYPED_TEST_SUITE(State, both, names);

TYPED_TEST(State, ConcatenationIsAssociativeAndMatchesTheModel) {
  using S = TypeParam;
  SCOPED_TRACE(this->note());
  for (int round = 0; round < 40; ++round) {
    const bit_string a = this->random_part(), b = this->random_part(), c = this->random_part();
    const S sa = state_of<S>(a), sb = state_of<S>(b), sc = state_of<S>(c);
    const S left = (sa + sb) + sc, right = sa + (sb + sc);
    ASSERT_EQ(left, right) << a.size() << "+" << b.size() << "+" << c.size() << " bits";
    ASSERT_EQ(raw(left), this->reference_state(join(join(a, b), c)))
        << a.size() << "+" << b.size() << "+" << c.size() << " bits";
    S acc = sa;
    acc += sb;
    acc += sc;
    ASSERT_EQ(acc, left);
  }
}

// Matrices of entries at and near p - 1 (and of random ones) against the
// model's product: the sum of an entry's two products carries past 2^(2N)
// there, and the reduction must take that carry.
TYPED_TEST(State, ConcatenationOfLargestEntriesMatchesTheModel) {
  using S = TypeParam;
  SCOPED_TRACE(this->note());
  const ref::field& f = this->field();
  const std::size_t e = S::element_bytes;
  for (int round = 0; round < 200; ++round) {
    ref::matrix m[2];
    for (auto& x : m) {
      for (auto& v : x) {
        const std::uint64_t pick = this->rng_();
        v = pick % 3 == 0 ? mpz_class(f.p - 1 - (pick >> 60)) : mpz_class(pick % 5);
        if (pick % 3 == 1) {
          std::vector<std::uint64_t> limbs(e / 8);
          for (auto& l : limbs) l = this->rng_();
          v = ref::from_limbs(limbs.data(), (int)limbs.size()) % f.p;
        }
      }
    }
    const S a = S::from_bytes(as_span<S>(ref::encode(f, m[0])));
    const S b = S::from_bytes(as_span<S>(ref::encode(f, m[1])));
    ASSERT_EQ(raw(a + b), ref::encode(f, ref::multiply_mod(f, m[1], m[0]))) << round;
  }
}

TYPED_TEST(State, IdentityAndInversesOnBothSides) {
  using S = TypeParam;
  SCOPED_TRACE(this->note());
  const S id;
  EXPECT_EQ(id, S::identity());
  EXPECT_EQ(id, state_of<S>({}));
  EXPECT_EQ(raw(id), this->reference_state({}));
  for (int round = 0; round < 20; ++round) {
    const bit_string a = this->random_part();
    const S s = state_of<S>(a);
    ASSERT_EQ(s + id, s);
    ASSERT_EQ(id + s, s);
    ASSERT_TRUE(s.invertible());
    ASSERT_EQ(-s + s, id) << a.size() << " bits";
    ASSERT_EQ(s + s.inverse(), id) << a.size() << " bits";
  }
}

TYPED_TEST(State, AStateKnowsTheLengthOfItsMessage) {
  using S = TypeParam;
  SCOPED_TRACE(this->note());
  for (int round = 0; round < 20; ++round) {
    const bit_string a = this->random_part();
    const S s = state_of<S>(a);
    ASSERT_TRUE(s.has_length_bits(a.size())) << a.size() << " bits";
    ASSERT_FALSE(s.has_length_bits(a.size() + 1)) << a.size() << " bits";
    ASSERT_FALSE(s.has_length_bits(a.size() + 8)) << a.size() << " bits";
  }
  // The determinant of a long zero run is 2^bits with bits past 2^32, as a
  // repetition forms it, and it is told from its neighbours.
  const std::uint64_t times = (std::uint64_t{1} << 35) + 3;
  const S run = S::of(std::string_view("\0", 1)).repeated(times);
  EXPECT_TRUE(run.has_length_bits(8 * times));
  EXPECT_FALSE(run.has_length_bits(8 * times - 8));
  EXPECT_TRUE(S::identity().has_length_bits(0));
  EXPECT_FALSE(S::identity().has_length_bits(8));
}

TYPED_TEST(State, RemovingAKnownPrefixOrSuffixRecoversTheOtherPart) {
  using S = TypeParam;
  SCOPED_TRACE(this->note());
  for (int round = 0; round < 20; ++round) {
    const bit_string a = this->random_part(), b = this->random_part();
    const S sa = state_of<S>(a), sb = state_of<S>(b);
    const S whole = state_of<S>(join(a, b));
    ASSERT_EQ(whole.without_prefix(sa), sb) << a.size() << "+" << b.size() << " bits";
    ASSERT_EQ(whole.without_suffix(sb), sa) << a.size() << "+" << b.size() << " bits";
    ASSERT_EQ(whole - sb, sa);
    ASSERT_EQ(-sa + whole, sb);
  }
}

TYPED_TEST(State, RepetitionMatchesRepeatedConcatenationAndTheModel) {
  using S = TypeParam;
  SCOPED_TRACE(this->note());
  const ref::field& f = this->field();
  for (int round = 0; round < 3; ++round) {
    const bit_string a = this->random_part();
    const S s = state_of<S>(a);
    const bytes packed = pack(a);
    const ref::matrix m = ref::state(f, packed.data(), a.size());
    // Small counts against concatenation, one part at a time.
    S acc;
    for (std::uint64_t n = 0; n <= 9; ++n) {
      ASSERT_EQ(s.repeated(n), acc) << n << " times " << a.size() << " bits";
      acc += s;
    }
    for (const std::uint64_t n : {1000ull, (1ull << 40) + 3, ~0ull}) {
      // The model's own square-and-multiply, from the least significant bit.
      ref::matrix want = ref::identity(), base = m;
      for (std::uint64_t k = n; k != 0; k >>= 1) {
        if (k & 1) want = ref::multiply_mod(f, base, want);
        base = ref::multiply_mod(f, base, base);
      }
      ASSERT_EQ(raw(s.repeated(n)), ref::encode(f, want)) << n << " times";
      ASSERT_EQ(s * n, n * s);
    }
  }
  // Repetition of a byte is the state of that many equal bytes.
  const bytes zeros(1000, 0);
  EXPECT_EQ(S::of(std::string_view("\0", 1)).repeated(1000),
            S::of(std::span(reinterpret_cast<const std::byte*>(zeros.data()), zeros.size())));
}

TYPED_TEST(State, DigestAndBackWithZeroEntries) {
  using S = TypeParam;
  SCOPED_TRACE(this->note());
  const ref::field& f = this->field();
  // Bits 0, 1, 1 give the state (-8, -2, 4, 0): its digest has a zero element.
  const std::uint8_t three_bits = 0x60;
  const S zero_entry = S::of_bits(&three_bits, 3);
  std::vector<S> cases = {zero_entry, S::identity()};
  for (int round = 0; round < 10; ++round) cases.push_back(state_of<S>(this->random_part()));
  for (const S& s : cases) {
    const auto d = s.digest();
    const bytes want = ref::encode(f, ref::invert(f, ref::decode(f, raw(s).data())));
    ASSERT_EQ(0, std::memcmp(d.data(), want.data(), want.size()));
    ASSERT_EQ(S::from_digest(d), s);
    ASSERT_EQ(S::parse_digest(d), s);
  }
  const auto d = zero_entry.digest();
  EXPECT_TRUE(std::all_of(d.end() - S::element_bytes, d.end(),
                          [](std::byte x) { return x == std::byte{0}; }));
}

TYPED_TEST(State, DigestEqualsTheStreamingHasher) {
  using S = TypeParam;
  SCOPED_TRACE(this->note());
  tavik::basic_hasher<TestFixture::bits> h;
  const bytes m = pack(random_bits(this->rng_, 8 * 777));
  h.update(as_span<S>(m));
  EXPECT_EQ(S::of(h), S::of(as_span<S>(m)));
  EXPECT_EQ(S::of(h).digest(), h.digest());
  // combine() and digest_of_state() agree with the type.
  const S a = state_of<S>(this->random_part()), b = state_of<S>(this->random_part());
  EXPECT_EQ(decltype(h)::combine(a.bytes(), b.bytes()), (a + b).bytes());
  EXPECT_EQ(decltype(h)::digest_of_state(a.bytes()), a.digest());
}

TYPED_TEST(State, MalformedBytesAreRefused) {
  using S = TypeParam;
  const ref::field& f = this->field();
  const std::size_t e = S::element_bytes;
  const bytes good = raw(S::identity());
  // Each element in turn at p, and at 2^N - 1.
  std::vector<bytes> bad = {bytes(good.begin(), good.end() - 1), bytes(good.size() + 1, 0), {}};
  for (std::size_t i = 0; i < 4; ++i) {
    bytes at_p = good;
    std::vector<std::uint64_t> limbs(e / 8);
    ref::to_limbs(limbs.data(), (int)limbs.size(), f.p);
    std::memcpy(at_p.data() + i * e, limbs.data(), e);  // little-endian host
    bad.push_back(at_p);
    bytes all_ones = good;
    std::memset(all_ones.data() + i * e, 0xff, e);
    bad.push_back(all_ones);
  }
  for (const bytes& b : bad) {
    EXPECT_FALSE(S::parse(as_span<S>(b)).has_value()) << b.size();
    EXPECT_FALSE(S::parse_digest(as_span<S>(b)).has_value()) << b.size();
    EXPECT_THROW(S::from_bytes(as_span<S>(b)), std::invalid_argument) << b.size();
    EXPECT_THROW(S::from_digest(as_span<S>(b)), std::invalid_argument) << b.size();
  }
  // p - 1 is the largest element accepted.
  bytes below_p = good;
  std::vector<std::uint64_t> limbs(e / 8);
  ref::to_limbs(limbs.data(), (int)limbs.size(), f.p - 1);
  std::memcpy(below_p.data(), limbs.data(), e);
  EXPECT_TRUE(S::parse(as_span<S>(below_p)).has_value());
  try {
    S::from_bytes(as_span<S>(bytes(3, 0)));
    ADD_FAILURE() << "a 3-byte state was accepted";
  } catch (const std::invalid_argument& err) {
    EXPECT_NE(std::string(err.what()).find("3 bytes, "), std::string::npos) << err.what();
  }
  // A matrix with determinant 0 reads, but has no inverse.
  bytes singular(good.size(), 0);
  for (std::size_t i = 0; i < 4; ++i) singular[i * e] = 1;
  const S s = S::from_bytes(as_span<S>(singular));
  EXPECT_FALSE(s.invertible());
  EXPECT_THROW(s.inverse(), std::domain_error);
  EXPECT_THROW(S::identity() - s, std::domain_error);
}

}  // namespace
