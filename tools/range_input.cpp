#include "range_input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "chunked_hash.hpp"
#include "index_ranges.hpp"
#include "input.hpp"
#include "state_ops.hpp"
#include "tavik/hasher.hpp"
#include "tavik/state.hpp"

namespace taviksum {
namespace {

input_error shorter_than(std::uint64_t bytes) {
  return {0, "input is shorter than " + std::to_string(bytes) + " bytes"};
}

// The state of [begin, end) of a regular file by the chunked reader; the
// range must all be there, and still be there once it is read: a file
// truncated while another thread read a later chunk may have handed it
// bytes that the truncation zeroed, with no short read to show it.
template <class H>
std::variant<typename H::state_type, input_error> state_of_file_range(int fd, std::uint64_t begin,
                                                                      std::uint64_t end,
                                                                      const hash_settings& s) {
  if (begin == end) return H().state();
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno_error(errno);
  chunk_job job;
  job.fd = fd;
  job.begin = begin;
  job.bytes = end - begin;
  job.holes = may_have_holes(st);
  job.chunk_bytes = s.chunk_bytes;
  job.threads = threads_for(s.threads, end - begin);
  ::posix_fadvise(fd, static_cast<off_t>(begin), static_cast<off_t>(end - begin),
                  POSIX_FADV_SEQUENTIAL);
  chunked_hash<H> hash(job);
  auto result = hash.run(nullptr);
  if (std::holds_alternative<typename H::state_type>(result)) {
    if (auto err = still_reaches(fd, end)) return std::move(*err);
  }
  return result;
}

// Standard input or a file whose size says nothing: the bytes before the
// range read and dropped, then the range hashed up to its end or, when it
// is open, to the end of the input.
template <class H>
std::variant<range_hash, input_error> hash_stream_range(int fd, const byte_range& r, bool state) {
  constexpr std::size_t buffer_size = std::size_t{1} << 20;
  auto buffer = std::make_unique_for_overwrite<std::byte[]>(buffer_size);
  std::uint64_t at = 0;
  H h;
  for (;;) {
    std::size_t want = buffer_size;
    if (r.end) {
      if (at == *r.end) break;
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *r.end - at));
    }
    if (at < r.begin) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, r.begin - at));
    const ssize_t n = read_some(fd, {buffer.get(), want});
    if (n < 0) return errno_error(errno);
    if (n == 0) break;
    if (at >= r.begin) h.update(buffer.get(), static_cast<std::size_t>(n));
    at += static_cast<std::uint64_t>(n);
  }
  if (at < r.begin) return shorter_than(r.begin);
  if (r.end && at < *r.end) return shorter_than(*r.end);
  range_hash out;
  out.begin = r.begin;
  out.end = at;
  out.value = state ? to_vector(h.state()) : to_vector(h.digest());
  return out;
}

template <class H>
range_outcome hash_range_as(const std::string& name, const byte_range& r, const hash_settings& s) {
  // One open: what is probed is what is read.
  unique_fd fd = open_input(name);
  if (!fd) return errno_error(errno);
  const input_probe probe = probe_descriptor(fd.get(), std::nullopt);
  if (probe.what == input_probe::kind::error) return probe.error;
  if (probe.what == input_probe::kind::stream) return hash_stream_range<H>(fd.get(), r, s.state);
  // A regular file read by offsets; standard input that is a regular file
  // counts from where its descriptor stands.
  std::uint64_t base = 0;
  if (name == "-") {
    const off_t pos = ::lseek(fd.get(), 0, SEEK_CUR);
    base = pos > 0 ? static_cast<std::uint64_t>(pos) : 0;
  }
  const std::uint64_t size = probe.length > base ? probe.length - base : 0;
  const std::uint64_t end = r.end.value_or(size);
  if (r.begin > size) return shorter_than(r.begin);
  if (end > size) return shorter_than(end);
  auto state = state_of_file_range<H>(fd.get(), base + r.begin, base + end, s);
  if (auto* err = std::get_if<input_error>(&state)) return std::move(*err);
  // Standard input is left just past the range, as reading a pipe leaves
  // it, so that a later '-' goes on from there either way.
  if (name == "-") ::lseek(fd.get(), static_cast<off_t>(base + end), SEEK_SET);
  const auto& st = std::get<typename H::state_type>(state);
  range_hash out;
  out.begin = r.begin;
  out.end = end;
  out.value = s.state ? to_vector(st) : to_vector(H::digest_of_state(st));
  return out;
}

template <class H>
range_outcome hash_indexed_as(const std::string& name, const byte_range& r,
                              const chunk_index& index, const indexed_file& f,
                              const hash_settings& s) {
  unique_fd fd = open_without_waiting(name);
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0) return errno_error(errno);
  if (!S_ISREG(st.st_mode)) return input_error{0, "not a regular file"};
  if (static_cast<std::uint64_t>(st.st_size) != f.size || st.st_mtim.tv_sec != f.mtime_sec ||
      st.st_mtim.tv_nsec != f.mtime_nsec)
    return input_error{0,
                       "changed since it was indexed (size or modification time): "
                       "bring the index up to date with --update-index"};
  const std::uint64_t end = r.end.value_or(f.size);
  if (r.begin > f.size) return shorter_than(r.begin);
  if (end > f.size) return shorter_than(end);
  const range_plan plan = plan_range(index.chunk_bytes, f.size, r.begin, end);
  auto head = state_of_file_range<H>(fd.get(), plan.head_begin, plan.head_end, s);
  if (auto* err = std::get_if<input_error>(&head)) return std::move(*err);
  auto tail = state_of_file_range<H>(fd.get(), plan.tail_begin, plan.tail_end, s);
  if (auto* err = std::get_if<input_error>(&tail)) return std::move(*err);
  any_state whole = any_state::from_hasher(std::get<typename H::state_type>(head));
  if (plan.first_chunk < plan.last_chunk) {
    const chunk_prefixes prefixes(index.algorithm, f.chunks);
    whole += prefixes.state_of_chunks(plan.first_chunk, plan.last_chunk);
  }
  whole += any_state::from_hasher(std::get<typename H::state_type>(tail));
  range_hash out;
  out.begin = r.begin;
  out.end = end;
  out.value = s.state ? whole.bytes() : whole.digest();
  return out;
}

template <class H>
std::variant<any_state, input_error> state_of_bytes_as(int fd, std::uint64_t begin,
                                                       std::uint64_t end, unsigned threads) {
  constexpr std::uint64_t smallest_piece = 256 << 10;
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, max_threads);
  hash_settings s;
  s.threads = threads;
  const std::uint64_t share = (end - begin) / threads / chunk_granule * chunk_granule;
  s.chunk_bytes = std::max(smallest_piece, share + chunk_granule);
  auto state = state_of_file_range<H>(fd, begin, end, s);
  if (auto* err = std::get_if<input_error>(&state)) return std::move(*err);
  return any_state::from_hasher(std::get<typename H::state_type>(state));
}

}  // namespace

std::variant<any_state, input_error> state_of_bytes(int algorithm, int fd, std::uint64_t begin,
                                                    std::uint64_t end, unsigned threads) {
  return algorithm == 128 ? state_of_bytes_as<tavik::hasher128>(fd, begin, end, threads)
                          : state_of_bytes_as<tavik::hasher256>(fd, begin, end, threads);
}

range_outcome hash_range(const std::string& name, const byte_range& range,
                         const hash_settings& settings) {
  return settings.algorithm == 128 ? hash_range_as<tavik::hasher128>(name, range, settings)
                                   : hash_range_as<tavik::hasher256>(name, range, settings);
}

range_outcome hash_range_indexed(const std::string& name, const byte_range& range,
                                 const chunk_index& index, const indexed_file& file,
                                 const hash_settings& settings) {
  return index.algorithm == 128
             ? hash_indexed_as<tavik::hasher128>(name, range, index, file, settings)
             : hash_indexed_as<tavik::hasher256>(name, range, index, file, settings);
}

}  // namespace taviksum
