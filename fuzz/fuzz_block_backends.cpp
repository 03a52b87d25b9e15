// The IFMA block loop against the 64-bit block step on a state taken from the
// input (limbs biased toward carry and fold boundaries) and the blocks that
// follow it: every limb of the result must agree, in both variants. On a
// processor without AVX-512 IFMA there is nothing to compare.
#include "absorb/block.h"
#include "absorb/block_backend.h"
#include "absorb/block_ifma.h"
#include "absorb/byte_table.h"
#include "fuzz_support.h"
#include "variants/variant128.h"
#include "variants/variant256.h"

namespace {

template <class V>
void check(const std::uint8_t* data, std::size_t size) {
  fuzz::input_reader in(data, size);
  tavik::mat2<V> start;
  for (auto& e : start.m) {
    for (auto& l : e.limb) l = in.template limb<V>();
  }
  const std::vector<std::uint8_t> bytes(in.rest(), in.rest() + in.rest_size());
  const tavik::u64 blocks = bytes.size() / V::BLOCK_BYTES;
  tavik::small_byte_table_init<V>();

  tavik::mat2<V> by_step = start, by_ifma = start;
  tavik::absorb_blocks_64bit<V>(by_step, bytes.data(), blocks);
  tavik::absorb_blocks_ifma<V>(by_ifma, bytes.data(), blocks);
  FUZZ_CHECK(fuzz::equal<V>(by_ifma, by_step));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool supported = tavik::block_backend_ifma_supported();
  if (!supported) return 0;
  check<tavik::variant256>(data, size);
  check<tavik::variant128>(data, size);
  return 0;
}
