#include "join.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "check_list.hpp"
#include "format.hpp"
#include "input.hpp"
#include "output.hpp"

namespace taviksum {

join_list::join_list(std::optional<int> algorithm, bool states, file_size_lookup size_of)
    : states_(states),
      fixed_(algorithm.has_value()),
      size_of_(std::move(size_of)),
      joined_(any_state::identity(algorithm.value_or(256))) {}

std::optional<std::string> join_list::wrong_length(const check_entry& entry,
                                                   const any_state& state) const {
  // A range line carries its length, whether its file is there or not; a
  // whole file's line is of the length of its file, where that is known.
  std::optional<std::uint64_t> size;
  std::string what;
  if (entry.range) {
    size = entry.range->second - entry.range->first;
    what = quote_name(entry.name) + "'s range " + std::to_string(entry.range->first) + "-" +
           std::to_string(entry.range->second);
  } else if (size_of_ && entry.name != "-") {
    size = size_of_(entry.name);
    what = quote_name(entry.name);
  }
  // A length in bits must fit in 64 bits.
  if (!size || *size > UINT64_MAX / 8) return std::nullopt;
  const std::uint64_t bits = *size * 8;
  if (state.has_length_bits(bits)) return std::nullopt;
  // The digits read the other way: a state line joined as a digest, or a
  // digest line joined as a state, gives a state of the file's length.
  const auto other = states_ ? any_state::parse_digest(entry.algorithm, entry.value)
                             : any_state::parse(entry.algorithm, entry.value);
  if (other && other->has_length_bits(bits))
    return states_
               ? "the digest of " + what + ", not its state: was the list written without --state?"
               : "the raw state of " + what +
                     ", not its digest: was the list written with --state?";
  return "not of the " + std::to_string(*size) + " bytes of " + what +
         (states_ ? ": was the list written without --state, or with --bits, or has the file "
                    "changed since?"
                  : ": was the list written with --state, or with --bits, or has the file "
                    "changed since?");
}

std::optional<std::string> join_list::add(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line.front() == '#') return std::nullopt;
  const auto entry = parse_check_line(line, form_);
  if (!entry) return "improperly formatted checksum line";
  if (fixed_ && entry->algorithm != algorithm())
    return "a " + std::string(algorithm_name(entry->algorithm)) + " line among " +
           std::string(algorithm_name(algorithm())) + " lines";
  if (entry->state_tag && !states_) return "a raw state line: join states with --state";
  const auto state = states_ ? any_state::parse(entry->algorithm, entry->value)
                             : any_state::parse_digest(entry->algorithm, entry->value);
  if (!state) return "an element is not below the prime";
  // Every message's state has the determinant 2^bits mod p, never 0.
  if (!state->invertible())
    return states_ ? "a state that no message has (its determinant is 0)"
                   : "a digest that no message has (its state's determinant is 0)";
  if (auto refused = wrong_length(*entry, *state)) return refused;
  ++lines_;
  if (!fixed_) {
    fixed_ = true;
    joined_ = any_state::identity(entry->algorithm);
  }
  joined_ += *state;
  return std::nullopt;
}

std::vector<std::byte> join_list::result() const {
  return states_ ? joined_.bytes() : joined_.digest();
}

namespace {

// The size of NAME when it is a regular file that can be opened; a FIFO or
// a device is neither opened nor read.
std::optional<std::uint64_t> regular_file_size(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  unique_fd fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

// The line of one list, or an error naming the list (and the line).
bool join_one(const std::string& name, const options& opts) {
  const std::string shown = shown_list_name(name);
  unique_fd fd = open_input(name);
  if (!fd) {
    complain(shown, std::strerror(errno));
    return false;
  }
  join_list list(opts.algorithm_given ? std::optional<int>(opts.algorithm) : std::nullopt,
                 opts.state, regular_file_size);
  line_reader reader(fd.get(), max_check_line);
  std::string line;
  for (std::uint64_t number = 1;; ++number) {
    const auto got = reader.next(line);
    if (got == line_reader::result::end) break;
    if (got == line_reader::result::error) {
      complain(shown, "read error");
      return false;
    }
    const auto refused = got == line_reader::result::too_long
                             ? std::optional<std::string>("improperly formatted checksum line")
                             : list.add(line);
    if (refused) {
      complain(shown, std::to_string(number) + ": " + *refused);
      return false;
    }
  }
  if (list.empty()) {
    complain(shown, "no properly formatted checksum lines found");
    return false;
  }
  const line_style style{list.algorithm(), opts.tag, opts.binary, opts.zero, opts.state};
  out(format_line(style, to_hex(list.result()), name));
  return true;
}

}  // namespace

int join_files(const options& opts) {
  bool ok = true;
  for (const auto& name : opts.files.empty() ? std::vector<std::string>{"-"} : opts.files)
    ok = join_one(name, opts) && ok;
  return ok ? 0 : 1;
}

}  // namespace taviksum
