// Byte ranges run as a user runs them: --range against the digest of the
// same bytes cut out with dd, its lines checked again by -c, and with an
// index only the partial chunks at the two edges read, counted by the
// preload library; an index that no longer describes the file is refused.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "scratch_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string replace_name(std::string line, const std::string& from, const std::string& to) {
  const std::size_t at = line.find("(" + from + ")");
  return line.replace(at + 1, from.size(), to);
}

class Range : public tooltest::scratch_test {
 protected:
  // taviksum with the preload library counting the bytes read from files
  // named with "counted"; the count, or -1 when none was written.
  std::pair<tooltest::run_result, long long> counted_tool(const std::vector<std::string>& args) {
    const std::string count = path("count.txt");
    fs::remove(count);
    const char* asan = std::getenv("ASAN_OPTIONS");
    auto r =
        tool(args, {std::string("LD_PRELOAD=") + IO_FAULTS_PATH, "IO_FAULTS_COUNT=counted:" + count,
                    "ASAN_OPTIONS=" + (asan ? asan + std::string(":") : std::string()) +
                        "verify_asan_link_order=0"});
    long long n = -1;
    std::ifstream(count) >> n;
    return {r, n};
  }
  // The digest line of bytes [a, b) of `name`, as taviksum writes it for
  // the same bytes in a file of their own, with the range tag.
  std::string expected_line(const std::string& name, std::uint64_t a, std::uint64_t b,
                            const std::string& algorithm = "256") {
    const std::string whole = read(name);
    write("piece", whole.substr(a, b - a));
    const std::string line = tool({"-a", algorithm, "piece"}).out;
    const std::string hex = line.substr(0, line.find(' '));
    return "TAVIK" + algorithm + ":" + std::to_string(a) + "-" + std::to_string(b) + " (" + name +
           ") = " + hex + "\n";
  }
};

TEST_F(Range, RandomRangesOfRandomFilesAreTheirBytesDigests) {
  std::mt19937_64 rng(5);
  for (int round = 0; round < 12; ++round) {
    const std::uint64_t size = round == 0 ? 0 : rng() % (3 << 20);
    write("f", random_text(size, static_cast<unsigned>(round)));
    const std::uint64_t a = rng() % (size + 1);
    // Empty ranges, ranges that reach the end and ranges within.
    const std::uint64_t b = round % 3 == 0 ? a : round % 3 == 1 ? size : a + rng() % (size - a + 1);
    const std::string algorithm = round % 2 ? "128" : "256";
    const std::string want = expected_line("f", a, b, algorithm);
    const std::string spec = std::to_string(a) + "-" + (round % 3 == 1 ? "" : std::to_string(b));
    for (const std::string threads : {"1", "3"}) {
      const auto r =
          tool({"-a", algorithm, "-j", threads, "--chunk-size=4096", "--range=" + spec, "f"});
      ASSERT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.out, want) << spec;
    }
    // Standard input, read from the start, the bytes before the range dropped.
    EXPECT_EQ(tool({"-a", algorithm, "--range=" + spec}, {}, read("f")).out,
              replace_name(want, "f", "-"));
    // The line checks again, and fails once a byte of the range changes.
    write("L", want);
    EXPECT_EQ(tool({"-c", "L"}).out, "f: OK\n") << spec;
    if (b > a) {
      std::string changed = read("f");
      changed[a + (b - a) / 2] ^= 1;
      write("f", changed);
      EXPECT_EQ(tool({"-c", "L"}).out, "f: FAILED\n") << spec;
    }
  }
}

TEST_F(Range, RangesPastTheEndAreErrors) {
  write("f", "0123456789");
  const std::pair<std::string, std::string> cases[] = {
      {"5-11", "input is shorter than 11 bytes"},
      {"11-", "input is shorter than 11 bytes"},
      {"20-30", "input is shorter than 20 bytes"},
  };
  for (const auto& [spec, message] : cases) {
    for (const std::string input : {"f", "-"}) {
      const auto r = tool({"--range=" + spec, input}, {}, "0123456789");
      EXPECT_EQ(r.code, 1) << spec;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "taviksum: " + input + ": " + message + "\n");
    }
  }
  EXPECT_EQ(tool({"--range=10-", "f"}).out, expected_line("f", 10, 10));
}

// Standard input goes on past the range, a pipe or a regular file alike
// (read by offsets from where it stands), so '-' named twice reads on.
TEST_F(Range, StandardInputGoesOnPastTheRange) {
  const std::string data = random_text(5000, 8);
  write("data", data);
  for (const std::string spec : {"0-1000", "100-", "-4000"}) {
    const auto piped = tool({"--range=" + spec, "-", "-"}, {}, data);
    const int fd = ::open(path("data").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    tooltest::spawn_options from_file;
    from_file.cwd = dir_.string();
    from_file.stdin_fd = fd;
    const auto regular = tooltest::run(TAVIKSUM_PATH, {"--range=" + spec, "-", "-"}, from_file);
    ::close(fd);
    EXPECT_EQ(regular.out, piped.out) << spec;
    EXPECT_EQ(regular.err, piped.err) << spec;
    EXPECT_EQ(regular.code, piped.code) << spec;
  }
  const auto twice = tool({"--range=0-1000", "-", "-"}, {}, data);
  EXPECT_EQ(
      twice.out,
      replace_name(expected_line("data", 0, 1000), "data", "-") +
          replace_name(expected_line("data", 1000, 2000), "data", "-").replace(9, 9, "0-1000"));
}

TEST_F(Range, WithAnIndexOnlyTheEdgesAreRead) {
  const std::uint64_t c = 64 << 10, size = 40 * c + 1234;
  write("counted", random_text(size, 9));
  ASSERT_EQ(tool({"--index=64K", "counted"}).code, 0);
  write("I", tool({"--index=64K", "counted"}).out);
  std::mt19937_64 rng(8);
  for (int round = 0; round < 25; ++round) {
    std::uint64_t a = rng() % (size + 1), b = a + rng() % (size - a + 1);
    if (round == 0) a = 0, b = size;           // all whole chunks: nothing read
    if (round == 1) a = 3 * c, b = 3 * c + 5;  // within one chunk
    const std::string spec = std::to_string(a) + "-" + std::to_string(b);
    const auto [r, read_bytes] = counted_tool({"--range=" + spec, "--use-index=I", "counted"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, expected_line("counted", a, b)) << spec;
    // At most the two partial chunks at the edges.
    EXPECT_LE(read_bytes, static_cast<long long>(std::min(b - a, 2 * c))) << spec;
    const std::uint64_t first = (a + c - 1) / c, last = b == size ? 41 : b / c;
    const std::uint64_t edges =
        first < last ? (first * c - a) + (b - std::min(b, last * c)) : b - a;
    EXPECT_EQ(read_bytes, static_cast<long long>(edges)) << spec;
  }
  // Without the index every byte of the range is read, and the file's last
  // byte, which shows that its size is what it holds.
  const auto [plain, all] = counted_tool({"--range=1000-300000", "counted"});
  EXPECT_EQ(all, 299000 + 1);
}

// A file truncated while the range is read on several threads: a thread
// that read a later chunk as the truncation ran may have been handed bytes
// the truncation zeroed, with no short read to show it, so the file must
// still reach the range's end once every chunk is read.
TEST_F(Range, AFileTruncatedWhileItsRangeIsReadIsAnError) {
  const std::uint64_t c = 1 << 20;
  const std::string data = random_text(3 * c, 4);
  const char* asan = std::getenv("ASAN_OPTIONS");
  for (int round = 0; round < 10; ++round) {
    write("cut", data);
    // The second chunk's first read cuts the file inside the third chunk.
    const auto r = tool(
        {"-j3", "--chunk-size=1048576", "--range=1000-" + std::to_string(3 * c - 100), "cut"},
        {std::string("LD_PRELOAD=") + IO_FAULTS_PATH,
         "TAVIK_TEST_RESIZE=cut:" + std::to_string(1000 + c) + ":" + std::to_string(2 * c + c / 2),
         "ASAN_OPTIONS=" + (asan ? asan + std::string(":") : std::string()) +
             "verify_asan_link_order=0"});
    ASSERT_EQ(r.code, 1) << round << ": " << r.out;
    EXPECT_EQ(r.err, "taviksum: cut: file shrank while it was read\n");
  }
}

TEST_F(Range, AnIndexThatNoLongerDescribesTheFileIsRefused) {
  write("f", random_text(100000, 2));
  write("I", tool({"--index=4K", "f"}).out);
  // The same size, a byte changed: the modification time tells.
  std::string changed = read("f");
  changed[50000] ^= 1;
  write("f", changed);
  auto r = tool({"--range=10-90000", "--use-index=I", "f"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("changed since it was indexed"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  // A file the index does not hold.
  write("g", "other");
  r = tool({"--range=0-1", "--use-index=I", "g"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "taviksum: g: not in the index I\n");
  // After the update the range is right again.
  ASSERT_EQ(tool({"--update-index", "--changed=50000-50001", "I"}).code, 0);
  EXPECT_EQ(tool({"--range=10-90000", "--use-index=I", "f"}).out, expected_line("f", 10, 90000));
}

// '-' is standard input for --range with an index as without one: an index
// names files, and standard input is none of them, so a file named '-' in
// the index is not read in its place.
TEST_F(Range, StandardInputIsNotReadThroughAnIndex) {
  write("-", random_text(5000, 6));
  write("I", tool({"--index=1K", "--", "-"}).out);
  const std::string other = random_text(5000, 7);
  const auto r = tool({"--range=0-100", "--use-index=I", "-"}, {}, other);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "taviksum: -: standard input cannot be read through an index; name its file\n");
  // The file itself, named as a file, is read through the index.
  write("data", read("-"));
  EXPECT_EQ(tool({"--range=0-100", "--use-index=I", "./-"}).out,
            replace_name(expected_line("data", 0, 100), "data", "./-"));
}

}  // namespace
