#include "index_ranges.hpp"

#include <algorithm>

#include "index_format.hpp"

namespace taviksum {
range_plan plan_range(std::uint64_t c, std::uint64_t size, std::uint64_t begin, std::uint64_t end) {
  range_plan p;
  // Whole chunks: those that start at or after begin and end (at the next
  // boundary, or at the end of the file) at or before end.
  const std::uint64_t first = begin / c + (begin % c != 0);
  const std::uint64_t last = end == size ? chunk_count(size, c) : end / c;
  if (first >= last) {
    p.head_begin = begin;
    p.head_end = end;
    p.first_chunk = p.last_chunk = first;
    p.tail_begin = p.tail_end = end;
    return p;
  }
  p.head_begin = begin;
  p.head_end = first * c;
  p.first_chunk = first;
  p.last_chunk = last;
  p.tail_begin = std::min(end, last * c);
  p.tail_end = end;
  return p;
}

chunk_span chunks_touched(std::uint64_t c, std::uint64_t begin, std::uint64_t end) {
  if (begin >= end) return {};
  return {begin / c, end / c + (end % c != 0)};
}

chunk_prefixes::chunk_prefixes(int algorithm, const std::vector<any_state>& chunks) {
  prefix_.reserve(chunks.size() + 1);
  any_state joined = any_state::identity(algorithm);
  prefix_.push_back(joined);
  for (const auto& c : chunks) prefix_.push_back(joined += c);
}

any_state chunk_prefixes::state_of_chunks(std::uint64_t first, std::uint64_t last) const {
  return prefix_[last].without_prefix(prefix_[first]);
}

}  // namespace taviksum
