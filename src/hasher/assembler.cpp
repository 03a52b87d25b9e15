// The assembler (include/tavik/assembler.hpp) on the core's run table
// (assembler/run_table.h): this file only grows the table's words and turns
// the table's refusals into exceptions.
#include "tavik/assembler.hpp"

#include <stdexcept>
#include <string>

#include "absorb/absorb.h"
#include "assembler/run_table_impl.h"
#include "digest/digest.h"
#include "hasher/variant_of.h"

namespace tavik {
namespace {

// A read-only view of the runs for the core's queries.
template <class V>
run_table<V> view_of(const std::vector<std::uint64_t>& words, std::uint64_t length) {
  // Capacity equals the count, so this view has no room for a new run. The const_cast only fits
  // the pointer type of run_table: callers must not pass the view to anything that writes runs.
  const auto n = static_cast<u32>(words.size() / RUN_WORDS<V>);
  return {const_cast<std::uint64_t*>(words.data()), n, n, length};
}

std::string range_text(std::uint64_t begin, std::optional<std::uint64_t> end) {
  return "[" + std::to_string(begin) + ", " + (end ? std::to_string(*end) : "end") + ")";
}

}  // namespace

template <int Bits>
basic_assembler<Bits>::basic_assembler() noexcept : length_(RUN_LENGTH_OPEN) {}

template <int Bits>
basic_assembler<Bits>::basic_assembler(std::uint64_t length) noexcept : length_(length) {}

template <int Bits>
std::optional<std::uint64_t> basic_assembler<Bits>::length() const noexcept {
  if (length_ == RUN_LENGTH_OPEN) return std::nullopt;
  return length_;
}

template <int Bits>
void basic_assembler<Bits>::refuse(int reason, std::uint64_t offset, std::uint64_t length) const {
  // The end is formed only once the subtraction shows that it does not pass RUN_LENGTH_OPEN;
  // otherwise the piece is described by offset and size.
  const std::string piece =
      offset > RUN_LENGTH_OPEN - length
          ? "at " + std::to_string(offset) + " of " + std::to_string(length) + " bytes"
          : range_text(offset, offset + length);
  // Any reason other than overlap gets the text about the end, so a further run_result passed here
  // needs its own branch.
  if (static_cast<run_result>(reason) == run_result::overlap)
    throw std::invalid_argument("tavik assembler: the piece " + piece +
                                " overlaps bytes already added");
  throw std::invalid_argument(
      "tavik assembler: the piece " + piece + " reaches past " +
      (length_ == RUN_LENGTH_OPEN
           ? std::string("the largest offset")
           : "the declared length of " + std::to_string(length_) + " bytes"));
}

template <int Bits>
void basic_assembler<Bits>::check(std::uint64_t offset, std::uint64_t length) const {
  using V = variant_t<Bits>;
  // The slot added below exists only in this local table; words_ has no storage behind it.
  run_table<V> t = view_of<V>(words_, length_);
  ++t.capacity;  // join() always has a spare slot
  const run_result r = run_table_admits<V>(t, offset, length);
  if (r != run_result::ok) refuse(static_cast<int>(r), offset, length);
}

template <int Bits>
void basic_assembler<Bits>::join(std::uint64_t offset, std::uint64_t length,
                                 const state_type& part) {
  using V = variant_t<Bits>;
  static_assert(RUN_WORDS<V> == run_words);
  const mat2<V> m = load_mat2<V>(reinterpret_cast<const unsigned char*>(part.bytes().data()));
  // One spare slot, so that the table never refuses for room; a failed
  // allocation, or a refusal, leaves everything as it was.
  const auto count = static_cast<u32>(runs());
  // Growing comes before data() is taken, because a reallocation would leave the table with a
  // stale pointer.
  words_.resize(words_.size() + run_words);
  run_table<V> t{words_.data(), count + 1, count, length_};
  const run_result r = run_table_add<V>(t, offset, length, m);
  // Trims to the count the table reports, before any throw: from 2 runs the storage grew to 3
  // slots, and a count still at 2 drops the spare one.
  words_.resize(static_cast<std::size_t>(t.count) * run_words);
  if (r != run_result::ok) refuse(static_cast<int>(r), offset, length);
  // Reached only on success, since refuse always throws.
  received_ += length;
}

template <int Bits>
basic_assembler<Bits>& basic_assembler<Bits>::add(std::uint64_t offset,
                                                  std::span<const std::byte> data) {
  // A refused piece is refused before it is hashed.
  check(offset, data.size());
  join(offset, data.size(), state_type::of(data));
  return *this;
}

template <int Bits>
basic_assembler<Bits>& basic_assembler<Bits>::add_state(std::uint64_t offset, std::uint64_t length,
                                                        const state_type& part) {
  // The length is bounded first so that 8 * length cannot wrap: 2^61 bytes would be 2^64 bits,
  // which is 0 in 64 bits.
  if (length > (~std::uint64_t{0} >> 3) || !part.has_length_bits(8 * length))
    throw std::invalid_argument("tavik assembler: the state given is not that of " +
                                std::to_string(length) + " bytes");
  // No check() beforehand, as there is no hashing to save; join refuses a bad piece itself.
  join(offset, length, part);
  return *this;
}

template <int Bits>
std::vector<typename basic_assembler<Bits>::gap> basic_assembler<Bits>::missing() const {
  using V = variant_t<Bits>;
  const run_table<V> t = view_of<V>(words_, length_);
  std::vector<gap> gaps;
  // Each search resumes at the end of the previous gap; b and e are read only after a call
  // returned true.
  u64 from = 0, b, e;
  while (run_table_next_gap<V>(t, from, &b, &e)) {
    if (e == RUN_LENGTH_OPEN) {
      gaps.push_back({b, std::nullopt});
      break;
    }
    gaps.push_back({b, e});
    from = e;
  }
  return gaps;
}

template <int Bits>
typename basic_assembler<Bits>::state_type basic_assembler<Bits>::state() const {
  using V = variant_t<Bits>;
  const run_table<V> t = view_of<V>(words_, length_);
  mat2<V> m;
  if (run_table_state<V>(t, m) != run_result::ok) {
    // front() needs a non-empty list, so a failing run_table_state must go with at least one gap.
    const gap first = missing().front();
    throw std::logic_error("tavik assembler: bytes " + range_text(first.begin, first.end) +
                           " are missing");
  }
  typename state_type::bytes_type raw;
  store_mat2<V>(reinterpret_cast<unsigned char*>(raw.data()), m);
  return state_type::from_bytes(raw);
}

// The member definitions are visible only here, so another width needs its own instantiation.
template class basic_assembler<256>;
template class basic_assembler<128>;

}  // namespace tavik
