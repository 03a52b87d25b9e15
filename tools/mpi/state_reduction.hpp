// The states of the pieces of split files, joined over all ranks in rank
// order by one MPI reduction.
#ifndef TAVIKSUM_MPI_STATE_REDUCTION_HPP
#define TAVIKSUM_MPI_STATE_REDUCTION_HPP

#include <vector>

#include "any_state.hpp"

namespace taviksum::mpi {

// Collective over MPI_COMM_WORLD, every rank with its own states, one per
// split file and of that file's variant: its piece's, or the identity where
// it holds none. The operation is created non-commutative,
// so MPI joins along a tree, rank order kept, and no rank receives every
// state. Rank 0 gets the states of the whole files; the others nothing.
std::vector<any_state> join_over_ranks(const std::vector<any_state>& mine);

}  // namespace taviksum::mpi

#endif
