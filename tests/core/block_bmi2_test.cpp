// The BMI2/ADX block loop forms the same sums and folds as the portable loop,
// so it must leave the very same representatives, limb for limb, not only
// states congruent modulo p.
#include <vector>

#include "absorb/block_backends.h"
#include "core_support.h"

#if TAVIK_BMI2_LOOP_ROW

namespace tavik_test {
namespace {

using tavik::mat2;

template <class V>
class block_bmi2_test : public seeded_test {
 protected:
  void SetUp() override {
    if (!tavik::bmi2_supported()) GTEST_SKIP() << "no BMI2, ADX and AVX2 here";
    tavik::small_byte_table_init<V>();
  }
};
TYPED_TEST_SUITE(block_bmi2_test, both_variants, variant_names);

// Boundary-heavy states (each entry 0, p, 2^N - 1, limb edges, ...) and bytes
// biased to 0x00 and 0xff, whose blocks have the largest coefficients of
// each sign pattern; the state after each run feeds the next.
TYPED_TEST(block_bmi2_test, SameRepresentativesAsPortableLoop) {
  using V = TypeParam;
  for (int i = 0; i < 3000 && !this->HasFailure(); ++i) {
    const mat2<V> start = i == 0 ? tavik::MAT_IDENTITY<V> : this->template admissible_state<V>();
    const std::vector<unsigned char> data = this->bytes(V::BLOCK_BYTES * (1 + this->below(6)));
    const tavik::u64 blocks = data.size() / V::BLOCK_BYTES;
    mat2<V> got = start, want = start;
    tavik::absorb_blocks_bmi2<V>(got, data.data(), blocks);
    tavik::absorb_blocks_portable<V>(want, data.data(), blocks);
    EXPECT_EQ(values(got), values(want))
        << "state " << hex(values(start)[0]) << " " << hex(values(start)[1]) << " "
        << hex(values(start)[2]) << " " << hex(values(start)[3]) << ", " << data.size() << " bytes";
  }
}

}  // namespace
}  // namespace tavik_test

#endif
