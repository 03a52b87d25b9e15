// One line of a checksum file, as --check reads it.
#ifndef TAVIKSUM_CHECK_LINE_HPP
#define TAVIKSUM_CHECK_LINE_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace taviksum {

struct check_entry {
  int algorithm = 256;  // from the tag, or from the length of the digest
  bool tagged = false;
  bool state_tag = false;  // tagged TAVIK256-STATE: the value is a raw state
  // Tagged TAVIK256:A-B: the value is that of the bytes [A, B) of the file.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
  std::string name;              // unescaped
  std::vector<std::byte> value;  // 128 bytes (TAVIK256) or 64 (TAVIK128)
};

// The untagged lines of a run of checksum files are read one way: either
// all with a mode mark ("HEX  NAME", "HEX *NAME") or all without one
// ("HEX NAME", the reversed output of BSD tools). The first untagged line
// that decides it fixes the form for every later line, so that a name
// starting with ' ' or '*' cannot be read two ways.
enum class untagged_form { undecided, marked, bare };

// Parses a line without its line terminator. Accepted, after leading blanks
// (spaces and tabs) and an optional backslash that marks an escaped name:
//   HEX  NAME  or  HEX *NAME           HEX of 256 or 128 digits, a blank,
//   HEX NAME                           then ' ' or '*' (marked form) or not
//   TAVIK256 (NAME) = HEX              HEX of 256 digits
//   TAVIK128 (NAME) = HEX              HEX of 128 digits
//   TAVIK256-STATE (NAME) = HEX        a raw state (--state --tag), likewise
//   TAVIK256:A-B (NAME) = HEX          the bytes [A, B) of NAME (--range), A
//   TAVIK256-STATE:A-B (NAME) = HEX    and B decimal, A <= B
// Hex digits may be of either case. In the tagged form the name ends at the
// last ')' of the line and may be empty; in the untagged forms it is all
// that follows the mark (or the blank), at least one byte. A name must not
// hold a NUL and, on an escaped line, may use only \n, \r and \\. An
// untagged line is read in `form`, which it decides when still undecided; a
// line of the other form gives nothing. Anything else (including an empty
// line or a comment) gives nothing. Any byte string is safe input.
std::optional<check_entry> parse_check_line(std::string_view line, untagged_form& form);

// The same for a line read on its own, with the form undecided.
std::optional<check_entry> parse_check_line(std::string_view line);

}  // namespace taviksum

#endif
