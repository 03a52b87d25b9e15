// The streaming hasher against the one-shot core and the reference model:
// every way of cutting a message into update() calls, the bit-level end of a
// message, the copies behind digest() and state(), the joining of states of
// separately hashed pieces, and reset().
//
// Random inputs come from the test seed (tests/support/seed.h), printed with
// any failure.
#include "tavik/hasher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "digest/digest.h"
#include "reference_model.h"
#include "seed.h"
#include "variants/variant128.h"
#include "variants/variant256.h"

namespace {

using bytes = std::vector<std::uint8_t>;

template <class H, class V>
struct hasher_variant {
  using hasher = H;
  using variant = V;
};
using v256 = hasher_variant<tavik::hasher256, tavik::variant256>;
using v128 = hasher_variant<tavik::hasher128, tavik::variant128>;

struct variant_names {
  template <class T>
  static std::string GetName(int) {
    return std::to_string(T::hasher::element_bytes * 8);
  }
};

bytes random_bytes(std::mt19937_64& rng, std::size_t n) {
  bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

template <std::size_t N>
bytes to_vec(const std::array<std::byte, N>& a) {
  bytes v(N);
  std::memcpy(v.data(), a.data(), N);
  return v;
}

std::span<const std::byte> as_span(const std::uint8_t* p, std::size_t n) {
  return {reinterpret_cast<const std::byte*>(p), n};
}

template <class T>
class Hasher : public ::testing::Test {
 protected:
  using H = typename T::hasher;
  using V = typename T::variant;
  static constexpr std::size_t B = H::block_bytes;

  void SetUp() override { rng_.seed(seed_ ^ B); }

  const ref::field& field() const { return B == 8 ? ref::field256() : ref::field128(); }

  // The one-shot digest and state of the first `bits` bits of m.
  bytes one_shot_digest(const bytes& m, std::uint64_t bits) const {
    bytes out(H::digest_bytes);
    tavik::digest_of_message<V>(out.data(), m.data(), bits);
    return out;
  }
  bytes one_shot_state(const bytes& m, std::uint64_t bits) const {
    bytes out(H::state_bytes);
    tavik::state_of_message<V>(out.data(), m.data(), bits);
    return out;
  }
  bytes reference_digest(const bytes& m, std::uint64_t bits) const {
    return ref::encode(field(), ref::invert(field(), ref::state(field(), m.data(), bits)));
  }
  bytes reference_state(const bytes& m, std::uint64_t bits) const {
    return ref::encode(field(), ref::state(field(), m.data(), bits));
  }

  // Appends m[from, to) in pieces whose sizes cycle through `sizes`.
  static void feed(H& h, const bytes& m, std::size_t from, std::size_t to,
                   const std::vector<std::size_t>& sizes) {
    for (std::size_t k = 0; from < to; ++k) {
      const std::size_t n = std::min(sizes[k % sizes.size()], to - from);
      h.update(as_span(m.data() + from, n));
      from += n;
    }
  }

  std::string note() const { return test_support::seed_note(); }

  const std::uint64_t seed_ = test_support::test_seed();
  std::mt19937_64 rng_;
};

using both_variants = ::testing::Types<v256, v128>;
TYPED_TEST_SUITE(Hasher, both_variants, variant_names);

// Every cut into two and three update() calls, and byte by byte, for every
// length up to three blocks and a little past: each puts the block
// boundaries at a different place relative to the calls.
TYPED_TEST(Hasher, EverySplitOfShortMessagesMatchesOneShot) {
  using H = typename TestFixture::H;
  SCOPED_TRACE(this->note());
  const std::size_t max_len = 3 * TestFixture::B + 2;
  for (std::size_t len = 0; len <= max_len; ++len) {
    const bytes m = random_bytes(this->rng_, len);
    const bytes want_digest = this->one_shot_digest(m, 8 * len);
    const bytes want_state = this->one_shot_state(m, 8 * len);
    ASSERT_EQ(want_digest, this->reference_digest(m, 8 * len)) << len << " bytes";
    for (std::size_t i = 0; i <= len; ++i) {
      for (std::size_t j = i; j <= len; ++j) {
        H h;
        h.update(as_span(m.data(), i));
        h.update(as_span(m.data() + i, j - i));
        h.update(as_span(m.data() + j, len - j));
        ASSERT_EQ(to_vec(h.digest()), want_digest) << len << " bytes cut at " << i << ", " << j;
        ASSERT_EQ(to_vec(h.state()), want_state) << len << " bytes cut at " << i << ", " << j;
        ASSERT_EQ(h.bits(), 8 * len);
      }
    }
    H h;
    TestFixture::feed(h, m, 0, len, {1});
    EXPECT_EQ(to_vec(h.digest()), want_digest) << len << " bytes one at a time";
  }
}

// Tens of KiB cut at random: pieces from empty to several blocks, and large
// ones, mixed; the whole message also goes in as one update().
TYPED_TEST(Hasher, RandomSplitsOfLongMessagesMatchOneShot) {
  using H = typename TestFixture::H;
  SCOPED_TRACE(this->note());
  const std::size_t B = TestFixture::B;
  for (const std::size_t len : {std::size_t{3001}, std::size_t{40 * 1024 + 5}}) {
    const bytes m = random_bytes(this->rng_, len);
    const bytes want = this->one_shot_digest(m, 8 * len);
    if (len < 4096) {
      ASSERT_EQ(want, this->reference_digest(m, 8 * len));
    }
    {
      H h;
      h.update(as_span(m.data(), len));
      EXPECT_EQ(to_vec(h.digest()), want) << len << " bytes in one piece";
    }
    for (int round = 0; round < 20; ++round) {
      H h;
      std::size_t at = 0;
      while (at < len) {
        const std::size_t limit = (this->rng_() % 4 == 0) ? 5000 : 3 * B;
        const std::size_t n = std::min<std::size_t>(this->rng_() % (limit + 1), len - at);
        h.update(as_span(m.data() + at, n));
        at += n;
      }
      ASSERT_EQ(to_vec(h.digest()), want) << len << " bytes, round " << round;
    }
  }
}

// A message of `whole` bytes and `tail` bits, the whole bytes given partly by
// update() and the rest with the bits to finish_bits(); the low bits of the
// partial byte are set at random and must not count.
TYPED_TEST(Hasher, FinishBitsEndsWithEveryTailLength) {
  using H = typename TestFixture::H;
  SCOPED_TRACE(this->note());
  const std::size_t B = TestFixture::B;
  for (const std::size_t whole :
       {std::size_t{0}, std::size_t{1}, B - 1, B, B + 1, 2 * B + 3, std::size_t{100}}) {
    for (unsigned tail = 0; tail <= 7; ++tail) {
      const std::uint64_t bits = 8 * whole + tail;
      const bytes m = random_bytes(this->rng_, whole + 1);
      const bytes want = this->reference_digest(m, bits);
      ASSERT_EQ(want, this->one_shot_digest(m, bits));
      for (const std::size_t before : {std::size_t{0}, whole / 2, whole}) {
        H h;
        h.update(as_span(m.data(), before));
        h.finish_bits(reinterpret_cast<const std::byte*>(m.data() + before), bits - 8 * before);
        ASSERT_EQ(h.bits(), bits);
        ASSERT_EQ(to_vec(h.digest()), want)
            << whole << " bytes + " << tail << " bits, " << before << " before finish_bits";
        ASSERT_EQ(to_vec(h.state()), this->reference_state(m, bits));
      }
    }
  }
}

// The overloads of update() for a pointer and length and for a string view
// append the same bytes as the span: in pieces, they give the one-shot digest.
TYPED_TEST(Hasher, PointerAndStringViewOverloadsAppendTheSameBytes) {
  using H = typename TestFixture::H;
  const std::string text = "The same bytes through every overload of update(), \0 included";
  const bytes m(text.begin(), text.end());
  const auto want = this->one_shot_digest(m, 8 * m.size());
  H by_pointer;
  by_pointer.update(text.data(), 5).update(m.data() + 5, m.size() - 5).update(nullptr, 0);
  EXPECT_EQ(to_vec(by_pointer.digest()), want);
  H by_view;
  const std::string_view view(text);
  by_view.update(view.substr(0, 9)).update(std::string_view()).update(view.substr(9));
  EXPECT_EQ(to_vec(by_view.digest()), want);
  H by_string;
  by_string.update(text);
  EXPECT_EQ(to_vec(by_string.digest()), want);
  // A string literal is a view of its characters, without the NUL.
  H literal;
  literal.update("abc");
  EXPECT_EQ(to_vec(literal.digest()), this->one_shot_digest(bytes{'a', 'b', 'c'}, 24));
}

// After update_bits() the message is closed, in every build: further
// update() and update_bits() calls throw std::logic_error and change
// nothing, even when it ended on a byte boundary; reset() opens a new one.
// finish_bits() is the same call under its old name.
TYPED_TEST(Hasher, AppendingAfterUpdateBitsThrows) {
  using H = typename TestFixture::H;
  const bytes m = random_bytes(this->rng_, 2 * TestFixture::B + 1);
  const bytes extra = random_bytes(this->rng_, 3 * TestFixture::B);
  for (const std::uint64_t bits :
       {std::uint64_t{0}, std::uint64_t{8}, std::uint64_t{13}, std::uint64_t{8 * m.size() - 3}}) {
    H h;
    EXPECT_FALSE(h.finished());
    if (bits == 13) {
      h.finish_bits(reinterpret_cast<const std::byte*>(m.data()), bits);
    } else {
      h.update_bits(m.data(), bits);
    }
    EXPECT_TRUE(h.finished());
    const auto closed = h.digest();
    EXPECT_THROW(h.update(as_span(extra.data(), extra.size())), std::logic_error);
    EXPECT_THROW(h.update(std::string_view()), std::logic_error);
    EXPECT_THROW(h.update_bits(extra.data(), 5), std::logic_error);
    EXPECT_EQ(h.digest(), closed) << bits << " bits";
    EXPECT_EQ(h.bits(), bits);
    EXPECT_EQ(to_vec(closed), this->one_shot_digest(m, bits));
    h.reset();
    EXPECT_FALSE(h.finished());
    h.update(as_span(extra.data(), 3));
    EXPECT_EQ(h.bits(), 24u);
  }
}

// digest() and state() leave the hasher as it was: asked twice they agree,
// and updates after them give the digest of the whole message. The digest of
// the raw state is the digest.
TYPED_TEST(Hasher, DigestAndStateLeaveTheHasherUnchanged) {
  using H = typename TestFixture::H;
  SCOPED_TRACE(this->note());
  const std::size_t B = TestFixture::B;
  const bytes m = random_bytes(this->rng_, 10 * B + 3);
  H h;
  std::size_t at = 0;
  for (const std::size_t n : {B - 1, std::size_t{1}, B + 2, std::size_t{0}, 2 * B, B + 3}) {
    h.update(as_span(m.data() + at, n));
    at += n;
    const auto d = h.digest();
    const auto s = h.state();
    EXPECT_EQ(h.digest(), d);
    EXPECT_EQ(h.state(), s);
    EXPECT_EQ(H::digest_of_state(s), d);
    EXPECT_EQ(to_vec(d), this->one_shot_digest(m, 8 * at)) << at << " bytes";
    EXPECT_EQ(to_vec(s), this->one_shot_state(m, 8 * at)) << at << " bytes";
  }
  h.update(as_span(m.data() + at, m.size() - at));
  EXPECT_EQ(to_vec(h.digest()), this->one_shot_digest(m, 8 * m.size()));
}

// Pieces hashed by separate hashers, joined left to right with combine():
// every piece but the last is whole bytes, the last may end inside a byte.
// Empty pieces (the identity state) are among them.
TYPED_TEST(Hasher, CombinedStatesOfPiecesEqualTheWhole) {
  using H = typename TestFixture::H;
  SCOPED_TRACE(this->note());
  const std::size_t B = TestFixture::B;
  for (int round = 0; round < 12; ++round) {
    // Whole-byte pieces of up to eight blocks, then a last piece of whole
    // bytes and `tail` bits.
    std::vector<std::size_t> sizes(this->rng_() % 5);
    for (auto& n : sizes) n = this->rng_() % (8 * B + 1);
    const unsigned tail = round < 8 ? round : this->rng_() % 8;
    std::size_t len = this->rng_() % (4 * B);
    for (std::size_t n : sizes) len += n;
    const bytes m = random_bytes(this->rng_, len + 1);
    const std::uint64_t bits = 8 * len + tail;

    std::size_t at = 0;
    typename H::state_type joined = H().state();
    for (std::size_t n : sizes) {
      H h;
      h.update(as_span(m.data() + at, n));
      at += n;
      joined = H::combine(joined, h.state());
    }
    H last;
    last.finish_bits(reinterpret_cast<const std::byte*>(m.data() + at), bits - 8 * at);
    joined = H::combine(joined, last.state());
    const std::size_t pieces = sizes.size() + 1;
    ASSERT_EQ(to_vec(joined), this->reference_state(m, bits))
        << pieces << " pieces, " << bits << " bits";
    ASSERT_EQ(to_vec(H::digest_of_state(joined)), this->one_shot_digest(m, bits));
  }
}

// combine() is the matrix product in the order state(second) * state(first):
// swapping the arguments gives the state of the pieces the other way round.
TYPED_TEST(Hasher, CombineTakesThePiecesInOrder) {
  using H = typename TestFixture::H;
  const bytes a = random_bytes(this->rng_, 5);
  const bytes b = random_bytes(this->rng_, 7);
  bytes ab = a, ba = b;
  ab.insert(ab.end(), b.begin(), b.end());
  ba.insert(ba.end(), a.begin(), a.end());
  H ha, hb;
  ha.update(as_span(a.data(), a.size()));
  hb.update(as_span(b.data(), b.size()));
  EXPECT_EQ(to_vec(H::combine(ha.state(), hb.state())), this->reference_state(ab, 8 * ab.size()));
  EXPECT_EQ(to_vec(H::combine(hb.state(), ha.state())), this->reference_state(ba, 8 * ba.size()));
  EXPECT_NE(H::combine(ha.state(), hb.state()), H::combine(hb.state(), ha.state()));
}

// reset() returns to the empty message from any point, including a closed
// message with held-back bytes, and the hasher then serves a new message.
TYPED_TEST(Hasher, ResetStartsAnEmptyMessage) {
  using H = typename TestFixture::H;
  const bytes empty;
  const bytes m = random_bytes(this->rng_, 3 * TestFixture::B + 1);
  H fresh;
  EXPECT_EQ(to_vec(fresh.digest()), this->reference_digest(empty, 0));
  EXPECT_EQ(to_vec(fresh.state()), this->reference_state(empty, 0));

  H h;
  h.update(as_span(m.data(), TestFixture::B + 1));
  h.reset();
  EXPECT_EQ(h.bits(), 0u);
  EXPECT_EQ(h.digest(), fresh.digest());

  h.update(as_span(m.data(), 2));
  h.finish_bits(reinterpret_cast<const std::byte*>(m.data() + 2), 11);
  h.reset();
  EXPECT_EQ(h.digest(), fresh.digest());
  h.update(as_span(m.data(), m.size()));
  EXPECT_EQ(to_vec(h.digest()), this->one_shot_digest(m, 8 * m.size()));
}

}  // namespace
