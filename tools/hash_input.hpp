// Hashing one input (a file or standard input) with bounded memory: a
// stream through one fixed buffer, or, for a regular file on several
// threads, pieces of whole blocks whose states are joined in order.
#ifndef TAVIKSUM_HASH_INPUT_HPP
#define TAVIKSUM_HASH_INPUT_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "args.hpp"

namespace taviksum {

// Bytes read at a time, per thread.
inline constexpr std::size_t buffer_bytes = std::size_t{1} << 20;

struct hash_settings {
  int algorithm = 256;
  std::optional<std::uint64_t> bits;                // hash only the first `bits` bits
  bool state = false;                               // raw state instead of the digest
  unsigned threads = 0;                             // 0: one per core for large regular files
  std::uint64_t chunk_bytes = default_chunk_bytes;  // a multiple of 8
  progress_choice progress = progress_choice::automatic;
};

struct input_error {
  int errnum = 0;       // the errno behind it, 0 when there is none
  std::string message;  // one line: "No such file or directory"
};

// The threads for `bytes` bytes of one input: `asked` (-j) when it is not
// 0, else one per core for large_input_bytes or more, one below.
unsigned threads_for(unsigned asked, std::uint64_t bytes);

// The error of errno value e, in strerror's words.
input_error errno_error(int e);

// The digest (or state) bytes of the input, or why there are none.
using hash_outcome = std::variant<std::vector<std::byte>, input_error>;

// name is a path, or "-" for standard input. The digest is the same
// whatever the thread count and chunk size. A regular file is hashed to
// the size fstat gives at the start, even if it grows meanwhile; if it ends
// before that, the outcome is an error ("file shrank while it was read").
hash_outcome hash_input(const std::string& name, const hash_settings& settings);

// What an input is, found before hashing it the way hash_input() decides:
// an error it would report at once; something to read front to back with
// hash_input() (standard input, pipes, devices, and a regular file whose
// size does not say what it holds: an empty one, as /proc files are, one
// whose last byte by its size cannot be read, as /sys files' sizes say
// 4096, or one whose size is below what --bits asks: only reading shows
// what it holds); or a regular file of known length that may be read in
// pieces, all of which must be there.
struct input_probe {
  enum class kind { error, stream, regular };
  kind what = kind::stream;
  input_error error;         // kind::error
  std::uint64_t length = 0;  // kind::regular: bytes to hash from offset 0
  unsigned tail_bits = 0;    // kind::regular: 1-7 when only the top bits of the last byte count
};

// probe_input opens only a regular file (or a folder, to report it): a
// FIFO, a device or a socket is a stream, left unopened for hash_input().
input_probe probe_input(const std::string& name, const std::optional<std::uint64_t>& bits);
// The same for an open descriptor, its length counted from offset 0.
input_probe probe_descriptor(int fd, const std::optional<std::uint64_t>& bits);

}  // namespace taviksum

#endif
