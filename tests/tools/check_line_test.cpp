// Parsing of checksum lines: every line taviksum writes reads back, the
// variations other tools write are accepted, and malformed lines of every
// kind are refused without harm.
#include "check_line.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "format.hpp"

namespace taviksum {
namespace {

using namespace std::string_literals;

std::vector<std::byte> pattern(std::size_t n, unsigned seed) {
  std::vector<std::byte> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = std::byte(static_cast<unsigned char>(seed + 37 * i));
  return v;
}

std::size_t value_bytes(int algorithm) {
  return algorithm == 256 ? 128 : 64;
}

TEST(ParseCheckLine, ReadsBackEveryLineFormatLineWrites) {
  const std::vector<std::string> names{
      "f",   "a b",      "  leading",        "trailing  ",  "x) = y",
      "(p)", "*star",    "new\nline",        "back\\slash", "cr\r",
      "\\n", "\x01\xff", "TAVIK256 (f) = 00"};
  for (int algorithm : {256, 128})
    for (bool tag : {false, true})
      for (bool binary : {false, true})
        for (bool state : {false, true})
          for (const auto& name : names) {
            const auto value = pattern(value_bytes(algorithm), static_cast<unsigned>(name.size()));
            std::string line =
                format_line({algorithm, tag, binary, false, state}, to_hex(value), name);
            ASSERT_EQ(line.back(), '\n');
            line.pop_back();
            const auto entry = parse_check_line(line);
            ASSERT_TRUE(entry) << line;
            EXPECT_EQ(entry->algorithm, algorithm) << line;
            EXPECT_EQ(entry->tagged, tag) << line;
            EXPECT_EQ(entry->state_tag, tag && state) << line;
            EXPECT_EQ(entry->name, name) << line;
            ASSERT_EQ(entry->value.size(), value.size());
            EXPECT_EQ(std::memcmp(entry->value.data(), value.data(), value.size()), 0) << line;
          }
}

TEST(ParseCheckLine, AcceptsBlanksUpperCaseAndLooseTagSpacing) {
  const std::string h256(256, 'A'), h128(128, 'b');
  struct {
    std::string line;
    int algorithm;
    std::string name;
  } cases[] = {
      {"  \t" + h256 + "  f", 256, "f"},
      {h128 + "\t f", 128, "f"},
      {h128 + "\t*f", 128, "f"},
      {"TAVIK256(f)=" + h256, 256, "f"},
      {" TAVIK128 (f)  =  " + h128, 128, "f"},
      {"TAVIK256 (a (b) = c) = " + h256, 256, "a (b) = c"},
      {"\\" + h256 + "  a\\\\b", 256, "a\\b"},
  };
  for (const auto& c : cases) {
    const auto entry = parse_check_line(c.line);
    ASSERT_TRUE(entry) << c.line;
    EXPECT_EQ(entry->algorithm, c.algorithm);
    EXPECT_EQ(entry->name, c.name);
    EXPECT_EQ(entry->value.size(), value_bytes(c.algorithm));
  }
  EXPECT_EQ(parse_check_line(h256 + "  f")->value.front(), std::byte{0xaa});
}

TEST(ParseCheckLine, RangeLinesCarryTheirBytes) {
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges{
      {0, 0}, {0, 1}, {4096, 8192}, {~std::uint64_t{0}, ~std::uint64_t{0}}};
  for (int algorithm : {256, 128})
    for (bool state : {false, true})
      for (const auto& [a, b] : ranges)
        for (const std::string name : {"f", "x) = y", "TAVIK256:1-2 (f", "new\nline"}) {
          const auto value = pattern(value_bytes(algorithm), 3);
          // --tag and --binary make no difference: the line is always tagged.
          std::string line =
              format_range_line({algorithm, false, true, false, state}, a, b, to_hex(value), name);
          line.pop_back();
          const auto entry = parse_check_line(line);
          ASSERT_TRUE(entry) << line;
          EXPECT_TRUE(entry->tagged) << line;
          EXPECT_EQ(entry->state_tag, state) << line;
          EXPECT_EQ(entry->range, std::pair(a, b)) << line;
          EXPECT_EQ(entry->name, name) << line;
        }
  const std::string h(256, 'a');
  for (const std::string bad : {"TAVIK256:2-1 (f) = ", "TAVIK256:1 (f) = ", "TAVIK256:-1 (f) = ",
                                "TAVIK256:1- (f) = ", "TAVIK256:18446744073709551616-1 (f) = ",
                                "TAVIK256: 1-2 (f) = ", "TAVIK256-STATE:1-2x (f) = "})
    EXPECT_FALSE(parse_check_line(bad + h)) << bad;
  EXPECT_FALSE(parse_check_line("TAVIK256 (f) = " + h)->range);
}

TEST(ParseCheckLine, RefusesMalformedLines) {
  const std::string h256(256, 'a'), h128(128, '0');
  const std::string bad_lines[] = {
      "",
      "# comment",
      "   ",
      h256.substr(1) + "  f",              // truncated digest
      h256 + "0  f",                       // one digit too many
      h256.substr(0, 200) + "  f",         // neither length
      h256.substr(0, 255) + "g  f",        // a non-hex digit
      h256 + "*f",                         // no blank
      h256,                                // nothing after the digest
      h256 + " ",                          // nothing after the blank
      "\\" + h256 + "  a\\tb",             // unknown escape
      "\\" + h256 + "  a\\",               // lone trailing backslash
      h256 + "  a\0b"s,                    // NUL in the name
      "TAVIK256 (f) = " + h128,            // digest of the other variant
      "TAVIK128 (f) = " + h256,            //
      "TAVIK256 (f) = " + h256 + " ",      // trailing blank
      "TAVIK256 (f) = " + h256.substr(2),  // truncated
      "TAVIK256 (f) " + h256,              // no '='
      "TAVIK256 f) = " + h256,             // no '('
      "TAVIK256 (f = " + h256,             // no ')'
      "TAVIK256  (f) = " + h256,           // two blanks before '('
      "TAVIK512 (f) = " + h256,            // unknown tag
      "SHA256 (f) = " + h256,              //
      "tavik256 (f) = " + h256,            // tags are upper case
      "TAVIK256 (f) = " + h256.substr(1) + "x",
      "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s,  // binary data
  };
  for (const auto& line : bad_lines) EXPECT_FALSE(parse_check_line(line)) << line;
}

// The first untagged line with or without a mode mark decides how the
// later ones are read; tagged lines leave it undecided.
TEST(ParseCheckLine, UntaggedFormIsFixedByTheFirstLineThatShowsIt) {
  const std::string h(128, 'c');
  struct {
    std::vector<std::string> lines;
    std::vector<std::optional<std::string>> names;  // nothing: refused
  } runs[] = {
      {{h + "  a", h + " b", h + " *c"}, {"a", std::nullopt, "c"}},
      {{h + " a", h + "  b", h + " *c", h + "	b"}, {"a", " b", "*c", "b"}},
      {{"TAVIK128 () = " + h, h + "	*x", h + " y"}, {"", "x", std::nullopt}},
      // One byte after the blank is a name, even a mark.
      {{h + "  ", h + " *"}, {" ", "*"}},
      {{h + "	 a", h + " a"}, {"a", std::nullopt}},
  };
  for (const auto& run : runs) {
    untagged_form form = untagged_form::undecided;
    for (std::size_t i = 0; i < run.lines.size(); ++i) {
      const auto entry = parse_check_line(run.lines[i], form);
      ASSERT_EQ(entry.has_value(), run.names[i].has_value()) << i << ": " << run.lines[i];
      if (entry) {
        EXPECT_EQ(entry->name, *run.names[i]) << i;
      }
    }
  }
}

// Random edits of valid lines, as a fuzzer would make them: whatever comes
// out is either refused or a consistent entry.
TEST(ParseCheckLine, RandomEditsNeverGiveAnInconsistentEntry) {
  std::mt19937 rng(20240611);
  const auto v256 = pattern(128, 1), v128 = pattern(64, 2);
  const std::string seeds[] = {
      format_line({256, false, false, false}, to_hex(v256), "a\nb"),
      format_line({128, true, false, false}, to_hex(v128), "x) = (y"),
  };
  int accepted = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string line = seeds[round % 2];
    line.pop_back();
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !line.empty(); ++e) {
      const std::size_t at = rng() % line.size();
      switch (rng() % 3) {
        case 0:
          line[at] = static_cast<char>(rng());
          break;
        case 1:
          line.erase(at, 1 + rng() % 3);
          break;
        default:
          line.insert(at, 1, "\\()= *\n\0a"[rng() % 10]);
      }
    }
    const auto entry = parse_check_line(line);
    if (!entry) continue;
    ++accepted;
    EXPECT_TRUE(entry->algorithm == 256 || entry->algorithm == 128);
    EXPECT_EQ(entry->value.size(), value_bytes(entry->algorithm)) << line;
    EXPECT_TRUE(entry->tagged || !entry->name.empty()) << line;
    EXPECT_EQ(entry->name.find('\0'), std::string::npos);
  }
  EXPECT_GT(accepted, 0);  // some edits land in the name and keep the line valid
}

}  // namespace
}  // namespace taviksum
