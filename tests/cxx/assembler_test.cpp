// The assembler: pieces in any order, each split and permutation giving the
// reference model's state of the whole, and every refusal leaving the
// assembler as it was.
#include "tavik/assembler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "reference_model.h"
#include "seed.h"

namespace {

using bytes = std::vector<std::uint8_t>;

std::span<const std::byte> span_of(const bytes& b, std::size_t from = 0, std::size_t n = ~0ul) {
  n = std::min(n, b.size() - from);
  return {reinterpret_cast<const std::byte*>(b.data()) + from, n};
}

template <class A>
class Assembler : public ::testing::Test {
 protected:
  using S = typename A::state_type;
  static constexpr int bits = (int)S::element_bytes * 8;
  void SetUp() override { rng_.seed(seed_ ^ S::size_bytes); }

  bytes reference_state(const bytes& m) const {
    const ref::field& f = bits == 256 ? ref::field256() : ref::field128();
    return ref::encode(f, ref::state(f, m.data(), 8 * (std::uint64_t)m.size()));
  }
  static bytes raw(const S& s) {
    const auto a = s.bytes();
    bytes v(a.size());
    std::memcpy(v.data(), a.data(), a.size());
    return v;
  }
  bytes random_bytes(std::size_t n) {
    bytes b(n);
    for (auto& x : b) x = (std::uint8_t)rng_();
    return b;
  }
  // Cut points of [0, n): pieces of 1 byte to a few blocks, sometimes long.
  std::vector<std::pair<std::size_t, std::size_t>> random_split(std::size_t n) {
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    for (std::size_t at = 0; at < n;) {
      const std::size_t len =
          std::min(n - at, rng_() % 4 == 0 ? 1 + rng_() % 400 : 1 + rng_() % 17);
      pieces.push_back({at, len});
      at += len;
    }
    std::shuffle(pieces.begin(), pieces.end(), rng_);
    return pieces;
  }
  static std::uint64_t gap_bytes(const A& a) {
    std::uint64_t n = 0;
    for (const auto& g : a.missing()) n += *g.end - g.begin;
    return n;
  }

  std::string note() const { return test_support::seed_note(); }
  const std::uint64_t seed_ = test_support::test_seed();
  std::mt19937_64 rng_;
};

struct names {
  template <class T>
  static std::string GetName(int) {
    return std::to_string(T::state_type::element_bytes * 8);
  }
};
using both = ::testing::Types<tavik::assembler256, tavik::assembler128>;
TYPED_TEST_SUITE(Assembler, both, names);

TYPED_TEST(Assembler, AnyOrderOfAnySplitGivesTheStateOfTheWhole) {
  using A = TypeParam;
  SCOPED_TRACE(this->note());
  for (int round = 0; round < 30; ++round) {
    const bytes m = this->random_bytes(this->rng_() % 1500);
    A a(m.size());
    const auto pieces = this->random_split(m.size());
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      ASSERT_FALSE(a.missing().empty());
      EXPECT_THROW(a.state(), std::logic_error);
      a.add(pieces[k].first, span_of(m, pieces[k].first, pieces[k].second));
      // What is missing is exactly what has not been added.
      ASSERT_EQ(this->gap_bytes(a), m.size() - a.received());
      ASSERT_LE(a.runs(), k + 1);
    }
    ASSERT_TRUE(a.missing().empty());
    ASSERT_EQ(a.runs(), m.empty() ? 0u : 1u);
    ASSERT_EQ(this->raw(a.state()), this->reference_state(m)) << m.size() << " bytes";
    ASSERT_EQ(a.digest(), TypeParam::state_type::of(span_of(m)).digest());
  }
}

TYPED_TEST(Assembler, PartsHashedElsewhereJoinAsStates) {
  using A = TypeParam;
  using S = typename A::state_type;
  SCOPED_TRACE(this->note());
  const bytes m = this->random_bytes(1000);
  A a(m.size());
  a.add_state(600, 400, S::of(span_of(m, 600)));
  a.add(0, span_of(m, 0, 250));
  a.add_state(250, 350, S::of(span_of(m, 250, 350)));
  EXPECT_EQ(this->raw(a.state()), this->reference_state(m));
  // A state of another length is not taken for this one.
  A b(m.size());
  EXPECT_THROW(b.add_state(0, 400, S::of(span_of(m, 0, 401))), std::invalid_argument);
  EXPECT_EQ(b.received(), 0u);
}

TYPED_TEST(Assembler, AnOpenLengthEndsWhereTheReceivedBytesEnd) {
  using A = TypeParam;
  SCOPED_TRACE(this->note());
  const bytes m = this->random_bytes(300);
  A a;
  EXPECT_EQ(this->raw(a.state()), this->reference_state({}));
  a.add(100, span_of(m, 100, 50));
  using gap = typename A::gap;
  EXPECT_EQ(a.missing(), (std::vector<gap>{{0, 100}, {150, std::nullopt}}));
  EXPECT_THROW(a.state(), std::logic_error);
  a.add(0, span_of(m, 0, 100));
  EXPECT_EQ(a.missing(), (std::vector<gap>{{150, std::nullopt}}));
  EXPECT_EQ(this->raw(a.state()), this->reference_state(bytes(m.begin(), m.begin() + 150)));
  a.add(150, span_of(m, 150));
  EXPECT_EQ(this->raw(a.state()), this->reference_state(m));
}

TYPED_TEST(Assembler, RefusalsNameTheProblemAndChangeNothing) {
  using A = TypeParam;
  SCOPED_TRACE(this->note());
  const bytes m = this->random_bytes(100);
  struct refused {
    std::uint64_t offset, length;
    const char* says;
  };
  // Received: [10, 20) and [40, 50) of a 100-byte message.
  const refused cases[] = {
      {10, 10, "overlaps"},
      {15, 2, "overlaps"},
      {5, 6, "overlaps"},
      {19, 2, "overlaps"},
      {0, 60, "overlaps"},
      {39, 1 + 1, "overlaps"},
      {95, 6, "past the declared length"},
      {100, 1, "past"},
      {101, 0, "past"},
  };
  for (const auto& c : cases) {
    A a(m.size());
    a.add(10, span_of(m, 10, 10));
    a.add(40, span_of(m, 40, 10));
    const auto before = a.missing();
    const bytes piece(c.length, 0x5a);
    try {
      a.add(c.offset, span_of(piece));
      ADD_FAILURE() << "accepted " << c.offset << "+" << c.length;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
    EXPECT_EQ(a.missing(), before) << c.offset << "+" << c.length;
    EXPECT_EQ(a.received(), 20u);
    EXPECT_EQ(a.runs(), 2u);
  }
  // An open length still has a last offset.
  A open;
  EXPECT_THROW(open.add(~std::uint64_t{0} - 2, span_of(m, 0, 5)), std::invalid_argument);
  // The digest asked for too early names the first gap.
  A a(m.size());
  a.add(0, span_of(m, 0, 30));
  a.add(60, span_of(m, 60));
  try {
    a.digest();
    ADD_FAILURE() << "a digest with a gap";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("[30, 60)"), std::string::npos) << e.what();
  }
}

}  // namespace
