#include "hash_input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <thread>

#include "chunked_hash.hpp"
#include "format.hpp"
#include "input.hpp"
#include "progress.hpp"
#include "state_ops.hpp"
#include "tavik/hasher.hpp"

namespace taviksum {

input_error errno_error(int e) {
  return {e, std::strerror(e)};
}

unsigned threads_for(unsigned asked, std::uint64_t bytes) {
  if (asked != 0) return asked;
  return bytes >= large_input_bytes
             ? std::clamp(std::thread::hardware_concurrency(), 1u, max_threads)
             : 1;
}

namespace {

input_error too_short(std::uint64_t bits) {
  return {0, "input is shorter than " + std::to_string(bits) + " bits"};
}

// What is to be read: everything up to the end of the file, or the first
// `bits` bits: `bytes` bytes, the last of which contributes only its top
// tail_bits bits when tail_bits is not 0.
struct extent {
  bool open_ended = true;
  std::uint64_t bits = 0;
  std::uint64_t bytes = 0;
  unsigned tail_bits = 0;
};

extent extent_of(const std::optional<std::uint64_t>& bits) {
  if (!bits) return {};
  return {false, *bits, *bits / 8 + (*bits % 8 != 0), static_cast<unsigned>(*bits % 8)};
}

// Feeds n bytes of buffer, the last of them as the message's final partial
// byte when `last` and the extent ends inside a byte.
template <class H>
void feed(H& h, const std::byte* data, std::size_t n, bool last, const extent& ext) {
  if (last && ext.tail_bits != 0) {
    h.update({data, n - 1});
    h.update_bits(data + n - 1, ext.tail_bits);
  } else {
    h.update({data, n});
  }
}

// One pass through one buffer with read(): works for pipes, terminals and
// files alike. plan: for a regular file, the bytes it holds past its
// position (all of them, or what --bits asks) as its size said at the start
// (base + plan is where they end); the read stops there, so a file that
// grows meanwhile is hashed to that size, and a buffer of that size (one
// read) takes the place of buffer_bytes, so hashing many small files costs
// no page faults and no heap growth per file. Without a plan, the read
// goes on to the end of the input.
template <class H>
hash_outcome hash_stream(int fd, const extent& ext, bool want_state, progress_meter* meter,
                         std::optional<std::uint64_t> plan, std::uint64_t base) {
  constexpr std::size_t smallest_buffer = 4096;
  const std::size_t capacity = plan ? static_cast<std::size_t>(std::clamp<std::uint64_t>(
                                          *plan, smallest_buffer, buffer_bytes))
                                    : buffer_bytes;
  auto buffer = std::make_unique_for_overwrite<std::byte[]>(capacity);
  const bool bounded = plan || !ext.open_ended;
  const std::uint64_t limit = plan ? *plan : ext.bytes;
  H h;
  std::uint64_t got = 0;
  while (!bounded || got < limit) {
    std::size_t want = capacity;
    if (bounded) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, limit - got));
    const ssize_t n = read_some(fd, {buffer.get(), want});
    if (n < 0) return errno_error(errno);
    if (n == 0) break;
    got += static_cast<std::uint64_t>(n);
    feed(h, buffer.get(), static_cast<std::size_t>(n), !ext.open_ended && got == ext.bytes, ext);
    if (meter) meter->update(got);
  }
  if (plan && got < *plan) {
    // The file ended before its size: it shrank while it was read, unless
    // fstat still gives that size, as files of /sys give 4096 whatever they
    // hold: then what read() returned is what there is.
    if (auto err = still_reaches(fd, base + *plan)) return std::move(*err);
  }
  if (!ext.open_ended && got < ext.bytes) return too_short(ext.bits);
  return want_state ? to_vector(h.state()) : to_vector(h.digest());
}

// The bytes of a regular file of `size` bytes past its position to hash,
// when its size can be relied on for that: nothing for an empty file (the
// files of /proc are empty whatever they hold), nor when --bits asks for
// more than the size says is there; those are read to their end.
std::optional<std::uint64_t> planned_bytes(std::uint64_t size, const extent& ext) {
  if (ext.open_ended) return size > 0 ? std::optional(size) : std::nullopt;
  return size >= ext.bytes ? std::optional(ext.bytes) : std::nullopt;
}

// opened_here: fd was just opened by name, so its position is 0; standard
// input may be a file that something before us has partly read.
template <class H>
hash_outcome hash_fd(int fd, const struct stat& st, const std::string& name, bool opened_here,
                     const hash_settings& s) {
  const extent ext = extent_of(s.bits);
  const bool regular = S_ISREG(st.st_mode);

  // A regular file is read from the descriptor's position.
  std::uint64_t base = 0;
  std::optional<std::uint64_t> known;  // bytes planned, past base
  if (regular) {
    const off_t pos = opened_here ? 0 : ::lseek(fd, 0, SEEK_CUR);
    base = pos > 0 ? static_cast<std::uint64_t>(pos) : 0;
    const auto file_size = static_cast<std::uint64_t>(st.st_size);
    known = planned_bytes(file_size > base ? file_size - base : 0, ext);
  }

  const unsigned threads = threads_for(s.threads, known.value_or(0));

  // The pieces are laid out by the size, so a file whose last planned byte
  // cannot be read (its size says more than it holds, as files of /sys say
  // 4096 whatever they hold) is streamed without a plan, which reads what
  // is really there.
  bool pieces =
      known && *known != 0 && (threads > 1 || (sparse_reading() && *known >= zero_run_min));
  if (pieces && !readable_at(fd, base + *known - 1)) {
    pieces = false;
    known.reset();
  }

  // Whether standard error is a terminal is asked only where a meter may be
  // drawn: not once per small file.
  std::optional<progress_meter> meter;
  const bool may_show =
      s.progress == progress_choice::always ||
      (s.progress == progress_choice::automatic && known && *known >= large_input_bytes);
  if (may_show) {
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    if (s.progress == progress_choice::always || terminal)
      meter.emplace(quote_name(name), known, terminal);
  }
  progress_meter* m = meter ? &*meter : nullptr;

  if (pieces) {
    ::posix_fadvise(fd, static_cast<off_t>(base), 0, POSIX_FADV_SEQUENTIAL);
    chunk_job cj;
    cj.fd = fd;
    cj.begin = base;
    cj.bytes = *known;
    cj.tail_bits = ext.tail_bits;
    cj.holes = may_have_holes(st);
    cj.chunk_bytes = s.chunk_bytes;
    cj.threads = threads;
    chunked_hash<H> job(cj);
    auto result = job.run(m);
    ::lseek(fd, static_cast<off_t>(job.end_offset()), SEEK_SET);
    if (auto* err = std::get_if<input_error>(&result)) return std::move(*err);
    // The chunks are read in any order: one cut short after it was read
    // shows only in the size.
    if (auto err = still_reaches(fd, base + *known)) return std::move(*err);
    const auto& state = std::get<typename H::state_type>(result);
    return s.state ? to_vector(state) : to_vector(H::digest_of_state(state));
  }

  // Read-ahead matters only for what one read does not take whole.
  if (regular && (!known || *known >= buffer_bytes))
    ::posix_fadvise(fd, static_cast<off_t>(base), 0, POSIX_FADV_SEQUENTIAL);
  return hash_stream<H>(fd, ext, s.state, m, known, base);
}

}  // namespace

input_probe probe_descriptor(int fd, const std::optional<std::uint64_t>& bits) {
  input_probe probe;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    probe.what = input_probe::kind::error;
    probe.error = errno_error(errno);
    return probe;
  }
  if (S_ISDIR(st.st_mode)) {
    probe.what = input_probe::kind::error;
    probe.error = errno_error(EISDIR);
    return probe;
  }
  const extent ext = extent_of(bits);
  if (!S_ISREG(st.st_mode)) return probe;
  const auto planned = planned_bytes(static_cast<std::uint64_t>(st.st_size), ext);
  if (!planned || (*planned != 0 && !readable_at(fd, *planned - 1))) return probe;
  probe.what = input_probe::kind::regular;
  probe.length = *planned;
  probe.tail_bits = ext.tail_bits;
  return probe;
}

input_probe probe_input(const std::string& name, const std::optional<std::uint64_t>& bits) {
  if (name == "-") return {};  // standard input: streamed where it is
  // What is not a regular file (nor a folder) is not opened here: opening
  // a FIFO waits for its writer, and closing it again may lose what the
  // writer wrote before the reading opens it for good. Where the path
  // turned into one since, it is not waited on either.
  struct stat st;
  if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return {};
  unique_fd fd = open_without_waiting(name);
  if (!fd) {
    input_probe probe;
    probe.what = input_probe::kind::error;
    probe.error = errno_error(errno);
    return probe;
  }
  return probe_descriptor(fd.get(), bits);
}

hash_outcome hash_input(const std::string& name, const hash_settings& settings) {
  unique_fd fd = open_input(name);
  if (!fd) return errno_error(errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return errno_error(errno);
  if (S_ISDIR(st.st_mode)) return errno_error(EISDIR);
  const bool opened_here = name != "-";
  return settings.algorithm == 128
             ? hash_fd<tavik::hasher128>(fd.get(), st, name, opened_here, settings)
             : hash_fd<tavik::hasher256>(fd.get(), st, name, opened_here, settings);
}

}  // namespace taviksum
