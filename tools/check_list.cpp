#include "check_list.hpp"

#include <cerrno>
#include <cstring>

#include "any_state.hpp"
#include "format.hpp"
#include "output.hpp"

namespace taviksum {
namespace {

std::string warning(std::uint64_t n, std::string_view one, std::string_view many) {
  return "WARNING: " + std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

std::string shown_list_name(const std::string& name) {
  return quote_name(name == "-" ? "standard input" : name);
}

check_list_reader::check_list_reader(int fd, bool from_stdin, std::optional<int> algorithm,
                                     untagged_form& form)
    : reader_(fd, max_check_line), from_stdin_(from_stdin), algorithm_(algorithm), form_(form) {}

check_list_reader::result check_list_reader::next(check_entry& entry) {
  for (;;) {
    const auto got = reader_.next(line_);
    if (got == line_reader::result::end) return result::end;
    if (got == line_reader::result::error) return result::read_error;
    ++line_number_;
    if (got == line_reader::result::too_long) return result::improper;
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    if (line_.empty() || line_.front() == '#') continue;
    auto parsed = parse_check_line(line_, form_);
    // Standard input cannot be both the list and a file in it.
    if (!parsed || (algorithm_ && parsed->algorithm != *algorithm_) ||
        (from_stdin_ && parsed->name == "-"))
      return result::improper;
    entry = std::move(*parsed);
    return result::entry;
  }
}

check_tally::check_tally(const options& opts, std::string shown_name)
    : opts_(opts), shown_(std::move(shown_name)) {}

void check_tally::improper(std::uint64_t line_number) {
  ++improper_;
  if (opts_.report == check_report::warn)
    complain(shown_, std::to_string(line_number) + ": improperly formatted " +
                         std::string(algorithm_name(opts_.algorithm)) + " checksum line");
}

void check_tally::verified(const check_entry& entry, const hash_outcome& outcome) {
  ++formatted_;
  const bool status_only = opts_.report == check_report::status;
  if (const auto* err = std::get_if<input_error>(&outcome)) {
    if (opts_.ignore_missing && err->errnum == ENOENT) return;
    complain(quote_name(entry.name), err->message);
    ++unreadable_;
    if (!status_only) out(format_check_result(entry.name, check_status::unreadable));
    return;
  }
  const auto& value = std::get<std::vector<std::byte>>(outcome);
  std::vector<std::byte> expected = entry.value;
  if (entry.state_tag || opts_.state) {
    // A listed state that no message has (an element at or above p, or a
    // determinant of 0) matches no file; the line says so.
    const auto state = any_state::parse(entry.algorithm, expected);
    if (!state || !state->invertible()) {
      complain(quote_name(entry.name), "the listed state is not the state of any message");
      ++mismatched_;
      if (!status_only) out(format_check_result(entry.name, check_status::failed));
      return;
    }
    // A line tagged as a raw state checks as one without --state too: its
    // digest is what was computed.
    if (!opts_.state) expected = state->digest();
  }
  const bool same = value.size() == expected.size() &&
                    std::memcmp(value.data(), expected.data(), value.size()) == 0;
  if (same) {
    ++matched_;
    if (!status_only && opts_.report != check_report::quiet)
      out(format_check_result(entry.name, check_status::ok));
  } else {
    ++mismatched_;
    if (!status_only) out(format_check_result(entry.name, check_status::failed));
  }
}

bool check_tally::finish() {
  if (formatted_ == 0) {
    complain(shown_, "no properly formatted checksum lines found");
    return false;
  }
  if (opts_.report != check_report::status) {
    if (improper_ != 0)
      complain(
          warning(improper_, "line is improperly formatted", "lines are improperly formatted"));
    if (unreadable_ != 0)
      complain(
          warning(unreadable_, "listed file could not be read", "listed files could not be read"));
    if (mismatched_ != 0)
      complain(warning(mismatched_, "computed checksum did NOT match",
                       "computed checksums did NOT match"));
    if (opts_.ignore_missing && matched_ == 0) complain(shown_, "no file was verified");
  }
  // Every properly formatted line either matched, failed or was missing and
  // ignored: at least one must have matched.
  return matched_ > 0 && mismatched_ == 0 && unreadable_ == 0 && (!opts_.strict || improper_ == 0);
}

}  // namespace taviksum
