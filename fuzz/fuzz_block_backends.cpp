// Every block loop of the backend table that runs here against the portable
// block step, on a state taken from the input (limbs biased toward carry and
// fold boundaries) and the blocks that follow it: the results must agree
// modulo p, in both variants. The same blocks cut into 2 to MAX_CHAINS
// equal parts go through each loop's interleaved chains, every part from
// that state, and each part must agree (mod p) with the portable loop on it
// alone.
#include "absorb/block.h"
#include "absorb/block_backends.h"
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

  tavik::mat2<V> by_step = start;
  tavik::absorb_blocks_portable<V>(by_step, bytes.data(), blocks);
  for (const auto& backend : tavik::BLOCK_BACKENDS<V>) {
    if (!backend.supported()) continue;
    tavik::mat2<V> got = start;
    backend.absorb_blocks(got, bytes.data(), blocks);
    FUZZ_CHECK(fuzz::congruent<V>(got, by_step));
    for (int chains = 2; chains <= tavik::MAX_CHAINS; ++chains) {
      const tavik::u64 part = blocks / (tavik::u64)chains;
      if (part == 0) break;
      tavik::mat2<V> parts[tavik::MAX_CHAINS];
      for (int c = 0; c < chains; ++c) parts[c] = start;
      backend.absorb_chains(parts, bytes.data(), part, part, chains);
      for (int c = 0; c < chains; ++c) {
        tavik::mat2<V> want = start;
        tavik::absorb_blocks_portable<V>(want, bytes.data() + c * part * V::BLOCK_BYTES, part);
        FUZZ_CHECK(fuzz::congruent<V>(parts[c], want));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check<tavik::variant256>(data, size);
  check<tavik::variant128>(data, size);
  return 0;
}
