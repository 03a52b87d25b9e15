#include "index_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "check_list.hpp"
#include "chunked_hash.hpp"
#include "format.hpp"
#include "index_file.hpp"
#include "index_format.hpp"
#include "index_ranges.hpp"
#include "input.hpp"
#include "join.hpp"
#include "output.hpp"
#include "range_input.hpp"
#include "replace_file.hpp"
#include "tavik/hasher.hpp"

namespace taviksum {
namespace {

std::string errno_text() {
  return std::strerror(errno);
}

struct opened_file {
  unique_fd fd;
  struct stat st {};
};

// A regular file opened for reading, or its error on standard error. "-"
// is a file of that name: an index names files to be read again. A FIFO in
// a file's place is refused, not waited on.
std::optional<opened_file> open_regular(const std::string& name) {
  opened_file f;
  f.fd = open_without_waiting(name);
  if (!f.fd || ::fstat(f.fd.get(), &f.st) != 0) {
    complain(quote_name(name), errno_text());
    return std::nullopt;
  }
  if (!S_ISREG(f.st.st_mode)) {
    complain(quote_name(name),
             S_ISDIR(f.st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    return std::nullopt;
  }
  // Chunks are laid out by the size: a file whose size says nothing of what
  // it holds (files of /proc say they are empty, those of /sys that they
  // hold 4096 bytes) cannot be indexed.
  const auto size = static_cast<std::uint64_t>(f.st.st_size);
  if (size == 0 ? readable_at(f.fd.get(), 0) : !readable_at(f.fd.get(), size - 1)) {
    complain(quote_name(name), "its size does not say what it holds");
    return std::nullopt;
  }
  return f;
}

// The states of the chunks of [begin, begin + bytes) of fd, in order.
template <class H>
std::variant<std::vector<any_state>, input_error> chunks_of(int fd, const std::string& name,
                                                            std::uint64_t begin,
                                                            std::uint64_t bytes,
                                                            std::uint64_t chunk_bytes,
                                                            const options& opts) {
  std::vector<any_state> states;
  if (bytes == 0) return states;
  chunk_job job;
  job.fd = fd;
  job.begin = begin;
  job.bytes = bytes;
  job.chunk_bytes = chunk_bytes;
  job.keep_chunks = true;
  job.threads = threads_for(opts.threads, bytes);
  std::optional<progress_meter> meter;
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  if (opts.progress == progress_choice::always ||
      (opts.progress == progress_choice::automatic && terminal && bytes >= large_input_bytes))
    meter.emplace(quote_name(name), bytes, terminal);
  ::posix_fadvise(fd, static_cast<off_t>(begin), 0, POSIX_FADV_SEQUENTIAL);
  chunked_hash<H> hash(job);
  auto result = hash.run(meter ? &*meter : nullptr);
  if (auto* err = std::get_if<input_error>(&result)) return std::move(*err);
  if (auto err = still_reaches(fd, begin + bytes)) return std::move(*err);
  for (const auto& s : hash.chunk_states()) states.push_back(any_state::from_hasher(s));
  return states;
}

std::variant<std::vector<any_state>, input_error> chunks_of(
    int algorithm, int fd, const std::string& name, std::uint64_t begin, std::uint64_t bytes,
    std::uint64_t chunk_bytes, const options& opts) {
  return algorithm == 128 ? chunks_of<tavik::hasher128>(fd, name, begin, bytes, chunk_bytes, opts)
                          : chunks_of<tavik::hasher256>(fd, name, begin, bytes, chunk_bytes, opts);
}

void set_mtime(indexed_file& f, const struct stat& st) {
  f.size = static_cast<std::uint64_t>(st.st_size);
  f.mtime_sec = st.st_mtim.tv_sec;
  f.mtime_nsec = st.st_mtim.tv_nsec;
}

// "NAME: TEXT", the name escaped as check results escape it.
std::string result_line(const std::string& name, std::string_view text) {
  return (needs_escape(name) ? "\\" + escape_name(name) : name) + ": " + std::string(text) + "\n";
}

// Compares one indexed file with the file as it is now; true when equal.
bool check_file(const chunk_index& index, const indexed_file& f, const options& opts) {
  auto file = open_regular(f.name);
  if (!file) {
    out(format_check_result(f.name, check_status::unreadable));
    return false;
  }
  const auto now = static_cast<std::uint64_t>(file->st.st_size);
  const std::uint64_t c = index.chunk_bytes;
  // The chunks both the index and the file hold whole.
  const std::uint64_t common = std::min(now, f.size);
  const std::uint64_t compared = common == f.size ? f.size : common / c * c;
  auto chunks = chunks_of(index.algorithm, file->fd.get(), f.name, 0, compared, c, opts);
  if (auto* err = std::get_if<input_error>(&chunks)) {
    complain(quote_name(f.name), err->message);
    out(format_check_result(f.name, check_status::unreadable));
    return false;
  }
  const auto& states = std::get<std::vector<any_state>>(chunks);
  bool same = true;
  for (std::size_t k = 0; k < states.size(); ++k) {
    if (states[k] == f.chunks[k]) continue;
    same = false;
    const std::uint64_t start = k * c, end = std::min(start + c, f.size);
    out(result_line(f.name, "FAILED bytes " + std::to_string(start) + "-" + std::to_string(end)));
  }
  if (now != f.size) {
    out(result_line(f.name, std::string(now > f.size ? "grew" : "shrank") + " from " +
                                std::to_string(f.size) + " to " + std::to_string(now) + " bytes"));
    same = false;
  }
  if (same) out(result_line(f.name, "OK"));
  return same;
}

// Hashes again the chunks below `kept` that the ranges of --changed touch,
// each on every thread (an edit is a few chunks, not enough of them to
// share out), and puts their states in place; an error message, or nothing.
std::optional<std::string> rehash_changed(const chunk_index& index, indexed_file& f, int fd,
                                          std::uint64_t kept, const options& opts) {
  const std::uint64_t c = index.chunk_bytes;
  std::vector<bool> touched(kept, false);
  for (const auto& r : opts.changed) {
    const auto span = chunks_touched(c, r.begin, r.end.value_or(kept * c));
    for (std::uint64_t k = span.first; k < std::min(span.last, kept); ++k) touched[k] = true;
  }
  for (std::uint64_t k = 0; k < kept; ++k) {
    if (!touched[k]) continue;
    auto state = state_of_bytes(index.algorithm, fd, k * c, (k + 1) * c, opts.threads);
    if (auto* err = std::get_if<input_error>(&state)) return err->message;
    f.chunks[k] = std::get<any_state>(state);
  }
  return std::nullopt;
}

// How many whole chunks of f an update keeps: all of them for a file that
// was appended to, none for one written in place where no --changed says
// where (modified at the same size, or grown with its last partial chunk
// no longer the bytes indexed: replaced, or cut and written again), since
// the entry takes the new modification time and --range --use-index then
// trusts every chunk. A note says when a file is read again whole; an
// error where the partial chunk could not be read.
std::variant<std::uint64_t, input_error> chunks_to_keep(const chunk_index& index,
                                                        const indexed_file& f,
                                                        const opened_file& file,
                                                        const options& opts) {
  const std::uint64_t c = index.chunk_bytes, whole = f.size / c;
  const auto now = static_cast<std::uint64_t>(file.st.st_size);
  if (!opts.changed.empty() || whole == 0) return whole;  // nothing is trusted unread
  std::string why;
  if (now == f.size) {
    if (file.st.st_mtim.tv_sec != f.mtime_sec || file.st.st_mtim.tv_nsec != f.mtime_nsec)
      why = "modified since it was indexed, at the same size";
  } else if (f.size % c != 0) {
    // The bytes of the partial chunk, read again: still the ones indexed?
    auto state = state_of_bytes(index.algorithm, file.fd.get(), whole * c, f.size, opts.threads);
    if (auto* err = std::get_if<input_error>(&state)) return std::move(*err);
    if (std::get<any_state>(state) != f.chunks.back())
      why =
          "not only appended to since it was indexed (the bytes of its last partial chunk "
          "differ)";
  }
  if (why.empty()) return whole;
  complain(quote_name(f.name),
           why +
               ": read again whole (--changed names the bytes written in place, and only "
               "their chunks are read)");
  return std::uint64_t{0};
}

}  // namespace

std::optional<chunk_index> load_index(int fd, const std::string& shown, const options& opts) {
  auto read = read_index(fd);
  if (auto* err = std::get_if<input_error>(&read)) {
    complain(shown, err->message);
    return std::nullopt;
  }
  if (auto* err = std::get_if<index_error>(&read)) {
    complain(shown, (err->line != 0 ? std::to_string(err->line) + ": " : std::string()) +
                        "invalid index: " + err->message);
    return std::nullopt;
  }
  auto& index = std::get<chunk_index>(read);
  if (opts.algorithm_given && index.algorithm != opts.algorithm) {
    complain(shown, "an index of " + std::string(algorithm_name(index.algorithm)) + ", not of " +
                        std::string(algorithm_name(opts.algorithm)) + " (-a " +
                        std::to_string(opts.algorithm) + ")");
    return std::nullopt;
  }
  return std::move(index);
}

int index_files(const options& opts) {
  chunk_index index;
  index.algorithm = opts.algorithm;
  index.chunk_bytes = opts.index_chunk_bytes;
  out(format_index_header(index));
  std::uint64_t written = 0;
  bool ok = true;
  for (const auto& name : opts.files) {
    auto file = open_regular(name);
    if (!file) {
      struct stat st;
      if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT)
        if (auto hint = index_size_hint(name)) complain(*hint);
      ok = false;
      continue;
    }
    indexed_file f;
    f.name = name;
    set_mtime(f, file->st);
    auto chunks =
        chunks_of(index.algorithm, file->fd.get(), name, 0, f.size, index.chunk_bytes, opts);
    if (auto* err = std::get_if<input_error>(&chunks)) {
      complain(quote_name(name), err->message);
      ok = false;
      continue;
    }
    f.chunks = std::get<std::vector<any_state>>(std::move(chunks));
    f.digest = digest_of_chunks(index.algorithm, f.chunks);
    out(format_index_file(index.algorithm, f));
    ++written;
  }
  // Each file's block as soon as it is complete; the end line only when
  // every file was: an index without it is refused as incomplete.
  if (ok)
    out(format_index_end(written));
  else
    complain("the index is incomplete: no end line written");
  return ok ? 0 : 1;
}

int check_indexes(const options& opts) {
  bool ok = true;
  for (const auto& name : opts.files.empty() ? std::vector<std::string>{"-"} : opts.files) {
    const std::string shown = shown_list_name(name);
    const unique_fd fd = open_input(name);
    if (!fd) {
      complain(shown, errno_text());
      ok = false;
      continue;
    }
    const auto index = load_index(fd.get(), shown, opts);
    if (!index) {
      ok = false;
      continue;
    }
    if (index->version == 1)
      complain(shown,
               "WARNING: index version 1 cannot show that it is whole (it has no end "
               "line); " +
                   std::string(name == "-" ? "--update-index of its file"
                                           : "taviksum --update-index " + quote_name(name)) +
                   " rewrites it as version " + std::to_string(index_version));
    for (const auto& f : index->files) ok = check_file(*index, f, opts) && ok;
  }
  return ok ? 0 : 1;
}

int update_index(const options& opts) {
  const std::string& name = opts.files.front();
  const std::string shown = shown_list_name(name);
  if (name == "-") {
    complain("--update-index needs an index file, not standard input");
    return 1;
  }
  // The file the name resolves to, locked until it is replaced.
  auto locked = lock_index(name, !opts.no_wait, shown);
  if (auto* why = std::get_if<std::string>(&locked)) {
    complain(shown, *why + "; left unchanged");
    return 1;
  }
  const auto& target = std::get<locked_index>(locked);
  auto index = load_index(target.fd.get(), shown, opts);
  if (!index) return 1;
  if (index->version == 1)
    complain(shown,
             "WARNING: index version 1 cannot show that it is whole (it has no end "
             "line); rewritten as version " +
                 std::to_string(index_version) +
                 " with the files it holds: " + std::to_string(index->files.size()));
  const std::uint64_t c = index->chunk_bytes;
  // Every file is brought up to date before anything is written.
  for (auto& f : index->files) {
    auto file = open_regular(f.name);
    if (!file) {
      complain(shown, "left unchanged");
      return 1;
    }
    const auto now = static_cast<std::uint64_t>(file->st.st_size);
    if (now < f.size) {
      complain(quote_name(f.name), "shrank from " + std::to_string(f.size) + " to " +
                                       std::to_string(now) + " bytes; " + shown +
                                       " left unchanged");
      return 1;
    }
    // The whole chunks stay as they are, but for those a write named by
    // --changed touched; the last partial one is read again.
    auto keep = chunks_to_keep(*index, f, *file, opts);
    if (auto* err = std::get_if<input_error>(&keep)) {
      complain(quote_name(f.name), err->message);
      complain(shown, "left unchanged");
      return 1;
    }
    const std::uint64_t kept = std::get<std::uint64_t>(keep);
    if (auto err = rehash_changed(*index, f, file->fd.get(), kept, opts)) {
      complain(quote_name(f.name), *err);
      complain(shown, "left unchanged");
      return 1;
    }
    auto tail =
        chunks_of(index->algorithm, file->fd.get(), f.name, kept * c, now - kept * c, c, opts);
    if (auto* err = std::get_if<input_error>(&tail)) {
      complain(quote_name(f.name), err->message);
      complain(shown, "left unchanged");
      return 1;
    }
    f.chunks.resize(kept);
    for (auto& s : std::get<std::vector<any_state>>(tail)) f.chunks.push_back(std::move(s));
    set_mtime(f, file->st);
    f.digest = digest_of_chunks(index->algorithm, f.chunks);
  }
  if (auto err = replace_file(target.path, format_index(*index), target.st)) {
    complain(shown, *err + "; left unchanged");
    return 1;
  }
  for (const auto& f : index->files) {
    const line_style style{index->algorithm, opts.tag, opts.binary, opts.zero, false};
    out(format_line(style, to_hex(f.digest), f.name));
  }
  return 0;
}

int run_local(const options& opts) {
  switch (opts.action) {
    case command::join:
      return join_files(opts);
    case command::index:
      return index_files(opts);
    case command::check_index:
      return check_indexes(opts);
    case command::update_index:
      return update_index(opts);
    default:
      return 1;
  }
}

}  // namespace taviksum
