// What a job hashes, as rank 0 finds it and every rank receives it: the
// inputs with what probing them found, the checksum lists of a check run
// line by line, and the results a rank sends back.
#ifndef TAVIKSUM_MPI_JOB_INPUTS_HPP
#define TAVIKSUM_MPI_JOB_INPUTS_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "args.hpp"
#include "check_line.hpp"
#include "hash_input.hpp"

namespace taviksum::mpi {

struct job_input {
  std::string name;
  int algorithm = 256;
  input_probe probe;
  // The bytes a range line of a list checks; rank 0 alone knows it, and
  // hashes such an input itself (its probe says stream).
  std::optional<byte_range> range;
};

// One line of a checksum list, kept for the report once the listed files
// are hashed.
struct list_line {
  bool improper = false;
  std::uint64_t line_number = 0;  // of an improper line
  std::size_t input = 0;          // of an entry: the index of the listed file
  check_entry entry;
};

struct read_list {
  std::string name;
  int open_errno = 0;       // not 0: the list could not be opened
  bool read_error = false;  // it could not be read to its end
  std::vector<list_line> lines;
};

// The lists named by a check run, read line by line as taviksum reads
// them, each entry appended to inputs (not yet probed).
std::vector<read_list> read_lists(const options& opts, std::vector<job_input>& inputs);

// What one rank found: the state of an input it hashed whole, or an error
// of an input or of its piece of one.
struct rank_result {
  std::size_t input = 0;
  std::optional<input_error> error;
  std::vector<std::byte> state;  // when there is no error: the raw state, as ranks send it
};

// Byte forms between ranks; decoding takes what encoding gave.
std::vector<std::byte> encode_inputs(const std::vector<job_input>& inputs);
std::vector<job_input> decode_inputs(std::span<const std::byte> bytes);
std::vector<std::byte> encode_results(const std::vector<rank_result>& results);
// Results of all ranks, concatenated in any number.
std::vector<rank_result> decode_results(std::span<const std::byte> bytes);

}  // namespace taviksum::mpi

#endif
