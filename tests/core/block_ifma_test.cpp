// The AVX-512 IFMA block loop against the 64-bit block step: the same limbs
// after every run of blocks, from states anywhere below 2^N, and the
// selection between the two loops.
#include "absorb/block_ifma.h"

#include <vector>

#include "absorb/block_backend.h"
#include "core_support.h"

namespace tavik_test {
namespace {

using tavik::mat2;

template <class V>
class block_ifma_test : public seeded_test {
 protected:
  void SetUp() override {
    if (!tavik::block_backend_ifma_supported()) GTEST_SKIP() << "no AVX-512 IFMA here";
    tavik::small_byte_table_init<V>();
  }

  static mat2<V> by_absorb_block(mat2<V> s, const std::vector<unsigned char>& data) {
    tavik::absorb_blocks_64bit<V>(s, data.data(), data.size() / V::BLOCK_BYTES);
    return s;
  }

  // A state with uniform entries below 2^N.
  mat2<V> uniform_state() {
    ref::matrix m;
    for (auto& e : m) e = this->bits_value(field_bits<V>);
    return mat<V>(m);
  }

  std::vector<unsigned char> uniform_bytes(std::size_t n) {
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(this->rng_());
    return v;
  }
};
TYPED_TEST_SUITE(block_ifma_test, both_variants, variant_names);

// Boundary-heavy states (0, 1, p, 2^N - 1, limb edges...) and biased bytes
// reach the values the vector code hands back to the 64-bit code; whichever
// code absorbs a block, the limbs must come out the same.
TYPED_TEST(block_ifma_test, EqualsAbsorbBlockOnAnyState) {
  using V = TypeParam;
  for (int i = 0; i < 3000 && !this->HasFailure(); ++i) {
    const mat2<V> start = i == 0 ? tavik::MAT_IDENTITY<V> : this->template admissible_state<V>();
    const std::vector<unsigned char> data = this->bytes(V::BLOCK_BYTES * (1 + this->below(6)));
    mat2<V> got = start;
    tavik::absorb_blocks_ifma<V>(got, data.data(), data.size() / V::BLOCK_BYTES);
    const mat2<V> want = this->by_absorb_block(start, data);
    EXPECT_EQ(values(got), values(want))
        << "state " << hex(values(start)[0]) << " " << hex(values(start)[1]) << " "
        << hex(values(start)[2]) << " " << hex(values(start)[3]) << ", " << data.size() << " bytes";
  }
}

// On uniform states and bytes the vector code takes nearly every block
// itself, and what it takes matches absorb_block. From the identity the first
// block's entries are small, which is one of the cases it hands back.
TYPED_TEST(block_ifma_test, VectorCodeTakesTypicalBlocks) {
  using V = TypeParam;
  const std::uint64_t blocks = 4000;
  const std::vector<unsigned char> data = this->uniform_bytes(blocks * V::BLOCK_BYTES);
  std::uint64_t taken = 0, handed_back = 0;
  mat2<V> state = this->uniform_state();
  for (std::uint64_t n = 0; n < blocks;) {
    mat2<V> got = state;
    const std::uint64_t run =
        tavik::ifma::absorb_exact_blocks<V>(got, data.data() + n * V::BLOCK_BYTES, blocks - n);
    const std::vector<unsigned char> part(data.begin() + n * V::BLOCK_BYTES,
                                          data.begin() + (n + run) * V::BLOCK_BYTES);
    ASSERT_EQ(values(got), values(this->by_absorb_block(state, part))) << "blocks " << n << "+";
    taken += run;
    n += run;
    state = got;
    if (n < blocks) {
      tavik::absorb_block<V>(state, data.data() + n * V::BLOCK_BYTES);
      ++handed_back;
      ++n;
    }
  }
  EXPECT_LE(handed_back, blocks / 100) << taken << " taken";

  mat2<V> identity = tavik::MAT_IDENTITY<V>;
  EXPECT_EQ(tavik::ifma::absorb_exact_blocks<V>(identity, data.data(), 1), 0u);
  EXPECT_EQ(values(identity), values(tavik::MAT_IDENTITY<V>));
}

// absorb_blocks takes the loop that block_backend_force selected; both give
// the message's state.
TYPED_TEST(block_ifma_test, BothBackendsThroughAbsorbBlocks) {
  using V = TypeParam;
  const tavik::block_backend before = tavik::block_backend_active();
  const std::vector<unsigned char> msg = this->bytes(37 * V::BLOCK_BYTES + 3);
  const std::uint64_t bits = 8 * msg.size() - 5;
  const ref::matrix want = ref::state(field_of<V>(), msg.data(), bits);
  for (tavik::block_backend b : {tavik::block_backend::scalar, tavik::block_backend::ifma}) {
    ASSERT_TRUE(tavik::block_backend_force(b));
    EXPECT_EQ(tavik::block_backend_active(), b);
    mat2<V> s;
    tavik::tavik_absorb<V>(s, msg.data(), bits);
    EXPECT_EQ(values(s), want) << "backend " << static_cast<int>(b);
  }
  tavik::block_backend_force(before);
}

}  // namespace
}  // namespace tavik_test
