#include "job.hpp"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "any_state.hpp"
#include "check_list.hpp"
#include "collective_piece.hpp"
#include "commands.hpp"
#include "job_inputs.hpp"
#include "output.hpp"
#include "range_input.hpp"
#include "rank_plan.hpp"
#include "state_reduction.hpp"

namespace taviksum::mpi {
namespace {

// Largest single collective read.
constexpr std::uint64_t max_read_bytes = std::uint64_t{1} << 30;

int world_rank() {
  int r = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &r);
  return r;
}

int world_size() {
  int n = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &n);
  return n;
}

// Threads per rank, 1 to max_threads: -j, else the cores this rank may run on.
unsigned threads_of(const options& opts) {
  if (opts.threads != 0) return opts.threads;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return std::min<unsigned>(static_cast<unsigned>(n), max_threads);
  }
  return std::clamp(std::thread::hardware_concurrency(), 1u, max_threads);
}

// Bits of a message of `bytes` bytes whose last byte holds only its top
// tail_bits bits (1-7), or all of it (0).
std::uint64_t bits_of(std::uint64_t bytes, unsigned tail_bits) {
  return tail_bits == 0 || bytes == 0 ? 8 * bytes : 8 * (bytes - 1) + tail_bits;
}

// The error of a state that is not the state of as many bits as were read.
input_error length_mismatch() {
  return {0, "the state of the bytes read does not have their length"};
}

// Collective: rank 0's bytes on every rank, in calls of at most 1 GiB (an
// int count).
void broadcast(std::vector<std::byte>& bytes) {
  std::uint64_t n = bytes.size();
  MPI_Bcast(&n, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD);
  bytes.resize(static_cast<std::size_t>(n));
  for (std::uint64_t at = 0; at < n;) {
    const int len = static_cast<int>(std::min<std::uint64_t>(n - at, std::uint64_t{1} << 30));
    MPI_Bcast(bytes.data() + at, len, MPI_BYTE, 0, MPI_COMM_WORLD);
    at += static_cast<std::uint64_t>(len);
  }
}

// Collective: every rank's bytes, concatenated in rank order on rank 0
// (below 2 GiB in all: a few hundred bytes per input); nothing elsewhere.
std::vector<std::byte> gather_to_root(const std::vector<std::byte>& mine, int rank, int ranks) {
  const int my_size = static_cast<int>(mine.size());
  std::vector<int> sizes(rank == 0 ? static_cast<std::size_t>(ranks) : 0);
  MPI_Gather(&my_size, 1, MPI_INT, sizes.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
  std::vector<int> displacements(sizes.size());
  std::vector<std::byte> all;
  if (rank == 0) {
    int total = 0;
    for (std::size_t r = 0; r < sizes.size(); ++r) {
      displacements[r] = total;
      total += sizes[r];
    }
    all.resize(static_cast<std::size_t>(total));
  }
  MPI_Gatherv(mine.data(), my_size, MPI_BYTE, all.data(), sizes.data(), displacements.data(),
              MPI_BYTE, 0, MPI_COMM_WORLD);
  return all;
}

class job {
 public:
  explicit job(const options& opts) : opts_(opts), rank_(world_rank()), ranks_(world_size()) {}

  int run() {
    std::vector<read_list> lists;
    std::vector<std::byte> wire_inputs;
    if (rank_ == 0) {
      if (opts_.action == command::check) {
        lists = read_lists(opts_, inputs_);
      } else {
        for (const auto& name : inputs_of(opts_))
          inputs_.push_back({name, opts_.algorithm, {}, std::nullopt});
      }
      // A range is read by rank 0, as a stream is: never dealt.
      for (auto& in : inputs_)
        if (!in.range) in.probe = probe_input(in.name, opts_.bits);
      wire_inputs = encode_inputs(inputs_);
    }
    broadcast(wire_inputs);
    if (rank_ != 0) inputs_ = decode_inputs(wire_inputs);

    std::vector<std::optional<std::uint64_t>> lengths;
    for (const auto& in : inputs_)
      lengths.push_back(in.probe.what == input_probe::kind::regular
                            ? std::optional<std::uint64_t>(in.probe.length)
                            : std::nullopt);
    plan_ = plan_ranks(lengths, ranks_);
    threads_ = threads_of(opts_);
    read_bytes_ = std::clamp<std::uint64_t>(opts_.chunk_bytes, chunk_granule, max_read_bytes);

    hash_split_inputs();
    hash_whole_inputs();
    const auto outcomes = collect();

    int status = 0;
    if (rank_ == 0)
      status = opts_.action == command::check ? report_check(lists, outcomes)
                                              : report_hash_lines(outcomes);
    MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return status;
  }

 private:
  // The split inputs in two rounds, even slots then odd: a rank holds a
  // piece of at most one split input of each parity, so in each round it
  // reads with the ranks of one file at most.
  void hash_split_inputs() {
    split_states_.clear();
    for (std::size_t index : plan_.split)
      split_states_.push_back(any_state::identity(inputs_[index].algorithm));
    MPI_Comm rounds[2];
    int slot_of_round[2] = {-1, -1};
    for (int parity = 0; parity < 2; ++parity) {
      for (const piece& p : plan_.ranks[static_cast<std::size_t>(rank_)]) {
        const auto& span = plan_.inputs[p.input];
        if (span.slot && static_cast<int>(*span.slot % 2) == parity)
          slot_of_round[parity] = static_cast<int>(*span.slot);
      }
      const int color = slot_of_round[parity] >= 0 ? slot_of_round[parity] : MPI_UNDEFINED;
      MPI_Comm_split(MPI_COMM_WORLD, color, rank_, &rounds[parity]);
    }
    for (int parity = 0; parity < 2; ++parity) {
      if (rounds[parity] == MPI_COMM_NULL) continue;
      hash_my_piece(rounds[parity], static_cast<std::size_t>(slot_of_round[parity]));
      MPI_Comm_free(&rounds[parity]);
    }
  }

  // Collective over comm, the ranks holding pieces of split input `slot`.
  void hash_my_piece(MPI_Comm comm, std::size_t slot) {
    const std::size_t index = plan_.split[slot];
    const job_input& in = inputs_[index];
    const auto& span = plan_.inputs[index];
    piece_job pj;
    pj.name = in.name;
    pj.algorithm = in.algorithm;
    pj.read_bytes = static_cast<std::size_t>(read_bytes_);
    pj.threads = threads_;
    for (int r = span.first_rank; r <= span.last_rank; ++r)
      for (const piece& p : plan_.ranks[static_cast<std::size_t>(r)]) {
        if (p.input != index) continue;
        pj.rounds = std::max(pj.rounds, (p.length + read_bytes_ - 1) / read_bytes_);
        if (r == rank_) {
          pj.offset = p.offset;
          pj.length = p.length;
          pj.tail_bits = p.offset + p.length == in.probe.length ? in.probe.tail_bits : 0;
        }
      }
    auto result = hash_piece(comm, pj);
    // A piece's state knows its length: its determinant says how many bits
    // it holds.
    if (!result.error && !result.state.has_length_bits(bits_of(pj.length, pj.tail_bits))) {
      result.error = length_mismatch();
      result.state = any_state::identity(in.algorithm);
    }
    if (result.error) results_.push_back({index, std::move(result.error), {}});
    split_states_[slot] = result.state;
  }

  // Inputs this rank holds whole, through the threaded reading taviksum
  // itself uses; rank 0 also streams standard input and whatever else
  // cannot be dealt (pipes, devices).
  void hash_whole_inputs() {
    hash_settings s;
    s.bits = opts_.bits;
    s.state = true;
    s.threads = threads_;
    s.chunk_bytes = opts_.chunk_bytes;
    s.progress = progress_choice::never;
    const auto hash_one = [&](std::size_t index) {
      const job_input& in = inputs_[index];
      s.algorithm = in.algorithm;
      hash_outcome outcome;
      if (in.range) {
        auto got = hash_range(in.name, *in.range, s);
        if (auto* err = std::get_if<input_error>(&got))
          outcome = std::move(*err);
        else
          outcome = std::move(std::get<range_hash>(got).value);
      } else {
        outcome = hash_input(in.name, s);
      }
      if (auto* err = std::get_if<input_error>(&outcome))
        results_.push_back({index, std::move(*err), {}});
      else
        results_.push_back({index, std::nullopt, std::get<std::vector<std::byte>>(outcome)});
    };
    for (const piece& p : plan_.ranks[static_cast<std::size_t>(rank_)])
      if (!plan_.inputs[p.input].slot) hash_one(p.input);
    if (rank_ == 0)
      for (std::size_t i = 0; i < inputs_.size(); ++i)
        if (inputs_[i].probe.what == input_probe::kind::stream) hash_one(i);
  }

  // Collective. Rank 0: the outcome of every input, as taviksum's
  // hash_input gives it; the others: nothing.
  std::vector<hash_outcome> collect() {
    auto joined = join_over_ranks(split_states_);
    const auto all = gather_to_root(encode_results(results_), rank_, ranks_);
    if (rank_ != 0) return {};

    std::vector<std::optional<input_error>> errors(inputs_.size());
    std::vector<any_state> states(inputs_.size());
    for (std::size_t i = 0; i < inputs_.size(); ++i)
      if (inputs_[i].probe.what == input_probe::kind::error) errors[i] = inputs_[i].probe.error;
    for (std::size_t k = 0; k < plan_.split.size(); ++k) states[plan_.split[k]] = joined[k];
    // In rank order, so the first error of a split input is its earliest piece's.
    for (auto& res : decode_results(all)) {
      if (res.error) {
        if (!errors[res.input]) errors[res.input] = std::move(res.error);
      } else if (auto state = any_state::parse(inputs_[res.input].algorithm, res.state)) {
        states[res.input] = *state;
      } else {
        errors[res.input] = length_mismatch();
      }
    }
    // The pieces of a split file, joined, hold as many bits as it was dealt.
    for (std::size_t i : plan_.split) {
      const auto& probe = inputs_[i].probe;
      if (!errors[i] && !states[i].has_length_bits(bits_of(probe.length, probe.tail_bits)))
        errors[i] = length_mismatch();
    }
    std::vector<hash_outcome> outcomes;
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
      if (errors[i])
        outcomes.emplace_back(*errors[i]);
      else
        outcomes.emplace_back(opts_.state ? states[i].bytes() : states[i].digest());
    }
    return outcomes;
  }

  // Rank 0: taviksum's lines for the named inputs; the exit status.
  int report_hash_lines(const std::vector<hash_outcome>& outcomes) const {
    bool ok = true;
    for (std::size_t i = 0; i < inputs_.size(); ++i)
      ok = report_hash(opts_, inputs_[i].name, outcomes[i]) && ok;
    return ok ? 0 : 1;
  }

  // Rank 0: taviksum's report on each list, line by line; the exit status.
  int report_check(const std::vector<read_list>& lists,
                   const std::vector<hash_outcome>& outcomes) const {
    bool ok = true;
    for (const auto& list : lists) {
      const std::string shown = shown_list_name(list.name);
      if (list.open_errno != 0) {
        complain(shown, std::strerror(list.open_errno));
        ok = false;
        continue;
      }
      check_tally tally(opts_, shown);
      for (const auto& line : list.lines) {
        if (line.improper)
          tally.improper(line.line_number);
        else
          tally.verified(line.entry, outcomes[line.input]);
      }
      if (list.read_error) {
        complain(shown, "read error");
        ok = false;
        continue;
      }
      ok = tally.finish() && ok;
    }
    return ok ? 0 : 1;
  }

  const options& opts_;
  const int rank_;
  const int ranks_;
  std::vector<job_input> inputs_;
  rank_plan plan_;
  unsigned threads_ = 1;
  std::uint64_t read_bytes_ = default_chunk_bytes;
  std::vector<any_state> split_states_;  // by slot: this rank's piece, or identity
  std::vector<rank_result> results_;
};

}  // namespace

int run_job(const options& opts) {
  return job(opts).run();
}

}  // namespace taviksum::mpi
