// Stack use of the exported functions, measured: each call runs on a fresh
// stack painted with a pattern, and the words it overwrote are counted from
// the top. A run of an empty function on the same kind of stack gives the cost
// of the harness itself, which is subtracted.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "shared_library.h"

namespace {

using test_support::LIBRARIES;
using test_support::library_info;
using test_support::shared_library;

constexpr std::size_t PROBE_STACK_BYTES = 256 * 1024;
constexpr std::uint64_t PAINT = 0x5a17c3e9d2b4f681ull;
constexpr std::size_t STACK_LIMIT = 2048;

using job_fn = void (*)(void*);

ucontext_t caller_context, probe_context;
job_fn probe_fn;
void* probe_arg;
volatile int probe_runs = 0;

// Runs on the probe stack; returns to caller_context through uc_link. The
// store after the call keeps it a real call (no tail jump), so the job's
// frames start right below the return address, as they do for empty_job.
void probe_entry() {
  probe_fn(probe_arg);
  probe_runs = probe_runs + 1;
}

// Bytes of a painted PROBE_STACK_BYTES stack that differ from the paint after
// fn(arg) ran on it, from the lowest changed word to the top.
std::size_t dirtied_bytes(job_fn fn, void* arg) {
  void* mem = mmap(nullptr, PROBE_STACK_BYTES, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mem == MAP_FAILED) return PROBE_STACK_BYTES;
  auto* words = static_cast<volatile std::uint64_t*>(mem);
  const std::size_t n = PROBE_STACK_BYTES / sizeof(std::uint64_t);
  for (std::size_t i = 0; i < n; ++i) words[i] = PAINT;
  getcontext(&probe_context);
  probe_context.uc_stack.ss_sp = mem;
  probe_context.uc_stack.ss_size = PROBE_STACK_BYTES;
  probe_context.uc_link = &caller_context;
  makecontext(&probe_context, probe_entry, 0);
  probe_fn = fn;
  probe_arg = arg;
  swapcontext(&caller_context, &probe_context);
  std::size_t lowest = 0;
  while (lowest < n && words[lowest] == PAINT) ++lowest;
  munmap(mem, PROBE_STACK_BYTES);
  return (n - lowest) * sizeof(std::uint64_t);
}

__attribute__((noinline)) void empty_job(void*) {}

// Stack bytes that fn(arg) writes beyond what a call of an empty function does.
std::size_t stack_use(job_fn fn, void* arg) {
  const std::size_t base = dirtied_bytes(empty_job, nullptr);
  const std::size_t used = dirtied_bytes(fn, arg);
  return used > base ? used - base : 0;
}

// Writes a 4 KiB local array: the probe must see at least that much.
__attribute__((noinline)) void local_array_job(void* out) {
  volatile unsigned char buf[4096];
  for (std::size_t i = 0; i < sizeof buf; ++i) buf[i] = (unsigned char)i;
  *static_cast<unsigned char*>(out) = buf[4095];
}

TEST(StackProbe, MeasuresAKnownFrame) {
  unsigned char sink = 0;
  const std::size_t used = stack_use(local_array_job, &sink);
  EXPECT_GE(used, 4096u);
  EXPECT_LT(used, 4096u + 256u);
  EXPECT_EQ(sink, 255);
  EXPECT_EQ(stack_use(empty_job, nullptr), 0u);
}

struct export_call {
  const shared_library* lib;
  bool digest;  // CryptHash, else tavik_absorb_state
  const unsigned char* data;
  std::uint64_t bits;
  unsigned char* out;
};

void export_job(void* p) {
  const auto* c = static_cast<const export_call*>(p);
  if (c->digest) {
    c->lib->crypt_hash(0, c->data, c->bits, c->out);
  } else {
    c->lib->absorb_state(c->out, c->data, c->bits);
  }
}

struct stack_case {
  library_info library;
  bool digest;
};

void PrintTo(const stack_case& c, std::ostream* os) {
  *os << c.library.name << (c.digest ? " CryptHash" : " tavik_absorb_state");
}

class ExportStackUse : public testing::TestWithParam<stack_case> {};

// Every phase and its boundaries, in both variants; the first call of a fresh
// library also fills the byte table, and the 9 MiB message fills the pair
// table (tavik256) and runs the loop that reads it.
TEST_P(ExportStackUse, StaysUnderTwoKibibytes) {
  const stack_case& c = GetParam();
  shared_library lib(c.library);
  ASSERT_TRUE(lib.ok()) << lib.error();
  std::vector<unsigned char> data((std::size_t{9} << 20) + 1);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = (unsigned char)(i * 151 + 7);
  const std::uint64_t lengths[] = {
      0, 1, 7, 8, 31, 32, 33, 63, 64, 65, 127, 128, 129, 495, 8 * 4096 + 5, std::uint64_t{9} << 23};
  unsigned char out[TAVIK256_DIGEST_BYTES];
  std::size_t first = 0, most = 0;
  for (std::uint64_t bits : lengths) {
    export_call call{&lib, c.digest, data.data(), bits, out};
    const std::size_t used = stack_use(export_job, &call);
    EXPECT_LT(used, STACK_LIMIT) << "at " << bits << " bits";
    if (bits == 0) first = used;
    if (used > most) most = used;
  }
  EXPECT_GT(most, 0u);  // the probe saw the calls at all
  std::printf("%s %s: first call %zu bytes, most %zu bytes of stack\n", c.library.name,
              c.digest ? "CryptHash" : "tavik_absorb_state", first, most);
}

INSTANTIATE_TEST_SUITE_P(Exports, ExportStackUse,
                         testing::Values(stack_case{LIBRARIES[0], true},
                                         stack_case{LIBRARIES[0], false},
                                         stack_case{LIBRARIES[1], true},
                                         stack_case{LIBRARIES[1], false}),
                         [](const testing::TestParamInfo<stack_case>& info) {
                           return std::string(info.param.library.name) +
                                  (info.param.digest ? "_CryptHash" : "_tavik_absorb_state");
                         });

}  // namespace
