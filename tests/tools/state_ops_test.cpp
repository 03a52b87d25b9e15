// A buffer hashed on several threads: the same state as one hasher reading
// it front to back.
#include "state_ops.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tavik/hasher.hpp"

namespace taviksum {
namespace {

template <class H>
std::vector<std::byte> one_pass(std::span<const std::byte> data, unsigned tail_bits) {
  H h;
  if (tail_bits != 0) {
    h.update(data.first(data.size() - 1));
    h.finish_bits(&data.back(), tail_bits);
  } else {
    h.update(data);
  }
  const auto s = h.state();
  return {s.begin(), s.end()};
}

TEST(StateOps, ParallelStateEqualsOnePass) {
  std::mt19937 rng(11);
  std::vector<std::byte> data(600 * 1024 + 5);
  for (auto& b : data) b = std::byte(static_cast<unsigned char>(rng()));
  for (std::size_t size : {0, 1, 7, 8, 9, 65535, 65536 * 2 + 3, 600 * 1024 + 5})
    for (unsigned threads : {1, 2, 3, 7})
      for (unsigned tail : {0, 3}) {
        if (size == 0 && tail != 0) continue;
        const std::span<const std::byte> part(data.data(), size);
        EXPECT_EQ(hash_state_parallel(256, part, tail, threads).bytes(),
                  one_pass<tavik::hasher256>(part, tail))
            << size << " " << threads << " " << tail;
        EXPECT_EQ(hash_state_parallel(128, part, tail, threads).bytes(),
                  one_pass<tavik::hasher128>(part, tail))
            << size << " " << threads << " " << tail;
      }
}

// Runs of zero pages inside the buffer are absorbed by repetition where the
// buffer's file offset puts whole pages; a piece that starts mid-page, or an
// offset off the page grid, must still give the bytes' state.
TEST(StateOps, ParallelStateWithZeroPagesAtAnyOffset) {
  std::mt19937 rng(12);
  std::vector<std::byte> data(900 * 1024 + 13);
  for (auto& b : data) b = std::byte(static_cast<unsigned char>(rng()));
  std::fill(data.begin() + 70 * 1024 + 1, data.begin() + 700 * 1024 + 3, std::byte{0});
  const std::span<const std::byte> all(data);
  for (std::uint64_t offset : {0u, 1u, 4095u, 4096u, 12345u})
    for (unsigned threads : {1, 3, 8}) {
      EXPECT_EQ(hash_state_parallel(256, all, 5, threads, offset).bytes(),
                one_pass<tavik::hasher256>(all, 5))
          << offset << " " << threads;
      EXPECT_EQ(hash_state_parallel(128, all, 0, threads, offset).bytes(),
                one_pass<tavik::hasher128>(all, 0))
          << offset << " " << threads;
    }
}

}  // namespace
}  // namespace taviksum
