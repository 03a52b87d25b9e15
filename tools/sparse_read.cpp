#include "sparse_read.hpp"

namespace taviksum {

input_error range_shrank() {
  return {0, "file shrank while it was read"};
}

std::optional<extent_finder::extent> extent_finder::at(std::uint64_t pos) {
  std::lock_guard lock(mutex_);
  if (unsupported_) return std::nullopt;
  // The answer asked at or before pos, if pos lies before the hole it found.
  auto it = answers_.upper_bound(pos);
  if (it != answers_.begin()) {
    --it;
    if (pos < it->second.hole) return extent{std::max(pos, it->second.data), it->second.hole};
  }
  answer a{none, none};
  const off_t d = ::lseek(fd_, static_cast<off_t>(pos), SEEK_DATA);
  if (d < 0) {
    if (errno != ENXIO) {
      unsupported_ = true;
      return std::nullopt;
    }
  } else {
    a.data = std::max(pos, static_cast<std::uint64_t>(d));
    const off_t h = ::lseek(fd_, d, SEEK_HOLE);
    // A failed SEEK_HOLE: data up to wherever the reads end.
    if (h > d) a.hole = static_cast<std::uint64_t>(h);
  }
  answers_.emplace(pos, a);
  return extent{a.data, a.hole};
}

bool may_have_holes(const struct stat& st) {
  return static_cast<std::uint64_t>(st.st_blocks) * 512 < static_cast<std::uint64_t>(st.st_size);
}

std::optional<input_error> still_reaches(int fd, std::uint64_t end) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return input_error{errno, std::strerror(errno)};
  if (static_cast<std::uint64_t>(st.st_size) < end) return range_shrank();
  return std::nullopt;
}

std::optional<data_bounds> data_within(int fd, std::uint64_t begin, std::uint64_t end) {
  const data_bounds all{begin, end};
  if (begin >= end) return all;
  const off_t first = ::lseek(fd, static_cast<off_t>(begin), SEEK_DATA);
  if (first < 0) {
    if (errno != ENXIO) return all;
    // All hole from begin, or the file ends before begin.
    if (still_reaches(fd, end)) return std::nullopt;
    return data_bounds{end, end};
  }
  if (static_cast<std::uint64_t>(first) >= end) return data_bounds{end, end};
  // Walk the extents to the last one that starts before end.
  data_bounds b{static_cast<std::uint64_t>(first), end};
  std::uint64_t pos = b.begin;
  for (;;) {
    const off_t hole = ::lseek(fd, static_cast<off_t>(pos), SEEK_HOLE);
    if (hole < 0 || static_cast<std::uint64_t>(hole) >= end) return b;
    const off_t next = ::lseek(fd, hole, SEEK_DATA);
    if (next < 0 || static_cast<std::uint64_t>(next) >= end) {
      // A hole from `hole` to end, which the file must still reach when no
      // data follows: a file cut short ends in what looks like a hole.
      if (next < 0 && still_reaches(fd, end)) return std::nullopt;
      b.end = static_cast<std::uint64_t>(hole);
      return b;
    }
    pos = static_cast<std::uint64_t>(next);
  }
}

}  // namespace taviksum
