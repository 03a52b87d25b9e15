#include "input.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace taviksum {
namespace {

constexpr std::size_t line_buffer_bytes = 64 * 1024;

}  // namespace

unique_fd& unique_fd::operator=(unique_fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

unique_fd::~unique_fd() {
  if (fd_ >= 0) ::close(fd_);
}

unique_fd open_input(const std::string& name) {
  if (name == "-") return unique_fd(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
  return unique_fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
}

unique_fd open_without_waiting(const std::string& name) {
  unique_fd fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd && ::fcntl(fd.get(), F_SETFL, 0) != 0) return unique_fd();
  return fd;
}

ssize_t read_some(int fd, std::span<std::byte> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n >= 0 || errno != EINTR) return n;
  }
}

ssize_t pread_some(int fd, std::span<std::byte> buffer, std::uint64_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool readable_at(int fd, std::uint64_t at) {
  std::byte b;
  return pread_some(fd, {&b, 1}, at) == 1;
}

line_reader::line_reader(int fd, std::size_t max_line)
    : fd_(fd), max_line_(max_line), buffer_(new std::byte[line_buffer_bytes]) {}

bool line_reader::refill() {
  if (eof_) return false;
  const ssize_t n = read_some(fd_, {buffer_.get(), line_buffer_bytes});
  if (n <= 0) {
    if (n < 0) errno_ = errno;
    eof_ = true;
    return false;
  }
  begin_ = 0;
  end_ = static_cast<std::size_t>(n);
  return true;
}

line_reader::result line_reader::next(std::string& line) {
  line.clear();
  bool seen = false;  // some byte of this line was read
  bool too_long = false;
  for (;;) {
    if (begin_ == end_ && !refill()) {
      if (errno_ != 0) return result::error;
      if (!seen) return result::end;
      return too_long ? result::too_long : result::line;
    }
    const char* start = reinterpret_cast<const char*>(buffer_.get()) + begin_;
    const std::size_t avail = end_ - begin_;
    const void* nl = std::memchr(start, '\n', avail);
    const std::size_t take =
        nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : avail;
    seen = true;
    if (!too_long) {
      if (line.size() + take > max_line_) {
        too_long = true;
        line.clear();
        line.shrink_to_fit();
      } else {
        line.append(start, take);
      }
    }
    if (nl) {
      begin_ += take + 1;
      return too_long ? result::too_long : result::line;
    }
    begin_ = end_;
  }
}

}  // namespace taviksum
