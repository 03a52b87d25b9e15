// A state of either variant: joins, digests, parsing and zero runs agree
// with the typed states, and the variants never mix.
#include "any_state.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace taviksum {
namespace {

any_state of(int algorithm, std::string_view text) {
  return algorithm == 128 ? any_state(tavik::state128::of(text))
                          : any_state(tavik::state256::of(text));
}

TEST(AnyState, JoinsParsesAndDigestsAsTheTypedStates) {
  for (int algorithm : {256, 128}) {
    SCOPED_TRACE(algorithm);
    const any_state a = of(algorithm, "abcdefghij"), b = of(algorithm, "klm");
    const any_state whole = of(algorithm, "abcdefghijklm");
    EXPECT_EQ(a.algorithm(), algorithm);
    EXPECT_EQ(a.size(), algorithm == 256 ? 128u : 64u);
    EXPECT_EQ(a + b, whole);
    EXPECT_NE(b + a, whole);
    EXPECT_EQ(any_state::identity(algorithm) + a, a);
    EXPECT_EQ(whole.without_prefix(a), b);
    EXPECT_TRUE(whole.has_length_bits(13 * 8));
    EXPECT_FALSE(whole.has_length_bits(12 * 8));
    EXPECT_EQ(any_state::parse(algorithm, whole.bytes()), whole);
    EXPECT_EQ(any_state::parse_digest(algorithm, whole.digest()), whole);
    std::vector<std::byte> written(whole.size());
    whole.write_bytes(written.data());
    EXPECT_EQ(written, whole.bytes());
    EXPECT_EQ(any_state::zeros(algorithm, 70000), of(algorithm, std::string(70000, '\0')));
    EXPECT_EQ(any_state::zeros(algorithm, 0), any_state::identity(algorithm));

    // The other variant's size, and an element at p or above, are refused.
    EXPECT_FALSE(any_state::parse(algorithm, of(384 - algorithm, "x").bytes()));
    const std::vector<std::byte> all_ones(whole.size(), std::byte{0xff});
    EXPECT_FALSE(any_state::parse(algorithm, all_ones));
    EXPECT_FALSE(any_state::parse_digest(algorithm, all_ones));
    // A matrix read from bytes need not be any message's.
    const auto zero = any_state::parse(algorithm, std::vector<std::byte>(whole.size()));
    ASSERT_TRUE(zero);
    EXPECT_FALSE(zero->invertible());
    EXPECT_TRUE(whole.invertible());
  }
}

TEST(AnyState, VariantsDoNotMix) {
  any_state a = of(256, "a");
  const any_state b = of(128, "a");
  EXPECT_THROW(a += b, std::invalid_argument);
  EXPECT_EQ(a, of(256, "a"));
  EXPECT_THROW((void)a.without_prefix(b), std::invalid_argument);
  EXPECT_NE(any_state::identity(256), any_state::identity(128));
}

}  // namespace
}  // namespace taviksum
