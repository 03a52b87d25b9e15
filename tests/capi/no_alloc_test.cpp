// No function of the C interface allocates, counted as for the freestanding
// exports (tests/stack/alloc_counter.cpp). The first calls into libtavik in
// this program happen while counting, so the once-only fill of the byte
// tables is counted too; the results are checked afterwards against
// CryptHash, so the calls did their whole work.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "alloc_counter.h"
#include "shared_library.h"
#include "tavik/stream.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// Every function of one variant on the first len bytes and `tail` bits of
// msg: streamed in two pieces and closed (a refused update after it), and
// the state taken apart and put together again with each state operation.
// Writes three digests that must each equal CryptHash of the message.
#define TAVIK_EXERCISE(P, N)                                                                      \
  bool exercise_##P(const std::uint8_t* msg, std::size_t len, unsigned tail, std::uint8_t* out) { \
    std::uint8_t s[N], x[N], y[N], t[N];                                                          \
    bool ok = true;                                                                               \
    P##_hasher h;                                                                                 \
    P##_hasher_init(&h);                                                                          \
    ok = ok && P##_hasher_update(&h, msg, len / 2) == TAVIK_OK;                                   \
    ok = ok && P##_hasher_update(&h, msg + len / 2, len - len / 2) == TAVIK_OK;                   \
    ok = ok && P##_hasher_update_bits(&h, msg + len, tail) == TAVIK_OK;                           \
    ok = ok && P##_hasher_update(&h, msg, 1) == TAVIK_ECLOSED;                                    \
    ok = ok && P##_hasher_finalize(&h, out) == TAVIK_OK;                                          \
    ok = ok && P##_hasher_state(&h, s) == TAVIK_OK;                                               \
    /* x = the first len / 3 bytes, y = the rest: s * x^-1; x then y is s. */                     \
    ok = ok && P##_state_of(x, msg, 8 * (std::uint64_t)(len / 3)) == TAVIK_OK;                    \
    ok = ok && P##_state_inverse(t, x) == TAVIK_OK;                                               \
    ok = ok && P##_state_concat(y, t, s) == TAVIK_OK;                                             \
    ok = ok && P##_state_concat(t, x, y) == TAVIK_OK;                                             \
    ok = ok && P##_state_to_digest(out + N, t) == TAVIK_OK;                                       \
    ok = ok && P##_state_from_digest(t, out + N) == TAVIK_OK;                                     \
    /* Joined with identities, one of them 2^40 repetitions of the identity. */                   \
    ok = ok && P##_state_identity(y) == TAVIK_OK;                                                 \
    ok = ok && P##_state_repeat(x, t, 1) == TAVIK_OK;                                             \
    ok = ok && P##_state_concat(x, y, x) == TAVIK_OK;                                             \
    ok = ok && P##_state_repeat(y, y, (std::uint64_t)1 << 40) == TAVIK_OK;                        \
    ok = ok && P##_state_concat(x, x, y) == TAVIK_OK;                                             \
    ok = ok && P##_state_to_digest(out + 2 * N, x) == TAVIK_OK;                                   \
    return ok;                                                                                    \
  }

TAVIK_EXERCISE(tavik256, 128)
TAVIK_EXERCISE(tavik128, 64)

TEST(CInterfaceNoAllocation, InAnyCall) {
  static const test_support::shared_library lib256(test_support::TAVIK256_INFO);
  static const test_support::shared_library lib128(test_support::TAVIK128_INFO);
  ASSERT_TRUE(lib256.ok()) << lib256.error();
  ASSERT_TRUE(lib128.ok()) << lib128.error();
  std::vector<std::uint8_t> data(4100);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = (std::uint8_t)(i * 29 + (i >> 3));
  const std::size_t lengths[] = {0, 1, 7, 8, 9, 63, 64, 65, 300, 4096};
  constexpr unsigned TAILS = 8;
  const std::size_t runs = std::size(lengths) * TAILS;
  std::vector<std::uint8_t> got256(runs * 3 * 128), got128(runs * 3 * 64);

  bool results_ok = true;
  test_support::arm_allocation_counter();
  for (std::size_t i = 0; i < runs; ++i) {
    results_ok =
        exercise_tavik256(data.data(), lengths[i / TAILS], i % TAILS, &got256[i * 3 * 128]) &&
        results_ok;
    results_ok =
        exercise_tavik128(data.data(), lengths[i / TAILS], i % TAILS, &got128[i * 3 * 64]) &&
        results_ok;
  }
  EXPECT_EQ(test_support::disarm_allocation_counter(), 0);
  EXPECT_TRUE(results_ok) << "a call returned another result than expected";

  for (std::size_t i = 0; i < runs; ++i) {
    const std::uint64_t bits = 8 * (std::uint64_t)lengths[i / TAILS] + i % TAILS;
    std::uint8_t want[128];
    lib256.crypt_hash(0, data.data(), bits, want);
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(std::memcmp(&got256[(3 * i + k) * 128], want, 128), 0) << bits << " bits, " << k;
    }
    lib128.crypt_hash(0, data.data(), bits, want);
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(std::memcmp(&got128[(3 * i + k) * 64], want, 64), 0) << bits << " bits, " << k;
    }
  }
}

}  // namespace
