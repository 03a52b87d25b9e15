// The progress bar on standard error: a pure renderer and the meter that
// redraws it a few times a second.
#ifndef TAVIKSUM_PROGRESS_HPP
#define TAVIKSUM_PROGRESS_HPP

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace taviksum {

struct progress_snapshot {
  std::string_view name;
  std::uint64_t done = 0;
  std::optional<std::uint64_t> total;  // unknown for pipes
  double seconds = 0;                  // since the start
};

// "1.5 GiB", "812.0 MiB", "17 B".
std::string format_bytes(double bytes);
// "0:07", "12:34", "1:02:03".
std::string format_duration(double seconds);

// One line of at most `width` - 1 columns (no terminator): the name, then,
// when the total is known, percentage, bar, bytes done of total, rate and
// the time left; else bytes done and rate.
std::string render_progress(const progress_snapshot& snap, std::size_t width);

class progress_meter {
 public:
  // terminal: stderr is a terminal, so the line is redrawn with '\r' and
  // erased at the end; otherwise it is redrawn the same way and ended with a
  // newline, for a log.
  progress_meter(std::string name, std::optional<std::uint64_t> total, bool terminal);
  ~progress_meter() { finish(); }
  progress_meter(const progress_meter&) = delete;
  progress_meter& operator=(const progress_meter&) = delete;

  // Redraws when the last drawing is old enough.
  void update(std::uint64_t done);
  // Draws the final state (or erases the line) once; later calls do nothing.
  void finish();

 private:
  void draw(std::uint64_t done);

  std::string name_;
  std::optional<std::uint64_t> total_;
  bool terminal_;
  bool finished_ = false;
  bool drawn_ = false;
  std::uint64_t done_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace taviksum

#endif
