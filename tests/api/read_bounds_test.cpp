// The exports read exactly the ceil(bits / 8) bytes of a message: placed
// against an inaccessible page, a read one byte past its end or one byte
// before its start faults.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "exports_fixture.h"

namespace api_test {
namespace {

// Two adjacent pages, one of them PROT_NONE.
class guarded_pages {
 public:
  enum guard { guard_before, guard_after };

  explicit guarded_pages(guard g) : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
    void* p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    base_ = static_cast<std::uint8_t*>(p);
    usable_ = g == guard_after ? base_ : base_ + page_;
    if (mprotect(g == guard_after ? base_ + page_ : base_, page_, PROT_NONE) != 0)
      usable_ = nullptr;
  }
  ~guarded_pages() {
    if (base_ != nullptr) munmap(base_, 2 * page_);
  }
  guarded_pages(const guarded_pages&) = delete;
  guarded_pages& operator=(const guarded_pages&) = delete;

  std::uint8_t* begin() const { return usable_; }        // first byte after a guard
  std::uint8_t* end() const { return usable_ + page_; }  // first byte of a guard

 private:
  std::size_t page_;
  std::uint8_t* base_ = nullptr;
  std::uint8_t* usable_ = nullptr;
};

// A fault would end the process without naming the length; the handler
// prints the description of the call in progress first.
char current_call[96];

void report_fault(int sig) {
  const char prefix[] = "\nfault reading outside the message: ";
  ssize_t ignored = write(STDERR_FILENO, prefix, sizeof prefix - 1);
  ignored = write(STDERR_FILENO, current_call, std::strlen(current_call));
  ignored = write(STDERR_FILENO, "\n", 1);
  (void)ignored;
  signal(sig, SIG_DFL);
  raise(sig);
}

class ReadBounds : public Exports {
 protected:
  void SetUp() override {
    Exports::SetUp();
    previous_ = signal(SIGSEGV, report_fault);
  }
  void TearDown() override { signal(SIGSEGV, previous_); }

  // Every length through three whole blocks, the leftover bytes and a
  // partial byte after them.
  std::uint64_t max_bits() const { return 3 * 8 * field().block_bytes + 9; }

  // Places each message at start(bytes) and checks both exports on it.
  template <class Place>
  void check_every_length(Place start) {
    std::mt19937_64 rng(test_seed());
    SCOPED_TRACE(seed_note());
    for (std::uint64_t bits = 0; bits <= max_bits(); ++bits) {
      const bytes m = random_message(rng, bits);
      std::uint8_t* data = start(m.size());
      if (!m.empty()) std::memcpy(data, m.data(), m.size());
      std::snprintf(current_call, sizeof current_call, "%s, %llu bits", GetParam()->name,
                    static_cast<unsigned long long>(bits));
      expect_matches_reference(data, bits);
      if (HasFailure()) return;
    }
  }

 private:
  void (*previous_)(int) = SIG_DFL;
};

TEST_P(ReadBounds, MessageEndingAtAnInaccessiblePage) {
  guarded_pages pages(guarded_pages::guard_after);
  ASSERT_NE(pages.begin(), nullptr);
  // With 0 bits the data pointer itself points into the guard page.
  check_every_length([&](std::size_t n) { return pages.end() - n; });
}

TEST_P(ReadBounds, MessageStartingAfterAnInaccessiblePage) {
  guarded_pages pages(guarded_pages::guard_before);
  ASSERT_NE(pages.begin(), nullptr);
  check_every_length([&](std::size_t) { return pages.begin(); });
}

// Messages long enough for the loop that reads ahead of its blocks (the
// pair table's prefetches, from a long call that fills the table), ending
// at an inaccessible page; each must give the state of the same bytes in an
// ordinary buffer.
TEST_P(ReadBounds, LongMessageEndingAtAnInaccessiblePage) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t usable = (std::size_t{9} << 20) + page;
  void* p =
      mmap(nullptr, usable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  std::uint8_t* base = static_cast<std::uint8_t*>(p);
  ASSERT_EQ(mprotect(base + usable, page, PROT_NONE), 0);
  std::mt19937_64 rng(test_seed());
  SCOPED_TRACE(seed_note());
  for (const std::uint64_t extra_bits : {0, 8 * 3, 8 * 7 + 5}) {
    const std::uint64_t bits = (std::uint64_t{9} << 23) + extra_bits;
    const bytes m = random_message(rng, bits);
    std::uint8_t* data = base + usable - m.size();
    std::memcpy(data, m.data(), m.size());
    std::snprintf(current_call, sizeof current_call, "%s, %llu bits", GetParam()->name,
                  static_cast<unsigned long long>(bits));
    EXPECT_EQ(hex(state(data, bits)), hex(state(m.data(), bits))) << bits << " bits";
  }
  munmap(base, usable + page);
}

INSTANTIATE_TEST_SUITE_P(Libraries, ReadBounds, testing::Values(&VARIANT_256, &VARIANT_128),
                         variant_name);

}  // namespace
}  // namespace api_test
