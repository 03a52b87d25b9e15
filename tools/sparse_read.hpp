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
#include <limits>
#include <optional>
#include <span>

#include "hash_input.hpp"
#include "input.hpp"
#include "zero_runs.hpp"

namespace taviksum {

struct file_range {
  int fd = -1;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;   // ignored when to_eof
  bool to_eof = false;     // read until the end of the file, even if it grows meanwhile
  unsigned tail_bits = 0;  // 1-7: only the top bits of the byte at end - 1 count
  bool sparse = true;      // holes and zero runs; false: every byte read and hashed
};

// The error when a range ends before its end; done(n) is told of every n
// bytes fed (holes too), as they are fed.
input_error range_shrank();

// Where the data of [begin, end) lies: from the first data byte to the end
// of the last data, by the holes the file system reports; {end, end} when
// it is all hole, {begin, end} where holes are not reported.
struct data_bounds {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};
data_bounds data_within(int fd, std::uint64_t begin, std::uint64_t end);

template <class H, class Done>
std::optional<input_error> read_range(const file_range& r, sparse_hasher<H>& sink,
                                      std::span<std::byte> buffer, Done&& done) {
  constexpr std::uint64_t unbounded = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t pos = r.begin;
  const std::uint64_t stop = r.to_eof ? unbounded : r.end - (r.tail_bits != 0);
  // Below zero_run_min bytes no run can be worth a system call.
  bool holes = r.sparse && (r.to_eof || stop - pos >= zero_run_min);
  bool at_eof = false;
  while (pos < stop && !at_eof) {
    std::uint64_t data_end = stop;  // end of the data that starts at pos
    if (holes) {
      const off_t d = ::lseek(r.fd, static_cast<off_t>(pos), SEEK_DATA);
      if (d < 0) {
        if (errno != ENXIO) {  // holes not supported here: plain reads
          holes = false;
          continue;
        }
        // Nothing but a hole from pos to the end of the file.
        struct stat st;
        if (::fstat(r.fd, &st) != 0) return input_error{errno, std::strerror(errno)};
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (!r.to_eof && size < stop) return range_shrank();
        const std::uint64_t until = std::max(pos, std::min(size, stop));
        sink.zeros(until - pos);
        done(until - pos);
        pos = until;
        break;
      }
      const auto data_at = static_cast<std::uint64_t>(d);
      if (data_at > pos) {
        const std::uint64_t z = std::min(data_at, stop) - pos;
        sink.zeros(z);
        done(z);
        pos += z;
        continue;
      }
      const off_t h = ::lseek(r.fd, static_cast<off_t>(pos), SEEK_HOLE);
      if (h > d) data_end = std::min(stop, static_cast<std::uint64_t>(h));
    }
    while (pos < data_end) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), data_end - pos));
      const ssize_t n = pread_some(r.fd, buffer.first(want), pos);
      if (n < 0) return input_error{errno, std::strerror(errno)};
      if (n == 0) {
        if (!r.to_eof) return range_shrank();
        at_eof = true;
        break;
      }
      sink.data(buffer.data(), static_cast<std::size_t>(n));
      pos += static_cast<std::uint64_t>(n);
      done(static_cast<std::uint64_t>(n));
    }
  }
  if (r.tail_bits != 0 && !r.to_eof) {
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
