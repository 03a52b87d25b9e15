// Runs of zero bytes absorbed without hashing them byte by byte: the state
// of n zero bytes is the state of one zero byte raised to the n-th power,
// formed by the algebra's repetition. Holes a file system reports and
// runs of whole zero pages found in the data are both fed this way, and the
// state (so the digest) is the one of hashing every byte.
#ifndef TAVIKSUM_ZERO_RUNS_HPP
#define TAVIKSUM_ZERO_RUNS_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "tavik/state.hpp"

namespace taviksum {

// Zero runs inside data are whole pages of this size, aligned to it in the
// file, and at least zero_run_min bytes long; shorter runs are hashed.
inline constexpr std::size_t zero_page_bytes = 4096;
inline constexpr std::uint64_t zero_run_min = 64 * 1024;

// False when the environment variable TAVIK_NO_SPARSE is set to anything
// but "" or "0": then every byte is read and hashed, which is what tests
// compare the sparse reading with.
bool sparse_reading();

// Whether the page of zero_page_bytes at p is all zero. Its first word is
// looked at first, so a page of data costs one load.
bool zero_page(const std::byte* p);

// State of n zero bytes: the state of one zero byte repeated n times, by
// the algebra's square-and-multiply (at most 2 * 64 products).
template <int Bits>
tavik::basic_state<Bits> zero_run(std::uint64_t n) noexcept {
  static const tavik::basic_state<Bits> zero_byte =
      tavik::basic_state<Bits>::of(std::string_view("\0", 1));
  return zero_byte.repeated(n);
}

// The same as a hasher's raw state.
template <class H>
typename H::state_type zero_state(std::uint64_t n) {
  return zero_run<static_cast<int>(H::element_bytes) * 8>(n).bytes();
}

// The state of a byte range fed in order: data (scanned for zero pages
// when `detect`) and zero runs known to be zero (holes). `offset` is the
// file offset of the first byte, which places the page boundaries.
template <class H>
class sparse_hasher {
  using state = typename H::state_type;

 public:
  sparse_hasher(std::uint64_t offset, bool detect) : offset_(offset), detect_(detect) {
    joined_ = H().state();
  }

  // n bytes of data. Runs of whole zero pages of zero_run_min bytes or more
  // are absorbed by repetition; a run that reaches the end of data may go on
  // in the next call, so it is held back until it ends.
  void data(const std::byte* p, std::size_t n) {
    if (!detect_) {
      plain(p, n);
      offset_ += n;
      return;
    }
    std::size_t start = 0;  // first byte not yet fed
    std::size_t i =
        std::min<std::size_t>(n, (zero_page_bytes - offset_ % zero_page_bytes) % zero_page_bytes);
    while (i + zero_page_bytes <= n) {
      if (!zero_page(p + i)) {
        i += zero_page_bytes;
        continue;
      }
      std::size_t j = i + zero_page_bytes;
      while (j + zero_page_bytes <= n && zero_page(p + j)) j += zero_page_bytes;
      // Long enough, or it may go on (at the end) or goes on (at the start).
      if (j - i >= zero_run_min || j == n || (i == 0 && pending_ != 0)) {
        plain(p + start, i - start);
        pending_ += j - i;
        start = j;
      }
      i = j;
    }
    plain(p + start, n - start);
    offset_ += n;
  }

  // n bytes known to be zero: always absorbed by repetition.
  void zeros(std::uint64_t n) {
    pending_ += n;
    pending_hole_ = pending_hole_ || n != 0;
    offset_ += n;
  }

  // The last byte, of which only the top `bits` (1-7) count; nothing may
  // follow.
  void finish_bits(const std::byte* last, unsigned bits) {
    flush();
    h_.update_bits(last, bits);
  }

  // The state of everything fed.
  state result() {
    flush();
    return h_.bits() == 0 ? joined_ : H::combine(joined_, h_.state());
  }

 private:
  // Data bytes after the pending zeros.
  void plain(const std::byte* p, std::size_t n) {
    if (n == 0) return;
    flush();
    h_.update({p, n});
  }

  // The pending zeros: by repetition when long enough or a hole, else hashed.
  void flush() {
    if (pending_ == 0) return;
    if (pending_hole_ || pending_ >= zero_run_min) {
      if (h_.bits() != 0) joined_ = H::combine(joined_, h_.state());
      h_.reset();
      joined_ = H::combine(joined_, zero_state<H>(pending_));
    } else {
      static const std::array<std::byte, zero_page_bytes> zeros{};
      for (std::uint64_t left = pending_; left != 0;) {
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        h_.update({zeros.data(), take});
        left -= take;
      }
    }
    pending_ = 0;
    pending_hole_ = false;
  }

  std::uint64_t offset_;
  bool detect_;
  H h_;
  state joined_;
  std::uint64_t pending_ = 0;  // zero bytes seen and not yet fed
  bool pending_hole_ = false;  // some of them were a hole
};

}  // namespace taviksum

#endif
