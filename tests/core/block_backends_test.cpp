// Every block loop of the backend table (the portable loop among them)
// against absorb_block, block run by block run, from states anywhere below 2^N; and the driver's
// choice of row, forced in turn to each supported one.
#include "absorb/block_backends.h"

#include <vector>

#include "core_support.h"

namespace tavik_test {
namespace {

using tavik::mat2;

// Makes the driver use one row of the table while in scope, then restores
// whatever choice was in force before.
template <class V>
class forced_block_backend {
 public:
  explicit forced_block_backend(int index)
      : before_(__atomic_load_n(&tavik::block_backend_choice, __ATOMIC_RELAXED)),
        forced_(tavik::block_backend_force<V>(index)) {}
  ~forced_block_backend() {
    __atomic_store_n(&tavik::block_backend_choice, before_, __ATOMIC_RELAXED);
  }
  forced_block_backend(const forced_block_backend&) = delete;
  forced_block_backend& operator=(const forced_block_backend&) = delete;
  bool forced() const { return forced_; }

 private:
  int before_;
  bool forced_;
};

template <class V>
class block_backends_test : public seeded_test {
 protected:
  void SetUp() override { tavik::small_byte_table_init<V>(); }

  // The row's loop and the block step from start agree modulo p on data.
  void check_row(const tavik::block_backend<V>& backend, const mat2<V>& start,
                 const std::vector<unsigned char>& data) {
    const ref::field& f = field_of<V>();
    const tavik::u64 blocks = data.size() / V::BLOCK_BYTES;
    mat2<V> got = start, want = start;
    backend.absorb_blocks(got, data.data(), blocks);
    for (tavik::u64 b = 0; b < blocks; ++b) {
      tavik::absorb_block<V>(want, data.data() + b * V::BLOCK_BYTES);
    }
    EXPECT_EQ(ref::reduce(f, values(got)), ref::reduce(f, values(want)))
        << "state " << hex(values(start)[0]) << " " << hex(values(start)[1]) << " "
        << hex(values(start)[2]) << " " << hex(values(start)[3]) << ", " << data.size() << " bytes";
  }
};
TYPED_TEST_SUITE(block_backends_test, both_variants, variant_names);

TYPED_TEST(block_backends_test, PortableLoopIsTheFirstRow) {
  using V = TypeParam;
  ASSERT_GE(tavik::block_backend_count<V>, 1);
  EXPECT_STREQ(tavik::BLOCK_BACKENDS<V>[0].name, "portable");
  EXPECT_TRUE(tavik::BLOCK_BACKENDS<V>[0].supported());
  EXPECT_FALSE(tavik::block_backend_force<V>(tavik::block_backend_count<V>));
  EXPECT_FALSE(tavik::block_backend_force<V>(-2));
}

// Boundary-heavy states (0, 1, p, 2^N - 1, limb edges...) and biased bytes
// reach the values a vector loop hands back to the portable code; whichever
// code absorbs a block, the state must come out the same modulo p (the
// loops may leave different representatives below 2^N).
TYPED_TEST(block_backends_test, EveryRowAgreesWithBlockStepOnAnyState) {
  using V = TypeParam;
  for (int row : supported_backend_rows<V>()) {
    const auto& backend = tavik::BLOCK_BACKENDS<V>[row];
    SCOPED_TRACE(backend.name);
    for (int i = 0; i < 3000 && !this->HasFailure(); ++i) {
      const mat2<V> start = i == 0 ? tavik::MAT_IDENTITY<V> : this->template admissible_state<V>();
      this->check_row(backend, start, this->bytes(V::BLOCK_BYTES * (1 + this->below(6))));
    }
  }
}

// Long runs of one byte value: 0x00 and 0xff give the largest block
// coefficients of either sign pattern, 0x80 and 0x7f the next, so the
// entries of a loop's working form reach their bounds run after run. Odd
// and even block counts, from boundary-heavy states.
TYPED_TEST(block_backends_test, EveryRowAgreesOnLongRunsOfExtremeBytes) {
  using V = TypeParam;
  for (int row : supported_backend_rows<V>()) {
    const auto& backend = tavik::BLOCK_BACKENDS<V>[row];
    SCOPED_TRACE(backend.name);
    for (unsigned char fill : {0x00, 0xff, 0x80, 0x7f}) {
      SCOPED_TRACE(int(fill));
      for (int i = 0; i < 12 && !this->HasFailure(); ++i) {
        this->check_row(backend, this->template admissible_state<V>(),
                        std::vector<unsigned char>(V::BLOCK_BYTES * (301 + i), fill));
      }
    }
  }
}

// The driver runs the forced row, and every row gives the message's state;
// leaving the scope restores the choice in force before.
TYPED_TEST(block_backends_test, DriverRunsTheForcedRow) {
  using V = TypeParam;
  const int before = tavik::block_backend_active<V>();
  const std::vector<unsigned char> msg = this->bytes(37 * V::BLOCK_BYTES + 3);
  const std::uint64_t bits = 8 * msg.size() - 5;
  const ref::matrix want = ref::state(field_of<V>(), msg.data(), bits);
  for (int row : supported_backend_rows<V>()) {
    forced_block_backend<V> forced(row);
    ASSERT_TRUE(forced.forced());
    EXPECT_EQ(tavik::block_backend_active<V>(), row);
    mat2<V> s;
    tavik::tavik_absorb<V>(s, msg.data(), bits);
    EXPECT_EQ(values(s), want) << tavik::BLOCK_BACKENDS<V>[row].name;
  }
  EXPECT_EQ(tavik::block_backend_active<V>(), before);
  // The default is the last row this processor supports.
  EXPECT_EQ(before, supported_backend_rows<V>().back());
}

}  // namespace
}  // namespace tavik_test
