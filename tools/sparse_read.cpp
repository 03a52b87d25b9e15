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

std::optional<data_bounds> data_within(extent_finder& extents, int fd, std::uint64_t begin,
                                       std::uint64_t end) {
  const data_bounds all{begin, end};
  if (begin >= end) return all;
  // Where no data follows, the hole runs to the end of the file, which must
  // still reach end: a file cut short ends in what looks like a hole.
  auto e = extents.at(begin);
  if (!e) return all;
  if (e->data == extent_finder::none) {
    if (still_reaches(fd, end)) return std::nullopt;
    return data_bounds{end, end};
  }
  if (e->data >= end) return data_bounds{end, end};
  // Walk the extents to the last one that starts before end.
  data_bounds b{e->data, end};
  for (std::uint64_t pos = e->hole; pos < end; pos = e->hole) {
    e = extents.at(pos);
    if (!e) return b;
    if (e->data == extent_finder::none && still_reaches(fd, end)) return std::nullopt;
    if (e->data >= end) {  // none included
      b.end = pos;
      return b;
    }
  }
  return b;
}

}  // namespace taviksum
