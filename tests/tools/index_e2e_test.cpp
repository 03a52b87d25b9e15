// The chunk index run as a user runs it: damage found chunk by chunk,
// growth and shrinking reported, an index brought up to date after appends
// (and never left broken), and damaged indexes refused.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "scratch_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t MiB = 1 << 20;
// 5 MiB and a partial chunk, in chunks of 1 MiB.
constexpr std::uint64_t file_size = 5 * MiB + 123;

class Index : public tooltest::scratch_test {
 protected:
  void SetUp() override {
    scratch_test::SetUp();
    write("f", random_text(file_size, 3));
    const auto r = tool({"--index=1M", "f"});
    ASSERT_EQ(r.code, 0) << r.err;
    write("I", r.out);
  }

  void flip(const std::string& name, std::uint64_t at) const {
    std::fstream f(path(name), std::ios::binary | std::ios::in | std::ios::out);
    f.seekg(static_cast<std::streamoff>(at));
    const char c = static_cast<char>(f.get());
    f.seekp(static_cast<std::streamoff>(at));
    f.put(static_cast<char>(c ^ 0x40));
  }
};

TEST_F(Index, DamageIsFoundInItsChunk) {
  EXPECT_EQ(tool({"--check-index", "I"}).out, "f: OK\n");
  const std::string original = read("f");
  const std::pair<std::uint64_t, std::string> damage[] = {
      {0, "0-1048576"},
      {MiB - 1, "0-1048576"},
      {MiB, "1048576-2097152"},
      {MiB + 1, "1048576-2097152"},
      {file_size - 1, "5242880-5243003"},
  };
  for (const auto& [at, range] : damage) {
    write("f", original);
    flip("f", at);
    for (const char* threads : {"-j1", "-j4"}) {
      const auto r = tool({"--check-index", threads, "I"});
      EXPECT_EQ(r.out, "f: FAILED bytes " + range + "\n") << at;
      EXPECT_EQ(r.code, 1);
    }
  }
  // Two chunks at once, each on its line.
  write("f", original);
  flip("f", 10);
  flip("f", 3 * MiB + 10);
  EXPECT_EQ(tool({"--check-index", "I"}).out,
            "f: FAILED bytes 0-1048576\nf: FAILED bytes 3145728-4194304\n");
}

TEST_F(Index, GrownAndShrunkFilesCompareTheirCommonChunks) {
  append("f", "more");
  auto r = tool({"--check-index", "I"});
  EXPECT_EQ(r.out, "f: grew from 5243003 to 5243007 bytes\n");
  EXPECT_EQ(r.code, 1);

  fs::resize_file(path("f"), 3 * MiB + 5);
  flip("f", MiB + 7);
  r = tool({"--check-index", "I"});
  EXPECT_EQ(r.out, "f: FAILED bytes 1048576-2097152\nf: shrank from 5243003 to 3145733 bytes\n");
  EXPECT_EQ(r.code, 1);

  fs::remove(path("f"));
  r = tool({"--check-index", "I"});
  EXPECT_EQ(r.out, "f: FAILED open or read\n");
  EXPECT_EQ(r.err, "taviksum: f: No such file or directory\n");
}

TEST_F(Index, UpdateAfterAppendsEqualsAFreshIndex) {
  ::chmod(path("I").c_str(), 0640);
  // Inside the last partial chunk, across several chunks, up to a chunk's end.
  for (const std::uint64_t more :
       {std::uint64_t{100}, 3 * MiB + 17, 1 * MiB - (file_size + 3 * MiB + 117) % MiB}) {
    append("f", random_text(static_cast<std::size_t>(more), static_cast<unsigned>(more)));
    const auto r = tool({"--update-index", "I"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, tool({"f"}).out);
    EXPECT_EQ(read("I"), tool({"--index=1M", "f"}).out) << more;
    EXPECT_EQ(tool({"--check-index", "I"}).out, "f: OK\n");
  }
  EXPECT_EQ(fs::status(path("I")).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Several files, TAVIK128, one of them sparse, and the tagged line.
  write("sparse", "");
  fs::resize_file(path("sparse"), 9 * MiB);
  write("small", "x");
  write("I128", tool({"-a", "128", "--index=64K", "f", "sparse", "small"}).out);
  append("small", "y");
  fs::resize_file(path("sparse"), 11 * MiB + 1);
  const auto r = tool({"--update-index", "--tag", "I128"});
  EXPECT_EQ(r.out, tool({"-a", "128", "--tag", "f", "sparse", "small"}).out);
  EXPECT_EQ(read("I128"), tool({"-a", "128", "--index=64K", "f", "sparse", "small"}).out);
}

TEST_F(Index, FailedUpdatesLeaveTheIndexAsItWas) {
  const std::string before = read("I");
  // Killed after writing the new index, before renaming it over the old.
  append("f", "appended");
  auto r = tool({"--update-index", "I"}, {"TAVIKSUM_TEST_KILL_BEFORE_RENAME=1"});
  EXPECT_EQ(r.code, 128 + 9);
  EXPECT_EQ(read("I"), before);
  EXPECT_EQ(tool({"--check-index", "I"}).out, "f: grew from 5243003 to 5243011 bytes\n");

  // A file that shrank.
  fs::resize_file(path("f"), file_size - 1);
  r = tool({"--update-index", "I"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "taviksum: f: shrank from 5243003 to 5243002 bytes; I left unchanged\n");
  EXPECT_EQ(read("I"), before);
}

TEST_F(Index, DamagedIndexesAreRefused) {
  const std::string good = read("I");
  const std::size_t second_chunk = good.find("\nchunk ", good.find("\nchunk ") + 1) + 1;
  std::string tampered = good;
  tampered[second_chunk + 10] = tampered[second_chunk + 10] == '0' ? '1' : '0';
  std::string dropped = good;
  dropped.erase(second_chunk, good.find('\n', second_chunk) + 1 - second_chunk);
  const std::pair<std::string, std::string> cases[] = {
      {good.substr(0, good.size() / 2), "invalid index: truncated"},
      {dropped, "8: invalid index: 5 chunks where 5243003 bytes hold 6"},
      {tampered, "9: invalid index: digest does not match the chunks"},
      {"some text\n", "1: invalid index: not an index"},
  };
  for (const auto& [text, message] : cases) {
    write("BAD", text);
    for (const char* command : {"--check-index", "--update-index"}) {
      const auto r = tool({command, "BAD"});
      EXPECT_EQ(r.code, 1) << message;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "taviksum: BAD: " + message + "\n");
      EXPECT_EQ(read("BAD"), text);
    }
  }
}

// Chunks are laid out by the size, so a file whose size says nothing (/proc
// says empty, /sys 4096 bytes) is refused rather than indexed as what its
// size says.
TEST_F(Index, FilesWhoseSizeSaysNothingAreRefused) {
  for (const std::string name :
       {"/proc/sys/kernel/ostype", "/sys/kernel/mm/transparent_hugepage/enabled"}) {
    if (!std::ifstream(name)) continue;
    const auto r = tool({"--index", name});
    EXPECT_EQ(r.code, 1) << name;
    EXPECT_EQ(r.err, "taviksum: " + name + ": its size does not say what it holds\n");
  }
}

}  // namespace
