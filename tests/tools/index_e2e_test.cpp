// The chunk index run as a user runs it: damage found chunk by chunk,
// growth and shrinking reported, an index brought up to date after appends
// (and never left broken, nor left behind in pieces), damaged, truncated
// and tampered indexes refused, and an update that replaces only the
// regular file its path resolves to, one update at a time.
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "scratch_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

constexpr std::uint64_t MiB = 1 << 20;
// 5 MiB and a partial chunk, in chunks of 1 MiB.
constexpr std::uint64_t file_size = 5 * MiB + 123;

// Whether files opened with O_TMPFILE can be made in dir.
bool has_tmpfile(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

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

  // taviksum with the faults of io_faults.c preloaded, and NAME=value
  // settings that choose them.
  tooltest::run_result faulty_tool(const std::vector<std::string>& args,
                                   std::vector<std::string> env) const {
    env.push_back(std::string("LD_PRELOAD=") + IO_FAULTS_PATH);
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back("ASAN_OPTIONS=" + (asan ? asan + std::string(":") : std::string()) +
                  "verify_asan_link_order=0");
    return tool(args, env);
  }

  // The names in the scratch directory.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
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
  auto r = faulty_tool({"--update-index", "I"}, {"IO_FAULTS_RAISE=renameat 9"});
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
  const std::size_t third_chunk = good.find("\nchunk ", second_chunk) + 1;
  // A digit changed, and two chunks of the same length swapped.
  std::string tampered = good;
  tampered[second_chunk + 10] = tampered[second_chunk + 10] == '0' ? '1' : '0';
  std::string swapped = good;
  std::swap_ranges(swapped.begin() + static_cast<std::ptrdiff_t>(second_chunk),
                   swapped.begin() + static_cast<std::ptrdiff_t>(third_chunk),
                   swapped.begin() + static_cast<std::ptrdiff_t>(third_chunk));
  std::string dropped = good;
  dropped.erase(second_chunk, good.find('\n', second_chunk) + 1 - second_chunk);
  const std::pair<std::string, std::string> cases[] = {
      {good.substr(0, good.size() / 2), "6: invalid index: truncated"},
      {dropped, "7: invalid index: chunk state is not the state of 1048576 bytes"},
      {tampered, "4: invalid index: chunk state is not the state of 1048576 bytes"},
      {swapped, "9: invalid index: digest does not match the chunks"},
      {"some text\n", "1: invalid index: not an index"},
      // Cut after a file's block, or after the header, as a failed --index
      // once left it.
      {good.substr(0, good.find("end 1\n")), "invalid index: truncated: no end line"},
      {good.substr(0, good.find('\n') + 1), "invalid index: truncated: no end line"},
      // Another chunk size or file size than the states were made with.
      {replace(good, " 1048576\n", " 1048568\n"),
       "3: invalid index: chunk state is not the state of 1048568 bytes"},
      {replace(good, "file 5243003", "file 5243002"),
       "8: invalid index: chunk state is not the state of 122 bytes"},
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

TEST_F(Index, VersionOneIsReadWithAWarningAndRewrittenAsTwo) {
  const std::string v2 = read("I");
  write("I", replace(v2.substr(0, v2.find("end 1\n")), "taviksum-index 2", "taviksum-index 1"));
  auto r = tool({"--check-index", "I"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "f: OK\n");
  EXPECT_EQ(r.err,
            "taviksum: I: WARNING: index version 1 cannot show that it is whole (it has no end "
            "line); taviksum --update-index I rewrites it as version 2\n");
  r = tool({"--update-index", "I"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("rewritten as version 2"), std::string::npos) << r.err;
  EXPECT_EQ(read("I"), v2);
}

TEST_F(Index, AFailedIndexRunLeavesNoValidIndex) {
  const auto r = tool({"--index=1M", "f", "missing"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "taviksum: missing: No such file or directory\n"
            "taviksum: the index is incomplete: no end line written\n");
  write("PARTIAL", r.out);
  const auto check = tool({"--check-index", "PARTIAL"});
  EXPECT_EQ(check.code, 1);
  EXPECT_EQ(check.err, "taviksum: PARTIAL: invalid index: truncated: no end line\n");
}

TEST_F(Index, NonIndexesAreRefusedAtTheirFirstLineInBoundedMemory) {
  // A gigabyte without a newline, in a sparse file, and an endless one.
  write("big", "");
  fs::resize_file(path("big"), std::uint64_t{1} << 30);
  for (const std::string name : {"big", "/dev/zero"}) {
    const auto r = tool({"--check-index", name});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "taviksum: " + name + ": 1: invalid index: not an index\n");
    EXPECT_LT(r.max_rss_kib, 64 * 1024) << name;
  }
}

TEST_F(Index, UpdateReplacesOnlyTheRegularFileThePathResolvesTo) {
  append("f", "more");
  const std::string fresh = tool({"--index=1M", "f"}).out;
  const std::string before = read("I");
  // Through a symlink: the index it points to is updated, the link stays.
  fs::create_directory(path("sub"));
  fs::rename(path("I"), path("sub/I"));
  fs::create_symlink("sub/I", path("L"));
  auto r = tool({"--update-index", "L"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(path("L")));
  EXPECT_EQ(read("sub/I"), fresh);
  EXPECT_EQ(fs::directory_iterator(path("sub"))->path().filename(), "I");  // nothing else there

  // Whatever is not a regular file is left as it is.
  ASSERT_EQ(::mkfifo(path("FIFO").c_str(), 0644), 0);
  // Held open, so that a run that opened it to read would not block.
  const int fifo = ::open(path("FIFO").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  const std::pair<std::string, std::string> refused[] = {
      {"FIFO", "FIFO: not a regular file"},
      {"sub", "sub: Is a directory"},
      {"/dev/stdin", "/dev/stdin: not a regular file"},
      {"/dev/null", "/dev/null: not a regular file"},
  };
  for (const auto& [name, message] : refused) {
    r = tool({"--update-index", name}, {}, before);
    EXPECT_EQ(r.code, 1) << name;
    EXPECT_EQ(r.err, "taviksum: " + message + "; left unchanged\n");
  }
  EXPECT_TRUE(fs::is_fifo(path("FIFO")));
  ::close(fifo);
  EXPECT_TRUE(fs::is_symlink("/dev/stdin"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(Index, UpdateKeepsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  ASSERT_EQ(::chown(path("I").c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chmod(path("I").c_str(), 0604), 0);
  append("f", "more");
  ASSERT_EQ(tool({"--update-index", "I"}).code, 0);
  struct stat st;
  ASSERT_EQ(::stat(path("I").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST_F(Index, OneUpdateAtATime) {
  append("f", "more");
  // Another update holds the lock.
  const int held = ::open(path("I").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const std::string before = read("I");
  auto r = tool({"--update-index", "--no-wait", "I"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "taviksum: I: another update holds its lock (--no-wait); left unchanged\n");
  EXPECT_EQ(read("I"), before);

  // A run that waits, while the holder replaces the index with one of two
  // files: the waiting run must extend that one, not the file it first
  // opened.
  auto waiting = std::async(std::launch::async, [&] { return tool({"--update-index", "I"}); });
  ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  write("g", "g's bytes");
  write("NEW", tool({"--index=1M", "g", "f"}).out);
  append("g", " and more");
  fs::rename(path("NEW"), path("I"));
  ::close(held);
  r = waiting.get();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "taviksum: I: waiting for another update to finish\n");
  EXPECT_EQ(read("I"), tool({"--index=1M", "g", "f"}).out);
}

TEST_F(Index, AnUpdateStoppedBeforeTheRenameLeavesNothingBehind) {
  const std::string before = read("I");
  append("f", "appended");
  // Whether this file system links in unnamed files.
  const bool unnamed = has_tmpfile(dir_.string());
  struct stopped {
    std::vector<std::string> env;
    int signal;
  };
  const stopped cases[] = {
      {{"IO_FAULTS_RAISE=renameat 15"}, SIGTERM},
      {{"IO_FAULTS_RAISE=renameat 1", "IO_FAULTS_NO_TMPFILE=1"}, SIGHUP},
      {{"IO_FAULTS_RAISE=renameat 2", "IO_FAULTS_NO_TMPFILE=1"}, SIGINT},
      // Killed before the new file has a name.
      {{"IO_FAULTS_RAISE=linkat 9"}, SIGKILL},
  };
  for (const auto& c : cases) {
    if (c.signal == SIGKILL && !unnamed) continue;
    const auto r = faulty_tool({"--update-index", "I"}, c.env);
    EXPECT_EQ(r.code, 128 + c.signal) << c.env[0];
    EXPECT_EQ(read("I"), before);
    EXPECT_EQ(listing(), (std::vector<std::string>{"I", "f"})) << c.env[0];
  }
  // Where the file system has no O_TMPFILE a SIGKILL leaves the named file,
  // and the index as it was.
  const auto r = faulty_tool({"--update-index", "I"},
                             {"IO_FAULTS_RAISE=renameat 9", "IO_FAULTS_NO_TMPFILE=1"});
  EXPECT_EQ(r.code, 128 + 9);
  EXPECT_EQ(read("I"), before);
  EXPECT_EQ(listing().size(), 3u);
}

}  // namespace

namespace {

// Edits in place named by --changed: after the update the index is the one
// a fresh --index of the edited file writes, although only the chunks the
// edits touch were read again; an edit the update is not told of stays
// unseen until --check-index.
TEST_F(Index, ChangedRehashesTheChunksThatEditsTouch) {
  std::mt19937_64 rng(11);
  for (int round = 0; round < 6; ++round) {
    std::string ranges;
    for (int edit = 0; edit < 1 + round % 3; ++edit) {
      const std::uint64_t at = rng() % file_size;
      const std::uint64_t n = 1 + rng() % std::min<std::uint64_t>(3 * MiB, file_size - at);
      std::fstream f(path("f"), std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(static_cast<std::streamoff>(at));
      const std::string bytes = random_text(n, static_cast<unsigned>(rng()));
      f.write(bytes.data(), static_cast<std::streamsize>(n));
      f.close();
      ranges += (ranges.empty() ? "" : ",") + std::to_string(at) + "-" + std::to_string(at + n);
    }
    const auto r = tool({"--update-index", "--changed=" + ranges, "I"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, tool({"f"}).out) << ranges;
    EXPECT_EQ(read("I"), tool({"--index=1M", "f"}).out) << ranges;
  }
  // A write outside the ranges named goes unseen by the update, not by
  // --check-index, which reads every byte.
  flip("f", 100);
  flip("f", 3 * MiB + 5);
  const auto partial = tool({"--update-index", "--changed=3M-3145734", "I"});
  ASSERT_EQ(partial.code, 0) << partial.err;
  const auto check = tool({"--check-index", "I"});
  EXPECT_EQ(check.code, 1);
  EXPECT_EQ(check.out, "f: FAILED bytes 0-1048576\n");
}

// Written in place where no --changed says where: at the same size with a
// new modification time, or grown with the bytes of the last partial chunk
// (read again anyway) no longer the ones indexed, as a file replaced by a
// longer one. The update reads such a file again whole and says so, so
// the entry it writes (with the new time) is true of every chunk, which
// --range --use-index then relies on; a file only appended to keeps its
// chunks, without a note.
TEST_F(Index, AFileWrittenInPlaceIsReadAgainWhole) {
  const std::string original = read("f");
  const std::string note = ": read again whole";
  std::string flipped = original;
  flipped[10] = static_cast<char>(flipped[10] ^ 1);
  const std::pair<std::string, std::string> cases[] = {
      {"same size", flipped},
      {"replaced by a longer file", random_text(file_size + 5000, 99)},
      {"partial chunk rewritten and grown", original.substr(0, 5 * MiB) + random_text(200, 98)},
      {"appended to", original + random_text(3 * MiB, 97)},
  };
  for (const auto& [what, content] : cases) {
    write("f", original);
    write("I", tool({"--index=1M", "f"}).out);
    write("f", content);
    const auto r = tool({"--update-index", "I"});
    EXPECT_EQ(r.code, 0) << what << ": " << r.err;
    EXPECT_EQ(r.err.find(note) != std::string::npos, what != "appended to")
        << what << ": " << r.err;
    EXPECT_EQ(r.out, tool({"f"}).out) << what;
    EXPECT_EQ(read("I"), tool({"--index=1M", "f"}).out) << what;
    EXPECT_EQ(tool({"--range=0-2M", "--use-index=I", "f"}).out, tool({"--range=0-2M", "f"}).out)
        << what;
    EXPECT_EQ(tool({"--update-index", "I"}).err, "") << what;
  }
}

// An index whose name is as long as a name may be: the temporary file
// beside it still has a name the file system takes, with or without
// O_TMPFILE, and nothing is left behind.
TEST_F(Index, AnIndexWithTheLongestNameIsUpdated) {
  const std::string name(NAME_MAX, 'I');
  fs::rename(path("I"), path(name));
  for (const bool tmpfile : {true, false}) {
    append("f", tmpfile ? "more" : "and more");
    const auto r = faulty_tool(
        {"--update-index", name},
        tmpfile ? std::vector<std::string>{} : std::vector<std::string>{"IO_FAULTS_NO_TMPFILE=1"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read(name), tool({"--index=1M", "f"}).out);
    EXPECT_EQ(listing(), (std::vector<std::string>{name, "f"}));
  }
}

// A FIFO where an indexed file was is refused at once by every command
// that reads the file again; none waits for a writer (an update would wait
// holding the index's lock).
TEST_F(Index, AFifoInAFilesPlaceIsRefusedNotWaitedOn) {
  fs::remove(path("f"));
  ASSERT_EQ(::mkfifo(path("f").c_str(), 0600), 0);
  const std::vector<std::vector<std::string>> runs = {{"--index", "f"},
                                                      {"--check-index", "I"},
                                                      {"--update-index", "I"},
                                                      {"--range=0-1", "--use-index=I", "f"}};
  for (const auto& args : runs) {
    const auto r = tool(args);
    EXPECT_EQ(r.code, 1) << args[0];
    EXPECT_NE(r.err.find("taviksum: f: not a regular file\n"), std::string::npos)
        << args[0] << ": " << r.err;
  }
}

// With -a, an index of the other variant is refused, as -c refuses lines
// of it, rather than read as the variant it names.
TEST_F(Index, AnIndexOfTheOtherVariantIsRefusedWithA) {
  const std::vector<std::vector<std::string>> runs = {
      {"-a", "128", "--check-index", "I"},
      {"-a", "128", "--update-index", "I"},
      {"-a", "128", "--range=0-10", "--use-index=I", "f"}};
  const std::string before = read("I");
  for (const auto& args : runs) {
    const auto r = tool(args);
    EXPECT_EQ(r.code, 1) << args[2];
    EXPECT_EQ(r.out, "") << args[2];
    EXPECT_EQ(r.err, "taviksum: I: an index of TAVIK256, not of TAVIK128 (-a 128)\n") << args[2];
  }
  EXPECT_EQ(read("I"), before);
  EXPECT_EQ(tool({"-a", "256", "--check-index", "I"}).code, 0);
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
    EXPECT_EQ(r.err, "taviksum: " + name +
                         ": its size does not say what it holds\n"
                         "taviksum: the index is incomplete: no end line written\n");
  }
}

}  // namespace
