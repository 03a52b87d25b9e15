// The block phase cut into independent chains: every row's interleaved
// chains against the portable loop part by part, and whole messages whose
// block phase is split at every kind of boundary against the bit-by-bit
// reference model.
#include <vector>

#include "absorb/block_backends.h"
#include "core_support.h"

namespace tavik_test {
namespace {

using tavik::mat2;
using tavik::MAX_CHAINS;
using tavik::u64;

template <class V>
class block_chains_test : public seeded_test {
 protected:
  void SetUp() override { tavik::small_byte_table_init<V>(); }

  // The message's state with its block phase split into `chains` parts on
  // `row`, then the byte and bit phases as tavik_absorb runs them.
  static ref::matrix split_state(const std::vector<unsigned char>& msg, std::uint64_t bits, int row,
                                 int chains) {
    const u64 whole = bits / 8, blocks = whole / V::BLOCK_BYTES;
    mat2<V> s = tavik::MAT_IDENTITY<V>;
    tavik::absorb_blocks_split<V>(s, msg.data(), blocks, row, chains);
    for (u64 i = blocks * V::BLOCK_BYTES; i < whole; ++i) tavik::absorb_byte<V>(s, msg[i]);
    if (bits % 8 != 0) tavik::absorb_tail_bits<V>(s, msg[whole], (unsigned)(bits % 8));
    tavik::canon_state<V>(s);
    return values(s);
  }
};
TYPED_TEST_SUITE(block_chains_test, both_variants, variant_names);

// absorb_chains of each row gives, for each part, the state (mod p) the portable loop
// gives on that part alone, from states anywhere below 2^N (the identity
// among them), with the parts next to each other or apart (as the driver
// runs them after each part's first blocks).
TYPED_TEST(block_chains_test, EveryRowsChainsAgreeWithPortableLoopPerPart) {
  using V = TypeParam;
  const ref::field& f = field_of<V>();
  for (int row : supported_backend_rows<V>()) {
    const auto& backend = tavik::BLOCK_BACKENDS<V>[row];
    SCOPED_TRACE(backend.name);
    for (int chains = 1; chains <= MAX_CHAINS; ++chains) {
      for (int i = 0; i < 300 && !this->HasFailure(); ++i) {
        const u64 part = 1 + this->below(i < 250 ? 5 : 60);
        const u64 stride = part + (this->one_in(2) ? 0 : 1 + this->below(3));
        const std::vector<unsigned char> data = this->bytes(chains * stride * V::BLOCK_BYTES);
        mat2<V> got[MAX_CHAINS], want[MAX_CHAINS];
        for (int c = 0; c < chains; ++c) {
          got[c] = want[c] =
              this->one_in(3) ? tavik::MAT_IDENTITY<V> : this->template admissible_state<V>();
        }
        backend.absorb_chains(got, data.data(), stride, part, chains);
        for (int c = 0; c < chains; ++c) {
          tavik::absorb_blocks_portable<V>(want[c], data.data() + c * stride * V::BLOCK_BYTES,
                                           part);
          EXPECT_EQ(ref::reduce(f, values(got[c])), ref::reduce(f, values(want[c])))
              << chains << " chains of " << part << " blocks " << stride << " apart, chain " << c;
        }
      }
    }
  }
}

// Block counts around the part boundaries for every chain count: no block
// at all, fewer blocks than chains (empty parts), one block per part, one
// block per part with a byte more or less, unequal parts (the last takes the
// leftover blocks), with and without trailing bytes and bits, on zero, 0xff
// and random bytes.
TYPED_TEST(block_chains_test, SplitMessagesMatchReferenceModel) {
  using V = TypeParam;
  const ref::field& f = field_of<V>();
  for (int row : supported_backend_rows<V>()) {
    SCOPED_TRACE(tavik::BLOCK_BACKENDS<V>[row].name);
    for (int chains = 1; chains <= MAX_CHAINS && !this->HasFailure(); ++chains) {
      const u64 k = (u64)chains;
      std::vector<u64> block_counts = {0, 1, k - 1, k, k + 1, 2 * k - 1, 2 * k + 1, 3 * k + 2};
      block_counts.push_back(7 * k + k - 1);
      for (u64 blocks : block_counts) {
        for (std::uint64_t extra_bits : {0, 1, 7, 8, 8 * V::BLOCK_BYTES - 1}) {
          // Lengths one byte short of the block count's bytes come in as
          // one block fewer plus BLOCK_BYTES - 1 bytes.
          for (int shorter = 0; shorter <= (blocks > 0 ? 1 : 0); ++shorter) {
            const std::uint64_t bits = 8 * blocks * V::BLOCK_BYTES - 8 * shorter + extra_bits;
            const std::size_t n = (bits + 7) / 8;
            std::vector<std::vector<unsigned char>> messages = {std::vector<unsigned char>(n, 0x00),
                                                                std::vector<unsigned char>(n, 0xff),
                                                                this->bytes(n)};
            for (const auto& msg : messages) {
              EXPECT_EQ(this->split_state(msg, bits, row, chains), ref::state(f, msg.data(), bits))
                  << chains << " chains, data_bits=" << bits;
            }
          }
        }
      }
    }
  }
}

// From any start state (the streaming hasher carries one across calls), the
// split block phase is the unsplit one modulo p, for the chain counts the
// driver picks and for the ones it may not.
TYPED_TEST(block_chains_test, SplitFromAnyStateEqualsOneChain) {
  using V = TypeParam;
  const ref::field& f = field_of<V>();
  for (int row : supported_backend_rows<V>()) {
    const auto& backend = tavik::BLOCK_BACKENDS<V>[row];
    SCOPED_TRACE(backend.name);
    for (int i = 0; i < 400 && !this->HasFailure(); ++i) {
      const u64 blocks = this->below(i < 300 ? 3 * MAX_CHAINS + 3 : 400);
      const int chains =
          i % 4 == 0 ? backend.chain_count(blocks) : 1 + (int)this->below(MAX_CHAINS);
      const std::vector<unsigned char> data = this->bytes(blocks * V::BLOCK_BYTES);
      const mat2<V> start = this->template admissible_state<V>();
      mat2<V> got = start, want = start;
      tavik::absorb_blocks_split<V>(got, data.data(), blocks, row, chains);
      tavik::absorb_blocks_portable<V>(want, data.data(), blocks);
      EXPECT_EQ(ref::reduce(f, values(got)), ref::reduce(f, values(want)))
          << chains << " chains, " << blocks << " blocks";
    }
  }
}

// Every chain count a row picks, at the lengths where its choice changes
// (and one block either side), against the portable loop; the choice stays
// within 1..MAX_CHAINS.
TYPED_TEST(block_chains_test, DriverChainCountsEqualPortableLoop) {
  using V = TypeParam;
  const ref::field& f = field_of<V>();
  for (int row : supported_backend_rows<V>()) {
    const auto& backend = tavik::BLOCK_BACKENDS<V>[row];
    SCOPED_TRACE(backend.name);
    std::vector<u64> lengths;
    int before = backend.chain_count(0);
    for (u64 blocks = 1; blocks <= (1u << 17); ++blocks) {
      const int chains = backend.chain_count(blocks);
      ASSERT_GE(chains, 1);
      ASSERT_LE(chains, MAX_CHAINS);
      if (chains != before) {
        for (u64 b : {blocks - 1, blocks, blocks + 1}) lengths.push_back(b);
      }
      before = chains;
    }
    lengths.push_back(1 + this->below(64));
    for (u64 blocks : lengths) {
      const std::vector<unsigned char> data = this->bytes(blocks * V::BLOCK_BYTES);
      const mat2<V> start = this->template admissible_state<V>();
      mat2<V> got = start, want = start;
      tavik::absorb_blocks_split<V>(got, data.data(), blocks, row, backend.chain_count(blocks));
      tavik::absorb_blocks_portable<V>(want, data.data(), blocks);
      EXPECT_EQ(ref::reduce(f, values(got)), ref::reduce(f, values(want)))
          << backend.chain_count(blocks) << " chains, " << blocks << " blocks";
    }
  }
}

}  // namespace
}  // namespace tavik_test
