// taviksum-mpi: taviksum's checksums computed by the ranks of an MPI job,
// each reading its own share of the bytes; rank 0 prints.
#include <mpi.h>

#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "args.hpp"
#include "commands.hpp"
#include "index_commands.hpp"
#include "job.hpp"
#include "output.hpp"

namespace {

std::string usage_text() {
  return R"(Usage: mpirun -n N taviksum-mpi [OPTION]... [FILE]...
Print or check TAVIK256 (or TAVIK128) checksums on the N ranks of an MPI job,
each rank reading and hashing its own share of the bytes: rank 0 prints
exactly what taviksum prints for the same arguments, with the same exit
status, and every digest is the one a single core gets.

Files are dealt to the ranks by size; a file larger than one rank's share is
split over several ranks, read with collective MPI-IO calls and its pieces
joined in rank order. With no FILE, or when FILE is -, rank 0 reads
standard input.

  -a, --algorithm=256|128  hash variant (default 256)
  -b, --binary         mark names with '*' in the output
  -c, --check          read checksums from the FILEs and check them; the
                         listed files are spread over the ranks
      --tag            create a tagged checksum line: TAVIK256 (FILE) = HEX
  -t, --text           mark names with ' ' in the output (the default)
  -z, --zero           end each output line with NUL, not newline,
                         and do not escape file names
      --bits=N         hash only the first N bits of each input
      --range=A-B      hash only the bytes [A, B) of each file, on rank 0
                         alone, as taviksum does (also with --use-index)
      --state          print the raw state matrix instead of the digest
  -j, --threads=N      hashing threads per rank (default: the cores the
                         rank may run on)
      --progress, --no-progress
                       accepted as taviksum accepts them; no progress bar is
                         drawn

When verifying checksums:
)" + std::string(taviksum::check_options_help()) +
         R"(
Sparse files: each rank skips the holes of its range and absorbs runs of
zero pages without hashing them byte by byte; the digest is the same.
--join, --index, --check-index and --update-index run on rank 0 alone, as
taviksum runs them.

Exit status is 0 if every file was hashed or verified, 1 otherwise, on
every rank; when it is 1, mpirun adds a banner of its own on standard error.
)";
}

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  taviksum::set_program_name("taviksum-mpi");
  int status = 0;
  try {
    const std::vector<std::string_view> args(argv + (argc > 0), argv + argc);
    const auto parsed = taviksum::parse_args(args);
    if (const auto* err = std::get_if<taviksum::usage_error>(&parsed)) {
      if (rank == 0)
        taviksum::complain(err->message + "\nTry 'taviksum-mpi --help' for more information.");
      status = 1;
    } else {
      const auto& opts = std::get<taviksum::options>(parsed);
      switch (opts.action) {
        case taviksum::command::help:
          if (rank == 0) taviksum::out(usage_text());
          break;
        case taviksum::command::version:
          if (rank == 0) taviksum::out("taviksum-mpi (tavik) " TAVIKSUM_VERSION "\n");
          break;
        // A byte range is at most a file's worth of reads: taviksum's own
        // reader on rank 0 (with --use-index, two chunks at most).
        case taviksum::command::hash:
          if (opts.range) {
            if (rank == 0) status = taviksum::hash_files(opts);
            MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
            break;
          }
          status = taviksum::mpi::run_job(opts);
          break;
        case taviksum::command::check:
          status = taviksum::mpi::run_job(opts);
          break;
        // Joining lines and the index commands run on rank 0 alone, as
        // taviksum runs them; every rank exits with their status.
        case taviksum::command::join:
        case taviksum::command::index:
        case taviksum::command::check_index:
        case taviksum::command::update_index:
          if (rank == 0) status = taviksum::run_local(opts);
          MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
          break;
      }
      if (const int e = taviksum::output_error()) {
        taviksum::complain(std::string("write error: ") + std::strerror(e));
        status = 1;
      }
    }
  } catch (const std::exception& e) {
    // Only a fault of the machine or a bug gets here, in the middle of a
    // collective step the other ranks cannot finish alone.
    taviksum::complain(e.what());
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  MPI_Finalize();
  return status;
}
