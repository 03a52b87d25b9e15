// A byte range of a regular file cut into chunks of chunk_bytes (a
// multiple of 8, so that every chunk but the last is whole blocks of both
// variants), hashed by worker threads and joined in file order. The bytes
// come from one of two sources: the file itself, read with pread() (its
// holes absorbed without reading them), or a buffer that already holds the
// range. The states of at most `window` chunks wait to be joined at any
// time, so memory does not grow with the file; each chunk's state may be
// kept as well, for an index.
#ifndef TAVIKSUM_CHUNKED_HASH_HPP
#define TAVIKSUM_CHUNKED_HASH_HPP

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "hash_input.hpp"
#include "progress.hpp"
#include "sparse_read.hpp"

namespace taviksum {

struct chunk_job {
  int fd = -1;                        // the file read; -1: the range is in memory
  std::span<const std::byte> memory;  // fd -1: the range's bytes, from begin
  std::uint64_t begin = 0;            // file offset of the first chunk
  std::uint64_t bytes = 0;            // from begin, all of which must be there
  unsigned tail_bits = 0;             // 1-7: only the top bits of the last byte count
  bool holes = true;                  // the file may have holes (may_have_holes)
  std::uint64_t chunk_bytes = default_chunk_bytes;
  unsigned threads = 1;
  bool keep_chunks = false;  // keep every chunk's state, in order
};

template <class H>
class chunked_hash {
  using state_type = typename H::state_type;

 public:
  explicit chunked_hash(const chunk_job& job)
      : job_(job), sparse_(sparse_reading()), extents_(job.fd) {
    const std::uint64_t c = job.chunk_bytes;
    chunks_ = std::max<std::uint64_t>(1, job.bytes / c + (job.bytes % c != 0));
    workers_ = static_cast<unsigned>(std::min<std::uint64_t>(std::max(job.threads, 1u), chunks_));
    window_ = std::max<std::size_t>(4 * workers_, 4);
    ring_.resize(window_);
    joined_ = H().state();
  }

  // The joined state, or the first error any chunk met. The calling thread
  // waits for the workers and redraws the meter, if there is one.
  std::variant<state_type, input_error> run(progress_meter* meter) {
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < workers_; ++t) {
      {
        std::lock_guard lock(mutex_);
        ++running_;
      }
      try {
        threads.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        std::lock_guard lock(mutex_);
        --running_;
        break;
      }
    }
    if (threads.empty()) {
      {
        std::lock_guard lock(mutex_);
        ++running_;
      }
      work();  // no thread could be started: this one does it all
    }
    {
      std::unique_lock lock(mutex_);
      while (running_ > 0) {
        if (meter) {
          changed_.wait_for(lock, std::chrono::milliseconds(100));
          lock.unlock();
          meter->update(read_bytes_.load(std::memory_order_relaxed));
          lock.lock();
        } else {
          changed_.wait(lock);
        }
      }
    }
    for (auto& t : threads) t.join();
    if (failure_) return *failure_;
    if (meter) meter->update(read_bytes_.load());
    return joined_;
  }

  // Offset just past what was read, for the descriptor's position.
  std::uint64_t end_offset() const { return job_.begin + read_bytes_.load(); }

  // With keep_chunks, after run(): each chunk's state in file order (one
  // chunk, the identity, for an empty range).
  const std::vector<state_type>& chunk_states() const { return kept_; }

 private:
  void work() {
    // A range in memory is hashed where it is.
    const std::size_t buffer_size = job_.fd < 0 ? 0 : buffer_bytes;
    std::unique_ptr<std::byte[]> buffer;
    bool ready = true;
    try {
      buffer = std::make_unique_for_overwrite<std::byte[]>(buffer_size);
    } catch (const std::bad_alloc&) {
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = input_error{ENOMEM, std::strerror(ENOMEM)};
      ready = false;
    }
    while (ready) {
      std::uint64_t index;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(
            lock, [&] { return failure_ || next_ >= chunks_ || next_ < joined_count_ + window_; });
        if (failure_ || next_ >= chunks_) break;
        index = next_++;
      }
      auto result = hash_chunk(index, {buffer.get(), buffer_size});
      std::lock_guard lock(mutex_);
      if (auto* err = std::get_if<input_error>(&result)) {
        if (!failure_) failure_ = std::move(*err);
        break;
      }
      ring_[index % window_] = std::get<state_type>(result);
      // Join every finished chunk that is next in file order.
      while (joined_count_ < chunks_ && ring_[joined_count_ % window_]) {
        auto& slot = ring_[joined_count_ % window_];
        if (job_.keep_chunks) kept_.push_back(*slot);
        joined_ = H::combine(joined_, *slot);
        slot.reset();
        ++joined_count_;
      }
      changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    --running_;
    changed_.notify_all();
  }

  std::variant<state_type, input_error> hash_chunk(std::uint64_t index,
                                                   std::span<std::byte> buffer) {
    const bool last = index + 1 == chunks_;
    file_range r;
    r.fd = job_.fd;
    r.begin = job_.begin + index * job_.chunk_bytes;
    r.end = last ? job_.begin + job_.bytes : r.begin + job_.chunk_bytes;
    r.tail_bits = last ? job_.tail_bits : 0;
    r.holes = sparse_ && job_.holes ? &extents_ : nullptr;
    sparse_hasher<H> sink(r.begin, sparse_);
    if (job_.fd < 0) {
      feed_memory(r, sink);
      return sink.result();
    }
    auto err = read_range(r, sink, buffer, [this](std::uint64_t n) {
      read_bytes_.fetch_add(n, std::memory_order_relaxed);
    });
    if (err) return std::move(*err);
    return sink.result();
  }

  // Feeds [r.begin, r.end) from the job's memory to sink, as read_range
  // feeds it from a file.
  void feed_memory(const file_range& r, sparse_hasher<H>& sink) {
    const std::byte* p = job_.memory.data() + (r.begin - job_.begin);
    const auto n = static_cast<std::size_t>(r.end - r.begin);
    if (r.tail_bits != 0 && n != 0) {
      sink.data(p, n - 1);
      sink.finish_bits(p + n - 1, r.tail_bits);
    } else {
      sink.data(p, n);
    }
    read_bytes_.fetch_add(n, std::memory_order_relaxed);
  }

  const chunk_job job_;
  const bool sparse_;
  extent_finder extents_;  // shared by the chunks
  std::uint64_t chunks_ = 1;
  unsigned workers_ = 1;
  std::size_t window_ = 4;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_ = 0;          // next chunk to hand out
  std::uint64_t joined_count_ = 0;  // chunks joined into joined_, in order
  std::vector<std::optional<state_type>> ring_;
  state_type joined_;
  std::vector<state_type> kept_;
  std::optional<input_error> failure_;
  unsigned running_ = 0;
  std::atomic<std::uint64_t> read_bytes_{0};
};

}  // namespace taviksum

#endif
