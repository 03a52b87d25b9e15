// Zero runs absorbed by repetition against hashing every byte: runs just
// below and above the threshold, off and on page boundaries, split over
// calls anywhere, and holes between data.
#include "zero_runs.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tavik/hasher.hpp"

namespace {

using taviksum::sparse_hasher;
using taviksum::zero_page_bytes;
using taviksum::zero_run_min;

// Random bytes with zero runs of the given lengths at the given offsets.
std::vector<std::byte> with_zero_runs(std::size_t size,
                                      const std::vector<std::pair<std::size_t, std::size_t>>& runs,
                                      unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::byte> data(size);
  for (auto& b : data) b = static_cast<std::byte>(rng() | 1);
  for (const auto& [at, n] : runs) std::fill_n(data.begin() + at, n, std::byte{0});
  return data;
}

template <class H>
typename H::state_type plain_state(const std::vector<std::byte>& data) {
  H h;
  h.update(data);
  return h.state();
}

// Fed in calls of `step` bytes, the first file offset being `offset`.
template <class H>
typename H::state_type sparse_state(const std::vector<std::byte>& data, std::size_t step,
                                    std::uint64_t offset) {
  sparse_hasher<H> s(offset, true);
  for (std::size_t at = 0; at < data.size(); at += step)
    s.data(data.data() + at, std::min(step, data.size() - at));
  return s.result();
}

TEST(ZeroRuns, ZeroStateIsTheStateOfThatManyZeroBytes) {
  for (std::uint64_t n : {0ull, 1ull, 7ull, 8ull, 4095ull, 4096ull, 65537ull, 1000003ull}) {
    const std::vector<std::byte> zeros(n);
    EXPECT_EQ(taviksum::zero_state<tavik::hasher256>(n), plain_state<tavik::hasher256>(zeros)) << n;
    EXPECT_EQ(taviksum::zero_state<tavik::hasher128>(n), plain_state<tavik::hasher128>(zeros)) << n;
  }
}

TEST(ZeroRuns, RunsAroundTheThresholdAndAnySplitKeepTheState) {
  constexpr std::size_t page = zero_page_bytes;
  constexpr std::size_t min = zero_run_min;
  const std::vector<std::vector<std::pair<std::size_t, std::size_t>>> layouts{
      {},                                      // no zeros at all
      {{page, min - page}},                    // one page short of a run
      {{page, min}},                           // just a run
      {{3 * page + 1, min + 2 * page}},        // off a page boundary: shorter aligned run
      {{0, min + page}},                       // at the start
      {{page, 3 * min}, {5 * min, min + 17}},  // two runs, one ending mid-page
      {{2 * page, min + page - 1}},            // zero pages, then one non-zero byte
      {{0, 8 * min}},                          // all but the tail
  };
  for (std::size_t l = 0; l < layouts.size(); ++l) {
    const auto data = with_zero_runs(8 * min + 999, layouts[l], static_cast<unsigned>(l));
    const auto want256 = plain_state<tavik::hasher256>(data);
    const auto want128 = plain_state<tavik::hasher128>(data);
    for (std::size_t step : {std::size_t{1000}, page, min / 2 + 8, data.size()}) {
      for (std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{8}, std::uint64_t{page - 8}}) {
        EXPECT_EQ(sparse_state<tavik::hasher256>(data, step, offset), want256)
            << "layout " << l << " step " << step << " offset " << offset;
        EXPECT_EQ(sparse_state<tavik::hasher128>(data, step, offset), want128)
            << "layout " << l << " step " << step << " offset " << offset;
      }
    }
  }
}

TEST(ZeroRuns, HolesBetweenDataAndAPartialLastByte) {
  const auto data = with_zero_runs(3 * zero_run_min, {{1000, 2 * zero_run_min}}, 7);
  // Data, a hole of any length, data, and the top 3 bits of a last byte.
  for (std::size_t hole : {std::size_t{1}, std::size_t{5000}, std::size_t{zero_run_min}}) {
    std::vector<std::byte> whole(data.begin(), data.begin() + 100);
    whole.resize(whole.size() + hole);
    whole.insert(whole.end(), data.begin() + 100, data.end());
    tavik::hasher256 h;
    h.update(std::span(whole).first(whole.size() - 1));
    h.finish_bits(&whole.back(), 3);

    sparse_hasher<tavik::hasher256> s(0, true);
    s.data(data.data(), 100);
    s.zeros(hole);
    s.data(data.data() + 100, data.size() - 101);
    s.finish_bits(&data.back(), 3);
    EXPECT_EQ(s.result(), h.state()) << hole;
  }
}

}  // namespace
