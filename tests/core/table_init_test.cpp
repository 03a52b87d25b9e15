// The first fill of the byte table, and of the pair table, made by many
// threads at once. Each variant has its own table, so each typed test below starts with its
// variant's table unfilled as long as nothing else in this program touches
// that variant; keep other tests out of this file.
#include <cstring>
#include <latch>
#include <thread>

#include "absorb/ifma/pair_table.h"
#include "core_support.h"

namespace tavik_test {
namespace {

using tavik::mat2;
using tavik::small_mat;

template <class V>
int table_ready() {
  return __atomic_load_n(&tavik::small_byte_table_ready<V>, __ATOMIC_ACQUIRE);
}

// Puts the table back into the state of a freshly loaded library. Only
// between rounds, with no other thread running.
template <class V>
void reset_table() {
  std::memset(tavik::small_byte_table<V>, 0, sizeof(small_mat) * 256);
  __atomic_store_n(&tavik::small_byte_table_claimed<V>, 0, __ATOMIC_RELEASE);
  __atomic_store_n(&tavik::small_byte_table_ready<V>, 0, __ATOMIC_RELEASE);
}

template <class V>
class table_init_test : public ::testing::Test {};
TYPED_TEST_SUITE(table_init_test, both_variants, variant_names);

// Rounds of threads making their first calls together: half of them with an
// empty message (which reads no data but must still fill the table), half
// with a message of blocks, bytes and bits whose bytes have the entries
// filled last. Every call must return the right state.
TYPED_TEST(table_init_test, ConcurrentFirstCallsFillTheTableOnce) {
  using V = TypeParam;
  ASSERT_EQ(table_ready<V>(), 0) << "the table was filled before this test";

  std::vector<unsigned char> message(3 * V::BLOCK_BYTES + 3);
  for (std::size_t i = 0; i < message.size(); ++i) {
    message[i] = static_cast<unsigned char>(0xff - 5 * (i % 3));
  }
  const std::uint64_t bits = 8 * message.size() - 5;
  const ref::matrix want = ref::state(field_of<V>(), message.data(), bits);

  constexpr int threads = 8;
  for (int round = 0; round < 200 && !this->HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round > 0) reset_table<V>();
    std::latch start(threads);
    ref::matrix empty[threads], full[threads];
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        mat2<V> s;
        start.arrive_and_wait();
        if (t % 2 == 0) {
          tavik::tavik_absorb<V>(s, nullptr, 0);
          empty[t] = values(s);
        }
        tavik::tavik_absorb<V>(s, message.data(), bits);
        full[t] = values(s);
      });
    }
    for (auto& th : pool) th.join();

    for (int t = 0; t < threads; ++t) {
      if (t % 2 == 0) {
        EXPECT_EQ(empty[t], ref::identity()) << "thread " << t;
      }
      EXPECT_EQ(full[t], want) << "thread " << t;
    }
    ASSERT_EQ(table_ready<V>(), 1);
  }

  for (int b = 0; b < 256; ++b) {
    const small_mat& e = tavik::small_byte_table<V>[b];
    const std::uint8_t byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ((ref::matrix{e.m00, e.m01, e.m10, e.m11}), ref::exact_product(&byte, 8))
        << "byte " << b;
  }
  // Later calls leave the table as it is.
  small_mat before[256];
  std::memcpy(before, tavik::small_byte_table<V>, sizeof before);
  mat2<V> s;
  tavik::tavik_absorb<V>(s, nullptr, 0);
  tavik::tavik_absorb<V>(s, message.data(), bits);
  EXPECT_EQ(std::memcmp(before, tavik::small_byte_table<V>, sizeof before), 0);
}

#if TAVIK_BACKEND_IFMA
// Puts the pair table back into the state of a freshly loaded library. Only
// between rounds, with no other thread running.
template <class V>
void reset_pair_table() {
  std::memset(tavik::ifma::pair_table<V>, 0, sizeof tavik::ifma::pair_table<V>);
  __atomic_store_n(&tavik::ifma::pair_table_long_bytes<V>, 0, __ATOMIC_RELEASE);
  __atomic_store_n(&tavik::ifma::pair_table_claimed<V>, 0, __ATOMIC_RELEASE);
  __atomic_store_n(&tavik::ifma::pair_table_filled<V>, 0, __ATOMIC_RELEASE);
}

// Rounds of threads making long calls together from an unfilled pair table:
// the calls that bring the long calls' bytes past the threshold race to fill
// it, one fills while the others go on without it, and a call that is told
// to read it must find every entry written, the last one included. Then
// every thread hashes a long message on the filled table, and must get the
// state the byte table gives.
TYPED_TEST(table_init_test, ConcurrentLongCallsFillThePairTableOnce) {
  using V = TypeParam;
  if (!tavik::ifma_supported()) GTEST_SKIP() << "no AVX-512 IFMA here";
  if (!tavik::ifma::PAIR_TABLE_USED<V> ||
      std::strcmp(tavik::BLOCK_BACKENDS<V>[tavik::block_backend_active<V>()].name, "ifma") != 0 ||
      tavik::ifma_chain_count<V>(1 << 20) < 2) {
    GTEST_SKIP() << "this build reads no pair table";
  }
  std::vector<unsigned char> message((std::size_t{5} << 19) + 5);
  std::uint32_t x = 12345;
  for (auto& b : message) b = static_cast<unsigned char>((x = x * 1103515245 + 12345) >> 24);
  const std::uint64_t bits = 8 * message.size() - 3;
  reset_pair_table<V>();
  mat2<V> s;
  tavik::tavik_absorb<V>(s, message.data(), bits);  // one call: below the threshold
  ASSERT_EQ(__atomic_load_n(&tavik::ifma::pair_table_filled<V>, __ATOMIC_ACQUIRE), 0);
  const ref::matrix want = values(s);
  ASSERT_TRUE(tavik::ifma::pair_table_ready<V>(true));
  const std::vector<tavik::ifma::pair_entry> filled(std::begin(tavik::ifma::pair_table<V>),
                                                    std::end(tavik::ifma::pair_table<V>));
  const auto same = [](const tavik::ifma::pair_entry& a, const tavik::ifma::pair_entry& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
  };

  constexpr int threads = 8;
  for (int round = 0; round < 20 && !this->HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    reset_pair_table<V>();
    std::latch start(threads);
    bool complete[threads];
    ref::matrix got[threads];
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        start.arrive_and_wait();
        while (!tavik::ifma::pair_table_for_call<V>(tavik::ifma::PAIR_TABLE_LONG_CALL)) {
        }
        // Written last by the fill.
        complete[t] = same(tavik::ifma::pair_table<V>[0xffff], filled[0xffff]);
        mat2<V> m;
        tavik::tavik_absorb<V>(m, message.data(), bits);
        got[t] = values(m);
      });
    }
    for (auto& th : pool) th.join();
    for (int t = 0; t < threads; ++t) {
      EXPECT_TRUE(complete[t]) << "thread " << t << " was told to read a table not yet filled";
      EXPECT_EQ(got[t], want) << "thread " << t;
    }
  }
  EXPECT_EQ(
      std::memcmp(filled.data(), tavik::ifma::pair_table<V>, sizeof tavik::ifma::pair_table<V>), 0);
}
#endif

}  // namespace
}  // namespace tavik_test
