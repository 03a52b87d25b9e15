// Hashing a byte range of one input (--range): a regular file reads only
// the range, by the same chunked reader as a whole file; standard input,
// pipes and files whose size says nothing are read from the start, the
// bytes before the range skipped. With an index (--use-index), only the
// partial chunks at the range's two edges are read and the whole chunks
// between are taken from the index.
#ifndef TAVIKSUM_RANGE_INPUT_HPP
#define TAVIKSUM_RANGE_INPUT_HPP

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "any_state.hpp"
#include "args.hpp"
#include "hash_input.hpp"
#include "index_format.hpp"

namespace taviksum {

// The digest (or state) of the bytes [begin, end) of an input, with the
// range as it was read: an open end resolved to where the input ended.
struct range_hash {
  std::vector<std::byte> value;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};
using range_outcome = std::variant<range_hash, input_error>;

// The range of `name` ("-": standard input). A range that reaches past the
// end of the input is an error, and so is a regular file that ends before
// the range does while it is read.
range_outcome hash_range(const std::string& name, const byte_range& range,
                         const hash_settings& settings);

// The same from an index of the file: `file` is the index's entry for
// `name`, which must still have the size and modification time the entry
// records (the index holds the bytes between the edges, which are not read).
range_outcome hash_range_indexed(const std::string& name, const byte_range& range,
                                 const chunk_index& index, const indexed_file& file,
                                 const hash_settings& settings);

// The raw state of the bytes [begin, end) of a regular file, all of which
// must be there, read on up to `threads` threads (0: one per core) in
// pieces of at least 256 KiB: for one chunk of an index hashed again.
std::variant<any_state, input_error> state_of_bytes(int algorithm, int fd, std::uint64_t begin,
                                                    std::uint64_t end, unsigned threads);

}  // namespace taviksum

#endif
