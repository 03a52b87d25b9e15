// tavik_absorb, which runs the block and tail phases, against the
// plainest path: one bit step per message bit from the identity, then
// fe_canon. Every grouping of the product gives the same canonical state, so
// the two must agree bit for bit, in both variants, for every length.
#include "absorb/absorb.h"
#include "absorb/generators.h"
#include "fuzz_support.h"
#include "variants/variant128.h"
#include "variants/variant256.h"

namespace {

template <class V>
tavik::mat2<V> bit_by_bit(const unsigned char* data, tavik::u64 bits) {
  tavik::mat2<V> state = tavik::MAT_IDENTITY<V>;
  for (tavik::u64 j = 0; j < bits; ++j) {
    const bool one = (data[j / 8] >> (7 - j % 8)) & 1;
    tavik::absorb_bit<V>(state, one ? tavik::GEN_B<V> : tavik::GEN_A<V>);
  }
  for (int i = 0; i < 4; ++i) tavik::fe_canon<V>(state.m[i]);
  return state;
}

template <class V>
void check(const std::vector<std::uint8_t>& message, tavik::u64 bits) {
  tavik::mat2<V> phases;
  tavik::tavik_absorb<V>(phases, fuzz::message_pointer(message), bits);
  const tavik::mat2<V> reference = bit_by_bit<V>(message.data(), bits);
  FUZZ_CHECK(fuzz::equal<V>(phases, reference));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::with_message(data, size, [](const std::vector<std::uint8_t>& message, tavik::u64 bits) {
    check<tavik::variant256>(message, bits);
    check<tavik::variant128>(message, bits);
  });
  return 0;
}
