/*
 * Reads an index from a descriptor into index_parser, and takes the exclusive lock under which an
 * update reads and replaces an index. read_index cuts fixed-size reads into lines and stops at the
 * first error, from the read or from the parser. lock_index resolves the path, opens and locks the
 * file, then looks at the path again and starts over when it names another file by then. The lock
 * belongs to the open descriptor, so the returned locked_index must live until the replacement is
 * done.
 */
#include "index_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "check_list.hpp"
#include "output.hpp"

namespace taviksum {

std::variant<chunk_index, index_error, input_error> read_index(int fd) {
  index_parser parser;
  std::vector<std::byte> buffer(64 * 1024);
  std::string line;
  for (;;) {
    const ssize_t n = read_some(fd, buffer);
    if (n < 0) return input_error{errno, std::strerror(errno)};
    if (n == 0) break;
    std::string_view rest(reinterpret_cast<const char*>(buffer.data()),
                          static_cast<std::size_t>(n));
    while (!rest.empty()) {
      const std::size_t nl = rest.find('\n');
      const std::string_view piece = rest.substr(0, nl);
      // A line that cannot be one of an index: refused before reading on.
      if (line.size() + piece.size() > max_check_line) return parser.too_long();
      line.append(piece);
      // A line cut by the end of the buffer stays in `line`, and the next read continues it.
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
      if (auto err = parser.add_line(line)) return std::move(*err);
      line.clear();
    }
  }
  // Text after the last newline goes in as unterminated, which add_line refuses at every stage.
  if (!line.empty())
    if (auto err = parser.add_line(line, false)) return std::move(*err);
  auto parsed = parser.finish();
  if (auto* err = std::get_if<index_error>(&parsed)) return std::move(*err);
  return std::get<chunk_index>(std::move(parsed));
}

std::variant<locked_index, std::string> lock_index(const std::string& name, bool wait,
                                                   const std::string& shown) {
  bool told = false;
  for (;;) {
    locked_index index;
    std::unique_ptr<char, decltype(&::free)> real(::realpath(name.c_str(), nullptr), &::free);
    if (!real) {
      // A pipe behind /dev/stdin has no path to resolve to.
      const int e = errno;
      // stat may overwrite errno, so the error of realpath is already kept in e.
      struct stat st;
      if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return std::string("not a regular file");
      return std::string(std::strerror(e));
    }
    index.path = real.get();
    // O_NONBLOCK: a FIFO must not block the open before fstat refuses it.
    index.fd = unique_fd(
        ::open(index.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!index.fd || ::fstat(index.fd.get(), &index.st) != 0)
      return std::string(std::strerror(errno));
    if (S_ISDIR(index.st.st_mode)) return std::string(std::strerror(EISDIR));
    if (!S_ISREG(index.st.st_mode)) return std::string("not a regular file");
    int locked;
    do {
      // Tried without blocking first, so that a wait can be refused or announced before it begins.
      locked = ::flock(index.fd.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK) {
      if (!wait) return std::string("another update holds its lock (--no-wait)");
      if (!told) complain(shown, "waiting for another update to finish");
      told = true;
      do {
        locked = ::flock(index.fd.get(), LOCK_EX);
      } while (locked != 0 && errno == EINTR);
    }
    if (locked != 0) return std::string("cannot lock: ") + std::strerror(errno);
    // Still the file at that path? An update that held the lock renamed a
    // new file over it; that one is the index now.
    struct stat now;
    // st was taken before the lock and may be stale, so it is read again under it. On a mismatch
    // index goes out of scope, and the next round resolves the name afresh.
    if (::stat(index.path.c_str(), &now) == 0 && now.st_dev == index.st.st_dev &&
        now.st_ino == index.st.st_ino && ::fstat(index.fd.get(), &index.st) == 0) {
      ::fcntl(index.fd.get(), F_SETFL, 0);
      return index;
    }
  }
}

}  // namespace taviksum
