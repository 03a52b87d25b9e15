// taviksum run as a user runs it: a child process on real files in a
// scratch directory and on pipes, its output compared with the reference
// model and its own --check.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hex.h"
#include "reference_model.h"
#include "run_tool.h"

namespace {

using namespace std::string_literals;
using bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

using test_support::hex;

const ref::field& field_of(int algorithm) {
  return algorithm == 256 ? ref::field256() : ref::field128();
}

// Digest (or raw state) of the first `bits` bits of data, from the model.
std::string model_hex(int algorithm, const bytes& data, std::uint64_t bits, bool state = false) {
  const auto& f = field_of(algorithm);
  auto m = ref::state(f, data.data(), bits);
  return hex(ref::encode(f, state ? m : ref::invert(f, m)));
}
std::string model_hex(int algorithm, const bytes& data) {
  return model_hex(algorithm, data, 8 * data.size());
}

bytes random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  bytes b(n);
  for (auto& v : b) v = static_cast<std::uint8_t>(rng());
  return b;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

class Taviksum : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "taviksum-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  void write(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary).write(content.data(), content.size());
  }
  void write(const std::string& name, const bytes& content) const {
    write(name, std::string(content.begin(), content.end()));
  }

  // Runs taviksum in the scratch directory, so names stay short.
  tooltest::run_result tool(const std::vector<std::string>& args,
                            tooltest::spawn_options options = {}) const {
    options.cwd = dir_.string();
    return tooltest::run(TAVIKSUM_PATH, args, options);
  }
  // The same with the I/O faults of io_faults.c preloaded. A sanitizer
  // runtime that wants to be first in the library list is told to accept it.
  tooltest::run_result faulty_tool(const std::vector<std::string>& args,
                                   const std::vector<std::string>& env = {}) const {
    tooltest::spawn_options options;
    options.env = env;
    options.env.push_back("LD_PRELOAD="s + IO_FAULTS_PATH);
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env.push_back("ASAN_OPTIONS="s + (asan ? asan + ":"s : "") +
                          "verify_asan_link_order=0");
    return tool(args, options);
  }

  fs::path dir_;
};

TEST_F(Taviksum, BothFormatsGiveModelDigestsAndPassCheck) {
  const std::vector<std::pair<std::string, bytes>> files{
      {"empty", {}},
      {"abc", {'a', 'b', 'c'}},
      {"random", random_bytes(1000, 1)},
      {"with space", random_bytes(67, 2)},
  };
  for (const auto& [name, content] : files) write(name, content);
  std::string mixed;  // every variant and format in one file
  for (int algorithm : {256, 128}) {
    const std::string a = std::to_string(algorithm);
    std::string plain, binary, tagged, ok;
    for (const auto& [name, content] : files) {
      const std::string h = model_hex(algorithm, content);
      plain += h + "  " + name + "\n";
      binary += h + " *" + name + "\n";
      tagged += "TAVIK" + a + " (" + name + ") = " + h + "\n";
      ok += name + ": OK\n";
    }
    std::vector<std::string> args{"-a", a};
    for (const auto& f : files) args.push_back(f.first);
    for (const auto& [flag, expected] :
         {std::pair{"-t"s, plain}, std::pair{"-b"s, binary}, std::pair{"--tag"s, tagged}}) {
      auto with_flag = args;
      with_flag.insert(with_flag.begin(), flag);
      const auto r = tool(with_flag);
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, expected) << flag << " -a " << a;
      mixed += r.out;

      write("sums", r.out);
      const auto check = tool({"-a", a, "-c", "sums"});
      EXPECT_EQ(check.code, 0) << check.err;
      EXPECT_EQ(check.out, ok);
      EXPECT_EQ(check.err, "");
    }
  }

  // Without -a every line is read as the variant it names or its length
  // says; with -a the lines of the other variant do not count.
  write("mixed", mixed);
  const auto all = tool({"-c", "mixed"});
  EXPECT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(lines_of(all.out).size(), 6 * files.size());
  EXPECT_EQ(all.err, "");
  const auto only128 = tool({"-a", "128", "-c", "mixed"});
  EXPECT_EQ(only128.code, 0);
  EXPECT_EQ(lines_of(only128.out).size(), 3 * files.size());
  EXPECT_EQ(only128.err, "taviksum: WARNING: 12 lines are improperly formatted\n");
  EXPECT_EQ(tool({"-a", "128", "--strict", "-c", "mixed"}).code, 1);
}

TEST_F(Taviksum, StandardInputFromPipeAndFromFile) {
  const bytes data = random_bytes(5000, 3);
  const std::string expected = model_hex(256, data) + "  -\n";
  tooltest::spawn_options piped;
  piped.input.assign(data.begin(), data.end());
  EXPECT_EQ(tool({}, piped).out, expected);
  EXPECT_EQ(tool({"-"}, piped).out, expected);
  EXPECT_EQ(tool({"-j", "3", "--chunk-size=64"}, piped).out, expected);  // a pipe: one thread

  // A file on standard input is read from where its offset stands, also
  // when it is split over threads.
  write("data", data);
  const bytes rest(data.begin() + 13, data.end());
  for (std::string threads : {"1", "2"}) {
    const int fd = ::open(path("data").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 13, SEEK_SET), 13);
    tooltest::spawn_options from_file;
    from_file.stdin_fd = fd;
    const auto r = tool({"-j", threads, "--chunk-size=1000"}, from_file);
    ::close(fd);
    EXPECT_EQ(r.out, model_hex(256, rest) + "  -\n") << "-j " << threads;
  }
}

TEST_F(Taviksum, CheckReportsModifiedAndMissingFiles) {
  for (const char* name : {"a", "b", "c", "d"}) write(name, std::string(name) + " contents");
  write("sums", tool({"a", "b", "c", "d"}).out);
  write("b", "b changed");
  fs::remove(path("c"));

  const auto r = tool({"-c", "sums"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "a: OK\nb: FAILED\nc: FAILED open or read\nd: OK\n");
  EXPECT_EQ(r.err,
            "taviksum: c: No such file or directory\n"
            "taviksum: WARNING: 1 listed file could not be read\n"
            "taviksum: WARNING: 1 computed checksum did NOT match\n");

  const auto quiet = tool({"-c", "--quiet", "sums"});
  EXPECT_EQ(quiet.code, 1);
  EXPECT_EQ(quiet.out, "b: FAILED\nc: FAILED open or read\n");

  // --status: nothing on stdout and no summary; the open error still shows.
  const auto status = tool({"-c", "--status", "sums"});
  EXPECT_EQ(status.code, 1);
  EXPECT_EQ(status.out, "");
  EXPECT_EQ(status.err, "taviksum: c: No such file or directory\n");

  const auto ignore = tool({"-c", "--ignore-missing", "sums"});
  EXPECT_EQ(ignore.code, 1);  // b still differs
  EXPECT_EQ(ignore.out, "a: OK\nb: FAILED\nd: OK\n");
  EXPECT_EQ(ignore.err, "taviksum: WARNING: 1 computed checksum did NOT match\n");

  write("d", "d changed");
  write("a", "a changed");
  const auto plural = tool({"-c", "--ignore-missing", "sums"});
  EXPECT_EQ(plural.err,
            "taviksum: WARNING: 3 computed checksums did NOT match\n"
            "taviksum: sums: no file was verified\n");

  // Only missing files, all ignored: nothing was verified, which fails.
  write("gone", tool({"a"}).out);
  fs::remove(path("a"));
  const auto none = tool({"-c", "--ignore-missing", "gone"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "taviksum: gone: no file was verified\n");

  // A missing file among good ones is fine with --ignore-missing.
  write("a", "a again");
  write("sums2", tool({"a"}).out + tool({"d"}).out + "\n# a comment\n");
  fs::remove(path("d"));
  const auto fine = tool({"-c", "--ignore-missing", "sums2"});
  EXPECT_EQ(fine.code, 0) << fine.err;
  EXPECT_EQ(fine.out, "a: OK\n");
  EXPECT_EQ(fine.err, "");
}

TEST_F(Taviksum, CheckSkipsImproperLinesAndCountsThem) {
  write("a", "first");
  write("b", "second");
  const std::string good_a = tool({"a"}).out;
  std::string good_b = tool({"b"}).out;
  good_b.insert(good_b.size() - 1, "\r");  // a line from a CRLF file
  std::string binary;
  for (int c = 0; c < 256; ++c)
    if (c != '\n') binary += static_cast<char>(c);
  const std::string truncated = good_a.substr(0, 100) + good_a.substr(good_a.find("  "));
  const std::string very_long = std::string(3 << 20, 'f') + "  a\n";
  write("sums", good_a + "garbage\n" + binary + "\n" + truncated + very_long + good_b);

  const auto r = tool({"-c", "sums"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "a: OK\nb: OK\n");
  EXPECT_EQ(r.err, "taviksum: WARNING: 4 lines are improperly formatted\n");
#ifndef TAVIKSUM_SANITIZED
  EXPECT_LT(r.max_rss_kib, 32 * 1024);  // the long line is skipped, not held
#endif

  const auto strict = tool({"-c", "--strict", "sums"});
  EXPECT_EQ(strict.code, 1);
  EXPECT_EQ(strict.out, r.out);

  const auto warn = tool({"-c", "-w", "sums"});
  EXPECT_EQ(warn.code, 0);
  EXPECT_EQ(warn.err,
            "taviksum: sums: 2: improperly formatted TAVIK256 checksum line\n"
            "taviksum: sums: 3: improperly formatted TAVIK256 checksum line\n"
            "taviksum: sums: 4: improperly formatted TAVIK256 checksum line\n"
            "taviksum: sums: 5: improperly formatted TAVIK256 checksum line\n"
            "taviksum: WARNING: 4 lines are improperly formatted\n");

  write("one", good_a + "junk\n");
  EXPECT_EQ(tool({"-c", "one"}).err, "taviksum: WARNING: 1 line is improperly formatted\n");

  // No usable line at all, from a file and from standard input; a missing
  // check file and a directory; the good check file after them still runs.
  write("junk", binary + "\n" + truncated);
  fs::create_directory(path("dir"));
  const auto bad = tool({"-c", "junk", "nosuch", "dir", "one"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.out, "a: OK\n");
  EXPECT_EQ(bad.err,
            "taviksum: junk: no properly formatted checksum lines found\n"
            "taviksum: nosuch: No such file or directory\n"
            "taviksum: dir: read error\n"
            "taviksum: WARNING: 1 line is improperly formatted\n");
  tooltest::spawn_options piped;
  piped.input = "not a checksum\n";
  const auto from_stdin = tool({"-c"}, piped);
  EXPECT_EQ(from_stdin.code, 1);
  EXPECT_EQ(from_stdin.err,
            "taviksum: 'standard input': no properly formatted checksum lines found\n");
  piped.input = good_a;
  EXPECT_EQ(tool({"-c", "-"}, piped).out, "a: OK\n");
}

TEST_F(Taviksum, BadInputsAreReportedAndSkipped) {
  write("good", "fine");
  const std::string good_line = model_hex(256, {'f', 'i', 'n', 'e'}) + "  good\n";
  fs::create_directory(path("dir"));
  write("noaccess", "x");
  fs::permissions(path("noaccess"), fs::perms::none);
  write("readfault", random_bytes(3 << 20, 4));  // fails after its first MiB

  const std::string errors =
      "taviksum: missing: No such file or directory\n"
      "taviksum: dir: Is a directory\n"
      "taviksum: noaccess: Permission denied\n"
      "taviksum: readfault: Input/output error\n";
  for (const std::vector<std::string>& threads :
       {std::vector<std::string>{"-j", "1"}, {"-j", "2", "--chunk-size=262144"}}) {
    auto args = threads;
    for (const char* f : {"good", "missing", "dir", "noaccess", "readfault", "good"})
      args.push_back(f);
    const auto r = faulty_tool(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, good_line + good_line) << threads[1];
    EXPECT_EQ(r.err, errors) << threads[1];
  }

  write("sums", good_line + model_hex(256, {}) + "  missing\n" + model_hex(256, {}) + "  dir\n" +
                    model_hex(256, {}) + "  noaccess\n" + model_hex(256, {}) + "  readfault\n");
  const auto check = faulty_tool({"-c", "sums"});
  EXPECT_EQ(check.code, 1);
  EXPECT_EQ(check.out,
            "good: OK\nmissing: FAILED open or read\ndir: FAILED open or read\n"
            "noaccess: FAILED open or read\nreadfault: FAILED open or read\n");
  EXPECT_EQ(check.err, errors + "taviksum: WARNING: 4 listed files could not be read\n");

  // Names in messages stay on one line.
  const auto odd = tool({"no\nsuch"});
  EXPECT_EQ(odd.err, "taviksum: 'no'$'\\n''such': No such file or directory\n");
}

TEST_F(Taviksum, ZeroTerminatedLinesKeepNamesAsTheyAre) {
  write("a\nb", "x");
  write("c\\d", "y");
  const std::string hx = model_hex(256, {'x'}), hy = model_hex(256, {'y'});
  EXPECT_EQ(tool({"-z", "a\nb", "c\\d"}).out, hx + "  a\nb\0"s + hy + "  c\\d\0"s);
  EXPECT_EQ(tool({"-z", "--tag", "a\nb"}).out, "TAVIK256 (a\nb) = " + hx + "\0"s);
  EXPECT_EQ(tool({"-z", "-c", "sums"}).code, 1);  // refused when checking
}

TEST_F(Taviksum, EscapedNamesRoundTripThroughCheck) {
  const std::vector<std::string> names{"new\nline", "back\\slash", "cr\r", "both\\n\n"};
  for (const auto& n : names) write(n, n);
  std::vector<std::string> args = names;
  const auto plain = tool(args);
  args.insert(args.begin(), "--tag");
  const auto tagged = tool(args);
  ASSERT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(
      lines_of(plain.out),
      (std::vector<std::string>{
          "\\" + model_hex(256, bytes(names[0].begin(), names[0].end())) + "  new\\nline",
          "\\" + model_hex(256, bytes(names[1].begin(), names[1].end())) + "  back\\\\slash",
          "\\" + model_hex(256, bytes(names[2].begin(), names[2].end())) + "  cr\\r",
          "\\" + model_hex(256, bytes(names[3].begin(), names[3].end())) + "  both\\\\n\\n"}));
  EXPECT_EQ(lines_of(tagged.out)[0],
            "\\TAVIK256 (new\\nline) = " + model_hex(256, bytes(names[0].begin(), names[0].end())));

  const std::string ok = "\\new\\nline: OK\n\\back\\\\slash: OK\n\\cr\\r: OK\n\\both\\\\n\\n: OK\n";
  for (const auto* sums : {&plain.out, &tagged.out}) {
    write("sums", *sums);
    const auto r = tool({"-c", "sums"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, ok);
  }
}

TEST_F(Taviksum, BitsAndStateMatchTheModel) {
  const bytes data = random_bytes(77, 5);
  write("f", data);
  for (int algorithm : {256, 128}) {
    const std::string a = std::to_string(algorithm);
    for (std::uint64_t bits : {0, 1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 300, 615, 616}) {
      const std::string n = std::to_string(bits);
      const std::string digest = model_hex(algorithm, data, bits) + "  f\n";
      const std::string state = model_hex(algorithm, data, bits, true) + "  f\n";
      EXPECT_EQ(tool({"-a", a, "--bits", n, "f"}).out, digest) << a << " " << n;
      EXPECT_EQ(tool({"-a", a, "--bits", n, "--state", "f"}).out, state) << a << " " << n;
      // Split into 8-byte pieces the partial last byte is in the last one.
      EXPECT_EQ(tool({"-a", a, "--bits", n, "-j3", "--chunk-size=8", "f"}).out, digest);
      EXPECT_EQ(tool({"-a", a, "--bits", n, "--state", "-j2", "--chunk-size=16", "f"}).out, state);
    }
    EXPECT_EQ(tool({"-a", a, "--state", "f"}).out, model_hex(algorithm, data, 616, true) + "  f\n");
  }

  tooltest::spawn_options piped;
  piped.input.assign(data.begin(), data.end());
  EXPECT_EQ(tool({"--bits=100"}, piped).out, model_hex(256, data, 100) + "  -\n");
  piped.input.resize(12);
  const auto short_pipe = tool({"--bits=100"}, piped);
  EXPECT_EQ(short_pipe.code, 1);
  EXPECT_EQ(short_pipe.err, "taviksum: -: input is shorter than 100 bits\n");

  // Too short is an error for that file alone, on every path.
  write("long", random_bytes(200, 6));
  for (const char* threads : {"1", "2"}) {
    const auto r = tool({"-j", threads, "--bits=617", "f", "long"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "taviksum: f: input is shorter than 617 bits\n");
    EXPECT_EQ(r.out, model_hex(256, random_bytes(200, 6), 617) + "  long\n");
  }

  // --bits and --state apply when checking too.
  write("states", tool({"--state", "--bits=99", "f", "long"}).out);
  EXPECT_EQ(tool({"-c", "--state", "--bits=99", "states"}).out, "f: OK\nlong: OK\n");
  EXPECT_EQ(tool({"-c", "--status", "states"}).code, 1);
}

TEST_F(Taviksum, ThreadsAndChunksNeverChangeTheDigest) {
  for (int algorithm : {256, 128}) {
    const std::string a = std::to_string(algorithm);
    for (std::size_t size : {0, 1, 7, 8, 9, 63, 64, 65, 1000, 4099}) {
      const bytes data = random_bytes(size, static_cast<unsigned>(size));
      write("f", data);
      const std::string expected = model_hex(algorithm, data) + "  f\n";
      EXPECT_EQ(tool({"-a", a, "-j1", "f"}).out, expected) << "-a " << a << " size " << size;
      // Chunks of one block, of an odd number of blocks, of 125 blocks and
      // one larger than the file.
      for (const char* chunk : {"8", "24", "1000", "1048576"})
        for (const char* threads : {"2", "3"})
          EXPECT_EQ(tool({"-a", a, "-j", threads, "--chunk-size", chunk, "f"}).out, expected)
              << "-a " << a << " size " << size << " chunk " << chunk << " -j " << threads;
    }
  }

  // Larger than the read buffer: chunk ends inside and across buffers, a
  // file shorter than one chunk, and the default chunk size.
  write("big", random_bytes((3 << 20) + 13, 7));
  for (int algorithm : {256, 128}) {
    const std::string a = std::to_string(algorithm);
    const auto single = tool({"-a", a, "-j1", "big"});
    ASSERT_EQ(single.code, 0);
    for (const char* chunk : {"24576", "1048640", "3145736", "4194304"})
      for (const char* threads : {"2", "3"})
        EXPECT_EQ(tool({"-a", a, "-j", threads, "--chunk-size", chunk, "big"}).out, single.out)
            << "-a " << a << " chunk " << chunk << " -j " << threads;
    EXPECT_EQ(tool({"-a", a, "-j2", "big"}).out, single.out);
  }
}

// State of n zero bits: GEN_A to the n-th power, n a power of two.
std::string zeros_digest_hex(int algorithm, int log2_bits) {
  const auto& f = field_of(algorithm);
  ref::matrix m = ref::reduce(f, ref::generator(0));
  for (int i = 0; i < log2_bits; ++i) m = ref::multiply_mod(f, m, m);
  return hex(ref::encode(f, ref::invert(f, m)));
}

#ifdef TAVIKSUM_SANITIZED
// Instrumented code hashes several times slower and a sanitizer runtime
// keeps memory of its own: a smaller file, and no bound on the peak.
constexpr int sparse_log2_bytes = 27;
#else
constexpr int sparse_log2_bytes = 29;
#endif

TEST_F(Taviksum, LargeSparseFileInBoundedMemory) {
  // 512 MiB of zeros, 2^32 bits: well above the size at which threads and
  // the progress bar come by default, and still read in a few seconds.
  const std::uint64_t size = std::uint64_t{1} << sparse_log2_bytes;
  {
    const int fd = ::open(path("sparse").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
  }
  const auto r = tool({"-j", "2", "sparse"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, zeros_digest_hex(256, sparse_log2_bytes + 3) + "  sparse\n");
  EXPECT_EQ(r.err, "");  // no progress bar: stderr is not a terminal
#ifndef TAVIKSUM_SANITIZED
  EXPECT_LT(r.max_rss_kib, 64 * 1024);
#endif
}

TEST_F(Taviksum, ProgressOnlyWhenAsked) {
  write("f", random_bytes(3 << 20, 8));
  const auto quiet = tool({"f"});
  const auto shown = tool({"--progress", "f"});
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(shown.out, quiet.out);
  EXPECT_NE(shown.err.find("f 100% ["), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("3.0 MiB / 3.0 MiB"), std::string::npos) << shown.err;
  EXPECT_EQ(shown.err.back(), '\n');
  EXPECT_EQ(tool({"--progress", "-j2", "--chunk-size=65536", "f"}).out, quiet.out);
  EXPECT_EQ(tool({"--no-progress", "--progress", "f"}).out, quiet.out);
}

// By default the bar shows on a terminal, for large inputs only, and is
// erased when the input is done.
TEST_F(Taviksum, ProgressByDefaultOnATerminalForLargeInputs) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  std::string screen;
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) screen.append(buf, n);
  });

  write("small", random_bytes(1 << 20, 9));
  for (const char* name : {"large", "big"}) {
    const int fd = ::open(path(name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);  // the smallest large input
    ::close(fd);
  }
  tooltest::spawn_options on_terminal;
  on_terminal.stderr_fd = terminal;
  const auto small = tool({"small"}, on_terminal);
  const auto large = tool({"-j2", "large"}, on_terminal);
  const auto refused = tool({"--no-progress", "-j2", "big"}, on_terminal);
  ::close(terminal);  // the reader sees the end once no child holds it
  reader.join();
  ::close(master);

  EXPECT_EQ(small.code, 0);
  EXPECT_EQ(large.code, 0);
  EXPECT_EQ(large.out, zeros_digest_hex(256, 29) + "  large\n");
  EXPECT_EQ(refused.code, 0);
  // Only the large input without --no-progress drew, and erased its line.
  EXPECT_NE(screen.find("\rlarge "), std::string::npos) << screen;
  EXPECT_EQ(screen.find("big"), std::string::npos) << screen;
  ASSERT_GE(screen.size(), 4u) << screen;
  EXPECT_EQ(screen.substr(screen.size() - 4), "\r\033[K");
  EXPECT_EQ(screen.find("small"), std::string::npos) << screen;
  EXPECT_EQ(screen.find('\n'), std::string::npos) << screen;
}

TEST_F(Taviksum, UsageErrorsHelpAndVersion) {
  const std::string hint = "Try 'taviksum --help' for more information.\n";
  struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"-c", "--tag", "sums"}, "the --tag option is meaningless when verifying checksums"},
      {{"--quiet", "f"}, "the --quiet option is meaningful only when verifying checksums"},
      {{"-a", "512", "f"}, "invalid algorithm '512' (choose 256 or 128)"},
      {{"-j"}, "option requires an argument -- 'j'"},
      {{"--join", "-c", "sums"}, "options '--join' and '--check' are incompatible"},
  };
  for (const auto& c : cases) {
    const auto r = tool(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "taviksum: " + c.message + "\n" + hint);
  }
  const auto help = tool({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out.rfind("Usage: taviksum [OPTION]... [FILE]...\n", 0), 0u);
  EXPECT_EQ(help.out.find("--chunk-size"), std::string::npos);  // hidden, for tests
  const auto version = tool({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("taviksum (tavik) ", 0), 0u);
}

// "--index 64k" takes 64k as a file, as getopt does with an optional
// value; when there is no such file, the message says what was meant.
TEST_F(Taviksum, IndexSizeAfterASpaceIsAFile) {
  write("f", "data");
  const auto missing = tool({"--index", "64k", "f"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err,
            "taviksum: 64k: No such file or directory\ntaviksum: did you mean --index=64k?\n"
            "taviksum: the index is incomplete: no end line written\n");
  write("64k", "a file of that name");
  const auto present = tool({"--index", "64k"});
  EXPECT_EQ(present.code, 0);
  EXPECT_EQ(present.err, "");
  EXPECT_EQ(tool({"--index", "other", "f"}).err,
            "taviksum: other: No such file or directory\n"
            "taviksum: the index is incomplete: no end line written\n");
}

// Processes sharing one pipe through xargs -P: each writes several times
// the size of a stdio buffer, yet every line arrives whole.
TEST_F(Taviksum, ParallelProcessesNeverCutEachOthersLines) {
  std::vector<std::string> expected;
  std::string names;
  for (int i = 0; i < 240; ++i) {
    const std::string name = "file-" + std::to_string(i) + "-" + std::string(i % 61, 'n');
    const std::string content = std::to_string(i * 7919);
    write(name, content);
    expected.push_back(model_hex(256, bytes(content.begin(), content.end())) + "  " + name);
    names += name + '\0';
  }
  tooltest::spawn_options options;
  options.cwd = dir_.string();
  options.input = names;
  const auto r =
      tooltest::run("/usr/bin/xargs", {"-0", "-P", "6", "-n", "40", TAVIKSUM_PATH}, options);
  ASSERT_EQ(r.code, 0) << r.err;
  auto got = lines_of(r.out);
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}

// The line of a file is out before the next input is read: here standard
// input, which stays open until the line has been seen.
TEST_F(Taviksum, EachLineIsOutAsSoonAsItsFileIsDone) {
  write("f", "early");
  int in[2], out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  tooltest::spawn_options options;
  options.stdin_fd = in[0];
  options.stdout_fd = out[1];
  tooltest::run_result r;
  std::thread child([&] { r = tool({"f", "-"}, options); });
  std::string seen;
  while (seen.find('\n') == std::string::npos) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;  // not within 10 s: it waits for the end of stdin
    char buffer[512];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(in[1]);  // now standard input ends, and the child with it
  child.join();
  for (int fd : {in[0], out[0], out[1]}) ::close(fd);
  EXPECT_EQ(seen, model_hex(256, {'e', 'a', 'r', 'l', 'y'}) + "  f\n");
  EXPECT_EQ(r.code, 0) << r.err;
}

// Files of /proc say they are empty and files of /sys that they hold 4096
// bytes, whatever they hold: their digest is that of what reading gives,
// on any number of threads and as standard input.
TEST_F(Taviksum, FilesWhoseSizeSaysNothingAreReadToTheirEnd) {
  for (const char* name :
       {"/proc/sys/kernel/ostype", "/sys/kernel/mm/transparent_hugepage/enabled"}) {
    std::ifstream in(name, std::ios::binary);
    if (!in) continue;
    const bytes content{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(content.empty()) << name;
    for (const char* threads : {"-j1", "-j2", "-j4"}) {
      const auto r = tool({"-a", "128", threads, name});
      EXPECT_EQ(r.out, model_hex(128, content) + "  " + name + "\n") << name << " " << threads;
      EXPECT_EQ(r.code, 0) << r.err;
      tooltest::spawn_options from_stdin;
      from_stdin.stdin_fd = ::open(name, O_RDONLY);
      const auto piped = tool({"-a", "128", threads}, from_stdin);
      ::close(from_stdin.stdin_fd);
      EXPECT_EQ(piped.out, model_hex(128, content) + "  -\n") << name << " " << threads;
    }
  }
}

// A file that shrinks while it is read, in whichever read, is an error; one
// that grows is hashed to the size it had when it was opened. The preloaded
// io_faults.c resizes it at the read of its last MiB and 5 bytes, the last
// chunk and the last read.
TEST_F(Taviksum, AFileResizedWhileReadIsHashedToItsFirstSizeOrFails) {
  constexpr std::size_t MiB = 1 << 20;
  const bytes content = random_bytes(3 * MiB + 5, 7);
  write("unchanged", content);
  const auto unchanged = tool({"unchanged"});
  ASSERT_EQ(unchanged.code, 0) << unchanged.err;
  const std::string whole = unchanged.out.substr(0, unchanged.out.find(' ')) + "  resized\n";
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> readers{
      {{"-j1"}, {"TAVIK_NO_SPARSE=1"}},  // one read() after another
      {{"-j1"}, {}},                     // pread() of one chunk
      {{"-j3", "--chunk-size=1048576"}, {}},
      {{"-j3", "--chunk-size=1048576"}, {"TAVIK_NO_SPARSE=1"}}};
  for (const auto& [args, env] : readers) {
    const std::string shown = args.front() + (env.empty() ? "" : " " + env.front());
    for (std::size_t new_size : {2 * MiB + 100, 3 * MiB, 3 * MiB + 4, 4 * MiB}) {
      write("resized", content);
      auto all_env = env;
      all_env.push_back("TAVIK_TEST_RESIZE=resized:" + std::to_string(3 * MiB) + ":" +
                        std::to_string(new_size));
      auto all_args = args;
      all_args.push_back("resized");
      const auto r = faulty_tool(all_args, all_env);
      ASSERT_EQ(fs::file_size(path("resized")), new_size) << shown << ": not resized";
      if (new_size < content.size()) {
        EXPECT_EQ(r.code, 1) << shown << " to " << new_size;
        EXPECT_EQ(r.out, "") << shown << " to " << new_size;
        EXPECT_EQ(r.err, "taviksum: resized: file shrank while it was read\n") << shown;
      } else {
        EXPECT_EQ(r.out, whole) << shown << " to " << new_size;
        EXPECT_EQ(r.code, 0) << shown << ": " << r.err;
      }
    }
  }
}

TEST_F(Taviksum, WriteErrorFails) {
  write("f", "x");
  tooltest::spawn_options full;
  full.stdout_fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full.stdout_fd, 0);
  const auto r = tool({"f"}, full);
  ::close(full.stdout_fd);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "taviksum: write error: No space left on device\n");
}

}  // namespace
