// The index text: what format_index writes parses back to the same index,
// each kind of damage to it is refused with its line, and the version
// without an end line is still read.
#include "index_format.hpp"

#include <gtest/gtest.h>

#include "format.hpp"
#include "join.hpp"

namespace taviksum {
namespace {

any_state state_of(int algorithm, std::string_view text) {
  return algorithm == 128 ? any_state(tavik::state128::of(text))
                          : any_state(tavik::state256::of(text));
}

// Two files: one of three chunks of 8 bytes ("abcdefgh" "ijklmnop" "qr")
// and an empty one, with a name to escape.
chunk_index sample(int algorithm) {
  chunk_index index;
  index.algorithm = algorithm;
  index.chunk_bytes = 8;
  indexed_file f;
  f.name = "a file";
  f.size = 18;
  f.mtime_sec = 1700000000;
  f.mtime_nsec = 5;
  f.chunks = {state_of(algorithm, "abcdefgh"), state_of(algorithm, "ijklmnop"),
              state_of(algorithm, "qr")};
  f.digest = state_of(algorithm, "abcdefghijklmnopqr").digest();
  index.files.push_back(f);
  indexed_file e;
  e.name = "new\nline";
  e.digest = any_state::identity(algorithm).digest();
  index.files.push_back(e);
  return index;
}

std::string replace(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(IndexFormat, WrittenIndexParsesBack) {
  for (int algorithm : {256, 128}) {
    const chunk_index index = sample(algorithm);
    const std::string text = format_index(index);
    EXPECT_TRUE(text.starts_with("taviksum-index 2 TAVIK" + std::to_string(algorithm) + " 8\n"));
    EXPECT_TRUE(text.ends_with(") = " + to_hex(index.files[1].digest) + "\nend 2\n"));
    EXPECT_NE(text.find("file 18 1700000000.000000005 a file\nchunk "), std::string::npos);
    EXPECT_NE(text.find("file 0 0.000000000 new\\nline\n\\TAVIK"), std::string::npos);
    auto parsed = parse_index(text);
    ASSERT_TRUE(std::holds_alternative<chunk_index>(parsed))
        << std::get<index_error>(parsed).message;
    const auto& back = std::get<chunk_index>(parsed);
    ASSERT_EQ(back.files.size(), 2u);
    EXPECT_EQ(back.algorithm, algorithm);
    EXPECT_EQ(back.version, 2);
    EXPECT_EQ(back.files[0].chunks, index.files[0].chunks);
    EXPECT_EQ(back.files[1].name, "new\nline");
    EXPECT_EQ(format_index(back), text);
  }
}

TEST(IndexFormat, DamagedIndexesAreRefusedWithTheirLine) {
  const std::string good = format_index(sample(256));
  const std::size_t first_chunk = good.find("chunk ");
  const std::string chunk_line =
      good.substr(first_chunk, good.find('\n', first_chunk) + 1 - first_chunk);
  const std::string ff(256, 'f');
  const std::pair<std::string, std::string> cases[] = {
      {"", "empty: not an index"},
      {"some text", "not an index"},
      {replace(good, "taviksum-index 2", "taviksum-index 3"), "index version 3 is not known"},
      {replace(good, "TAVIK256 8", "TAVIK512 8"), "unknown variant"},
      {replace(good, "TAVIK256 8", "TAVIK256 12"), "invalid chunk size"},
      {replace(good, "file 18", "file 17x"), "invalid size"},
      {replace(good, "file 18", "file 2305843009213693952"), "invalid size"},
      // Sizes and chunk sizes that the states do not have.
      {replace(good, "TAVIK256 8", "TAVIK256 16"), "chunk state is not the state of 16 bytes"},
      {replace(good, "file 18", "file 17"), "chunk state is not the state of 1 byte"},
      {replace(good, "file 18", "file 26"), "chunk state is not the state of 8 bytes"},
      {replace(good, "file 18", "file 16"), "more chunks than 16 bytes hold"},
      {replace(good, chunk_line, ""), "chunk state is not the state of 8 bytes"},
      {replace(good, chunk_line, chunk_line + chunk_line),
       "chunk state is not the state of 2 bytes"},
      {replace(good, chunk_line, "chunk " + ff + "\n"), "chunk state is not canonical"},
      {replace(good, chunk_line, "chunk 00\n"), "malformed chunk line"},
      {replace(good, "1700000000.000000005", "1700000000.5"), "invalid modification time"},
      {replace(good, "(a file)", "(other)"), "expected the digest line of 'a file'"},
      // Cut anywhere, or extended.
      {good.substr(0, good.size() - 1), "truncated"},
      {good.substr(0, first_chunk + 100), "truncated"},
      {good.substr(0, first_chunk), "truncated"},
      {good.substr(0, good.find("end 2")), "truncated: no end line"},
      {good.substr(0, good.find('\n') + 1), "truncated: no end line"},
      {replace(good, "end 2", "end 3"), "the end line counts 3 files where the index holds 2"},
      {replace(good, "end 2", "end two"), "malformed end line"},
      {good + "junk\n", "text after the end line"},
      {good + "end 2\n", "text after the end line"},
  };
  for (const auto& [text, message] : cases) {
    auto parsed = parse_index(text);
    ASSERT_TRUE(std::holds_alternative<index_error>(parsed)) << message;
    EXPECT_EQ(std::get<index_error>(parsed).message, message);
  }
  // A tampered chunk: canonical, but not the chunk the digest was made of.
  std::string swapped = good;
  const std::size_t second = swapped.find("chunk ", first_chunk + 1);
  std::swap_ranges(swapped.begin() + first_chunk + 6, swapped.begin() + first_chunk + 262,
                   swapped.begin() + second + 6);
  auto parsed = parse_index(swapped);
  ASSERT_TRUE(std::holds_alternative<index_error>(parsed));
  EXPECT_EQ(std::get<index_error>(parsed).message, "digest does not match the chunks");
  EXPECT_EQ(std::get<index_error>(parsed).line, 6u);  // the digest line
}

TEST(IndexFormat, VersionOneHasNoEndLine) {
  const std::string good = format_index(sample(128));
  const std::string v1 = replace(good.substr(0, good.find("end 2")), "index 2", "index 1");
  // Whole, and cut after its first file's block: version 1 cannot tell.
  for (const std::string& text : {v1, v1.substr(0, v1.find("file 0"))}) {
    auto parsed = parse_index(text);
    ASSERT_TRUE(std::holds_alternative<chunk_index>(parsed))
        << std::get<index_error>(parsed).message;
    EXPECT_EQ(std::get<chunk_index>(parsed).version, 1);
    // Written back as version 2, with its end line.
    EXPECT_EQ(format_index(std::get<chunk_index>(parsed)),
              text == v1 ? good : good.substr(0, good.find("file 0")) + "end 1\n");
  }
  auto parsed = parse_index(v1 + "end 2\n");
  ASSERT_TRUE(std::holds_alternative<index_error>(parsed));
  EXPECT_EQ(std::get<index_error>(parsed).message, "expected a file line");
}

TEST(IndexFormat, LinesFedOneByOneStopAtTheFirstError) {
  index_parser parser;
  EXPECT_EQ(parser.too_long().message, "not an index");
  ASSERT_FALSE(parser.add_line("taviksum-index 2 TAVIK128 8"));
  EXPECT_EQ(parser.too_long().line, 2u);
  const auto err = parser.add_line("chunk 00");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->line, 2u);
  // Refused for good: a valid end line does not make it an index.
  EXPECT_TRUE(parser.add_line("end 0"));
  EXPECT_TRUE(std::holds_alternative<index_error>(parser.finish()));
}

TEST(JoinList, JoinsDigestsAndStatesAndRefusesBadLines) {
  const auto whole = state_of(256, "abcdefghijklmnopqr");
  const std::string a = "abcdefgh", b = "ijklmnop", c = "qr";
  const auto digest_line = [](int alg, std::string_view text, std::string_view name) {
    return to_hex(state_of(alg, text).digest()) + "  " + std::string(name);
  };
  join_list digests(std::nullopt, false);
  for (const auto& line :
       {digest_line(256, a, "p1"), std::string("# comment"), std::string(),
        "TAVIK256 (p2) = " + to_hex(state_of(256, b).digest()), digest_line(256, c, "p3") + "\r"})
    EXPECT_EQ(digests.add(line), std::nullopt) << line;
  EXPECT_EQ(digests.result(), whole.digest());

  join_list states(128, true);
  EXPECT_EQ(states.add("TAVIK128-STATE (x) = " + to_hex(state_of(128, a + b).bytes())),
            std::nullopt);
  EXPECT_EQ(states.add(to_hex(state_of(128, c).bytes()) + "  y"), std::nullopt);
  EXPECT_EQ(states.result(), state_of(128, a + b + c).bytes());

  const std::pair<std::string, std::string> refused[] = {
      {"not a line", "improperly formatted checksum line"},
      {digest_line(128, a, "other"), "a TAVIK128 line among TAVIK256 lines"},
      {std::string(256, 'f') + "  big", "an element is not below the prime"},
      {"TAVIK256-STATE (s) = " + to_hex(whole.bytes()),
       "a raw state line: join states with --state"},
  };
  for (const auto& [line, message] : refused) {
    join_list list(std::nullopt, false);
    ASSERT_EQ(list.add(digest_line(256, a, "first")), std::nullopt);
    EXPECT_EQ(list.add(line), message);
  }
}

}  // namespace
}  // namespace taviksum
