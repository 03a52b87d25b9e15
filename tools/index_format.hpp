// The text of a chunk index (taviksum --index), version 1, and its parser.
// Pure functions, no I/O. The format, line by line:
//
//   taviksum-index 1 TAVIK256 16777216       magic, version, variant, chunk size
//   file SIZE MTIME NAME                     per file: bytes, modification time
//                                            (SECONDS.NANOSECONDS), the name
//                                            always escaped (\n, \r, \\) to the end
//   chunk HEX                                each chunk's raw state, in order:
//                                            ceil(SIZE / chunk size) lines
//   TAVIK256 (NAME) = HEX                    the whole file's line, as --tag
//                                            writes it
//
// and the next file's block, if any. Lines end with '\n'.
#ifndef TAVIKSUM_INDEX_FORMAT_HPP
#define TAVIKSUM_INDEX_FORMAT_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace taviksum {

inline constexpr int index_version = 1;

struct indexed_file {
  std::string name;
  std::uint64_t size = 0;
  std::int64_t mtime_sec = 0;
  long mtime_nsec = 0;                         // 0 to 999999999
  std::vector<std::vector<std::byte>> chunks;  // raw states, canonical
  std::vector<std::byte> digest;               // of the whole file: of the joined chunks
};

struct chunk_index {
  int algorithm = 256;
  std::uint64_t chunk_bytes = 0;  // a positive multiple of 8
  std::vector<indexed_file> files;
};

// The digest of a file from its chunks' raw states, joined in order.
std::vector<std::byte> digest_of_chunks(int algorithm,
                                        const std::vector<std::vector<std::byte>>& chunks);

// Chunks a file of `size` bytes has.
std::uint64_t chunk_count(std::uint64_t size, std::uint64_t chunk_bytes);

// The index's text. Every file's chunks and digest must agree.
std::string format_index(const chunk_index& index);

// Why an index is refused: the line (1-based, 0 for the end of the text)
// and what is wrong with it.
struct index_error {
  std::uint64_t line = 0;
  std::string message;
};

// The index in text, checked whole: the header, each file's chunk count
// against its size, every state canonical, every digest line the digest of
// its file's chunks joined. Any byte string is safe input.
std::variant<chunk_index, index_error> parse_index(std::string_view text);

}  // namespace taviksum

#endif
