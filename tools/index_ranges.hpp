// Byte ranges of an indexed file: which bytes of a range must be read and
// which whole chunks the index holds, and the state of any run of whole
// chunks from the chunks' prefix states.
//
// The index stores each chunk's state, not the prefixes: the prefixes are
// formed once when the index is read (one product per chunk, beside the
// products that verify the file's digest line), and the state of chunks
// [i, j) is then prefix(j) with prefix(i) removed: one inversion and one
// product, whatever the number of chunks between.
#ifndef TAVIKSUM_INDEX_RANGES_HPP
#define TAVIKSUM_INDEX_RANGES_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

#include "any_state.hpp"

namespace taviksum {

// The bytes [begin, end) of a file of `size` bytes indexed in chunks of
// chunk_bytes: the head [head_begin, head_end) and the tail [tail_begin,
// tail_end) are read, the chunks [first_chunk, last_chunk) between are the
// index's. A range within one chunk is all head. begin <= end <= size.
struct range_plan {
  std::uint64_t head_begin = 0, head_end = 0;
  std::uint64_t first_chunk = 0, last_chunk = 0;
  std::uint64_t tail_begin = 0, tail_end = 0;
};
range_plan plan_range(std::uint64_t chunk_bytes, std::uint64_t size, std::uint64_t begin,
                      std::uint64_t end);

// The chunks a write to [begin, end) touches: [first, last), none when the
// write is empty. chunk_bytes > 0.
struct chunk_span {
  std::uint64_t first = 0, last = 0;
};
chunk_span chunks_touched(std::uint64_t chunk_bytes, std::uint64_t begin, std::uint64_t end);

class chunk_prefixes {
 public:
  // chunks: the states of the chunks, in order, of `algorithm`.
  chunk_prefixes(int algorithm, const std::vector<any_state>& chunks);
  // The state of chunks [first, last), first <= last <= chunks.
  any_state state_of_chunks(std::uint64_t first, std::uint64_t last) const;

 private:
  std::vector<any_state> prefix_;  // prefix_[k]: the state of chunks [0, k)
};

}  // namespace taviksum

#endif
