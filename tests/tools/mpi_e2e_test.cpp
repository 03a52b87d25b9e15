// taviksum-mpi under mpirun on 1 to 4 ranks, its output, errors and exit
// status against taviksum's for the same arguments in the same directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

std::string random_text(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

class TaviksumMpi : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "taviksum-mpi-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void write(const std::string& name, const std::string& content) const {
    std::ofstream(dir_ / name, std::ios::binary).write(content.data(), content.size());
  }

  tooltest::run_result taviksum(const std::vector<std::string>& args,
                                const std::string& input = {}) const {
    tooltest::spawn_options o;
    o.cwd = dir_.string();
    o.input = input;
    return tooltest::run(TAVIKSUM_PATH, args, o);
  }

  // mpirun's own notes (-q) left out, its name in messages made taviksum's.
  // exported: NAME=value settings passed on to the ranks.
  tooltest::run_result mpi(int ranks, const std::vector<std::string>& args,
                           const std::string& input = {}, const std::string& preload = {},
                           const std::vector<std::string>& exported = {}) const {
    tooltest::spawn_options o;
    o.cwd = dir_.string();
    o.input = input;
    o.env = {"OMPI_ALLOW_RUN_AS_ROOT=1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1"};
    std::vector<std::string> all{"-q", "--oversubscribe", "-n", std::to_string(ranks)};
    if (!preload.empty()) all.push_back("-x"), all.push_back("LD_PRELOAD=" + preload);
    for (const auto& e : exported) all.push_back("-x"), all.push_back(e);
    all.push_back(TAVIKSUM_MPI_PATH);
    all.insert(all.end(), args.begin(), args.end());
    auto r = tooltest::run(MPIEXEC_PATH, all, o);
    r.err = replace_all(r.err, "taviksum-mpi", "taviksum");
    return r;
  }

  // Both tools on the same arguments, taviksum-mpi on each number of ranks.
  void expect_same(const std::vector<int>& rank_counts, const std::vector<std::string>& args,
                   const std::string& input = {}) const {
    const auto expected = taviksum(args, input);
    std::string shown;
    for (const auto& a : args) shown += " " + a;
    for (int ranks : rank_counts) {
      const auto got = mpi(ranks, args, input);
      EXPECT_EQ(got.out, expected.out) << ranks << " ranks:" << shown;
      EXPECT_EQ(got.err, expected.err) << ranks << " ranks:" << shown;
      EXPECT_EQ(got.code, expected.code) << ranks << " ranks:" << shown;
    }
  }

  // Files of the sizes that put the cuts between ranks in every place: none
  // at all, fewer bytes than ranks, a prime number, several MiB.
  std::vector<std::string> sized_files() const {
    const std::pair<const char*, std::size_t> sizes[] = {
        {"empty", 0}, {"one", 1},        {"three", 3},
        {"seven", 7}, {"prime", 100003}, {"mib", (3 << 20) + 13}};
    std::vector<std::string> names;
    unsigned seed = 1;
    for (const auto& [name, size] : sizes) {
      write(name, random_text(size, seed++));
      names.push_back(name);
    }
    return names;
  }

  fs::path dir_;
};

const std::vector<int> one_to_four{1, 2, 3, 4};

TEST_F(TaviksumMpi, OneFileGivesTaviksumsLineOnAnyNumberOfRanks) {
  sized_files();
  // Files smaller than the job: some ranks hold a byte, some nothing.
  for (const char* tiny : {"empty", "one", "three", "seven"}) expect_same({2, 3, 4}, {tiny});
  expect_same(one_to_four, {"prime"});
  expect_same(one_to_four, {"mib"});
  // Reads of 4 KiB: many collective rounds, and ranks with unequal counts.
  expect_same(one_to_four, {"-a", "128", "--tag", "--chunk-size=4096", "mib"});
  expect_same(one_to_four, {"--bits=800019", "--state", "prime", "mib"});
  // A one-character name, split over ranks (MPI-IO refused to open "h").
  write("h", random_text(1 << 20, 9));
  expect_same({2, 3}, {"--chunk-size=4096", "h"});
}

TEST_F(TaviksumMpi, ManyFilesInArgumentOrder) {
  auto names = sized_files();
  for (int i = 0; i < 60; ++i) {
    const std::string name = "small-" + std::to_string(i);
    write(name, random_text(static_cast<std::size_t>(i * i * 17), 100 + i));
    names.insert(names.begin() + (i % 4), name);
  }
  names.insert(names.begin(), "-z");
  expect_same(one_to_four, names);
  expect_same({3}, {"-", "seven", "-"}, "from standard input");
}

TEST_F(TaviksumMpi, ErrorsAndChecksAsTaviksum) {
  const auto names = sized_files();
  fs::create_directory(dir_ / "dir");
  expect_same(one_to_four, {"seven", "missing", "mib", "dir", "one"});
  expect_same({3}, {"--bits=64", "seven", "one", "prime"});  // too short for --bits

  // A list with one tampered digest, one malformed line and one missing file.
  std::string sums = taviksum(names).out + taviksum({"-a", "128", "mib"}).out;
  const std::size_t tamper = sums.find("  prime");
  sums[tamper - 5] = sums[tamper - 5] == '0' ? '1' : '0';
  sums += "not a checksum line\n" + sums.substr(0, 256) + "  missing\n";
  write("sums", sums);
  expect_same(one_to_four, {"-c", "sums"});
  expect_same({2}, {"-c", "--quiet", "--strict", "sums", "nosuch", "dir"});
  expect_same({3}, {"-c", "-w", "--ignore-missing", "sums"});
  expect_same({4}, {"-c", "--status", "sums"});
  expect_same({2}, {"-c", "-"}, taviksum({"seven", "one"}).out);
  expect_same({2}, {"-c", "--tag", "sums"});  // a usage error
  // Joining and indexing, on rank 0 as taviksum does them.
  write("parts", taviksum({"one", "prime"}).out);
  expect_same({2}, {"--join", "parts", "sums"});
  expect_same({2}, {"--index=64K", "prime", "missing"});
}

// Byte ranges hash the range, not the file: --range (with an index and
// without) and range lines of a list, mixed with lines of whole files.
TEST_F(TaviksumMpi, RangesAsTaviksum) {
  sized_files();
  write("I", taviksum({"--index=64K", "mib"}).out);
  expect_same({1, 3}, {"--range=1000-2M", "mib", "prime", "seven"});
  expect_same({2}, {"--range=100000-", "--state", "--tag", "prime", "mib"});
  expect_same({3}, {"--range=70000-3M", "--use-index=I", "mib"});
  std::string sums = taviksum({"--range=5-3000000", "mib"}).out +
                     taviksum({"--range=0-7", "seven"}).out + taviksum({"prime"}).out +
                     taviksum({"--range=3-99999", "--state", "--tag", "prime"}).out;
  write("sums", sums);
  ASSERT_EQ(taviksum({"-c", "sums"}).code, 0);
  expect_same({1, 2, 4}, {"-c", "sums"});
  write("prime", random_text(100003, 77));
  expect_same({3}, {"-c", "sums"});
}

// Holes at the start, inside and at the end of each rank's range, and zero
// pages written out, against taviksum reading every byte.
TEST_F(TaviksumMpi, SparseFilesAsEveryByteRead) {
  const std::string file = (dir_ / "sparse").string();
  {
    std::ofstream(file, std::ios::binary);
    fs::resize_file(file, std::uintmax_t{40} << 20);
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    const std::pair<std::size_t, std::size_t> extents[] = {
        {(5 << 20) + 3, 70000}, {(13 << 20) - 100, 300}, {(21 << 20) + 4096, 1 << 20}};
    unsigned seed = 40;
    for (const auto& [at, n] : extents) {
      f.seekp(static_cast<std::streamoff>(at));
      const std::string data = random_text(n, seed++);
      f.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    // Zero pages written out, then a byte of data.
    f.seekp(std::streamoff{30} << 20);
    const std::string zeros(300000, '\0');
    f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    f.put('z');
  }
  tooltest::spawn_options o;
  o.cwd = dir_.string();
  o.env = {"TAVIK_NO_SPARSE=1"};
  for (const std::vector<std::string>& args : {std::vector<std::string>{"sparse"},
                                               {"-a", "128", "--chunk-size=1048576", "sparse"},
                                               {"--bits=167772153", "--state", "sparse"}}) {
    const auto expected = tooltest::run(TAVIKSUM_PATH, args, o);
    ASSERT_EQ(expected.code, 0);
    for (int ranks : one_to_four) {
      const auto got = mpi(ranks, args);
      EXPECT_EQ(got.out, expected.out) << ranks << " ranks, " << args.size() << " arguments";
      EXPECT_EQ(got.code, 0);
    }
  }
}

// A read that fails midway on a rank other than the first: io_faults.c
// fails reads of "readfault" from 1 MiB on, which on 2 ranks lies in the
// second rank's piece; reads of 64 KiB leave many collective reads after
// the failure. The MPI-IO layer may add a line of its own on stderr.
TEST_F(TaviksumMpi, ReadErrorOnAnyRankIsTaviksums) {
  sized_files();
  write("readfault", random_text((7 << 18) + 5, 9));  // 1.75 MiB
  const std::vector<std::string> args{"--chunk-size=65536", "seven", "readfault", "one"};
  tooltest::spawn_options o;
  o.cwd = dir_.string();
  o.env = {std::string("LD_PRELOAD=") + IO_FAULTS_PATH};
  const auto expected = tooltest::run(TAVIKSUM_PATH, args, o);
  ASSERT_EQ(expected.err, "taviksum: readfault: Input/output error\n");
  const auto got = mpi(2, args, {}, IO_FAULTS_PATH);
  EXPECT_EQ(got.out, expected.out);
  EXPECT_EQ(got.code, expected.code);
  EXPECT_NE(got.err.find(expected.err), std::string::npos) << got.err;
}

// Files of /proc say they are empty and files of /sys that they hold 4096
// bytes: they are read to their end, as taviksum reads them.
TEST_F(TaviksumMpi, FilesWhoseSizeSaysNothingAsTaviksum) {
  sized_files();
  std::vector<std::string> args{"-a", "128", "seven"};
  for (const char* name :
       {"/proc/sys/kernel/ostype", "/sys/kernel/mm/transparent_hugepage/enabled"})
    if (std::ifstream(name)) args.push_back(name);
  ASSERT_GT(args.size(), 3u);
  expect_same({1, 2, 3}, args);
}

// A FIFO among the inputs is read once, by rank 0, from its writer: not
// opened first to see what it is, which let the writer's bytes go and
// gave the digest of whatever a second opening found.
TEST_F(TaviksumMpi, AFifoIsReadOnceFromItsWriter) {
  sized_files();
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string data = random_text(5000, 12);
  write("same", data);
  const auto expected = taviksum({"seven", "same"});
  for (int round = 0; round < 3; ++round) {
    auto writer = std::async(std::launch::async, [&] {
      std::ofstream(fifo, std::ios::binary).write(data.data(), data.size());
    });
    const auto got = mpi(2, {"seven", "fifo"});
    writer.get();
    EXPECT_EQ(got.code, 0) << got.err;
    EXPECT_EQ(got.out, replace_all(expected.out, "  same\n", "  fifo\n")) << round;
  }
}

// A sparse file cut short while the ranks read it ends in what looks like
// a hole: that is an error, not zeros to the size it had. io_faults.c cuts
// it to 2 MiB at the first read of its data, on the first rank; the ranks'
// later reads of 1 MiB find the file shorter than their pieces.
TEST_F(TaviksumMpi, ASparseFileCutShortWhileReadFails) {
  const std::string file = (dir_ / "cut").string();
  {
    std::ofstream(file, std::ios::binary);
    fs::resize_file(file, std::uintmax_t{8} << 20);
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    const std::string data = random_text(100000, 3);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  const auto got = mpi(2, {"--chunk-size=1048576", "cut"}, {}, IO_FAULTS_PATH,
                       {"TAVIK_TEST_RESIZE=cut:0:" + std::to_string(2 << 20)});
  ASSERT_EQ(fs::file_size(file), std::uintmax_t{2} << 20) << "not cut";
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.code, 1);
  EXPECT_NE(got.err.find("taviksum: cut: file shrank while it was read\n"), std::string::npos)
      << got.err;
}

}  // namespace
