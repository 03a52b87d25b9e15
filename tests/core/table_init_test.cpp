// The first fill of the byte table, made by many threads at once. Each
// variant has its own table, so each typed test below starts with its
// variant's table unfilled as long as nothing else in this program touches
// that variant; keep other tests out of this file.
#include <cstring>
#include <latch>
#include <thread>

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

}  // namespace
}  // namespace tavik_test
