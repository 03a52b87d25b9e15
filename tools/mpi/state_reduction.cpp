#include "state_reduction.hpp"

#include <mpi.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

namespace taviksum::mpi {
namespace {

// One split file's state in the reduction; 128 bytes hold either variant.
struct reduction_slot {
  std::uint32_t algorithm;
  std::uint32_t unused;
  std::byte state[128];
};

// The state a slot holds, when it holds one of its variant.
std::optional<any_state> state_in(const reduction_slot& slot) noexcept {
  const int algorithm = static_cast<int>(slot.algorithm);
  return any_state::parse(algorithm, std::span(slot.state, any_state::identity(algorithm).size()));
}

// The zero matrix of the slot's variant: no message's state, and zero after
// any join, so the length check of the joined state refuses it.
void poison(reduction_slot& slot) noexcept {
  std::memset(slot.state, 0, sizeof slot.state);
}

// inout[i] := in[i] joined with inout[i]: MPI passes the earlier ranks'
// value as `in`. Never throws: a slot whose states do not parse, or are of
// two variants, becomes the zero matrix.
extern "C" void join_slots(void* in, void* inout, int* count, MPI_Datatype*) {
  const auto* earlier = static_cast<const reduction_slot*>(in);
  auto* later = static_cast<reduction_slot*>(inout);
  for (int i = 0; i < *count; ++i) {
    const auto first = state_in(earlier[i]);
    const auto second = state_in(later[i]);
    if (!first || !second || first->algorithm() != second->algorithm()) {
      poison(later[i]);
      continue;
    }
    try {
      (*first + *second).write_bytes(later[i].state);
    } catch (...) {
      poison(later[i]);
    }
  }
}

}  // namespace

std::vector<any_state> join_over_ranks(const std::vector<any_state>& mine) {
  if (mine.empty()) return {};
  std::vector<reduction_slot> slots(mine.size()), joined(mine.size());
  for (std::size_t k = 0; k < slots.size(); ++k) {
    slots[k].algorithm = static_cast<std::uint32_t>(mine[k].algorithm());
    slots[k].unused = 0;
    std::memset(slots[k].state, 0, sizeof slots[k].state);
    mine[k].write_bytes(slots[k].state);
  }
  MPI_Datatype slot_type;
  MPI_Type_contiguous(static_cast<int>(sizeof(reduction_slot)), MPI_BYTE, &slot_type);
  MPI_Type_commit(&slot_type);
  MPI_Op join;
  MPI_Op_create(&join_slots, /*commute=*/0, &join);
  MPI_Reduce(slots.data(), joined.data(), static_cast<int>(slots.size()), slot_type, join, 0,
             MPI_COMM_WORLD);
  MPI_Op_free(&join);
  MPI_Type_free(&slot_type);

  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank != 0) return {};
  std::vector<any_state> states;
  for (std::size_t k = 0; k < joined.size(); ++k) {
    // Read in the variant this rank gave the slot; one that does not parse
    // is taken as the zero matrix, which no length check passes.
    joined[k].algorithm = slots[k].algorithm;
    auto state = state_in(joined[k]);
    if (!state) {
      poison(joined[k]);
      state = state_in(joined[k]);
    }
    states.push_back(*state);
  }
  return states;
}

}  // namespace taviksum::mpi
