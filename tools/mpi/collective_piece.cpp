#include "collective_piece.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>

#include "input.hpp"
#include "sparse_read.hpp"
#include "state_ops.hpp"
#include "zero_runs.hpp"

namespace taviksum::mpi {

input_error error_of_mpi(int code) {
  int cls = 0;
  MPI_Error_class(code, &cls);
  const auto from_errno = [](int e) { return input_error{e, std::strerror(e)}; };
  if (cls == MPI_ERR_NO_SUCH_FILE) return from_errno(ENOENT);
  if (cls == MPI_ERR_ACCESS) return from_errno(EACCES);
  if (cls == MPI_ERR_IO) return from_errno(EIO);
  if (cls == MPI_ERR_NO_SPACE) return from_errno(ENOSPC);
  char text[MPI_MAX_ERROR_STRING];
  int n = 0;
  MPI_Error_string(code, text, &n);
  return {0, std::string(text, static_cast<std::size_t>(n))};
}

namespace {

// A read that returned less than asked, up to `end`: the file shrank, or,
// when it is still that long, the read failed (some MPI-IO layers report a
// failed read of the system as a short one).
input_error short_read(MPI_File file, std::uint64_t end) {
  MPI_Offset size = 0;
  if (MPI_File_get_size(file, &size) == MPI_SUCCESS && static_cast<std::uint64_t>(size) < end)
    return {0, "file shrank while it was read"};
  return {EIO, std::strerror(EIO)};
}

}  // namespace

piece_result hash_piece(MPI_Comm comm, const piece_job& job) {
  piece_result result{any_state::identity(job.algorithm), std::nullopt};

  MPI_File file = MPI_FILE_NULL;
  MPI_Info info = MPI_INFO_NULL;
  MPI_Info_create(&info);
  MPI_Info_set(info, "access_style", "read_once,sequential");
  // A relative name without a '/' is opened as "./NAME": Open MPI's MPI-IO
  // fails to open a one-character name such as "h" (MPI_ERR_OTHER), while
  // "./h" names the same file for every rank, which share the directory.
  const std::string path = job.name.find('/') == std::string::npos ? "./" + job.name : job.name;
  const int opened = MPI_File_open(comm, path.c_str(), MPI_MODE_RDONLY, info, &file);
  MPI_Info_free(&info);
  // An open may fail on some ranks only; then no rank may start reading.
  int mine = opened == MPI_SUCCESS ? 1 : 0, all = 0;
  MPI_Allreduce(&mine, &all, 1, MPI_INT, MPI_MIN, comm);
  if (!all) {
    if (opened == MPI_SUCCESS)
      MPI_File_close(&file);
    else
      result.error = error_of_mpi(opened);
    return result;
  }

  // Two buffers: one being read into while the other is hashed.
  const std::size_t buffer_bytes =
      static_cast<std::size_t>(std::min<std::uint64_t>(job.read_bytes, job.length));
  std::vector<std::byte> buffers[2];
  for (auto& b : buffers) b.resize(std::max<std::size_t>(buffer_bytes, 1));
  std::future<any_state> hashing;
  const auto join_finished = [&] {
    if (hashing.valid()) result.state += hashing.get();
  };

  // The holes of the piece are asked of the file system through a
  // descriptor of its own: a window of a read that is all hole reads
  // nothing, and one that starts or ends in a hole reads only its data.
  // A file whose blocks hold its size has none to ask for.
  // Its answers are kept for the piece's windows.
  unique_fd holes;
  if (sparse_reading()) {
    holes = unique_fd(::open(job.name.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (holes && (::fstat(holes.get(), &st) != 0 || !may_have_holes(st))) holes = unique_fd();
  }
  extent_finder extents(holes.get());

  std::uint64_t done = 0;
  for (std::uint64_t round = 0; round < job.rounds; ++round) {
    auto& buffer = buffers[round % 2];
    const std::uint64_t window =
        result.error ? 0 : std::min<std::uint64_t>(job.read_bytes, job.length - done);
    const std::uint64_t w0 = job.offset + done, w1 = w0 + window;
    const bool last = window != 0 && done + window == job.length;
    data_bounds data{w0, w1};
    if (holes && window != 0) {
      if (auto found = data_within(extents, holes.get(), w0, w1))
        data = *found;
      else
        result.error = range_shrank();
    }
    // A partial last byte is read whatever it holds.
    if (last && job.tail_bits != 0) data = {std::min(data.begin, w1 - 1), w1};
    // A window found cut short reads nothing but still takes part.
    if (result.error) data = {w0, w0};
    const std::uint64_t want = data.end - data.begin;
    MPI_Status status;
    const int rc = MPI_File_read_at_all(file, static_cast<MPI_Offset>(data.begin), buffer.data(),
                                        static_cast<int>(want), MPI_BYTE, &status);
    int got = 0;
    if (rc != MPI_SUCCESS) {
      if (!result.error) result.error = error_of_mpi(rc);
    } else if (want > 0) {
      MPI_Get_count(&status, MPI_BYTE, &got);
      if (static_cast<std::uint64_t>(got) < want) result.error = short_read(file, data.end);
    }
    join_finished();
    if (result.error || window == 0) continue;
    done += window;
    const unsigned tail = last ? job.tail_bits : 0;
    const std::span<const std::byte> bytes(buffer.data(), static_cast<std::size_t>(want));
    hashing = std::async(std::launch::async, [&job, bytes, tail, w0, w1, data] {
      // zeros before the data, the data, zeros after it
      return any_state::zeros(job.algorithm, data.begin - w0) +
             hash_state_parallel(job.algorithm, bytes, tail, job.threads, data.begin) +
             any_state::zeros(job.algorithm, w1 - data.end);
    });
  }
  join_finished();
  // Other ranks read at the same time: a cut after this rank read a window
  // shows only in the size.
  MPI_Offset size = 0;
  if (!result.error && MPI_File_get_size(file, &size) == MPI_SUCCESS &&
      static_cast<std::uint64_t>(size) < job.offset + job.length)
    result.error = range_shrank();
  MPI_File_close(&file);
  if (result.error) result.state = any_state::identity(job.algorithm);
  return result;
}

}  // namespace taviksum::mpi
