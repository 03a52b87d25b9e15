// One rank's piece of a file that several ranks share: read with large
// collective MPI-IO calls on the communicator of those ranks, and hashed on
// the rank's threads while the next read is under way.
#ifndef TAVIKSUM_MPI_COLLECTIVE_PIECE_HPP
#define TAVIKSUM_MPI_COLLECTIVE_PIECE_HPP

#include <mpi.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "any_state.hpp"
#include "hash_input.hpp"

namespace taviksum::mpi {

struct piece_job {
  std::string name;
  int algorithm = 256;
  std::uint64_t offset = 0;  // this rank's range of the file
  std::uint64_t length = 0;
  unsigned tail_bits = 0;      // of the file's last byte, when this piece holds it
  std::uint64_t rounds = 0;    // collective reads every rank of comm makes: the most any needs
  std::size_t read_bytes = 0;  // per read, at most 1 GiB
  unsigned threads = 1;
};

struct piece_result {
  any_state state;                   // of the piece; the identity when it failed
  std::optional<input_error> error;  // this rank's failure, if any
};

// Collective over comm: every rank of it calls this for the same file with
// its own piece and the same rounds. Never hangs on an error: a failed open
// anywhere closes the file everywhere, and a failed read keeps taking part
// in the remaining reads with nothing to read.
piece_result hash_piece(MPI_Comm comm, const piece_job& job);

// The errno-style error behind an MPI error code.
input_error error_of_mpi(int code);

}  // namespace taviksum::mpi

#endif
