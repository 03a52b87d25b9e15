// Reading a byte range of a regular file into a sparse_hasher: the holes
// the file system reports (SEEK_DATA / SEEK_HOLE) are absorbed as zero runs
// without being read, the data between them is read with pread() and
// scanned for runs of zero pages. Where the file system reports no holes,
// the range is read as it is.
#ifndef TAVIKSUM_SPARSE_READ_HPP
#define TAVIKSUM_SPARSE_READ_HPP

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "hash_input.hpp"
#include "input.hpp"
#include "zero_runs.hpp"

namespace taviksum {

struct file_range {
  int fd = -1;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;   // every byte of [begin, end) is read: a shorter file is an error
  unsigned tail_bits = 0;  // 1-7: only the top bits of the byte at end - 1 count
  bool holes = true;       // ask the file system for holes; false: read every byte
};

// The error when a range ends before its end.
input_error range_shrank();

// Whether a file may have holes: when its blocks hold at least its size, it
// has none (nor ones worth asking for), and on tmpfs asking costs a walk of
// the file's pages from the offset asked about.
bool may_have_holes(const struct stat& st);

// Where the data of [begin, end) lies: from the first data byte to the end
// of the last data, by the holes the file system reports; {end, end} when
// it is all hole, {begin, end} where holes are not reported. Nothing when
// the file no longer reaches end: it shrank.
struct data_bounds {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};
std::optional<data_bounds> data_within(int fd, std::uint64_t begin, std::uint64_t end);

// Nothing when the file of fd still holds at least `end` bytes; else
// range_shrank(), or the error of fstat.
std::optional<input_error> still_reaches(int fd, std::uint64_t end);

// Feeds [r.begin, r.end) of r.fd to sink: holes (where r.holes) absorbed
// as zero runs, data read with pread() into buffer. done(n) is told of
// every n bytes fed (holes too), as they are fed. A file that grows
// meanwhile is read to r.end only; one that ends before r.end is an error.
template <class H, class Done>
std::optional<input_error> read_range(const file_range& r, sparse_hasher<H>& sink,
                                      std::span<std::byte> buffer, Done&& done) {
  std::uint64_t pos = r.begin;
  const std::uint64_t stop = r.end - (r.tail_bits != 0);
  // Below zero_run_min bytes no run can be worth a system call. Each data
  // extent costs one SEEK_HOLE, each hole one SEEK_DATA.
  bool holes = r.holes && stop - pos >= zero_run_min;
  const auto absorb = [&](std::uint64_t n) {
    sink.zeros(n);
    done(n);
    pos += n;
  };
  while (pos < stop) {
    std::uint64_t data_end = stop;  // end of the data that starts at pos
    if (holes) {
      const off_t d = ::lseek(r.fd, static_cast<off_t>(pos), SEEK_DATA);
      if (d < 0) {
        if (errno != ENXIO) {  // holes not supported here: plain reads
          holes = false;
          continue;
        }
        // No data from pos on: a hole to the end of the file, which must
        // still reach stop.
        if (auto err = still_reaches(r.fd, stop)) return err;
        absorb(stop - pos);
        break;
      }
      const auto data_at = static_cast<std::uint64_t>(d);
      if (data_at > pos) absorb(std::min(data_at, stop) - pos);
      if (pos == stop) break;
      const off_t h = ::lseek(r.fd, static_cast<off_t>(pos), SEEK_HOLE);
      if (h > d) data_end = std::min(stop, static_cast<std::uint64_t>(h));
    }
    while (pos < data_end) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), data_end - pos));
      const ssize_t n = pread_some(r.fd, buffer.first(want), pos);
      if (n < 0) return input_error{errno, std::strerror(errno)};
      if (n == 0) return range_shrank();
      sink.data(buffer.data(), static_cast<std::size_t>(n));
      pos += static_cast<std::uint64_t>(n);
      done(static_cast<std::uint64_t>(n));
    }
  }
  if (r.tail_bits != 0) {
    std::byte last;
    const ssize_t n = pread_some(r.fd, {&last, 1}, r.end - 1);
    if (n < 0) return input_error{errno, std::strerror(errno)};
    if (n == 0) return range_shrank();
    sink.finish_bits(&last, r.tail_bits);
    done(1);
  }
  return std::nullopt;
}

}  // namespace taviksum

#endif
