// Output text of taviksum: checksum lines, check results, name escaping and
// the quoting of names in error messages.
#include "format.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace taviksum {
namespace {

using namespace std::string_literals;

TEST(Hex, RoundTripsAndRejectsBadDigits) {
  const std::vector<std::byte> bytes{std::byte{0x00}, std::byte{0x9f}, std::byte{0xa0},
                                     std::byte{0xff}};
  EXPECT_EQ(to_hex(bytes), "009fa0ff");
  EXPECT_EQ(from_hex("009FA0ff"), (std::vector<std::byte>{std::byte{0x00}, std::byte{0x9f},
                                                          std::byte{0xa0}, std::byte{0xff}}));
  EXPECT_EQ(from_hex(""), std::vector<std::byte>{});
  for (auto bad : {"0", "abc", "0g", "g0", " 00", "0x00"}) EXPECT_FALSE(from_hex(bad)) << bad;
}

TEST(EscapeName, OnlyNewlineCarriageReturnAndBackslash) {
  struct {
    std::string name, escaped;
  } cases[] = {
      {"plain name.txt", "plain name.txt"}, {"a\nb", "a\\nb"},          {"cr\r", "cr\\r"},
      {"back\\slash", "back\\\\slash"},     {"\\n", "\\\\n"},  // a backslash then n, not a newline
      {"\n\n\\\r", "\\n\\n\\\\\\r"},        {"tab\there", "tab\there"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(needs_escape(c.name), c.name != c.escaped) << c.escaped;
    EXPECT_EQ(escape_name(c.name), c.escaped);
    EXPECT_EQ(unescape_name(c.escaped), c.name);
  }
  for (auto bad : {"x\\", "\\t", "a\\0", "\\\\\\"}) EXPECT_FALSE(unescape_name(bad)) << bad;
}

TEST(FormatLine, BothStylesEveryModifier) {
  const std::string hex = "00ff";
  struct {
    line_style style;
    std::string name, line;
  } cases[] = {
      {{256, false, false, false}, "f", "00ff  f\n"},
      {{256, false, true, false}, "f", "00ff *f\n"},
      {{256, true, false, false}, "f", "TAVIK256 (f) = 00ff\n"},
      {{128, true, false, false}, "a b", "TAVIK128 (a b) = 00ff\n"},
      {{256, false, false, false}, "a\nb", "\\00ff  a\\nb\n"},
      {{128, true, false, false}, "c:\\d", "\\TAVIK128 (c:\\\\d) = 00ff\n"},
      {{256, false, false, true}, "a\nb\\", "00ff  a\nb\\\0"s},
      {{256, true, false, true}, "a\nb", "TAVIK256 (a\nb) = 00ff\0"s},
  };
  for (const auto& c : cases) EXPECT_EQ(format_line(c.style, hex, c.name), c.line);
}

TEST(FormatCheckResult, StatusWordsAndEscapedNames) {
  EXPECT_EQ(format_check_result("f", check_status::ok), "f: OK\n");
  EXPECT_EQ(format_check_result("f", check_status::failed), "f: FAILED\n");
  EXPECT_EQ(format_check_result("f", check_status::unreadable), "f: FAILED open or read\n");
  EXPECT_EQ(format_check_result("a\nb", check_status::ok), "\\a\\nb: OK\n");
}

TEST(QuoteName, SafeNamesBareOthersShellQuotedOnOneLine) {
  struct {
    std::string name, shown;
  } cases[] = {
      {"dir/file-1.txt", "dir/file-1.txt"},
      {"a b", "'a b'"},
      {"", "''"},
      {"it's", "'it'\\''s'"},
      {"a\nb", "'a'$'\\n''b'"},
      {"\x01", "''$'\\001'''"},
      {"\x7f", "''$'\\177'''"},
      {"*", "'*'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote_name(c.name), c.shown);
    EXPECT_EQ(quote_name(c.name).find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace taviksum
