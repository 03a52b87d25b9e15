// The C assembler (tavik/stream.h) against the reference model: pieces in
// any order give the state of the whole, and every refusal, storage full
// included, writes nothing, neither the assembler nor its runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "reference_model.h"
#include "seed.h"
#include "tavik/stream.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// One variant's assembler functions under common names.
#define TAVIK_C_ASSEMBLER(P, BITS)                                                                \
  struct variant##BITS {                                                                          \
    using assembler = P##_assembler;                                                              \
    using run = P##_assembler_run;                                                                \
    static constexpr std::size_t out = BITS / 2;                                                  \
    static const ref::field& field() { return ref::field##BITS(); }                               \
    static int init(assembler* a, run* r, std::uint32_t n, std::uint64_t len) {                   \
      return P##_assembler_init(a, r, n, len);                                                    \
    }                                                                                             \
    static int add(assembler* a, std::uint64_t at, const void* d, std::size_t n) {                \
      return P##_assembler_add(a, at, d, n);                                                      \
    }                                                                                             \
    static int add_state(assembler* a, std::uint64_t at, std::uint64_t n, const uint8_t* s) {     \
      return P##_assembler_add_state(a, at, n, s);                                                \
    }                                                                                             \
    static int missing(const assembler* a, std::uint64_t from, std::uint64_t* b,                  \
                       std::uint64_t* e) {                                                        \
      return P##_assembler_missing(a, from, b, e);                                                \
    }                                                                                             \
    static int state(const assembler* a, std::uint8_t* s) { return P##_assembler_state(a, s); }   \
    static int digest(const assembler* a, std::uint8_t* d) { return P##_assembler_digest(a, d); } \
    static int state_of(std::uint8_t* s, const void* d, std::uint64_t bits) {                     \
      return P##_state_of(s, d, bits);                                                            \
    }                                                                                             \
    static int to_digest(std::uint8_t* d, const std::uint8_t* s) {                                \
      return P##_state_to_digest(d, s);                                                           \
    }                                                                                             \
  };
TAVIK_C_ASSEMBLER(tavik256, 256)
TAVIK_C_ASSEMBLER(tavik128, 128)
#undef TAVIK_C_ASSEMBLER

template <class V>
class CAssembler : public ::testing::Test {
 protected:
  void SetUp() override { rng_.seed(test_support::test_seed() ^ V::out); }
  bytes random_bytes(std::size_t n) {
    bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng_());
    return b;
  }
  bytes reference_state(const bytes& m) const {
    return ref::encode(V::field(), ref::state(V::field(), m.data(), 8 * (std::uint64_t)m.size()));
  }
  std::mt19937_64 rng_;
};

struct names {
  template <class T>
  static std::string GetName(int) {
    return std::to_string(T::out * 2);
  }
};
using both = ::testing::Types<variant256, variant128>;
TYPED_TEST_SUITE(CAssembler, both, names);

TYPED_TEST(CAssembler, PiecesInAnyOrderGiveTheStateOfTheWhole) {
  using V = TypeParam;
  SCOPED_TRACE(test_support::seed_note());
  for (int round = 0; round < 20; ++round) {
    const bytes m = this->random_bytes(this->rng_() % 2000);
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    for (std::size_t at = 0; at < m.size();) {
      const std::size_t n = std::min<std::size_t>(m.size() - at, 1 + this->rng_() % 70);
      pieces.push_back({at, n});
      at += n;
    }
    std::shuffle(pieces.begin(), pieces.end(), this->rng_);
    std::vector<typename V::run> runs(pieces.size() + 1);
    typename V::assembler a;
    ASSERT_EQ(V::init(&a, runs.data(), (std::uint32_t)runs.size(), m.size()), TAVIK_OK);
    bytes state(V::out), digest(V::out);
    for (const auto& [at, n] : pieces) {
      EXPECT_EQ(V::state(&a, state.data()), TAVIK_EGAP);
      ASSERT_EQ(V::add(&a, at, m.data() + at, n), TAVIK_OK);
    }
    std::uint64_t b = 0, e = 0;
    EXPECT_EQ(V::missing(&a, 0, &b, &e), 0);
    ASSERT_EQ(V::state(&a, state.data()), TAVIK_OK);
    EXPECT_EQ(state, this->reference_state(m)) << m.size() << " bytes";
    ASSERT_EQ(V::digest(&a, digest.data()), TAVIK_OK);
    bytes want(V::out);
    ASSERT_EQ(V::to_digest(want.data(), state.data()), TAVIK_OK);
    EXPECT_EQ(digest, want);
  }
}

TYPED_TEST(CAssembler, RefusalsWriteNothing) {
  using V = TypeParam;
  const bytes m = this->random_bytes(100);
  typename V::run runs[2];
  typename V::assembler a;
  ASSERT_EQ(V::init(&a, runs, 2, 100), TAVIK_OK);
  ASSERT_EQ(V::add(&a, 10, m.data() + 10, 10), TAVIK_OK);
  ASSERT_EQ(V::add(&a, 40, m.data() + 40, 10), TAVIK_OK);
  // The runs are full: a piece that touches neither needs a third.
  bytes other_state(V::out);
  ASSERT_EQ(V::state_of(other_state.data(), m.data() + 30, 8 * 5), TAVIK_OK);
  struct refused {
    std::uint64_t at, n;
    int rc;
  };
  const refused cases[] = {
      {12, 3, TAVIK_EOVERLAP}, {5, 6, TAVIK_EOVERLAP}, {0, 60, TAVIK_EOVERLAP},
      {95, 6, TAVIK_ERANGE},   {101, 0, TAVIK_ERANGE}, {60, 5, TAVIK_EFULL},
      {0, 5, TAVIK_EFULL},
  };
  for (const auto& c : cases) {
    const typename V::assembler before = a;
    typename V::run runs_before[2];
    std::memcpy(runs_before, runs, sizeof runs);
    EXPECT_EQ(V::add(&a, c.at, m.data(), c.n), c.rc) << c.at << "+" << c.n;
    EXPECT_EQ(std::memcmp(&before, &a, sizeof a), 0);
    EXPECT_EQ(std::memcmp(runs_before, runs, sizeof runs), 0);
  }
  EXPECT_EQ(V::add_state(&a, 60, 5, other_state.data()), TAVIK_EFULL);
  // A state of another length is not taken for these 5 bytes.
  EXPECT_EQ(V::add_state(&a, 20, 6, other_state.data()), TAVIK_EINVAL);
  // Touching a run needs no new one, even when full; closing the gap
  // between the two frees one.
  ASSERT_EQ(V::add(&a, 0, m.data(), 10), TAVIK_OK);
  ASSERT_EQ(V::add(&a, 20, m.data() + 20, 20), TAVIK_OK);
  std::uint64_t b = 0, e = 0;
  ASSERT_EQ(V::missing(&a, 0, &b, &e), 1);
  EXPECT_EQ(b, 50u);
  EXPECT_EQ(e, 100u);
  ASSERT_EQ(V::add(&a, 70, m.data() + 70, 30), TAVIK_OK);
  ASSERT_EQ(V::add(&a, 50, m.data() + 50, 20), TAVIK_OK);
  bytes state(V::out);
  ASSERT_EQ(V::state(&a, state.data()), TAVIK_OK);
  EXPECT_EQ(state, this->reference_state(m));
  EXPECT_EQ(V::init(&a, nullptr, 2, 100), TAVIK_EINVAL);
  EXPECT_EQ(V::init(&a, runs, 0, 100), TAVIK_EINVAL);
}

TYPED_TEST(CAssembler, AnOpenLengthHasAnOpenTail) {
  using V = TypeParam;
  typename V::run runs[3];
  typename V::assembler a;
  ASSERT_EQ(V::init(&a, runs, 3, TAVIK_LENGTH_OPEN), TAVIK_OK);
  ASSERT_EQ(V::add(&a, 5, "world", 5), TAVIK_OK);
  std::uint64_t b = 0, e = 0;
  ASSERT_EQ(V::missing(&a, 0, &b, &e), 1);
  EXPECT_EQ(b, 0u);
  EXPECT_EQ(e, 5u);
  ASSERT_EQ(V::missing(&a, 5, &b, &e), 1);
  EXPECT_EQ(b, 10u);
  EXPECT_EQ(e, TAVIK_LENGTH_OPEN);
  ASSERT_EQ(V::add(&a, 0, "hello", 5), TAVIK_OK);
  bytes state(V::out);
  ASSERT_EQ(V::state(&a, state.data()), TAVIK_OK);
  const bytes whole{'h', 'e', 'l', 'l', 'o', 'w', 'o', 'r', 'l', 'd'};
  EXPECT_EQ(state, this->reference_state(whole));
}

}  // namespace
