// tavik_absorb: the message bit order, the lengths at which the block, byte
// and bit phases switch on and off, bits and bytes outside the message, the
// product rule for concatenations, and random messages against the bit-by-bit
// reference model.
#include <vector>

#include "core_support.h"

namespace tavik_test {
namespace {

using tavik::mat2;

template <class V>
ref::matrix absorb(const unsigned char* data, std::uint64_t bits) {
  mat2<V> s;
  tavik::tavik_absorb<V>(s, data, bits);
  return values(s);
}

template <class V>
class absorb_test : public seeded_test {
 protected:
  // The state against the bit-by-bit model; its determinant is 2^bits mod p.
  void check_message(const std::vector<unsigned char>& data, std::uint64_t bits) {
    const ref::field& f = field_of<V>();
    const ref::matrix got = absorb<V>(data.data(), bits);
    EXPECT_EQ(got, ref::state(f, data.data(), bits)) << "data_bits=" << bits;
    EXPECT_EQ(mod(got[0] * got[3] - got[1] * got[2], f.p), mod(pow2(bits), f.p))
        << "data_bits=" << bits;
  }

  // Lengths around one, two and three blocks, one bit and one byte either side.
  static std::vector<std::uint64_t> phase_lengths() {
    const std::uint64_t block = 8 * V::BLOCK_BYTES;
    std::vector<std::uint64_t> v = {1, 7, 8, 9};
    for (std::uint64_t k = 1; k <= 3; ++k) {
      for (std::uint64_t d : {k * block - 9, k * block - 8, k * block - 7, k * block - 1, k * block,
                              k * block + 1, k * block + 7, k * block + 8, k * block + 9}) {
        v.push_back(d);
      }
    }
    return v;
  }
};
TYPED_TEST_SUITE(absorb_test, both_variants, variant_names);

// Bit j is bit 7 - j % 8 of its byte, and each bit's generator multiplies
// from the left. Expected states are built from the generators as integers.
TYPED_TEST(absorb_test, BitOrder) {
  using V = TypeParam;
  const ref::field& f = field_of<V>();
  const ref::matrix a = ref::generator(0), b = ref::generator(1);
  struct bit_case {
    unsigned char byte;
    std::uint64_t bits;
    ref::matrix want;  // exact
  };
  const bit_case cases[] = {
      {0x00, 1, a},
      {0x80, 1, b},
      {0x7f, 1, a},                                      // only the top bit belongs
      {0x40, 2, ref::multiply(b, a)},                    // (4, -2, -2, 2), not A * B
      {0x60, 3, ref::multiply(b, ref::multiply(b, a))},  // (-8, -2, 4, 0)
  };
  for (const bit_case& k : cases) {
    EXPECT_EQ(absorb<V>(&k.byte, k.bits), ref::reduce(f, k.want))
        << "byte " << int{k.byte} << ", " << k.bits << " bits";
  }
  EXPECT_EQ(absorb<V>(nullptr, 0), values(tavik::MAT_IDENTITY<V>));
  // The stored generators are the canonical residues of the integer ones.
  EXPECT_EQ(values(tavik::GEN_A<V>), ref::reduce(f, a));
  EXPECT_EQ(values(tavik::GEN_B<V>), ref::reduce(f, b));
  EXPECT_EQ(values(tavik::MAT_IDENTITY<V>), ref::identity());
  // A state entry can be zero: m11 of bits 0, 1, 1.
  const unsigned char x60 = 0x60;
  EXPECT_EQ(absorb<V>(&x60, 3)[3], 0);
}

// Every phase boundary with all-zero bytes (the largest block magnitudes),
// all-0xff bytes and random bytes.
TYPED_TEST(absorb_test, PhaseBoundaryLengths) {
  for (std::uint64_t bits : this->phase_lengths()) {
    const std::size_t n = (bits + 7) / 8;
    this->check_message(std::vector<unsigned char>(n, 0x00), bits);
    this->check_message(std::vector<unsigned char>(n, 0xff), bits);
    for (int i = 0; i < 3; ++i) this->check_message(this->bytes(n), bits);
  }
}

// The unused low bits of a partial last byte, and every byte after the
// message, are never looked at.
TYPED_TEST(absorb_test, IgnoresBitsOutsideTheMessage) {
  using V = TypeParam;
  for (std::uint64_t bits = 0; bits <= 3 * 8 * V::BLOCK_BYTES + 9; ++bits) {
    const std::size_t n = (bits + 7) / 8;
    std::vector<unsigned char> data = this->bytes(n + 8);
    const ref::matrix want = absorb<V>(data.data(), bits);
    for (int trial = 0; trial < 4; ++trial) {
      std::vector<unsigned char> other = data;
      if (bits % 8 != 0) {
        const unsigned unused = 0xffu >> (bits % 8);
        other[bits / 8] ^= static_cast<unsigned char>(this->rng_() & unused);
      }
      for (std::size_t i = n; i < other.size(); ++i)
        other[i] = static_cast<unsigned char>(this->rng_());
      EXPECT_EQ(absorb<V>(other.data(), bits), want) << "data_bits=" << bits;
    }
  }
}

// A first part of whole bytes followed by any second part: the state of the
// concatenation is state(second) * state(first) mod p.
TYPED_TEST(absorb_test, ConcatenationIsProduct) {
  using V = TypeParam;
  const ref::field& f = field_of<V>();
  const std::uint64_t limit = 3 * 8 * V::BLOCK_BYTES + 16;
  for (int i = 0; i < 200 && !this->HasFailure(); ++i) {
    const std::size_t first_bytes = this->below(limit / 8);
    const std::uint64_t second_bits = this->below(limit);
    const std::vector<unsigned char> first = this->bytes(first_bytes);
    const std::vector<unsigned char> second = this->bytes((second_bits + 7) / 8);
    std::vector<unsigned char> whole = first;
    whole.insert(whole.end(), second.begin(), second.end());
    EXPECT_EQ(absorb<V>(whole.data(), 8 * first_bytes + second_bits),
              ref::multiply_mod(f, absorb<V>(second.data(), second_bits),
                                absorb<V>(first.data(), 8 * first_bytes)))
        << first_bytes << " bytes, then " << second_bits << " bits";
  }
}

// Many short messages and a few long ones (up to 20 kbit, many blocks).
TYPED_TEST(absorb_test, RandomMessages) {
  for (int i = 0; i < 60 && !this->HasFailure(); ++i) {
    const std::uint64_t bits = i < 54 ? this->below(700) : 8000 + this->below(12481);
    this->check_message(this->bytes((bits + 7) / 8), bits);
  }
}

}  // namespace
}  // namespace tavik_test
