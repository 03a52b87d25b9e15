#include "state_ops.hpp"

#include <algorithm>

#include "args.hpp"
#include "chunked_hash.hpp"
#include "tavik/hasher.hpp"
#include "tavik/state.hpp"
#include "zero_runs.hpp"

namespace taviksum {
namespace {

// The state of data, in pieces of whole blocks of at least 64 KiB each (so
// that a thread is worth it), one per thread.
template <class H>
any_state parallel(std::span<const std::byte> data, unsigned tail_bits, unsigned threads,
                   std::uint64_t offset) {
  constexpr std::size_t min_piece = 64 * 1024;
  const std::size_t wanted =
      std::max<std::size_t>(1, std::min<std::size_t>(threads, data.size() / min_piece));
  std::size_t piece = (data.size() / wanted + chunk_granule - 1) / chunk_granule * chunk_granule;
  if (piece == 0) piece = chunk_granule;
  chunk_job job;
  job.memory = data;
  job.begin = offset;
  job.bytes = data.size();
  job.tail_bits = tail_bits;
  job.chunk_bytes = piece;
  job.threads = static_cast<unsigned>(wanted);
  chunked_hash<H> hash(job);
  // Bytes in memory meet no read error, and need no buffer.
  return any_state::from_hasher(std::get<typename H::state_type>(hash.run(nullptr)));
}

}  // namespace

any_state hash_state_parallel(int algorithm, std::span<const std::byte> data, unsigned tail_bits,
                              unsigned threads, std::uint64_t offset) {
  return algorithm == 128 ? parallel<tavik::hasher128>(data, tail_bits, threads, offset)
                          : parallel<tavik::hasher256>(data, tail_bits, threads, offset);
}

}  // namespace taviksum
