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
#include <map>
#include <mutex>
#include <optional>
#include <span>

#include "hash_input.hpp"
#include "input.hpp"
#include "zero_runs.hpp"

namespace taviksum {

// Where the data of one file lies, as SEEK_DATA and SEEK_HOLE tell, asked
// once for all the threads that read its ranges: on tmpfs each call walks
// the file's pages from the offset asked about to its answer, so asking
// afresh for each range would cost the square of the file's size. Each
// answer is kept; the calls are made under a lock, so no two threads make
// the same walk. Answers are as true as when they were given: the reads
// that follow find a file that shrank since (a data read comes up short,
// and a hole to the end is checked against the size when it is used).
class extent_finder {
 public:
  static constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();

  // From pos: [pos, data) is hole, [data, hole) data; data == hole == none
  // when there is no data from pos on.
  struct extent {
    std::uint64_t data = none;
    std::uint64_t hole = none;
  };

  explicit extent_finder(int fd) : fd_(fd) {}

  // Nothing when the file system does not report holes.
  std::optional<extent> at(std::uint64_t pos);

 private:
  struct answer {
    std::uint64_t data;
    std::uint64_t hole;
  };

  const int fd_;
  std::mutex mutex_;
  bool unsupported_ = false;
  std::map<std::uint64_t, answer> answers_;  // by the offset asked about
};

struct file_range {
  int fd = -1;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;           // every byte of [begin, end) is read: a shorter file is an error
  unsigned tail_bits = 0;          // 1-7: only the top bits of the byte at end - 1 count
  extent_finder* holes = nullptr;  // where holes are asked for; null: read every byte
};

// The error when a range ends before its end.
input_error range_shrank();

// Whether a file may have holes: when its blocks hold at least its size, it
// has none (nor ones worth asking for), and on tmpfs asking costs a walk of
// the file's pages from the offset asked about.
bool may_have_holes(const struct stat& st);

// Where the data of [begin, end) of the file of `extents` lies: from the
// first data byte to the end of the last data, by the holes the file
// system reports; {end, end} when it is all hole, {begin, end} where holes
// are not reported. Nothing when the file no longer reaches end: it shrank.
struct data_bounds {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};
std::optional<data_bounds> data_within(extent_finder& extents, int fd, std::uint64_t begin,
                                       std::uint64_t end);

// Nothing when the file of fd still holds at least `end` bytes; else
// range_shrank(), or the error of fstat.
std::optional<input_error> still_reaches(int fd, std::uint64_t end);

// Feeds [r.begin, r.end) of r.fd to sink: holes (r.holes tells them) absorbed
// as zero runs, data read with pread() into buffer. done(n) is told of
// every n bytes fed (holes too), as they are fed. A file that grows
// meanwhile is read to r.end only; one that ends before r.end is an error.
template <class H, class Done>
std::optional<input_error> read_range(const file_range& r, sparse_hasher<H>& sink,
                                      std::span<std::byte> buffer, Done&& done) {
  std::uint64_t pos = r.begin;
  const std::uint64_t stop = r.end - (r.tail_bits != 0);
  // Below zero_run_min bytes no run can be worth a system call.
  extent_finder* holes = stop - pos >= zero_run_min ? r.holes : nullptr;
  const auto absorb = [&](std::uint64_t n) {
    sink.zeros(n);
    done(n);
    pos += n;
  };
  while (pos < stop) {
    std::uint64_t data_end = stop;  // end of the data that starts at pos
    if (holes) {
      const auto e = holes->at(pos);
      if (!e) {  // holes not supported here: plain reads
        holes = nullptr;
        continue;
      }
      if (e->data == extent_finder::none) {
        // No data from pos on: a hole to the end of the file, which must
        // still reach stop.
        if (auto err = still_reaches(r.fd, stop)) return err;
        absorb(stop - pos);
        break;
      }
      if (e->data > pos) absorb(std::min(e->data, stop) - pos);
      if (pos == stop) break;
      data_end = std::min(stop, e->hole);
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
