// An index as a file: read from a descriptor line by line into the parser,
// and opened for an update, which replaces nothing but the regular file a
// path resolves to and lets one update at a time read, extend and replace
// it.
#ifndef TAVIKSUM_INDEX_FILE_HPP
#define TAVIKSUM_INDEX_FILE_HPP

#include <sys/stat.h>

#include <string>
#include <variant>

#include "hash_input.hpp"
#include "index_format.hpp"
#include "input.hpp"

namespace taviksum {

// The index read from fd to its end, one line at a time (at most
// max_check_line bytes each), so that memory holds the index and one line:
// a text that is no index is refused at its first line, however long.
// An input_error is a failed read.
std::variant<chunk_index, index_error, input_error> read_index(int fd);

// The regular file an index path resolves to (every symlink followed),
// open for reading and holding an exclusive flock on that file, which
// every update takes. The file is the one at `path` when the lock was
// taken: while a run waited, another may have replaced it.
struct locked_index {
  std::string path;  // absolute, without symlinks
  unique_fd fd;
  struct stat st {};
};

// Opens and locks the index at name. With `wait`, waits for another
// update's lock (saying so on standard error); without it, fails at once.
// Returns why it failed: one line for messages, e.g. "not a regular file".
std::variant<locked_index, std::string> lock_index(const std::string& name, bool wait,
                                                   const std::string& shown);

}  // namespace taviksum

#endif
