// The AVX-512 IFMA block loop: which blocks its vector part takes itself and
// which it hands back to the portable block step. (Its results against the
// portable loop are checked with every other row of the backend table.)
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "absorb/block_backends.h"
#include "absorb/ifma/pair_table.h"
#include "core_support.h"

#if TAVIK_BACKEND_IFMA

namespace tavik_test {
namespace {

using tavik::mat2;

template <class V>
class block_ifma_test : public seeded_test {
 protected:
  void SetUp() override {
    if (!tavik::ifma_supported()) GTEST_SKIP() << "no AVX-512 IFMA here";
    tavik::small_byte_table_init<V>();
  }

  static mat2<V> by_absorb_block(mat2<V> s, const std::vector<unsigned char>& data) {
    tavik::absorb_blocks_portable<V>(s, data.data(), data.size() / V::BLOCK_BYTES);
    return s;
  }

  // A value below 2^N, uniform.
  mpz_class uniform_value() {
    mpz_class v = 0;
    for (int i = 0; i < V::LIMBS; ++i) {
      v <<= 64;
      v += mpz_class(static_cast<unsigned long>(this->rng_()));
    }
    return v;
  }

  // A state with uniform entries below 2^N.
  mat2<V> uniform_state() {
    ref::matrix m;
    for (auto& e : m) e = uniform_value();
    return mat<V>(m);
  }

  std::vector<unsigned char> uniform_bytes(std::size_t n) {
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(this->rng_());
    return v;
  }

  // The two-chain loop's vector part with its pairs formed from the byte
  // table, and (in verify mode) read from the pair table, filled.
  static std::vector<bool> pair_sources() {
#if defined(TAVIK_VERIFY)
    return {false, true};
#else
    return {false};
#endif
  }
  static std::uint64_t chain_pairs(bool table, mat2<V>* states, const unsigned char* data,
                                   std::uint64_t stride, std::uint64_t blocks) {
#if defined(TAVIK_VERIFY)
    if (table) {
      EXPECT_TRUE(tavik::ifma::pair_table_ready<V>(true));
      return tavik::ifma::absorb_exact_chain_pairs<V, 1, true>(states, data, stride, blocks);
    }
#endif
    return tavik::ifma::absorb_exact_chain_pairs<V, 1, false>(states, data, stride, blocks);
  }

#if defined(TAVIK_VERIFY)
  // CH chains in one vector loop against the portable loop, chain by chain.
  template <int CH>
  void check_one_loop_chains() {
    const ref::field& f = field_of<V>();
    for (int i = 0; i < 60 && !this->HasFailure(); ++i) {
      const std::uint64_t part = 1 + this->below(40);
      const std::uint64_t stride = part + this->below(3);
      const std::vector<unsigned char> data = uniform_bytes(CH * stride * V::BLOCK_BYTES);
      mat2<V> got[CH], want[CH];
      for (int c = 0; c < CH; ++c) {
        got[c] = want[c] = this->one_in(3) ? tavik::MAT_IDENTITY<V> : uniform_state();
      }
      tavik::ifma::absorb_chains_in_one_loop<V, CH>(got, data.data(), stride, part);
      for (int c = 0; c < CH; ++c) {
        tavik::absorb_blocks_portable<V>(want[c], data.data() + c * stride * V::BLOCK_BYTES, part);
        EXPECT_EQ(ref::reduce(f, values(got[c])), ref::reduce(f, values(want[c])))
            << CH << " chains of " << part << " blocks " << stride << " apart, chain " << c;
      }
    }
  }
#endif
};
TYPED_TEST_SUITE(block_ifma_test, both_variants, variant_names);

// On uniform states and bytes the vector code takes nearly every block
// itself, and what it takes matches absorb_block. From the identity the first
// block's entries are small, which is one of the cases it hands back.
TYPED_TEST(block_ifma_test, VectorCodeTakesTypicalBlocks) {
  using V = TypeParam;
  const ref::field& f = field_of<V>();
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
    ASSERT_EQ(ref::reduce(f, values(got)),
              ref::reduce(f, values(this->by_absorb_block(state, part))))
        << "blocks " << n << "+";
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

// The loop with two chains to a vector: on uniform states and bytes it
// takes nearly every block itself, hands back the few it cannot carry
// exactly, and each run it takes matches absorb_block in both chains. In
// tavik128 a sum lands within 2^110 of 2^N in some lane about once in 2^14
// steps, so some blocks are handed back; in tavik256 that is within 2^215
// of 2^256, too rare to meet here (the crafted blocks below reach it).
TYPED_TEST(block_ifma_test, ChainPairsTakeTypicalBlocksAndHandBackTheRest) {
  using V = TypeParam;
  for (const bool table : this->pair_sources()) {
    SCOPED_TRACE(table ? "pair table" : "byte table");
    const ref::field& f = field_of<V>();
    const std::uint64_t blocks = 1 << 17;
    const std::vector<unsigned char> data = this->uniform_bytes(2 * blocks * V::BLOCK_BYTES);
    const auto chain_bytes = [&](int ch, std::uint64_t from, std::uint64_t to) {
      const auto start = data.begin() + (ch * blocks + from) * V::BLOCK_BYTES;
      return std::vector<unsigned char>(start, start + (to - from) * V::BLOCK_BYTES);
    };
    std::uint64_t handed_back = 0;
    mat2<V> state[2] = {this->uniform_state(), this->uniform_state()};
    for (std::uint64_t n = 0; n < blocks;) {
      mat2<V> got[2] = {state[0], state[1]};
      const std::uint64_t run =
          this->chain_pairs(table, got, data.data() + n * V::BLOCK_BYTES, blocks, blocks - n);
      for (int ch = 0; ch < 2; ++ch) {
        ASSERT_EQ(
            ref::reduce(f, values(got[ch])),
            ref::reduce(f, values(this->by_absorb_block(state[ch], chain_bytes(ch, n, n + run)))))
            << "chain " << ch << ", blocks " << n << "+";
        state[ch] = got[ch];
      }
      n += run;
      if (n < blocks) {
        for (int ch = 0; ch < 2; ++ch)
          state[ch] = this->by_absorb_block(state[ch], chain_bytes(ch, n, n + 1));
        ++handed_back;
        ++n;
      }
    }
    if constexpr (V::BLOCK_BYTES == 4) {
      EXPECT_GE(handed_back, 1u);
    }
    EXPECT_LE(handed_back, blocks / 1000);
  }
}

// A zero column stays zero block after block, so its lanes hold 0 whichever
// sign they carry; where a lane ends negated, -0 must come back as 0, not p:
// the two-chain loop's entries are canonical.
TYPED_TEST(block_ifma_test, ChainPairsGiveZeroForANegatedZero) {
  using V = TypeParam;
  const ref::field& f = field_of<V>();
  for (const bool table : this->pair_sources()) {
    SCOPED_TRACE(table ? "pair table" : "byte table");
    for (int i = 0; i < 20 && !this->HasFailure(); ++i) {
      const std::uint64_t blocks = 1 + this->below(64);
      const std::vector<unsigned char> data = this->uniform_bytes(2 * blocks * V::BLOCK_BYTES);
      mat2<V> start[2] = {this->uniform_state(), this->uniform_state()};
      for (auto& s : start) s.m[0] = s.m[2] = elem<V>(mpz_class(0));
      mat2<V> got[2] = {start[0], start[1]};
      const std::uint64_t run = this->chain_pairs(table, got, data.data(), blocks, blocks);
      for (int ch = 0; ch < 2; ++ch) {
        const auto from = data.begin() + ch * blocks * V::BLOCK_BYTES;
        const std::vector<unsigned char> part(from, from + run * V::BLOCK_BYTES);
        const ref::matrix v = values(got[ch]);
        EXPECT_EQ(v[0], 0) << "chain " << ch << " after " << run << " blocks";
        EXPECT_EQ(v[2], 0) << "chain " << ch << " after " << run << " blocks";
        EXPECT_EQ(ref::reduce(f, v), ref::reduce(f, values(this->by_absorb_block(start[ch], part))))
            << "chain " << ch;
      }
    }
  }
}

// Two chains to a vector, a crafted block in either chain, one state for
// each shortcut of that loop that can fail. The vector part must hand the
// block back in both chains, and the loop must then give absorb_block's
// states.
//  - Fold: with m10 = 0 the vector code forms new m00 (times its sign),
//    before its fold, as a value equal to |B00| m00 - FIELD_C m modulo 2^N,
//    m = |B01| where B01's sign differs from B00's (the other product then
//    multiplies p - m10) and 0 otherwise; m00 is chosen to make that 2^N - d
//    with d small, just below 2^N, where the fold would not be exact.
//  - Complement: digit 0 of every entry above that of p, and a row whose
//    two coefficients differ in sign, so that its other product takes a
//    complement p - x, whose digit 0 is then negative.
TYPED_TEST(block_ifma_test, ChainPairsHandBackACraftedBlockInEitherChain) {
  using V = TypeParam;
  const ref::field& f = field_of<V>();
  const mpz_class two_n = pow2(field_bits<V>);
  const mpz_class c(static_cast<unsigned long>(V::FIELD_C));
  for (const bool table : this->pair_sources()) {
    for (const char* reason : {"fold", "complement"}) {
      const bool fold = reason[0] == 'f';
      for (int crafted = 0; crafted < 2; ++crafted) {
        SCOPED_TRACE(std::string(reason) + " in chain " + std::to_string(crafted) +
                     (table ? ", pair table" : ", byte table"));
        std::vector<unsigned char> data;
        ref::matrix b;
        do {
          data = this->uniform_bytes(2 * V::BLOCK_BYTES);
          b = ref::exact_product(data.data() + crafted * V::BLOCK_BYTES, 8 * V::BLOCK_BYTES);
        } while (fold ? b[0] == 0 : (b[0] < 0) == (b[1] < 0) && (b[3] < 0) == (b[2] < 0));
        mat2<V> start[2] = {this->uniform_state(), this->uniform_state()};
        if (fold) {
          // B00 m00 = r (mod 2^N) for r = FIELD_C m - d: with B00 = 2^k u, u
          // odd, d is chosen so that 2^k divides r, and m00 = (r / 2^k) / u.
          const mpz_class m = (b[0] < 0) != (b[1] < 0) ? mpz_class(abs(b[1])) : mpz_class(0);
          const unsigned long k = mpz_scan1(b[0].get_mpz_t(), 0);
          const mpz_class step = pow2(static_cast<unsigned>(k));
          const mpz_class d = mod(c * m, step) + step * (1 + this->uniform_value() % pow2(32));
          const mpz_class r = c * m - d;
          mpz_class u = abs(b[0]) / step, inverse;
          mpz_invert(inverse.get_mpz_t(), u.get_mpz_t(), two_n.get_mpz_t());
          start[crafted].m[0] = elem<V>(mod(r / step * inverse, two_n));
          start[crafted].m[2] = elem<V>(mpz_class(0));
        } else {
          // Digit 0 of p is 2^52 - FIELD_C: digit 0 of each entry in
          // (2^52 - FIELD_C, 2^52), the rest uniform, so the entry is below p.
          for (auto& e : start[crafted].m) {
            const mpz_class low = pow2(52) - 1 - this->uniform_value() % (c - 1);
            e = elem<V>((this->uniform_value() % f.p) / pow2(52) * pow2(52) + low);
          }
        }

        mat2<V> vector_part[2] = {start[0], start[1]};
        const std::uint64_t run = this->chain_pairs(table, vector_part, data.data(), 1, 1);
        EXPECT_EQ(run, 0u);
        mat2<V> got[2] = {start[0], start[1]};
        tavik::absorb_chains_ifma<V>(got, data.data(), 1, 1, 2);
        for (int ch = 0; ch < 2; ++ch) {
          EXPECT_EQ(values(vector_part[ch]), values(start[ch])) << "chain " << ch;
          const std::vector<unsigned char> block(data.begin() + ch * V::BLOCK_BYTES,
                                                 data.begin() + (ch + 1) * V::BLOCK_BYTES);
          EXPECT_EQ(ref::reduce(f, values(got[ch])),
                    ref::reduce(f, values(this->by_absorb_block(start[ch], block))))
              << "chain " << ch;
        }
      }
    }
  }
}

#if defined(TAVIK_VERIFY)
// Entry b_0 + 256 b_1 of the pair table is the exact product of the two
// bytes' matrices, T[b_1] T[b_0], each entry plus 2^35, in lane 2r + c.
TYPED_TEST(block_ifma_test, PairTableHoldsEveryBytePairsProduct) {
  using V = TypeParam;
  ASSERT_TRUE(tavik::ifma::pair_table_ready<V>(true));
  std::vector<ref::matrix> byte(256);
  for (int b = 0; b < 256; ++b) {
    const std::uint8_t one = static_cast<std::uint8_t>(b);
    byte[b] = ref::exact_product(&one, 8);
  }
  const mpz_class bias = pow2(35);
  for (int i = 0; i < 1 << 16 && !this->HasFailure(); ++i) {
    const ref::matrix want = ref::multiply(byte[i >> 8], byte[i & 255]);
    const unsigned char bytes[2] = {static_cast<unsigned char>(i & 255),
                                    static_cast<unsigned char>(i >> 8)};
    const tavik::ifma::pair_entry& e = *tavik::ifma::pair_at<V>(bytes);
    for (int lane = 0; lane < 4; ++lane) {
      EXPECT_EQ(mpz_class(static_cast<unsigned long>(e.lane[lane])), want[lane] + bias)
          << "pair " << i << ", lane " << lane;
    }
  }
}

// The loops of three chains (a term per lane) and four (two pairs), which
// the library leaves out as no chain count picks them: each chain against
// the portable loop on its part, from uniform states and the identity (whose
// first block every loop hands back), parts next to each other or apart.
TYPED_TEST(block_ifma_test, ThreeAndFourChainLoopsAgreeWithPortableLoop) {
  this->template check_one_loop_chains<3>();
  this->template check_one_loop_chains<4>();
}
#endif

// One crafted (state, block) per shortcut of the vector code that can fail:
// the vector part must hand the block back, and the loop must then give
// absorb_block's state. Without the matching check the vector part would
// accept the block with a state not congruent to absorb_block's. Entries are
// hex, most significant digit first. They were found by searching
// boundary-heavy states and bytes with that one check disabled.
struct hand_back_fixture {
  const char* reason;
  const char* entry[4];
  const char* block;
};

const hand_back_fixture HAND_BACK_256[] = {
    {"T within 2^(52 TOP + 7) of 2^N",
     {"fffffffffffffff5000000000000002c26993f8854b45a84",
      "1f8487979023e093ffffffffffffffff650b4ea5947eada6",
      "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff72ee",
      "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff72f0"},
     "74ffffffffffffff"},
    {"top digit of S - p near zero",
     {"d96462b17f2200aeffffffffffffffc9826078d4f717c5ff934acb83a1e5c3f6",
      "e0000000000000010868e1fc8bcc8232a",
      "fffffffffffffff800000000000000000400000000000000ffffffffffffffff",
      "10000000000000000000000000000"},
     "00c3d4d7ff37bdf9"},
    {"S or S - p carried in one step leaves a digit outside [0, 2^52)",
     {"9f049b6acdec3142", "ffffffffffffffff480c9e2487c33e3d95ef38c6eaa7d59effffffffffffffdf",
      "3b0feeeca674c2b5ffffffffffffffffffffffffffffffffffffffffffffffe5",
      "70000000000000000fe8b550edd1318f1ffffffffffffffff"},
     "ffffff007b2134a8"},
};

const hand_back_fixture HAND_BACK_128[] = {
    {"T within 2^(52 TOP + 7) of 2^N",
     {"28a574ee09821333", "ffffffffffffffffffffffffffffc3a6", "286f7bb26924d0de0f",
      "ffffffffffffffffffffffffffffc3a8"},
     "ff000016"},
    {"top digit of S - p near zero",
     {"250002000000000000", "7ed2f2ea8d8fd7fbfffffffdffffffff", "24ffffffffffffffff",
      "ba5375361567802e0000000000000000"},
     "3effff9b"},
    {"S carried in one step leaves a digit outside [0, 2^52)",
     {"1afffffffffffffff6", "1000000000000000000000015", "173a2b29752e18bb688b6722569ac68f",
      "fffffffdffffffffffffffffffffffd2"},
     "3500f7ff"},
    {"S - p carried in one step leaves a digit outside [0, 2^52)",
     {"111b8dd67368aa9825", "fffeffffffffffffffffffffffffffd3", "fecb189a273097effffffffffffffe0",
      "fffefffffffffffffffffffffffffff0"},
     "ffffae83"},
};

template <class V>
std::vector<hand_back_fixture> hand_back_fixtures() {
  if constexpr (V::LIMBS == 4) {
    return {std::begin(HAND_BACK_256), std::end(HAND_BACK_256)};
  } else {
    return {std::begin(HAND_BACK_128), std::end(HAND_BACK_128)};
  }
}

TYPED_TEST(block_ifma_test, HandsBackEachBlockItCannotCarryExactly) {
  using V = TypeParam;
  for (const hand_back_fixture& f : hand_back_fixtures<V>()) {
    SCOPED_TRACE(f.reason);
    mat2<V> start;
    for (int i = 0; i < 4; ++i) start.m[i] = elem<V>(mpz_class(f.entry[i], 16));
    std::vector<unsigned char> block;
    for (std::size_t i = 0; i + 1 < std::strlen(f.block); i += 2) {
      block.push_back(
          static_cast<unsigned char>(std::stoi(std::string(f.block + i, 2), nullptr, 16)));
    }
    ASSERT_EQ(block.size(), static_cast<std::size_t>(V::BLOCK_BYTES));
    mat2<V> vector_part = start;
    EXPECT_EQ(tavik::ifma::absorb_exact_blocks<V>(vector_part, block.data(), 1), 0u);
    EXPECT_EQ(values(vector_part), values(start));
    mat2<V> got = start;
    tavik::absorb_blocks_ifma<V>(got, block.data(), 1);
    EXPECT_EQ(values(got), values(this->by_absorb_block(start, block)));
  }
}

// The state that one block of `lead` takes to `target`: B^-1 target mod p.
ref::matrix state_before(const ref::field& f, const std::vector<unsigned char>& lead,
                         const ref::matrix& target) {
  const ref::matrix b = ref::exact_product(lead.data(), 8 * lead.size());
  mpz_class det_inverse = mod(b[0] * b[3] - b[1] * b[2], f.p);
  mpz_invert(det_inverse.get_mpz_t(), det_inverse.get_mpz_t(), f.p.get_mpz_t());
  const ref::matrix adjugate = {b[3], -b[1], -b[2], b[0]};
  ref::matrix inverse;
  for (int i = 0; i < 4; ++i) inverse[i] = mod(adjugate[i] * det_inverse, f.p);
  return ref::multiply_mod(f, inverse, target);
}

// Even and odd blocks place their terms in different lanes, so a block is
// also handed back as the second of a call. The crafted state is uniform but
// for m00 = -m / (|B00| / 2^k) mod 2^N, with B00 of the block divisible by
// exactly 2^k and m below 2^(N - 100): |B00| m00 is then 2^N - 2^k m modulo
// 2^N, so T is just below 2^N. The lead block takes a uniform-looking state
// there.
TYPED_TEST(block_ifma_test, HandsBackAnOddBlock) {
  using V = TypeParam;
  const ref::field& f = field_of<V>();
  const mpz_class two_n = pow2(field_bits<V>);
  ref::matrix crafted;
  std::vector<unsigned char> block;
  for (int tries = 0;; ++tries) {
    ASSERT_LT(tries, 100) << "no crafted state handed back";
    for (auto& e : crafted) e = this->uniform_value() % f.p;
    block = this->uniform_bytes(V::BLOCK_BYTES);
    mpz_class odd = abs(ref::exact_product(block.data(), 8 * block.size())[0]);
    if (odd == 0) continue;
    odd >>= mpz_scan1(odd.get_mpz_t(), 0);
    mpz_invert(odd.get_mpz_t(), odd.get_mpz_t(), two_n.get_mpz_t());
    crafted[0] = mod(-(this->uniform_value() % pow2(field_bits<V> - 100)) * odd, two_n);
    if (crafted[0] >= f.p) continue;
    mat2<V> alone = mat<V>(crafted);
    if (tavik::ifma::absorb_exact_blocks<V>(alone, block.data(), 1) == 0) break;
  }
  std::vector<unsigned char> two = this->uniform_bytes(V::BLOCK_BYTES);
  const mat2<V> before = mat<V>(state_before(f, two, crafted));
  two.insert(two.end(), block.begin(), block.end());

  // The vector code's result of the lead block is canonical, so exactly the
  // crafted state.
  mat2<V> vector_part = before;
  EXPECT_EQ(tavik::ifma::absorb_exact_blocks<V>(vector_part, two.data(), 2), 1u);
  EXPECT_EQ(values(vector_part), crafted);
  mat2<V> got = before;
  tavik::absorb_blocks_ifma<V>(got, two.data(), 2);
  EXPECT_EQ(ref::reduce(f, values(got)),
            ref::reduce(f, values(this->by_absorb_block(before, two))));
}

}  // namespace
}  // namespace tavik_test

#endif
