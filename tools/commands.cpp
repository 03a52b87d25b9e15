#include "commands.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "check_line.hpp"
#include "format.hpp"
#include "hash_input.hpp"
#include "input.hpp"

namespace taviksum {
namespace {

void out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// "taviksum: MESSAGE" on stderr, after whatever stdout holds, so that a
// terminal shows both in the order they happened.
void complain(std::string_view message) {
  std::fflush(stdout);
  std::fprintf(stderr, "taviksum: %.*s\n", static_cast<int>(message.size()), message.data());
}

void complain(std::string_view name, std::string_view message) {
  complain(std::string(name) + ": " + std::string(message));
}

hash_settings settings_of(const options& opts, int algorithm) {
  hash_settings s;
  s.algorithm = algorithm;
  s.bits = opts.bits;
  s.state = opts.state;
  s.threads = opts.threads;
  s.chunk_bytes = opts.chunk_bytes;
  s.progress = opts.progress;
  return s;
}

std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return "WARNING: " + std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Verifies the lines of one checksum file; true when all is well.
bool check_one(const std::string& check_name, const options& opts) {
  const std::string shown = check_name == "-" ? "standard input" : quote_name(check_name);
  unique_fd fd = open_input(check_name);
  if (!fd) {
    complain(shown, std::strerror(errno));
    return false;
  }

  line_reader reader(fd.get(), max_check_line);
  std::uint64_t line_number = 0;
  std::uint64_t formatted = 0, misformatted = 0, unreadable = 0, mismatched = 0, matched = 0;
  std::string line;
  for (;;) {
    const auto got = reader.next(line);
    if (got == line_reader::result::end) break;
    if (got == line_reader::result::error) {
      complain(shown, "read error: " + std::string(std::strerror(reader.errno_value())));
      return false;
    }
    ++line_number;
    const auto misformatted_line = [&] {
      ++misformatted;
      if (opts.warn)
        complain(shown, std::to_string(line_number) + ": improperly formatted " +
                            std::string(algorithm_name(opts.algorithm)) + " checksum line");
    };
    if (got == line_reader::result::too_long) {
      misformatted_line();
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    const auto entry = parse_check_line(line);
    if (!entry || (opts.algorithm_given && entry->algorithm != opts.algorithm)) {
      misformatted_line();
      continue;
    }
    ++formatted;

    const auto outcome = hash_input(entry->name, settings_of(opts, entry->algorithm));
    if (const auto* err = std::get_if<input_error>(&outcome)) {
      if (opts.ignore_missing && err->errnum == ENOENT) continue;
      complain(quote_name(entry->name), err->message);
      ++unreadable;
      if (!opts.status) out(format_check_result(entry->name, check_status::unreadable));
      continue;
    }
    const auto& value = std::get<std::vector<std::byte>>(outcome);
    const bool same = value.size() == entry->value.size() &&
                      std::memcmp(value.data(), entry->value.data(), value.size()) == 0;
    if (same) {
      ++matched;
      if (!opts.status && !opts.quiet) out(format_check_result(entry->name, check_status::ok));
    } else {
      ++mismatched;
      if (!opts.status) out(format_check_result(entry->name, check_status::failed));
    }
  }

  if (formatted == 0) {
    complain(shown, "no properly formatted checksum lines found");
    return false;
  }
  if (!opts.status) {
    if (misformatted != 0)
      complain(
          plural(misformatted, "line is improperly formatted", "lines are improperly formatted"));
    if (unreadable != 0)
      complain(
          plural(unreadable, "listed file could not be read", "listed files could not be read"));
    if (mismatched != 0)
      complain(plural(mismatched, "computed checksum did NOT match",
                      "computed checksums did NOT match"));
    if (opts.ignore_missing && matched == 0) complain(shown, "no file was verified");
  }
  // Every properly formatted line either matched, failed or was missing and
  // ignored: at least one must have matched.
  return matched > 0 && mismatched == 0 && unreadable == 0 && (!opts.strict || misformatted == 0);
}

}  // namespace

int hash_files(const options& opts) {
  const line_style style{opts.algorithm, opts.tag, opts.binary, opts.zero};
  const hash_settings settings = settings_of(opts, opts.algorithm);
  bool ok = true;
  const std::vector<std::string> stdin_only{"-"};
  for (const auto& name : opts.files.empty() ? stdin_only : opts.files) {
    const auto outcome = hash_input(name, settings);
    if (const auto* err = std::get_if<input_error>(&outcome)) {
      complain(quote_name(name), err->message);
      ok = false;
      continue;
    }
    out(format_line(style, to_hex(std::get<std::vector<std::byte>>(outcome)), name));
  }
  return ok ? 0 : 1;
}

int check_files(const options& opts) {
  bool ok = true;
  const std::vector<std::string> stdin_only{"-"};
  for (const auto& name : opts.files.empty() ? stdin_only : opts.files)
    ok = check_one(name, opts) && ok;
  return ok ? 0 : 1;
}

}  // namespace taviksum
