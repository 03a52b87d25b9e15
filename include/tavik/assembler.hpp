// A message received in pieces, in any order, hashed as they arrive.
//
//   tavik::assembler256 a(file_size);        // or tavik::assembler256 a; for an open length
//   a.add(offset, piece);                    // pieces in any order, each once
//   if (a.missing().empty()) digest = a.digest();   // the same as CryptHash of the whole
//
// Each piece's bytes are hashed once, at add(); a piece that touches a
// range already received joins it by one matrix product (two when it closes
// a gap), so memory is one state per disjoint range received, never the
// bytes. A piece that overlaps bytes already added is refused: the
// assembler cannot know which copy is right. A part hashed elsewhere joins
// as its state, checked against its length.
#ifndef TAVIK_ASSEMBLER_HPP
#define TAVIK_ASSEMBLER_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tavik/state.hpp"

namespace tavik {

template <int Bits>
class basic_assembler {
 public:
  using state_type = basic_state<Bits>;
  using digest_type = typename basic_state<Bits>::bytes_type;

  // A byte range [begin, end) not yet received; end is nullopt for the
  // open tail of a message whose length was not declared.
  struct gap {
    std::uint64_t begin = 0;
    std::optional<std::uint64_t> end;
    friend bool operator==(const gap&, const gap&) = default;
  };

  // A message whose length is open: it ends where the last piece ends.
  basic_assembler() noexcept;
  // A message of exactly `length` bytes.
  explicit basic_assembler(std::uint64_t length) noexcept;

  // Hashes the piece at byte `offset` and joins it. Throws
  // std::invalid_argument, with nothing changed, when it overlaps bytes
  // already added or reaches past the declared length.
  basic_assembler& add(std::uint64_t offset, std::span<const std::byte> data);
  // The same for a piece of `length` bytes hashed elsewhere, given as its
  // state; also std::invalid_argument when the state cannot be that of
  // `length` bytes (its determinant is not 2^(8 length)).
  basic_assembler& add_state(std::uint64_t offset, std::uint64_t length, const state_type& part);

  // The ranges not yet received, in order. Without a declared length the
  // last one is the open tail, ending at nullopt.
  std::vector<gap> missing() const;
  // The declared length, or nullopt.
  std::optional<std::uint64_t> length() const noexcept;
  // Bytes received so far.
  std::uint64_t received() const noexcept { return received_; }
  // Disjoint ranges held.
  std::size_t runs() const noexcept { return words_.size() / run_words; }

  // The state and the digest of the whole message, once nothing before its
  // end is missing (without a declared length: the pieces so far form one
  // range from 0). Throws std::logic_error naming the first gap before then.
  state_type state() const;
  digest_type digest() const { return state().digest(); }

 private:
  static constexpr std::size_t run_words = 2 + 4 * (Bits / 64);
  // Throws std::invalid_argument saying why the run table refused a piece
  // (`reason`: the table's result).
  [[noreturn]] void refuse(int reason, std::uint64_t offset, std::uint64_t length) const;
  // Throws as refuse() when the piece cannot be joined; hashes nothing.
  void check(std::uint64_t offset, std::uint64_t length) const;
  // Joins a piece whose state is part, or throws as refuse().
  void join(std::uint64_t offset, std::uint64_t length, const state_type& part);

  std::uint64_t length_;  // all ones: open
  std::uint64_t received_ = 0;
  std::vector<std::uint64_t> words_;  // run_words a run: begin, end, state entries
};

using assembler256 = basic_assembler<256>;
using assembler128 = basic_assembler<128>;

extern template class basic_assembler<256>;
extern template class basic_assembler<128>;

}  // namespace tavik

#endif
