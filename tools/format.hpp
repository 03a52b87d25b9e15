// Text of taviksum's output: checksum lines, check results and the names in
// error messages. Pure functions, no I/O.
#ifndef TAVIKSUM_FORMAT_HPP
#define TAVIKSUM_FORMAT_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace taviksum {

// "TAVIK256" or "TAVIK128".
std::string_view algorithm_name(int algorithm);

// Lower-case hex, two digits per byte, in byte order.
std::string to_hex(std::span<const std::byte> bytes);

// Bytes of an even-length string of hex digits (either case), or nothing.
std::optional<std::vector<std::byte>> from_hex(std::string_view hex);

// A name holding a newline, carriage return or backslash cannot stand on a
// checksum line as it is: such a line starts with a backslash and the name
// is written with \n, \r and \\.
bool needs_escape(std::string_view name);
std::string escape_name(std::string_view name);
// Inverse of escape_name: nothing for any other backslash sequence or a
// trailing lone backslash.
std::optional<std::string> unescape_name(std::string_view escaped);

struct line_style {
  int algorithm = 256;
  bool tag = false;     // "TAVIK256 (NAME) = HEX" instead of "HEX  NAME"
  bool binary = false;  // "HEX *NAME"
  bool zero = false;    // NUL-terminated, names as they are
  bool state = false;   // a raw state: tagged "TAVIK256-STATE (NAME) = HEX"
};

// One checksum line with its terminator.
std::string format_line(const line_style& style, std::string_view hex, std::string_view name);

// The line of the bytes [begin, end) of a file, always tagged:
// "TAVIK256:A-B (NAME) = HEX" (TAVIK256-STATE:A-B for a state), A and B
// decimal; style.tag and style.binary do not apply.
std::string format_range_line(const line_style& style, std::uint64_t begin, std::uint64_t end,
                              std::string_view hex, std::string_view name);

enum class check_status { ok, failed, unreadable };

// "NAME: OK", "NAME: FAILED" or "NAME: FAILED open or read", with newline,
// the name escaped as on a checksum line.
std::string format_check_result(std::string_view name, check_status status);

// The name as an error message shows it: as it is when it holds only
// characters that are safe in a shell word, else single-quoted with each
// control character written as $'\n' or $'\ooo', so that every message stays
// on one line and the name can be pasted back into a shell.
std::string quote_name(std::string_view name);

}  // namespace taviksum

#endif
