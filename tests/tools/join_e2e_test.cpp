// --join run on the checksum lines of parts: the line of their
// concatenation, in every output format, and lists refused whole.
#include <random>

#include "scratch_fixture.h"

namespace {

// The hex field of a checksum line in either format.
std::string hex_of(const std::string& line) {
  const std::size_t eq = line.find(" = ");
  if (eq != std::string::npos) return line.substr(eq + 3, line.find('\n') - eq - 3);
  return line.substr(0, line.find(' '));
}

class Join : public tooltest::scratch_test {
 protected:
  // `whole` cut at random places into `count` parts (some empty), written
  // as part.00, part.01, ...; their names.
  std::vector<std::string> split(const std::string& whole, int count, unsigned seed) const {
    std::mt19937 rng(seed);
    std::vector<std::size_t> cuts{0, whole.size()};
    for (int i = 1; i < count; ++i) cuts.push_back(rng() % (whole.size() + 1));
    cuts.push_back(cuts[1]);  // an empty part
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::string> names;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
      const std::string name = "part." + std::string(i < 10 ? "0" : "") + std::to_string(i);
      write(name, whole.substr(cuts[i], cuts[i + 1] - cuts[i]));
      names.push_back(name);
    }
    return names;
  }
};

TEST_F(Join, PartsJoinToTheWhole) {
  const std::string whole = random_text(300000, 1);
  write("whole", whole);
  for (unsigned seed = 1; seed <= 4; ++seed) {
    for (const std::vector<std::string>& opts : {std::vector<std::string>{},
                                                 {"-a", "128"},
                                                 {"--tag"},
                                                 {"--state"},
                                                 {"--state", "--tag"}}) {
      auto args = opts;
      for (const auto& n : split(whole, static_cast<int>(seed * 3), seed)) args.push_back(n);
      write("SUMS", tool(args).out);
      auto join_args = opts;
      join_args.insert(join_args.begin(), "--join");
      join_args.push_back("SUMS");
      const auto joined = tool(join_args);
      auto whole_args = opts;
      whole_args.push_back("whole");
      const auto expected = tool(whole_args).out;
      EXPECT_EQ(joined.code, 0) << joined.err;
      EXPECT_EQ(hex_of(joined.out), hex_of(expected)) << seed << " " << opts.size();
      // The list's name, in the format asked for.
      const bool tag = std::find(opts.begin(), opts.end(), "--tag") != opts.end();
      if (tag)
        EXPECT_TRUE(joined.out.find(" (SUMS) = ") != std::string::npos) << joined.out;
      else
        EXPECT_TRUE(joined.out.ends_with("  SUMS\n")) << joined.out;
    }
  }
  // Lists from standard input, NUL-terminated output, and a comment.
  const auto names = split(whole, 5, 9);
  auto args = names;
  const std::string sums = "# parts\n" + tool(args).out;
  const auto joined = tool({"--join", "-z"}, {}, sums);
  EXPECT_EQ(joined.out, hex_of(tool({"whole"}).out) + "  -" + std::string(1, '\0'));
}

// Range lines of one file join to the line of their bytes together,
// with the file there or not: a range line is checked against the length
// it carries, not against its file's size.
TEST_F(Join, RangeLinesJoinByTheLengthTheyCarry) {
  write("f", random_text(300000, 4));
  for (const std::vector<std::string>& opts :
       {std::vector<std::string>{}, {"--state", "--tag"}, {"-a", "128"}}) {
    std::string sums;
    for (const char* r :
         {"--range=0-100", "--range=100-70000", "--range=70000-70000", "--range=70000-"}) {
      auto args = opts;
      args.insert(args.end(), {r, "f"});
      sums += tool(args).out;
    }
    write("SUMS", sums);
    auto join_args = opts;
    join_args.insert(join_args.end(), {"--join", "SUMS"});
    auto whole_args = opts;
    whole_args.push_back("f");
    const auto joined = tool(join_args);
    EXPECT_EQ(joined.code, 0) << joined.err;
    EXPECT_EQ(hex_of(joined.out), hex_of(tool(whole_args).out)) << opts.size();
    // A range edited by hand no longer fits its state, file or none.
    write("SUMS", sums.replace(sums.find(":100-70000"), 10, ":100-70001"));
    for (int away = 0; away < 2; ++away) {
      if (away) std::filesystem::rename(path("f"), path("g"));
      const auto r = tool(join_args);
      EXPECT_EQ(r.code, 1) << away;
      EXPECT_NE(r.err.find("SUMS: 2: not of the 69901 bytes of f's range 100-70001"),
                std::string::npos)
          << r.err;
    }
    std::filesystem::rename(path("g"), path("f"));
  }
}

TEST_F(Join, LastPartWrittenWithBits) {
  const std::string whole = random_text(100000, 2);
  write("whole", whole);
  write("head", whole.substr(0, 60000));
  write("tail", whole.substr(60000));
  const std::uint64_t tail_bits = 8 * 39999 + 5;
  for (const char* algorithm : {"256", "128"}) {
    write("SUMS", tool({"-a", algorithm, "head"}).out +
                      tool({"-a", algorithm, "--bits=" + std::to_string(tail_bits), "tail"}).out);
    // The lines are of shorter messages than their files: they join where
    // the files are absent, as published lines do.
    tooltest::spawn_options elsewhere;
    elsewhere.cwd = path("elsewhere");
    std::filesystem::create_directory(elsewhere.cwd);
    const auto joined = tooltest::run(TAVIKSUM_PATH, {"--join", path("SUMS")}, elsewhere);
    const auto expected =
        tool({"-a", algorithm, "--bits=" + std::to_string(8 * 60000 + tail_bits), "whole"});
    EXPECT_EQ(hex_of(joined.out), hex_of(expected.out)) << algorithm;
  }
}

TEST_F(Join, BadListsPrintNothing) {
  write("a", "first part");
  write("b", "second part");
  const std::string good = tool({"a", "b"}).out;
  const std::string line_a = good.substr(0, good.find('\n') + 1);
  const std::string big = std::string(256, 'f') + "  big\n";
  const std::string other = tool({"-a", "128", "b"}).out;
  const std::pair<std::string, std::string> lists[] = {
      {line_a + "not a checksum line\n", "2: improperly formatted checksum line"},
      {line_a + big, "2: an element is not below the prime"},
      {line_a + other, "2: a TAVIK128 line among TAVIK256 lines"},
      {tool({"--state", "--tag", "a"}).out, "1: a raw state line: join states with --state"},
  };
  for (const auto& [text, message] : lists) {
    write("BAD", text);
    write("GOOD", good);
    const auto r = tool({"--join", "BAD", "GOOD"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "taviksum: BAD: " + message + "\n");
    // Only the good list's line.
    EXPECT_EQ(r.out, tool({"--join", "GOOD"}).out);
  }
  // -a: a line of the other variant is refused even first.
  write("BAD", other);
  EXPECT_EQ(tool({"--join", "-a", "256", "BAD"}).err,
            "taviksum: BAD: 1: a TAVIK128 line among TAVIK256 lines\n");
  EXPECT_EQ(tool({"--join", "missing"}).err, "taviksum: missing: No such file or directory\n");
}

// Lists that give no message's line: nothing joined, or a value that is no
// message's state, or a line not of the length of the file it names.
TEST_F(Join, ListsNoMessageHasAreRefused) {
  write("a", "first part");
  write("b", "second part");
  write("changed", "was shorter");
  const std::string digests = tool({"a", "b"}).out;
  const std::string digest_a = digests.substr(0, digests.find('\n') + 1);
  const std::string stale = tool({"changed"}).out;
  append("changed", "!");
  const std::string zeros(256, '0');
  const std::string none = "no properly formatted checksum lines found";
  struct {
    std::vector<std::string> opts;
    std::string list;
    std::string message;
  } cases[] = {
      {{}, "", none},
      {{"--state"}, "# only a comment\n\n", none},
      {{}, zeros + "  a\n", "1: a digest that no message has (its state's determinant is 0)"},
      {{"--state"},
       tool({"--state", "a"}).out + zeros + "  nowhere\n",
       "2: a state that no message has (its determinant is 0)"},
      {{},
       tool({"--state", "a", "b"}).out,
       "1: the raw state of a, not its digest: was the list written with --state?"},
      {{"--state"},
       digests,
       "1: the digest of a, not its state: was the list written without --state?"},
      {{},
       digest_a + stale,
       "2: not of the 12 bytes of changed: was the list written with --state, or with --bits, "
       "or has the file changed since?"},
  };
  for (const auto& c : cases) {
    write("LIST", c.list);
    auto args = c.opts;
    args.insert(args.begin(), "--join");
    args.push_back("LIST");
    const auto r = tool(args);
    EXPECT_EQ(r.code, 1) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.err, "taviksum: LIST: " + c.message + "\n");
  }
  // A second '-' finds standard input at its end.
  const auto twice = tool({"--join", "-", "-"}, {}, digests);
  EXPECT_EQ(twice.code, 1);
  EXPECT_EQ(twice.out, tool({"--join", "-"}, {}, digests).out);
  EXPECT_EQ(twice.err, "taviksum: 'standard input': " + none + "\n");
}

TEST_F(Join, StateLinesCheckByTheirTag) {
  write("f", "some bytes");
  const std::string state_line = tool({"--state", "--tag", "f"}).out;
  ASSERT_TRUE(state_line.starts_with("TAVIK256-STATE (f) = ")) << state_line;
  write("S", state_line);
  EXPECT_EQ(tool({"-c", "S"}).out, "f: OK\n");
  EXPECT_EQ(tool({"-c", "--state", "S"}).out, "f: OK\n");
  // The old form of a state line, tagged as a digest, checks with --state.
  write("OLD", "TAVIK256 (f) = " + hex_of(state_line) + "\n");
  EXPECT_EQ(tool({"-c", "--state", "OLD"}).out, "f: OK\n");
  EXPECT_EQ(tool({"-c", "OLD"}).out, "f: FAILED\n");

  // A listed state that no message has fails and says why, tagged or with
  // --state.
  const std::string zeros(256, '0');
  for (const auto& [list, state] : std::initializer_list<std::pair<std::string, bool>>{
           {"TAVIK256-STATE (f) = " + zeros + "\n", false},
           {zeros + "  f\n", true},
           {std::string(256, 'f') + "  f\n", true}}) {
    write("Z", list);
    const auto r = state ? tool({"-c", "--state", "Z"}) : tool({"-c", "Z"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "f: FAILED\n");
    EXPECT_EQ(r.err.rfind("taviksum: f: the listed state is not the state of any message\n", 0), 0u)
        << r.err;
  }
}

}  // namespace
