// Reading a checksum list and reporting on it: the lines it holds, one
// result per listed file, and the summary at its end. Which process hashes
// the listed files is up to the caller.
#ifndef TAVIKSUM_CHECK_LIST_HPP
#define TAVIKSUM_CHECK_LIST_HPP

#include <cstdint>
#include <optional>
#include <string>

#include "args.hpp"
#include "check_line.hpp"
#include "hash_input.hpp"
#include "input.hpp"

namespace taviksum {

// Longest checksum line read; longer ones are improperly formatted. A
// valid line holds at most a tag, 256 digits and an escaped PATH_MAX name.
inline constexpr std::size_t max_check_line = 64 * 1024;

// A list's name as messages show it: quoted as needed, and standard input
// ("-") as 'standard input'.
std::string shown_list_name(const std::string& name);

// The lines of one checksum list, classified. Blank lines and comments (a
// '#' in the first column) are skipped; a trailing carriage return is
// dropped. A line is improperly formatted when it does not parse, names a
// variant other than the one -a chose, or, in a list read from standard
// input, names standard input itself.
class check_list_reader {
 public:
  enum class result { entry, improper, end, read_error };

  // fd stays owned by the caller. `form` is shared by the lists of one run.
  check_list_reader(int fd, bool from_stdin, std::optional<int> algorithm, untagged_form& form);

  // The next entry or improper line; its number is line_number().
  result next(check_entry& entry);
  std::uint64_t line_number() const noexcept { return line_number_; }

 private:
  line_reader reader_;
  bool from_stdin_;
  std::optional<int> algorithm_;
  untagged_form& form_;
  std::uint64_t line_number_ = 0;
  std::string line_;
};

// The report on one list: result lines on standard output and warnings on
// standard error as the options ask, and the verdict.
class check_tally {
 public:
  check_tally(const options& opts, std::string shown_name);

  // An improperly formatted line: counted, and warned about with --warn.
  void improper(std::uint64_t line_number);
  // The outcome of hashing a listed file: its result line, unless the file
  // is missing and --ignore-missing is given. A listed state that no message
  // has fails, with a message that says so.
  void verified(const check_entry& entry, const hash_outcome& outcome);
  // The summary at the end of the list; true when the list checks out.
  bool finish();

 private:
  const options& opts_;
  std::string shown_;
  std::uint64_t formatted_ = 0, improper_ = 0, unreadable_ = 0, mismatched_ = 0, matched_ = 0;
};

}  // namespace taviksum

#endif
