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

template <class H>
typename H::state_type load(const std::byte* p) {
  typename H::state_type s;
  std::memcpy(s.data(), p, s.size());
  return s;
}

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
std::vector<std::byte> parallel(std::span<const std::byte> data, unsigned tail_bits,
                                unsigned threads, std::uint64_t offset) {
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
  return to_vector(joined);
}

}  // namespace

std::size_t state_size(int algorithm) {
  return algorithm == 128 ? tavik::hasher128::state_bytes : tavik::hasher256::state_bytes;
}

std::vector<std::byte> identity_state(int algorithm) {
  return algorithm == 128 ? to_vector(tavik::hasher128().state())
                          : to_vector(tavik::hasher256().state());
}

void join_into(int algorithm, const std::byte* first, std::byte* second) {
  if (algorithm == 128) {
    using H = tavik::hasher128;
    const auto joined = H::combine(load<H>(first), load<H>(second));
    std::memcpy(second, joined.data(), joined.size());
  } else {
    using H = tavik::hasher256;
    const auto joined = H::combine(load<H>(first), load<H>(second));
    std::memcpy(second, joined.data(), joined.size());
  }
}

std::vector<std::byte> digest_of_state(int algorithm, std::span<const std::byte> state) {
  if (algorithm == 128) {
    using H = tavik::hasher128;
    const auto d = H::digest_of_state(load<H>(state.data()));
    return {d.begin(), d.end()};
  }
  using H = tavik::hasher256;
  const auto d = H::digest_of_state(load<H>(state.data()));
  return {d.begin(), d.end()};
}

std::vector<std::byte> hash_state_parallel(int algorithm, std::span<const std::byte> data,
                                           unsigned tail_bits, unsigned threads,
                                           std::uint64_t offset) {
  return algorithm == 128 ? parallel<tavik::hasher128>(data, tail_bits, threads, offset)
                          : parallel<tavik::hasher256>(data, tail_bits, threads, offset);
}

std::optional<std::vector<std::byte>> parse_state(int algorithm, std::span<const std::byte> raw) {
  if (algorithm == 128) {
    if (auto s = tavik::state128::parse(raw)) return to_vector(s->bytes());
  } else if (auto s = tavik::state256::parse(raw)) {
    return to_vector(s->bytes());
  }
  return std::nullopt;
}

std::optional<std::vector<std::byte>> state_of_digest(int algorithm,
                                                      std::span<const std::byte> digest) {
  if (algorithm == 128) {
    if (auto s = tavik::state128::parse_digest(digest)) return to_vector(s->bytes());
  } else if (auto s = tavik::state256::parse_digest(digest)) {
    return to_vector(s->bytes());
  }
  return std::nullopt;
}

bool state_has_length(int algorithm, std::span<const std::byte> state, std::uint64_t bits) {
  return algorithm == 128 ? tavik::state128::from_bytes(state).has_length_bits(bits)
                          : tavik::state256::from_bytes(state).has_length_bits(bits);
}

bool state_invertible(int algorithm, std::span<const std::byte> state) {
  return algorithm == 128 ? tavik::state128::from_bytes(state).invertible()
                          : tavik::state256::from_bytes(state).invertible();
}

std::vector<std::byte> zero_run_state(int algorithm, std::uint64_t n) {
  return algorithm == 128 ? to_vector(zero_state<tavik::hasher128>(n))
                          : to_vector(zero_state<tavik::hasher256>(n));
}

}  // namespace taviksum
