// --join: the checksum lines of parts, in order, joined into the line of
// their concatenation. A digest determines its state, so digest lines join
// as well as raw states do.
#ifndef TAVIKSUM_JOIN_HPP
#define TAVIKSUM_JOIN_HPP

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "args.hpp"
#include "check_line.hpp"

namespace taviksum {

// The lines of one list, joined as they come. Lines are read as --check
// reads them; blank lines and comments are skipped.
class join_list {
 public:
  // algorithm: the variant -a chose, if any. states: the lines are raw
  // states (--state), else digests.
  join_list(std::optional<int> algorithm, bool states);

  // One line without its terminator. Nothing, or why the line is refused:
  // it does not parse, holds an element at or above p, is of the other
  // variant, or is a state line where digests are joined.
  std::optional<std::string> add(std::string_view line);

  // The variant of the lines: the first line's, -a's, else 256.
  int algorithm() const { return algorithm_; }
  // The state of the concatenation, or its digest when joining digests.
  std::vector<std::byte> result() const;

 private:
  bool states_;
  bool fixed_;  // the variant is known: from -a or an earlier line
  int algorithm_;
  untagged_form form_ = untagged_form::undecided;
  std::vector<std::byte> joined_;
};

// Prints one line per list; exit status 1 when a list is refused.
int join_files(const options& opts);

}  // namespace taviksum

#endif
