// Ranges of an indexed file: every byte of a range is either read or in a
// whole chunk the index holds, never both, at most two partial chunks are
// read, and the state of a run of chunks from the prefixes is the state of
// their bytes.
#include "index_ranges.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "seed.h"
#include "tavik/state.hpp"

namespace taviksum {
namespace {

TEST(IndexRanges, APlanCoversTheRangeOnceAndReadsAtMostTwoPartialChunks) {
  std::mt19937_64 rng(test_support::test_seed());
  for (int round = 0; round < 20000; ++round) {
    const std::uint64_t c = 8 * (1 + rng() % 8);
    const std::uint64_t size = rng() % (10 * c);
    const std::uint64_t a = size == 0 ? 0 : rng() % (size + 1);
    const std::uint64_t b = a + (size == a ? 0 : rng() % (size - a + 1));
    const range_plan p = plan_range(c, size, a, b);
    SCOPED_TRACE(testing::Message()
                 << "chunk " << c << " size " << size << " [" << a << ", " << b << ")");
    // Head, whole chunks and tail follow each other from a to b.
    ASSERT_EQ(p.head_begin, a);
    ASSERT_LE(p.head_begin, p.head_end);
    ASSERT_EQ(p.tail_end, b);
    ASSERT_LE(p.tail_begin, p.tail_end);
    if (p.first_chunk < p.last_chunk) {
      ASSERT_EQ(p.head_end, p.first_chunk * c);
      ASSERT_EQ(p.tail_begin, std::min(size, p.last_chunk * c));
      ASSERT_LE(p.last_chunk, (size + c - 1) / c);
    } else {
      ASSERT_EQ(p.head_end, p.tail_begin);
    }
    // What is read lies within the chunks at the two edges.
    ASSERT_LE(p.head_end - p.head_begin, p.first_chunk < p.last_chunk ? c - 1 : b - a);
    ASSERT_LT(p.tail_end - p.tail_begin, c);
    if (p.first_chunk >= p.last_chunk && b > a) {
      ASSERT_LE((b - 1) / c - a / c, 1u);
    }
  }
}

TEST(IndexRanges, ChunksTouchedByAWrite) {
  EXPECT_EQ(chunks_touched(8, 0, 0).last, 0u);
  const auto one = chunks_touched(8, 9, 10);
  EXPECT_EQ(one.first, 1u);
  EXPECT_EQ(one.last, 2u);
  const auto edge = chunks_touched(8, 7, 9);
  EXPECT_EQ(edge.first, 0u);
  EXPECT_EQ(edge.last, 2u);
  const auto whole = chunks_touched(8, 16, 24);
  EXPECT_EQ(whole.first, 2u);
  EXPECT_EQ(whole.last, 3u);
}

template <class S>
void check_prefixes(int algorithm) {
  std::mt19937_64 rng(test_support::test_seed() + algorithm);
  std::vector<unsigned char> data(700);
  for (auto& x : data) x = static_cast<unsigned char>(rng());
  const std::size_t c = 64;
  std::vector<any_state> chunks;
  for (std::size_t at = 0; at < data.size(); at += c)
    chunks.emplace_back(
        S::of(std::as_bytes(std::span(data).subspan(at, std::min(c, data.size() - at)))));
  const chunk_prefixes prefixes(algorithm, chunks);
  for (std::size_t i = 0; i <= chunks.size(); ++i)
    for (std::size_t j = i; j <= chunks.size(); ++j) {
      const std::size_t begin = std::min(i * c, data.size()), end = std::min(j * c, data.size());
      const any_state want(S::of(std::as_bytes(std::span(data).subspan(begin, end - begin))));
      ASSERT_EQ(prefixes.state_of_chunks(i, j), want) << i << " " << j;
    }
}

TEST(IndexRanges, TheStateOfARunOfChunksIsThatOfItsBytes) {
  check_prefixes<tavik::state256>(256);
  check_prefixes<tavik::state128>(128);
}

}  // namespace
}  // namespace taviksum
