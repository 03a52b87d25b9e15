// --join: the checksum lines of parts, in order, joined into the line of
// their concatenation. A digest determines its state, so digest lines join
// as well as raw states do.
#ifndef TAVIKSUM_JOIN_HPP
#define TAVIKSUM_JOIN_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "any_state.hpp"
#include "args.hpp"
#include "check_line.hpp"

namespace taviksum {

// The size in bytes of the file a line names, when it is a regular file;
// nothing when the line's length cannot be checked.
using file_size_lookup = std::function<std::optional<std::uint64_t>(const std::string& name)>;

// The lines of one list, joined as they come. Lines are read as --check
// reads them; blank lines and comments are skipped.
class join_list {
 public:
  // algorithm: the variant -a chose, if any. states: the lines are raw
  // states (--state), else digests. size_of: where it knows a line's file,
  // the line must be of that file's length.
  join_list(std::optional<int> algorithm, bool states, file_size_lookup size_of = {});

  // One line without its terminator. Nothing, or why the line is refused:
  // it does not parse, holds an element at or above p, is of the other
  // variant, is a state line where digests are joined, holds a value no
  // message has (a state of determinant 0), or is not of the length of the
  // file it names (of its range, for a range line).
  std::optional<std::string> add(std::string_view line);

  // The variant of the lines: the first line's, -a's, else 256.
  int algorithm() const { return joined_.algorithm(); }
  // Whether no line has been joined yet.
  bool empty() const { return lines_ == 0; }
  // The state of the concatenation, or its digest when joining digests.
  std::vector<std::byte> result() const;

 private:
  // Why a line's state is not of the length of the file it names (or of the
  // range it carries), if it is not.
  std::optional<std::string> wrong_length(const check_entry& entry, const any_state& state) const;

  bool states_;
  bool fixed_;  // the variant is known: from -a or an earlier line
  file_size_lookup size_of_;
  untagged_form form_ = untagged_form::undecided;
  std::uint64_t lines_ = 0;
  any_state joined_;  // of the lines so far, of the variant of the lines
};

// Prints one line per list; exit status 1 when a list is refused.
int join_files(const options& opts);

}  // namespace taviksum

#endif
