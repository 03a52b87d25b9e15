// The byte table and the byte step: every entry is the exact product of its
// byte's eight generators, the table's invariants hold, both variants build
// the same table, and absorb_byte equals eight bit steps and the product
// modulo p for every byte and for states with entries anywhere below 2^N.
#include <cstdlib>
#include <cstring>

#include "core_support.h"

namespace tavik_test {
namespace {

using tavik::mat2;
using tavik::small_mat;

ref::matrix as_matrix(const small_mat& t) {
  return {t.m00, t.m01, t.m10, t.m11};
}

template <class V>
class byte_table_test : public seeded_test {
 protected:
  void SetUp() override { tavik::small_byte_table_init<V>(); }
};
TYPED_TEST_SUITE(byte_table_test, both_variants, variant_names);

TYPED_TEST(byte_table_test, EntriesAreExactByteProducts) {
  using V = TypeParam;
  ASSERT_EQ(__atomic_load_n(&tavik::small_byte_table_ready<V>, __ATOMIC_ACQUIRE), 1);
  long largest = 0;
  int largest_at = -1;
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE("byte " + std::to_string(b));
    const small_mat& t = tavik::small_byte_table<V>[b];
    const std::uint8_t byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(as_matrix(t), ref::exact_product(&byte, 8));
    EXPECT_EQ(static_cast<long>(t.m00) * t.m11 - static_cast<long>(t.m01) * t.m10, 256);
    EXPECT_GT(t.m00, 0);
    EXPECT_LT(t.m10, 0);
    EXPECT_NE(t.m01, 0);
    EXPECT_NE(t.m11, 0);
    const std::int32_t entries[4] = {t.m00, t.m01, t.m10, t.m11};
    for (int i = 0; i < 4; ++i) {
      if (std::labs(entries[i]) > largest) {
        largest = std::labs(entries[i]);
        largest_at = 4 * b + i;
      }
    }
  }
  // The block product's integer widths rest on this bound.
  EXPECT_EQ(largest, 181860);
  EXPECT_EQ(largest_at, 1) << "the largest magnitude belongs to m01 of byte 0x00";
}

// Further calls neither refill nor change the table.
TYPED_TEST(byte_table_test, InitIsIdempotent) {
  using V = TypeParam;
  small_mat before[256];
  std::memcpy(before, tavik::small_byte_table<V>, sizeof before);
  tavik::small_byte_table_init<V>();
  EXPECT_EQ(std::memcmp(before, tavik::small_byte_table<V>, sizeof before), 0);
  EXPECT_EQ(__atomic_load_n(&tavik::small_byte_table_ready<V>, __ATOMIC_ACQUIRE), 1);
}

TEST(byte_table, BothVariantsBuildTheSameTable) {
  tavik::small_byte_table_init<variant256>();
  tavik::small_byte_table_init<variant128>();
  EXPECT_EQ(std::memcmp(tavik::small_byte_table<variant256>, tavik::small_byte_table<variant128>,
                        sizeof(small_mat) * 256),
            0);
}

// For every byte value and a set of states (identity, boundary values, random
// entries including p .. 2^N - 1): absorb_byte equals eight bit steps, most
// significant bit first, and T[b] * M mod p; the result is canonical.
TYPED_TEST(byte_table_test, AbsorbByteEqualsEightBitSteps) {
  using V = TypeParam;
  const ref::field& f = field_of<V>();
  const mpz_class p = prime<V>(), top = two_n<V>();
  std::vector<mat2<V>> states = {tavik::MAT_IDENTITY<V>, mat<V>({p, p + 1, top - 1, p - 1}),
                                 mat<V>({top - 1, top - 1, top - 1, top - 1}),
                                 mat<V>({0, 0, 0, 0})};
  for (int i = 0; i < 6; ++i) states.push_back(this->template admissible_state<V>());
  for (const mat2<V>& start : states) {
    const ref::matrix m = values(start);
    SCOPED_TRACE("state " + hex(m[0]) + " " + hex(m[1]) + " " + hex(m[2]) + " " + hex(m[3]));
    for (int b = 0; b < 256 && !this->HasFailure(); ++b) {
      const std::uint8_t byte = static_cast<std::uint8_t>(b);
      mat2<V> by_byte = start, by_bits = start;
      tavik::absorb_byte<V>(by_byte, byte);
      for (int k = 7; k >= 0; --k) {
        tavik::absorb_bit<V>(by_bits, ((b >> k) & 1) ? tavik::GEN_B<V> : tavik::GEN_A<V>);
      }
      const ref::matrix got = values(by_byte);
      EXPECT_EQ(got, ref::multiply_mod(f, ref::exact_product(&byte, 8), m)) << "byte " << b;
      EXPECT_EQ(got, values(by_bits)) << "byte " << b;
      for (const mpz_class& e : got) EXPECT_LT(e, p) << "byte " << b;
    }
  }
}

}  // namespace
}  // namespace tavik_test
