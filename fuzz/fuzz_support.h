// Shared pieces of the fuzz targets: a reader over the fuzzer's input, the
// failure check, and the conversions between field elements and bytes.
#ifndef TAVIK_FUZZ_FUZZ_SUPPORT_H
#define TAVIK_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "field/field.h"

// A mismatch is a finding: report what differed and stop with a trap, so
// that libFuzzer saves the input as a crash.
#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      __builtin_trap();                                                             \
    }                                                                               \
  } while (0)

namespace fuzz {

using tavik::u64;

// Takes values from the front of the input; past its end every value is 0.
class input_reader {
 public:
  input_reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  u64 word() {
    u64 w = 0;
    for (int i = 0; i < 8; ++i) w |= (u64)byte() << (8 * i);
    return w;
  }

  // A limb biased toward the values around which carries and folds change:
  // zero, all ones, one, the low limb of p and its neighbours, or any word.
  template <class V>
  u64 limb() {
    const std::uint8_t kind = byte();
    switch (kind & 7) {
      case 0:
        return 0;
      case 1:
        return ~(u64)0;
      case 2:
        return 1;
      case 3:
        return tavik::FIELD_P_LOW<V> + (u64)(std::int8_t)byte();
      default:
        return word();
    }
  }

  // The bytes not read yet.
  const std::uint8_t* rest() const { return data_ + (pos_ < size_ ? pos_ : size_); }
  std::size_t rest_size() const { return pos_ < size_ ? size_ - pos_ : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Bit length of a message drawn from the front of the input: two bytes chosen
// modulo 8 * available + 1, so every length up to the whole rest, partial
// last bytes included, is reachable.
inline u64 message_bits(input_reader& in, std::size_t available) {
  const unsigned choice = in.byte() | (unsigned)in.byte() << 8;
  return choice % (8 * (u64)available + 1);
}

// A copy of exactly the ceil(bits / 8) bytes of the message, on the heap, so
// that AddressSanitizer sees a read of any byte after it.
inline std::vector<std::uint8_t> exact_copy(const std::uint8_t* data, u64 bits) {
  return std::vector<std::uint8_t>(data, data + (bits + 7) / 8);
}

// The message input of the absorb and digest targets: a bit length from the
// first two bytes, then an exact copy of the message; check(message, bits)
// runs with it, once per variant.
template <class Check>
void with_message(const std::uint8_t* data, std::size_t size, Check check) {
  input_reader in(data, size);
  const u64 bits = message_bits(in, size >= 2 ? size - 2 : 0);
  const std::vector<std::uint8_t> message = exact_copy(in.rest(), bits);
  check(message, bits);
}

// Null for an empty message: the exports must accept it.
inline const unsigned char* message_pointer(const std::vector<std::uint8_t>& m) {
  return m.empty() ? nullptr : m.data();
}

// Element i of a digest or raw state (little-endian, 8 * LIMBS bytes each).
template <class V>
tavik::field_elem<V> load_element(const unsigned char* out, int i) {
  tavik::field_elem<V> e;
  const unsigned char* p = out + 8 * V::LIMBS * i;
  for (int l = 0; l < V::LIMBS; ++l) {
    u64 w = 0;
    for (int b = 7; b >= 0; --b) w = w << 8 | p[8 * l + b];
    e.limb[l] = w;
  }
  return e;
}

template <class V>
bool equal(const tavik::field_elem<V>& a, const tavik::field_elem<V>& b) {
  return std::memcmp(a.limb, b.limb, sizeof a.limb) == 0;
}

template <class V>
bool equal(const tavik::mat2<V>& a, const tavik::mat2<V>& b) {
  for (int i = 0; i < 4; ++i)
    if (!equal<V>(a.m[i], b.m[i])) return false;
  return true;
}

// True when the entries of a and b (each below 2^N) are equal modulo p.
template <class V>
bool congruent(tavik::mat2<V> a, tavik::mat2<V> b) {
  for (int i = 0; i < 4; ++i) {
    tavik::fe_canon<V>(a.m[i]);
    tavik::fe_canon<V>(b.m[i]);
  }
  return equal<V>(a, b);
}

// True when x is below p: every limb but the lowest of p is all ones.
template <class V>
bool canonical(const tavik::field_elem<V>& x) {
  for (int l = V::LIMBS - 1; l > 0; --l)
    if (x.limb[l] != ~(u64)0) return true;
  return x.limb[0] < tavik::FIELD_P_LOW<V>;
}

}  // namespace fuzz

#endif
