#include "state_ops.hpp"

#include <algorithm>
#include <cstring>
#include <thread>

#include "args.hpp"
#include "tavik/hasher.hpp"
#include "tavik/state.hpp"
#include "zero_runs.hpp"

namespace taviksum {
namespace {

// State of data, the last byte cut to tail_bits (1-7) when not 0; offset
// places the zero pages.
template <class H>
typename H::state_type state_of(std::span<const std::byte> data, unsigned tail_bits,
                                std::uint64_t offset) {
  sparse_hasher<H> sink(offset, sparse_reading());
  if (tail_bits != 0 && !data.empty()) {
    sink.data(data.data(), data.size() - 1);
    sink.finish_bits(&data.back(), tail_bits);
  } else {
    sink.data(data.data(), data.size());
  }
  return sink.result();
}

template <class H>
any_state parallel(std::span<const std::byte> data, unsigned tail_bits, unsigned threads,
                   std::uint64_t offset) {
  // Pieces of whole blocks, at least 64 KiB each so that a thread is worth it.
  constexpr std::size_t min_piece = 64 * 1024;
  const std::size_t wanted =
      std::max<std::size_t>(1, std::min<std::size_t>(threads, data.size() / min_piece));
  std::size_t piece = (data.size() / wanted + chunk_granule - 1) / chunk_granule * chunk_granule;
  if (piece == 0) piece = chunk_granule;
  const std::size_t pieces = std::max<std::size_t>(1, (data.size() + piece - 1) / piece);
  std::vector<typename H::state_type> states(pieces);
  const auto run = [&](std::size_t i) {
    const std::size_t begin = std::min(data.size(), i * piece);
    const std::size_t end = std::min(data.size(), begin + piece);
    states[i] = state_of<H>(data.subspan(begin, end - begin), i + 1 == pieces ? tail_bits : 0,
                            offset + begin);
  };
  std::vector<std::thread> workers;
  for (std::size_t i = 1; i < pieces; ++i) workers.emplace_back(run, i);
  run(0);
  for (auto& w : workers) w.join();
  auto joined = states[0];
  for (std::size_t i = 1; i < pieces; ++i) joined = H::combine(joined, states[i]);
  return any_state::from_hasher(joined);
}

}  // namespace

any_state hash_state_parallel(int algorithm, std::span<const std::byte> data, unsigned tail_bits,
                              unsigned threads, std::uint64_t offset) {
  return algorithm == 128 ? parallel<tavik::hasher128>(data, tail_bits, threads, offset)
                          : parallel<tavik::hasher256>(data, tail_bits, threads, offset);
}

}  // namespace taviksum
