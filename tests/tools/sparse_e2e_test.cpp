// Sparse files and files with zero pages written out: taviksum's digest of
// each against the digest of the same bytes read and hashed one by one
// (TAVIK_NO_SPARSE=1), on one and several threads.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "scratch_fixture.h"

namespace {

namespace fs = std::filesystem;

class Sparse : public tooltest::scratch_test {
 protected:
  // A file of `size` bytes, all hole but the extents of random data, and of
  // zeros written out, at the given offsets.
  void make(const std::string& name, std::uint64_t size,
            const std::vector<std::pair<std::uint64_t, std::size_t>>& data,
            const std::vector<std::pair<std::uint64_t, std::size_t>>& zeros = {}) const {
    const int fd = ::open(path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    unsigned seed = 1;
    for (const auto& [at, n] : data) {
      const std::string bytes = random_text(n, seed++);
      ASSERT_EQ(::pwrite(fd, bytes.data(), n, static_cast<off_t>(at)), static_cast<ssize_t>(n));
    }
    for (const auto& [at, n] : zeros) {
      const std::string bytes(n, '\0');
      ASSERT_EQ(::pwrite(fd, bytes.data(), n, static_cast<off_t>(at)), static_cast<ssize_t>(n));
    }
    ::close(fd);
  }

  // Whether the file system reports a hole in the file: printed, so that a
  // run on one that does not shows that only zero pages were found.
  bool has_hole(const std::string& name) const {
    const int fd = ::open(path(name).c_str(), O_RDONLY);
    const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
    const off_t end = ::lseek(fd, 0, SEEK_END);
    ::close(fd);
    return hole >= 0 && hole < end;
  }

  // The same output with and without sparse reading, for each option set.
  void expect_as_read(const std::string& name, bool big = false) const {
    std::printf("%s: the file system %s holes\n", name.c_str(),
                has_hole(name) ? "reports" : "reports no");
    std::vector<std::vector<std::string>> option_sets{
        {"-j1"}, {"-j3"}, {"-a", "128", "-j2", "--chunk-size=65544"}, {"--state", "-j4"}};
    if (big) option_sets = {{"-j1"}, {"-j8"}};
    for (auto args : option_sets) {
      args.push_back(name);
      const auto expected = tool(args, {"TAVIK_NO_SPARSE=1"});
      ASSERT_EQ(expected.code, 0) << expected.err;
      const auto got = tool(args);
      EXPECT_EQ(got.out, expected.out) << args.front();
      EXPECT_EQ(got.code, 0) << got.err;
    }
  }
};

constexpr std::uint64_t MiB = 1 << 20;

TEST_F(Sparse, HolesAnywhereAndDataOffPageBoundaries) {
  make("start", 5 * MiB, {{3 * MiB + 1, 12345}});
  make("middle", 5 * MiB, {{0, 100000}, {4 * MiB + 7, MiB - 7}});
  make("end", 5 * MiB + 3, {{0, 2 * MiB + 4095}});
  make("scattered", 9 * MiB + 17, {{1, 1}, {MiB - 1, 2}, {3 * MiB + 4097, 70000}, {9 * MiB, 17}});
  make("all-hole", 7 * MiB + 5, {});
  for (const char* name : {"start", "middle", "end", "scattered", "all-hole"}) expect_as_read(name);
  // Only the first bits, ending inside a hole and inside data.
  for (const char* bits : {"--bits=31457283", "--bits=25165871"}) {
    const auto expected = tool({bits, "middle", "scattered"}, {"TAVIK_NO_SPARSE=1"});
    EXPECT_EQ(tool({bits, "middle", "scattered"}).out, expected.out) << bits;
  }
}

TEST_F(Sparse, ZeroPagesWrittenOut) {
  constexpr std::size_t page = 4096, run = 64 * 1024;
  // Runs of zeros inside random data, below, at and above the threshold,
  // on and off page boundaries, and zero pages followed by one non-zero
  // byte (the data extent after them starts mid-page).
  make("zeros", 4 * MiB, {{0, 4 * MiB}},
       {{page, run - page}, {MiB, run}, {2 * MiB + 1, run + page}, {3 * MiB, run + 2 * page - 1}});
  make("zeros-then-byte", 2 * MiB, {{run + 5 * page, 1}}, {{0, run + 5 * page}});
  for (const char* name : {"zeros", "zeros-then-byte"}) expect_as_read(name);
}

// 64 GiB apparent, a few MiB of data: nothing like 64 GiB is written or
// read. Reading every byte would take minutes, so the expected digest is
// joined (--join) from the lines of its pieces, each hashed byte by byte:
// the data extents, and the holes as lines of a file of 1 MiB of zeros.
TEST_F(Sparse, HugeSparseFile) {
  constexpr std::uint64_t GiB = std::uint64_t{1} << 30, size = 64 * GiB;
  const std::vector<std::pair<std::uint64_t, std::size_t>> data{
      {0, MiB}, {17 * GiB + 3, 2 * MiB}, {size - MiB - 1, MiB + 1}};
  make("huge", size, data);
  std::printf("huge: the file system %s holes\n", has_hole("huge") ? "reports" : "reports no");
  if (!has_hole("huge")) GTEST_SKIP() << "the file system reports no holes";

  const std::vector<std::string> plain{"TAVIK_NO_SPARSE=1"};
  write("zeros", std::string(MiB, '\0'));
  const std::string zero_line = tool({"zeros"}, plain).out;
  std::string list;
  std::uint64_t at = 0;
  unsigned seed = 1;
  const auto hole_to = [&](std::uint64_t end) {
    for (; end - at >= MiB; at += MiB) list += zero_line;
    // A file of its own for each line: --join checks a line against the
    // length of the file it names.
    const std::string rest = "rest." + std::to_string(at);
    write(rest, std::string(end - at, '\0'));
    list += tool({rest}, plain).out;
    at = end;
  };
  for (const auto& [offset, n] : data) {
    hole_to(offset);
    const std::string piece = "piece." + std::to_string(seed);
    write(piece, random_text(n, seed++));
    list += tool({piece}, plain).out;
    at += n;
  }
  hole_to(size);
  write("LIST", list);
  const auto expected = tool({"--join", "LIST"});
  ASSERT_EQ(expected.code, 0) << expected.err;
  const std::string hex = expected.out.substr(0, expected.out.find(' '));
  EXPECT_EQ(tool({"huge"}).out, hex + "  huge\n");
  EXPECT_EQ(tool({"-j1", "huge"}).out, hex + "  huge\n");
}

// A sparse file cut short while it is read ends in what looks like a hole:
// that is an error, not zeros to the size it had, in the last chunk as in
// any other. The preloaded io_faults.c cuts it at the read of one of its
// two extents of data, in the chunk that goes on to look for the next one.
TEST_F(Sparse, CutShortWhileReadFailsInAHole) {
  struct cut_case {
    std::vector<std::string> options;
    std::uint64_t at;   // the read that cuts
    std::uint64_t cut;  // the size it cuts to
  };
  const cut_case cases[] = {{{"-j1"}, 0, MiB},
                            {{"-j1"}, 4 * MiB, 4 * MiB + MiB / 2},
                            {{"-j2", "--chunk-size=4194304"}, 4 * MiB, 4 * MiB + MiB / 2}};
  for (const auto& c : cases) {
    make("cut", 5 * MiB, {{0, 100000}, {4 * MiB, 100000}});
    auto args = c.options;
    args.push_back("cut");
    const auto r = tool(
        args, {std::string("LD_PRELOAD=") + IO_FAULTS_PATH, "ASAN_OPTIONS=verify_asan_link_order=0",
               "TAVIK_TEST_RESIZE=cut:" + std::to_string(c.at) + ":" + std::to_string(c.cut)});
    const std::string shown = c.options.back() + " at " + std::to_string(c.at);
    ASSERT_EQ(fs::file_size(path("cut")), c.cut) << shown << ": not cut";
    EXPECT_EQ(r.code, 1) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(r.err, "taviksum: cut: file shrank while it was read\n") << shown;
  }
}

}  // namespace
