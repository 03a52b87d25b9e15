// File descriptors and reading: the thin layer over the system calls.
#ifndef TAVIKSUM_INPUT_HPP
#define TAVIKSUM_INPUT_HPP

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace taviksum {

// Owns one descriptor and closes it.
class unique_fd {
 public:
  unique_fd() = default;
  explicit unique_fd(int fd) noexcept : fd_(fd) {}
  unique_fd(unique_fd&& other) noexcept : fd_(other.release()) {}
  unique_fd& operator=(unique_fd&& other) noexcept;
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  ~unique_fd();

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Opens a file for reading, or a duplicate of standard input for "-", so
// that the caller owns the result either way. Sets errno on failure.
unique_fd open_input(const std::string& name);

// Opens a path for reading without waiting for a writer when it names a
// FIFO, for callers that take only regular files and refuse the rest after
// fstat: the descriptor is back in blocking mode. Sets errno on failure.
unique_fd open_without_waiting(const std::string& name);

// read() and pread() that retry when interrupted: the count read, 0 at end
// of file, -1 with errno on error.
ssize_t read_some(int fd, std::span<std::byte> buffer);
ssize_t pread_some(int fd, std::span<std::byte> buffer, std::uint64_t offset);

// Whether byte `at` of fd can be read (pread of one byte gives one).
bool readable_at(int fd, std::uint64_t at);

// Lines of a descriptor, read in fixed blocks. A line longer than max_line
// bytes is skipped to its end and reported as too_long, so that memory stays
// bounded whatever the input.
class line_reader {
 public:
  enum class result { line, too_long, end, error };

  line_reader(int fd, std::size_t max_line);

  // The next line without its '\n'; a last line without '\n' counts too.
  // After error, errno_value() tells why.
  result next(std::string& line);
  int errno_value() const noexcept { return errno_; }

 private:
  bool refill();

  int fd_;
  std::size_t max_line_;
  std::unique_ptr<std::byte[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  int errno_ = 0;
};

}  // namespace taviksum

#endif
