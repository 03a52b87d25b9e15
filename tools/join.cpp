#include "join.hpp"

#include <cerrno>
#include <cstring>

#include "check_list.hpp"
#include "format.hpp"
#include "input.hpp"
#include "output.hpp"
#include "state_ops.hpp"

namespace taviksum {

join_list::join_list(std::optional<int> algorithm, bool states)
    : states_(states), fixed_(algorithm.has_value()), algorithm_(algorithm.value_or(256)) {
  joined_ = identity_state(algorithm_);
}

std::optional<std::string> join_list::add(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line.front() == '#') return std::nullopt;
  const auto entry = parse_check_line(line, form_);
  if (!entry) return "improperly formatted checksum line";
  if (fixed_ && entry->algorithm != algorithm_)
    return "a " + std::string(algorithm_name(entry->algorithm)) + " line among " +
           std::string(algorithm_name(algorithm_)) + " lines";
  if (entry->state_tag && !states_) return "a raw state line: join states with --state";
  std::vector<std::byte> value(entry->value.size());
  std::memcpy(value.data(), entry->value.data(), value.size());
  const auto state =
      states_ ? parse_state(entry->algorithm, value) : state_of_digest(entry->algorithm, value);
  if (!state) return "an element is not below the prime";
  if (!fixed_) {
    fixed_ = true;
    algorithm_ = entry->algorithm;
    joined_ = identity_state(algorithm_);
  }
  std::vector<std::byte> next = *state;
  join_into(algorithm_, joined_.data(), next.data());
  joined_ = std::move(next);
  return std::nullopt;
}

std::vector<std::byte> join_list::result() const {
  return states_ ? joined_ : digest_of_state(algorithm_, joined_);
}

namespace {

// The line of one list, or an error naming the list (and the line).
bool join_one(const std::string& name, const options& opts) {
  const std::string shown = shown_list_name(name);
  unique_fd fd = open_input(name);
  if (!fd) {
    complain(shown, std::strerror(errno));
    return false;
  }
  join_list list(opts.algorithm_given ? std::optional<int>(opts.algorithm) : std::nullopt,
                 opts.state);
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
