// The batch functions against the reference model (the digest CryptHash
// gives): mixed bit lengths, states with zero entries (the three-bit
// message 0, 1, 1 has m11 = 0), batch sizes 0, 1 and odd, runs that span
// several inversions in hash_batch, and the refusals of mismatched or
// overlapping spans. Each runs on every block loop row this processor has,
// and so on each form of the chains: in vector lanes (the IFMA row), on the
// mulx multiplication (the BMI2 row) and on the portable one.
#include "tavik/batch.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "absorb/block_backends.h"
#include "reference_model.h"
#include "variants/variant128.h"
#include "variants/variant256.h"

namespace {

template <class H>
struct variant_of {
  using hasher = H;
  using core = std::conditional_t<H::digest_bytes == 128, tavik::variant256, tavik::variant128>;
  static const ref::field& field() {
    return H::digest_bytes == 128 ? ref::field256() : ref::field128();
  }
};

template <class T>
class Batch : public ::testing::Test {
 protected:
  using H = typename T::hasher;
  using digest = typename H::digest_type;
  using state = typename H::state_type;

  struct message {
    std::vector<std::uint8_t> bytes;
    std::uint64_t bits;
  };

  // Mixed lengths: the empty message, 0,1,1 (a zero entry), 1 bit, then
  // lengths around a block and a byte, and longer ones.
  std::vector<message> messages(std::size_t n) {
    std::mt19937_64 rng(0x62617463 + n);
    std::vector<message> out;
    const std::uint64_t lengths[] = {0, 3, 1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 200, 1000};
    for (std::size_t i = 0; i < n; ++i) {
      // Every tenth later message has a zero entry too, so that zeros also
      // fall in the later lanes of a batch.
      std::uint64_t bits = i < std::size(lengths) ? lengths[i] : i % 10 == 0 ? 3 : rng() % 2048;
      message m{std::vector<std::uint8_t>((bits + 7) / 8), bits};
      for (auto& b : m.bytes) b = static_cast<std::uint8_t>(rng());
      if (bits == 3) m.bytes[0] = 0x60;  // 0, 1, 1: state -8, -2, 4, 0
      out.push_back(std::move(m));
    }
    return out;
  }

  static digest reference_digest(const message& m) {
    const ref::field& f = T::field();
    const auto enc = ref::encode(f, ref::invert(f, ref::state(f, m.bytes.data(), m.bits)));
    digest d;
    std::memcpy(d.data(), enc.data(), d.size());
    return d;
  }
  static state reference_state(const message& m) {
    const ref::field& f = T::field();
    const auto enc = ref::encode(f, ref::state(f, m.bytes.data(), m.bits));
    state s;
    std::memcpy(s.data(), enc.data(), s.size());
    return s;
  }

  // The block loop rows this processor runs; the batch's chains follow the
  // row. Ends on the default choice.
  template <class F>
  void for_each_backend(F&& body) {
    using V = typename T::core;
    for (int row = 0; row < tavik::block_backend_count<V>; ++row) {
      if (!tavik::block_backend_force<V>(row)) continue;
      SCOPED_TRACE(tavik::BLOCK_BACKENDS<V>[row].name);
      body();
    }
    tavik::block_backend_force<V>(-1);
  }

  static std::vector<tavik::bit_message> views(const std::vector<message>& ms) {
    std::vector<tavik::bit_message> v;
    for (const message& m : ms)
      v.push_back({reinterpret_cast<const std::byte*>(m.bytes.data()), m.bits});
    return v;
  }
};

using Variants = ::testing::Types<variant_of<tavik::hasher256>, variant_of<tavik::hasher128>>;
TYPED_TEST_SUITE(Batch, Variants);

TYPED_TEST(Batch, DigestsOfStatesMatchOneByOne) {
  this->for_each_backend([&] {
    for (std::size_t n : {0, 1, 2, 3, 4, 5, 15, 65}) {
      const auto ms = this->messages(n);
      std::vector<typename TestFixture::state> states;
      for (const auto& m : ms) states.push_back(this->reference_state(m));
      std::vector<typename TestFixture::digest> out(n);
      ASSERT_TRUE(tavik::digests_of_states(std::span<const typename TestFixture::state>(states),
                                           std::span<typename TestFixture::digest>(out)));
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(out[i], this->reference_digest(ms[i]))
            << "batch of " << n << ", message " << i << " (" << ms[i].bits << " bits)";
      }
    }
  });
}

// A batch of states that are all zero but one entry, zero entries staying
// zero.
TYPED_TEST(Batch, DigestsOfStatesZeroEntries) {
  using S = typename TestFixture::state;
  constexpr std::size_t E = S().size() / 4;
  std::vector<S> states(3);
  for (auto& s : states) s.fill(std::byte{0});
  states[1][E] = std::byte{1};      // m01 = 1
  states[2][3 * E] = std::byte{2};  // m11 = 2
  this->for_each_backend([&] {
    std::vector<typename TestFixture::digest> out(3);
    ASSERT_TRUE(tavik::digests_of_states(std::span<const S>(states),
                                         std::span<typename TestFixture::digest>(out)));
    const ref::field& f = TypeParam::field();
    for (std::size_t k = 0; k < states.size(); ++k) {
      const ref::matrix m = ref::decode(f, reinterpret_cast<const std::uint8_t*>(states[k].data()));
      const auto want = ref::encode(f, ref::invert(f, m));
      EXPECT_EQ(std::memcmp(out[k].data(), want.data(), want.size()), 0) << "state " << k;
    }
  });
}

// An entry at or above p is no state, as digest_of_state and every other
// surface refuse it: the batch writes nothing and returns false, wherever
// in the batch the state stands and whichever entry it is.
TYPED_TEST(Batch, DigestsOfStatesRefuseEntriesNotBelowP) {
  using S = typename TestFixture::state;
  using D = typename TestFixture::digest;
  constexpr std::size_t E = S().size() / 4;
  const auto ms = this->messages(5);
  std::vector<S> good;
  for (const auto& m : ms) good.push_back(this->reference_state(m));
  D marker;
  marker.fill(std::byte{0xa5});
  this->for_each_backend([&] {
    for (std::size_t at : {std::size_t{0}, std::size_t{4}}) {
      for (std::size_t k = 0; k < 4; ++k) {
        std::vector<S> states = good;
        // 2^N - 1 = p + c - 1 in entry k of state `at`.
        for (std::size_t i = k * E; i < (k + 1) * E; ++i) states[at][i] = std::byte{0xff};
        std::vector<D> out(states.size(), marker);
        EXPECT_FALSE(tavik::digests_of_states(std::span<const S>(states), std::span<D>(out)))
            << "state " << at << ", entry " << k;
        for (const D& d : out) EXPECT_EQ(d, marker) << "state " << at << ", entry " << k;
      }
    }
  });
}

TYPED_TEST(Batch, HashBatchMatchesCryptHash) {
  const std::size_t run = tavik::hash_batch_run;
  this->for_each_backend([&] {
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{17}, run,
                          run + 1, 2 * run + 7}) {
      const auto ms = this->messages(n);
      const auto views = this->views(ms);
      std::vector<typename TestFixture::digest> out(n);
      ASSERT_TRUE(tavik::hash_batch(views, std::span<typename TestFixture::digest>(out)));
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(out[i], this->reference_digest(ms[i]))
            << "batch of " << n << ", message " << i << " (" << ms[i].bits << " bits)";
      }
    }
  });
}

TYPED_TEST(Batch, MismatchedOrOverlappingSpansWriteNothing) {
  using D = typename TestFixture::digest;
  const auto ms = this->messages(3);
  const auto views = this->views(ms);
  D marker;
  marker.fill(std::byte{0xa5});
  std::vector<D> out(2, marker);
  EXPECT_FALSE(tavik::hash_batch(views, std::span<D>(out)));
  std::vector<typename TestFixture::state> states(3);
  EXPECT_FALSE(tavik::digests_of_states(std::span<const D>(states), std::span<D>(out)));
  for (const D& d : out) EXPECT_EQ(d, marker);
  // In place: the states are the digests.
  std::vector<D> both(2, marker);
  EXPECT_FALSE(tavik::digests_of_states(std::span<const D>(both), std::span<D>(both)));
  for (const D& d : both) EXPECT_EQ(d, marker);
}

}  // namespace
