#include "sparse_read.hpp"

namespace taviksum {

input_error range_shrank() {
  return {0, "file shrank while it was read"};
}

data_bounds data_within(int fd, std::uint64_t begin, std::uint64_t end) {
  const data_bounds all{begin, end};
  if (begin >= end) return all;
  const off_t first = ::lseek(fd, static_cast<off_t>(begin), SEEK_DATA);
  if (first < 0) return errno == ENXIO ? data_bounds{end, end} : all;
  if (static_cast<std::uint64_t>(first) >= end) return {end, end};
  // Walk the extents to the last one that starts before end.
  data_bounds b{static_cast<std::uint64_t>(first), end};
  std::uint64_t pos = b.begin;
  for (;;) {
    const off_t hole = ::lseek(fd, static_cast<off_t>(pos), SEEK_HOLE);
    if (hole < 0 || static_cast<std::uint64_t>(hole) >= end) return b;
    const off_t next = ::lseek(fd, hole, SEEK_DATA);
    if (next < 0 || static_cast<std::uint64_t>(next) >= end) {
      b.end = static_cast<std::uint64_t>(hole);
      return b;
    }
    pos = static_cast<std::uint64_t>(next);
  }
}

}  // namespace taviksum
