// The command-line parser of taviksum: GNU-style option syntax, values,
// and the options that are refused in the wrong mode.
#include "args.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace taviksum {
namespace {

parse_result parse(std::initializer_list<std::string_view> args) {
  const std::vector<std::string_view> v(args);
  return parse_args(v);
}

options parse_ok(std::initializer_list<std::string_view> args) {
  auto r = parse(args);
  if (auto* e = std::get_if<usage_error>(&r)) {
    ADD_FAILURE() << "unexpected usage error: " << e->message;
    return {};
  }
  return std::get<options>(r);
}

std::string parse_error(std::initializer_list<std::string_view> args) {
  auto r = parse(args);
  if (auto* e = std::get_if<usage_error>(&r)) return e->message;
  ADD_FAILURE() << "no usage error";
  return {};
}

TEST(ParseArgs, DefaultsHashStandardInputWith256) {
  const options o = parse_ok({});
  EXPECT_EQ(o.action, command::hash);
  EXPECT_EQ(o.algorithm, 256);
  EXPECT_FALSE(o.algorithm_given);
  EXPECT_TRUE(o.files.empty());
  EXPECT_EQ(o.threads, 0u);
  EXPECT_EQ(o.chunk_bytes, default_chunk_bytes);
  EXPECT_EQ(o.progress, progress_choice::automatic);
  EXPECT_FALSE(o.bits.has_value());
}

TEST(ParseArgs, EverySpellingOfAValue) {
  for (auto args : std::vector<std::vector<std::string_view>>{
           {"-a", "128"},
           {"-a128"},
           {"--algorithm=128"},
           {"--algorithm", "128"},
           {"--alg=128"},
           {"--a", "tavik128"},
           {"-zta", "TAVIK128"},
       }) {
    auto r = parse_args(args);
    ASSERT_TRUE(std::holds_alternative<options>(r)) << args.front();
    EXPECT_EQ(std::get<options>(r).algorithm, 128) << args.front();
    EXPECT_TRUE(std::get<options>(r).algorithm_given);
  }
}

TEST(ParseArgs, GroupedShortOptionsAndAttachedValue) {
  const options o = parse_ok({"-cw", "sums"});
  EXPECT_EQ(o.action, command::check);
  EXPECT_EQ(o.report, check_report::warn);
  EXPECT_EQ(o.files, std::vector<std::string>{"sums"});

  const options z = parse_ok({"-bzj3", "f"});
  EXPECT_TRUE(z.binary);
  EXPECT_TRUE(z.zero);
  EXPECT_EQ(z.threads, 3u);
  EXPECT_EQ(z.files, std::vector<std::string>{"f"});
}

TEST(ParseArgs, FilesMixWithOptionsAndDoubleDashEndsOptions) {
  const options o = parse_ok({"f1", "--tag", "-", "f2", "--", "-c", "--tag", "-"});
  EXPECT_TRUE(o.tag);
  EXPECT_EQ(o.action, command::hash);
  EXPECT_EQ(o.files, (std::vector<std::string>{"f1", "-", "f2", "-c", "--tag", "-"}));
}

TEST(ParseArgs, LongOptionsAbbreviateUniquely) {
  EXPECT_TRUE(parse_ok({"--stri", "-c"}).strict);
  EXPECT_EQ(parse_ok({"--prog"}).progress, progress_choice::always);
  EXPECT_EQ(parse_ok({"--no-p"}).progress, progress_choice::never);
  EXPECT_TRUE(parse_ok({"--ignore", "-c"}).ignore_missing);
  EXPECT_EQ(parse_ok({"--ch", "f"}).action, command::check);  // --chunk-size is not a candidate
  EXPECT_EQ(parse_error({"--chunk=8"}), "unrecognized option '--chunk'");
  EXPECT_EQ(parse_error({"--sta"}),
            "option '--sta' is ambiguous; possibilities: '--state' '--status'");
  EXPECT_EQ(parse_error({"--st=1"}),
            "option '--st' is ambiguous; possibilities: '--state' '--status' '--strict'");
}

TEST(ParseArgs, NumericValues) {
  EXPECT_EQ(parse_ok({"--bits=0"}).bits, 0u);
  EXPECT_EQ(parse_ok({"--bits", "18446744073709551615"}).bits, 18446744073709551615u);
  EXPECT_EQ(parse_ok({"-j", "256"}).threads, 256u);
  EXPECT_EQ(parse_ok({"--chunk-size=24"}).chunk_bytes, 24u);

  for (auto bad : {"--bits=18446744073709551616", "--bits=-1", "--bits=+1", "--bits=1x",
                   "--bits=", "--bits= 1"})
    EXPECT_EQ(parse_error({bad}).rfind("invalid number of bits", 0), 0u) << bad;
  for (auto bad : {"0", "257", "two", ""})
    EXPECT_EQ(parse_error({"-j", bad}).rfind("invalid number of threads", 0), 0u) << bad;
  for (auto bad : {"--chunk-size=0", "--chunk-size=12", "--chunk-size=x"})
    EXPECT_EQ(parse_error({bad}).rfind("invalid chunk size", 0), 0u) << bad;
  EXPECT_EQ(parse_error({"-a", "512"}), "invalid algorithm '512' (choose 256 or 128)");
}

TEST(ParseArgs, ByteRanges) {
  struct good {
    const char* text;
    byte_range range;
  };
  const good goods[] = {
      {"0-10", {0, 10}},         {"4k-1M", {4096, 1 << 20}},
      {"5-", {5, std::nullopt}}, {"-8G", {0, std::uint64_t{8} << 30}},
      {"7-7", {7, 7}},           {"0-", {0, std::nullopt}},
  };
  for (const auto& g : goods) {
    const std::string arg = std::string("--range=") + g.text;
    EXPECT_EQ(parse_ok({arg}).range, g.range) << g.text;
  }
  for (auto bad : {"", "-", "10-5", "a-b", "5", "1-2-3", "-1-2", "5 -6", "1x-2", "0x10-20"})
    EXPECT_EQ(parse_error({std::string("--range=") + bad}).rfind("invalid byte range", 0), 0u)
        << bad;
  EXPECT_EQ(parse_error({"--range=1-2", "--bits=8"}),
            "options '--range' and '--bits' are incompatible");
  EXPECT_EQ(parse_error({"--range=1-2", "-c"}),
            "the --range option is meaningless when verifying checksums");
  EXPECT_EQ(parse_error({"--range=1-2", "--join"}),
            "the --range option is meaningless when joining checksum lines");
}

TEST(ParseArgs, SyntaxErrorsWordedAsGetopt) {
  struct {
    std::vector<std::string_view> args;
    std::string message;
  } cases[] = {
      {{"-x"}, "invalid option -- 'x'"},
      {{"-cq"}, "invalid option -- 'q'"},
      {{"--frob"}, "unrecognized option '--frob'"},
      {{"--frob=3"}, "unrecognized option '--frob'"},
      {{"--tag=yes"}, "option '--tag' doesn't allow an argument"},
      {{"-a"}, "option requires an argument -- 'a'"},
      {{"f", "-j"}, "option requires an argument -- 'j'"},
      {{"--algorithm"}, "option '--algorithm' requires an argument"},
      {{"--bits"}, "option '--bits' requires an argument"},
  };
  for (const auto& c : cases) {
    auto r = parse_args(c.args);
    ASSERT_TRUE(std::holds_alternative<usage_error>(r)) << c.message;
    EXPECT_EQ(std::get<usage_error>(r).message, c.message);
  }
}

TEST(ParseArgs, OptionsRefusedInTheWrongMode) {
  EXPECT_EQ(parse_error({"-c", "--tag"}),
            "the --tag option is meaningless when verifying checksums");
  EXPECT_EQ(parse_error({"--zero", "-c"}),
            "the --zero option is not supported when verifying checksums");
  EXPECT_EQ(parse_error({"-c", "-t"}),
            "the --binary and --text options are meaningless when verifying checksums");
  for (auto opt : {"--quiet", "--status", "--strict", "--warn", "--ignore-missing"})
    EXPECT_EQ(parse_error({opt, "f"}),
              "the " + std::string(opt) + " option is meaningful only when verifying checksums");
  EXPECT_EQ(parse_error({"-w"}), "the --warn option is meaningful only when verifying checksums");

  // What checking does accept.
  const options o = parse_ok({"-c", "--quiet", "--status", "--strict", "-w", "--ignore-missing",
                              "-a", "128", "--bits=5", "--state", "-j2"});
  EXPECT_TRUE(o.strict && o.ignore_missing && o.state);

  // Conflicts come in a fixed order, whatever the order of the options.
  EXPECT_EQ(parse_error({"--tag", "-t", "-c", "-z"}), "--tag does not support --text mode");
  EXPECT_EQ(parse_error({"-t", "-c", "--tag", "-z"}),
            "the --zero option is not supported when verifying checksums");
  EXPECT_EQ(parse_error({"-t", "-c", "--tag"}),
            "the --tag option is meaningless when verifying checksums");
  EXPECT_EQ(parse_error({"--strict", "--quiet", "--ignore-missing"}),
            "the --ignore-missing option is meaningful only when verifying checksums");
  EXPECT_EQ(parse_error({"--strict", "--quiet"}),
            "the --quiet option is meaningful only when verifying checksums");
}

TEST(ParseArgs, TagCountsAsBinaryMode) {
  // --tag after --text overrides it; --text after --tag conflicts.
  const options o = parse_ok({"--text", "--tag", "f"});
  EXPECT_TRUE(o.tag);
  EXPECT_TRUE(parse_ok({"--tag", "-b", "f"}).tag);
  EXPECT_EQ(parse_error({"--tag", "--text", "f"}), "--tag does not support --text mode");
}

TEST(ParseArgs, LastOfStatusWarnAndQuietWins) {
  struct {
    std::vector<std::string_view> args;
    check_report report;
  } cases[] = {
      {{"-c"}, check_report::normal},
      {{"-c", "--status", "--warn"}, check_report::warn},
      {{"-c", "--warn", "--status"}, check_report::status},
      {{"-cw", "--quiet"}, check_report::quiet},
      {{"-c", "--quiet", "--status"}, check_report::status},
      {{"-c", "--status", "--quiet", "-w"}, check_report::warn},
  };
  for (const auto& c : cases) {
    auto r = parse_args(c.args);
    ASSERT_TRUE(std::holds_alternative<options>(r)) << c.args.back();
    EXPECT_EQ(std::get<options>(r).report, c.report) << c.args.back();
  }
  EXPECT_EQ(parse_error({"--warn", "--quiet", "f"}),
            "the --quiet option is meaningful only when verifying checksums");
  EXPECT_EQ(parse_error({"--quiet", "--warn", "f"}),
            "the --warn option is meaningful only when verifying checksums");
}

TEST(ParseArgs, HelpAndVersionEndTheParse) {
  EXPECT_EQ(parse_ok({"--help", "--bogus"}).action, command::help);
  EXPECT_EQ(parse_ok({"f", "--vers", "-x"}).action, command::version);
  // What comes before them is still parsed.
  EXPECT_EQ(parse_error({"--bogus", "--help"}), "unrecognized option '--bogus'");
}

}  // namespace
}  // namespace taviksum

namespace taviksum {
namespace {

TEST(ParseArgs, JoinAndIndexCommands) {
  EXPECT_EQ(parse_ok({"--join", "--state", "--tag", "-z", "SUMS"}).action, command::join);
  EXPECT_EQ(parse_ok({"--index", "f"}).index_chunk_bytes, default_index_chunk_bytes);
  for (const auto& [text, bytes] :
       std::initializer_list<std::pair<std::string_view, std::uint64_t>>{
           {"--index=8", 8},
           {"--index=64K", 64 << 10},
           {"--index=3M", 3 << 20},
           {"--index=2G", std::uint64_t{2} << 30},
           {"--index=64k", 64 << 10},
           {"--index=3m", 3 << 20},
           {"--index=2g", std::uint64_t{2} << 30}}) {
    const options o = parse_ok({text, "f"});
    EXPECT_EQ(o.action, command::index);
    EXPECT_EQ(o.index_chunk_bytes, bytes) << text;
  }
  for (auto bad : {"--index=0", "--index=12", "--index=1x", "--index=M", "--index=1.5M"})
    EXPECT_NE(parse_error({bad, "f"}).find("invalid index chunk size"), std::string::npos) << bad;
  // The size only with '=': a following argument is a file.
  EXPECT_EQ(parse_ok({"--index", "16M"}).files, std::vector<std::string>{"16M"});
  EXPECT_EQ(parse_ok({"--check-index", "-j3", "I"}).action, command::check_index);
  EXPECT_EQ(parse_ok({"--update-index", "--tag", "I"}).action, command::update_index);
  // "--che" still means --check: --check-index is spelt out in full.
  EXPECT_EQ(parse_ok({"--che", "SUMS"}).action, command::check);
  EXPECT_EQ(parse_ok({"--upd", "I"}).action, command::update_index);

  EXPECT_EQ(parse_error({"--join", "--bits=8"}),
            "the --bits option is meaningless when joining checksum lines");
  EXPECT_EQ(parse_error({"--index", "--state", "f"}),
            "the --state option is meaningless when writing an index");
  EXPECT_EQ(parse_error({"--check-index", "--tag"}),
            "the --tag option is meaningless when reading an index");
  EXPECT_EQ(parse_error({"--update-index", "a", "b"}), "--update-index takes one INDEX");
  EXPECT_EQ(parse_error({"--index"}), "--index needs at least one FILE");
}

TEST(ParseArgs, NoWaitOnlyWithUpdateIndex) {
  EXPECT_TRUE(parse_ok({"--update-index", "--no-wait", "I"}).no_wait);
  EXPECT_TRUE(parse_ok({"--no-w", "--update-index", "I"}).no_wait);
  EXPECT_FALSE(parse_ok({"--update-index", "I"}).no_wait);
  for (const char* mode : {"--check-index", "-c", "--join"})
    EXPECT_EQ(parse_error({mode, "--no-wait", "I"}),
              "the --no-wait option is meaningful only with --update-index")
        << mode;
  EXPECT_EQ(parse_error({"--no-wait", "f"}),
            "the --no-wait option is meaningful only with --update-index");
}

}  // namespace
}  // namespace taviksum

namespace taviksum {
namespace {

TEST(ParseArgs, TwoModesAreRefusedInEitherOrder) {
  struct {
    std::vector<std::string_view> args;
    std::string message;
  } cases[] = {
      {{"-c", "--join", "L"}, "options '--check' and '--join' are incompatible"},
      {{"--join", "-c", "L"}, "options '--join' and '--check' are incompatible"},
      {{"--check-index", "--index", "I"}, "options '--check-index' and '--index' are incompatible"},
      {{"--update-index", "-c", "I"}, "options '--update-index' and '--check' are incompatible"},
      {{"--index=64K", "--update-index", "I"},
       "options '--index' and '--update-index' are incompatible"},
      {{"-cw", "--check-index", "I"}, "options '--check' and '--check-index' are incompatible"},
      {{"--join", "--index", "f"}, "options '--join' and '--index' are incompatible"},
      // The first two given are named, and before any other conflict.
      {{"--join", "--tag", "--check-index", "-c", "I"},
       "options '--join' and '--check-index' are incompatible"},
  };
  for (const auto& c : cases) {
    auto r = parse_args(c.args);
    ASSERT_TRUE(std::holds_alternative<usage_error>(r)) << c.message;
    EXPECT_EQ(std::get<usage_error>(r).message, c.message);
  }
  // One mode given twice is that mode; --help still ends the parse.
  EXPECT_EQ(parse_ok({"-c", "--check", "L"}).action, command::check);
  EXPECT_EQ(parse_ok({"--index", "--index=8", "f"}).index_chunk_bytes, 8u);
  EXPECT_EQ(parse_ok({"-c", "--join", "--help"}).action, command::help);
}

TEST(ParseArgs, IndexSizeGivenAsAFile) {
  for (auto size : {"64K", "64k", "3m", "16M", "2g", "4096"})
    EXPECT_EQ(index_size_hint(size), "did you mean --index=" + std::string(size) + "?");
  for (auto name : {"disk.img", "12", "0", "K", "64KiB"})
    EXPECT_EQ(index_size_hint(name), std::nullopt) << name;
}

}  // namespace
}  // namespace taviksum
