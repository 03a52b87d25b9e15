// No call of an export allocates. This binary replaces the C allocator and
// the global operator new with counting versions that forward to the C
// library's allocator (alloc_counter.cpp); a library that reached for the
// heap, directly or through any other shared object, would land in them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "alloc_counter.h"
#include "reference_model.h"
#include "shared_library.h"

namespace {

using test_support::arm_allocation_counter;
using test_support::disarm_allocation_counter;
using test_support::LIBRARIES;
using test_support::library_info;
using test_support::shared_library;

// The counters see heap use from this binary and from other shared objects
// (strdup allocates inside the C library). Every block escapes through a
// volatile store, so the compiler cannot drop an allocation as unused.
void* volatile escaped;

TEST(AllocationCounter, SeesEveryRoute) {
  using strdup_fn = char* (*)(const char*);
  strdup_fn volatile dup = strdup;
  arm_allocation_counter();
  void* a = std::malloc(24);
  escaped = a;
  void* b = std::calloc(3, 8);
  escaped = b;
  b = std::realloc(b, 4096);
  escaped = b;
  int* c = new int[6];
  escaped = c;
  char* d = dup("tavik");
  escaped = d;
  const long seen = disarm_allocation_counter();
  std::free(a);
  std::free(b);
  delete[] c;
  std::free(d);
  EXPECT_EQ(seen, 5);
}

class NoAllocation : public testing::TestWithParam<library_info> {};

// Every length from 0 to 600 bits (each phase and boundary, with and without
// a partial byte) and a few long messages, from the first call of a freshly
// loaded library, which fills its byte table. The results are then checked
// against the reference model, so the calls did their whole work.
TEST_P(NoAllocation, InAnyCall) {
  const library_info& c = GetParam();
  shared_library lib(c);
  ASSERT_TRUE(lib.ok()) << lib.error();
  std::vector<std::uint64_t> lengths;
  for (std::uint64_t bits = 0; bits <= 600; ++bits) lengths.push_back(bits);
  for (std::uint64_t bits : {8 * 1024 + 3, 8 * 4096, 8 * 4096 + 7}) lengths.push_back(bits);
  std::vector<std::uint8_t> data(4097);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = (std::uint8_t)(i * 29 + (i >> 3));
  std::vector<std::uint8_t> digests(lengths.size() * c.out_bytes);
  std::vector<std::uint8_t> states(lengths.size() * c.out_bytes);

  arm_allocation_counter();
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    lib.crypt_hash(0, data.data(), lengths[i], &digests[i * c.out_bytes]);
    lib.absorb_state(&states[i * c.out_bytes], data.data(), lengths[i]);
  }
  const long seen = disarm_allocation_counter();
  EXPECT_EQ(seen, 0);

  const ref::field& f = c.bits == 256 ? ref::field256() : ref::field128();
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    const ref::matrix s = ref::state(f, data.data(), lengths[i]);
    ASSERT_EQ(ref::encode(f, s),
              std::vector<std::uint8_t>(&states[i * c.out_bytes], &states[(i + 1) * c.out_bytes]))
        << "state at " << lengths[i] << " bits";
    ASSERT_EQ(ref::encode(f, ref::invert(f, s)),
              std::vector<std::uint8_t>(&digests[i * c.out_bytes], &digests[(i + 1) * c.out_bytes]))
        << "digest at " << lengths[i] << " bits";
  }
}

INSTANTIATE_TEST_SUITE_P(Exports, NoAllocation, testing::ValuesIn(LIBRARIES),
                         [](const testing::TestParamInfo<library_info>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
