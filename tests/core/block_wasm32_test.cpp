// The WebAssembly block loop (29-bit limbs) built for the host, where it is
// in no backend row: against absorb_block from states anywhere below 2^N,
// on biased bytes and on long runs of 0x00 and 0xff bytes, whose
// coefficients are the largest.
#include <vector>

#include "absorb/wasm32/block_wasm32_impl.h"
#include "core_support.h"

namespace tavik_test {
namespace {

using tavik::mat2;

template <class V>
class block_wasm32_test : public seeded_test {
 protected:
  void SetUp() override { tavik::small_byte_table_init<V>(); }

  // The narrow loop and the block step from start agree modulo p.
  void check(const mat2<V>& start, const std::vector<unsigned char>& data) {
    const ref::field& f = field_of<V>();
    const tavik::u64 blocks = data.size() / V::BLOCK_BYTES;
    mat2<V> got = start, want = start;
    tavik::absorb_blocks_wasm32<V>(got, data.data(), blocks);
    for (tavik::u64 b = 0; b < blocks; ++b) {
      tavik::absorb_block<V>(want, data.data() + b * V::BLOCK_BYTES);
    }
    EXPECT_EQ(ref::reduce(f, values(got)), ref::reduce(f, values(want)))
        << "state " << hex(values(start)[0]) << " " << hex(values(start)[1]) << " "
        << hex(values(start)[2]) << " " << hex(values(start)[3]) << ", " << data.size() << " bytes";
  }
};
TYPED_TEST_SUITE(block_wasm32_test, both_variants, variant_names);

TYPED_TEST(block_wasm32_test, AgreesWithBlockStepOnAnyState) {
  using V = TypeParam;
  for (int i = 0; i < 3000 && !this->HasFailure(); ++i) {
    const mat2<V> start = i == 0 ? tavik::MAT_IDENTITY<V> : this->template admissible_state<V>();
    // Odd block counts too: tavik128's last block goes alone.
    this->check(start, this->bytes(V::BLOCK_BYTES * (1 + this->below(9))));
  }
}

TYPED_TEST(block_wasm32_test, LongRunsOfExtremeBytes) {
  using V = TypeParam;
  for (unsigned char fill : {0x00, 0xff, 0x80, 0x7f}) {
    for (int i = 0; i < 20 && !this->HasFailure(); ++i) {
      this->check(this->template admissible_state<V>(),
                  std::vector<unsigned char>(V::BLOCK_BYTES * (301 + i), fill));
    }
  }
  this->check(tavik::MAT_IDENTITY<V>, std::vector<unsigned char>(V::BLOCK_BYTES, 0));
}

}  // namespace
}  // namespace tavik_test
