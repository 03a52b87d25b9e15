#include "index_ranges.hpp"

#include <algorithm>

#include "index_format.hpp"
#include "state_ops.hpp"
#include "tavik/state.hpp"

namespace taviksum {
namespace {

template <class S>
S load(const std::vector<std::byte>& raw) {
  return S::from_bytes(raw);
}

template <class S>
std::vector<std::byte> raw(const S& s) {
  const auto b = s.bytes();
  return {b.begin(), b.end()};
}

template <class S>
std::vector<std::vector<std::byte>> prefixes_of(const std::vector<std::vector<std::byte>>& chunks) {
  std::vector<std::vector<std::byte>> out;
  out.reserve(chunks.size() + 1);
  S joined;
  out.push_back(raw(joined));
  for (const auto& c : chunks) {
    joined += load<S>(c);
    out.push_back(raw(joined));
  }
  return out;
}

template <class S>
std::vector<std::byte> between(const std::vector<std::byte>& first,
                               const std::vector<std::byte>& last) {
  return raw(load<S>(last).without_prefix(load<S>(first)));
}

}  // namespace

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

chunk_prefixes::chunk_prefixes(int algorithm, const std::vector<std::vector<std::byte>>& chunks)
    : algorithm_(algorithm),
      prefix_(algorithm == 128 ? prefixes_of<tavik::state128>(chunks)
                               : prefixes_of<tavik::state256>(chunks)) {}

std::vector<std::byte> chunk_prefixes::state_of_chunks(std::uint64_t first,
                                                       std::uint64_t last) const {
  return algorithm_ == 128 ? between<tavik::state128>(prefix_[first], prefix_[last])
                           : between<tavik::state256>(prefix_[first], prefix_[last]);
}

}  // namespace taviksum
