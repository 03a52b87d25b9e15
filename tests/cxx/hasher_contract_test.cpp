// The contract of a closed message in a build without NDEBUG: update() and
// finish_bits() after finish_bits() stop at the header's assertion, whatever
// NDEBUG the library itself was built with. Its own binary, so that no other
// translation unit holds the header's inline functions with NDEBUG.
#undef NDEBUG
#include <gtest/gtest.h>

#include <cstddef>

#include "tavik/hasher.hpp"

namespace {

template <class H>
void check_closed_message_asserts() {
  const std::byte data[3] = {std::byte{1}, std::byte{2}, std::byte{3}};
  for (const std::uint64_t bits : {0u, 8u, 13u}) {
    H h;
    h.update(data, 1);
    h.finish_bits(data, bits);
    EXPECT_TRUE(h.finished());
    EXPECT_DEATH(h.update(data, 2), "update\\(\\) after finish_bits\\(\\)");
    EXPECT_DEATH(h.update(std::string_view("x")), "update\\(\\) after finish_bits\\(\\)");
    EXPECT_DEATH(h.finish_bits(data, 3), "finish_bits\\(\\) after finish_bits\\(\\)");
    // reset() opens a new message.
    h.reset();
    EXPECT_FALSE(h.finished());
    h.update(data, 3);
    EXPECT_EQ(h.bits(), 24u);
  }
}

TEST(HasherContract, AppendingToAClosedMessageAsserts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  check_closed_message_asserts<tavik::hasher256>();
  check_closed_message_asserts<tavik::hasher128>();
}

}  // namespace
