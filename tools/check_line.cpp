/*
 * Turns one line of a checksum file into a check_entry, or nothing as soon as a rule fails.
 * Leading blanks and an escape backslash come off first; then a tag selects the tagged branch, and
 * a run of hex digits the untagged one. Both branches leave a raw name and a hex view into the
 * line, which the common tail unescapes and decodes into storage the entry owns. Only the untagged
 * branch reads or sets the caller's form, so lines of one run must be parsed in order.
 */
#include "check_line.hpp"

#include "format.hpp"

namespace taviksum {
namespace {

bool blank(char c) {
  return c == ' ' || c == '\t';
}

bool hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A decimal number below 2^64 at the front of s, taken off it.
std::optional<std::uint64_t> take_decimal(std::string_view& s) {
  std::size_t i = 0;
  std::uint64_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    const unsigned d = static_cast<unsigned>(s[i] - '0');
    // Tests before multiplying, so v never wraps: 1844674407370955161 followed by 5 gives exactly
    // 2^64-1 and passes, while a following 6 is refused. On failure s is left as it was.
    if (v > (~std::uint64_t{0} - d) / 10) return std::nullopt;
    v = v * 10 + d;
    ++i;
  }
  if (i == 0) return std::nullopt;
  s.remove_prefix(i);
  return v;
}

std::string_view skip_blanks(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  return s.substr(i);
}

// Hex digits in a line: twice the digest size of the variant.
constexpr std::size_t hex_digits(int algorithm) {
  return algorithm == 256 ? 256 : 128;
}

}  // namespace

std::optional<check_entry> parse_check_line(std::string_view line) {
  // A fresh form for each call: "HEX *a" gives the name "a" here, whatever other lines looked
  // like.
  untagged_form form = untagged_form::undecided;
  return parse_check_line(line, form);
}

std::optional<check_entry> parse_check_line(std::string_view line, untagged_form& form) {
  std::string_view rest = skip_blanks(line);
  const bool escaped = !rest.empty() && rest.front() == '\\';
  if (escaped) rest.remove_prefix(1);

  check_entry entry;
  std::string_view raw_name;
  std::string_view hex;
  if (rest.starts_with("TAVIK256") || rest.starts_with("TAVIK128")) {
    entry.tagged = true;
    entry.algorithm = rest.starts_with("TAVIK256") ? 256 : 128;
    rest.remove_prefix(8);
    if (rest.starts_with("-STATE")) {
      entry.state_tag = true;
      rest.remove_prefix(6);
    }
    if (rest.starts_with(':')) {
      rest.remove_prefix(1);
      const auto begin = take_decimal(rest);
      if (!begin || !rest.starts_with('-')) return std::nullopt;
      rest.remove_prefix(1);
      const auto end = take_decimal(rest);
      // Equal bounds pass, so "5-5" is an empty range.
      if (!end || *end < *begin) return std::nullopt;
      entry.range = std::pair{*begin, *end};
    }
    if (rest.starts_with(' ')) rest.remove_prefix(1);
    if (!rest.starts_with('(')) return std::nullopt;
    rest.remove_prefix(1);
    // Names may hold ") = "; the digest cannot hold ')'.
    const std::size_t close = rest.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    raw_name = rest.substr(0, close);
    std::string_view tail = skip_blanks(rest.substr(close + 1));
    if (!tail.starts_with('=')) return std::nullopt;
    hex = skip_blanks(tail.substr(1));
    // The digest must fill the rest of the line exactly; even one trailing blank makes it too
    // long.
    if (hex.size() != hex_digits(entry.algorithm)) return std::nullopt;
  } else {
    std::size_t digits = 0;
    while (digits < rest.size() && hex_digit(rest[digits])) ++digits;
    // The whole run of digits is counted, so 255 or 257 digits match neither variant instead of
    // being cut to fit.
    if (digits == hex_digits(256)) {
      entry.algorithm = 256;
    } else if (digits == hex_digits(128)) {
      entry.algorithm = 128;
    } else {
      return std::nullopt;
    }
    hex = rest.substr(0, digits);
    rest.remove_prefix(digits);
    // A blank and at least one byte more.
    if (rest.size() < 2 || !blank(rest[0])) return std::nullopt;
    rest.remove_prefix(1);
    // Then the mode mark, ' ' (text) or '*' (binary), unless the line is the
    // last byte or has no mark; in the bare form a mark is part of the name.
    const bool marked = rest.size() >= 2 && (rest[0] == ' ' || rest[0] == '*');
    // With "HEX *a", an undecided or marked form drops the '*' and names "a"; a bare form keeps
    // "*a". A line without a mark cannot follow a marked one.
    if (!marked) {
      if (form == untagged_form::marked) return std::nullopt;
      form = untagged_form::bare;
    } else if (form != untagged_form::bare) {
      form = untagged_form::marked;
      rest.remove_prefix(1);
    }
    raw_name = rest;
  }

  if (escaped) {
    auto name = unescape_name(raw_name);
    if (!name) return std::nullopt;
    entry.name = std::move(*name);
  } else {
    entry.name = raw_name;
  }
  // Checked after unescaping, so it covers the name in its final form on both paths.
  if (entry.name.find('\0') != std::string::npos) return std::nullopt;

  // A tagged digest has only had its length checked so far; characters that are not hex digits are
  // refused here.
  auto value = from_hex(hex);
  if (!value) return std::nullopt;
  entry.value = std::move(*value);
  return entry;
}

}  // namespace taviksum
