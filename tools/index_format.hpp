// The text of a chunk index (taviksum --index) and its parser. Pure
// functions, no I/O. Version 2, line by line:
//
//   taviksum-index 2 TAVIK256 16777216       magic, version, variant, chunk size
//   file SIZE MTIME NAME                     per file: bytes, modification time
//                                            (SECONDS.NANOSECONDS), the name
//                                            always escaped (\n, \r, \\) to the end
//   chunk HEX                                each chunk's raw state, in order:
//                                            ceil(SIZE / chunk size) lines
//   TAVIK256 (NAME) = HEX                    the whole file's line, as --tag
//                                            writes it
//   ...                                      the next file's block, if any
//   end FILES                                the number of file blocks above
//
// Lines end with '\n', and nothing follows the end line. Version 1 is the
// same without the end line, so that an index cut after any file's block
// still parses; it is read, never written.
//
// A state knows the length of its message (its determinant is 2^bits mod
// p), so every chunk's state must be that of a chunk of its length: the
// chunk size, or what is left of the file for the last one. An index whose
// chunk size or file size was changed is refused at the first chunk that
// no longer fits.
#ifndef TAVIKSUM_INDEX_FORMAT_HPP
#define TAVIKSUM_INDEX_FORMAT_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "any_state.hpp"

namespace taviksum {

// The version format_index writes; parse_index reads 1 as well.
inline constexpr int index_version = 2;

struct indexed_file {
  std::string name;
  std::uint64_t size = 0;
  std::int64_t mtime_sec = 0;
  long mtime_nsec = 0;            // 0 to 999999999
  std::vector<any_state> chunks;  // of the index's variant
  std::vector<std::byte> digest;  // of the whole file: of the joined chunks
};

struct chunk_index {
  int version = index_version;  // of the text it was read from
  int algorithm = 256;
  std::uint64_t chunk_bytes = 0;  // a positive multiple of 8
  std::vector<indexed_file> files;
};

// The digest of a file from its chunks' raw states, joined in order.
std::vector<std::byte> digest_of_chunks(int algorithm, const std::vector<any_state>& chunks);

// Chunks a file of `size` bytes has.
std::uint64_t chunk_count(std::uint64_t size, std::uint64_t chunk_bytes);

// The index's text, in version index_version whatever index.version says.
// Every file's chunks and digest must agree.
std::string format_index(const chunk_index& index);
// The same in its three parts, for a writer that sends each as it is done:
// the header line, one file's block, and the end line after `files` blocks.
std::string format_index_header(const chunk_index& index);
std::string format_index_file(int algorithm, const indexed_file& file);
std::string format_index_end(std::uint64_t files);

// Why an index is refused: the line (1-based, 0 for the end of the text)
// and what is wrong with it.
struct index_error {
  std::uint64_t line = 0;
  std::string message;
};

// An index read one line at a time, so that a reader holds one line and the
// index so far, and a text that is no index is refused at its first line.
// Each line is checked as it comes: the header, each file's chunk count
// against its size, every state canonical and of its chunk's length, every
// digest line the digest of its file's chunks joined, the end line's count.
// Any byte string is safe input.
class index_parser {
 public:
  // The next line, without its '\n'; `terminated` is false for a last line
  // that has none, which is a truncated one. After an error the index is
  // refused and further lines are not looked at.
  std::optional<index_error> add_line(std::string_view line, bool terminated = true);
  // The error for the next line when it is too long to be read whole.
  index_error too_long() const;
  // At the end of the text: the index, or why it is incomplete.
  std::variant<chunk_index, index_error> finish();

 private:
  enum class stage { header, file, chunks, ended, failed };
  std::optional<index_error> header(std::string_view line);
  std::optional<index_error> file_line(std::string_view line);
  std::optional<index_error> chunk_or_digest(std::string_view line);
  std::optional<index_error> end_line(std::string_view line);
  index_error error(std::string message);

  stage stage_ = stage::header;
  std::uint64_t number_ = 0;  // of the line being looked at
  chunk_index index_;
  indexed_file file_;  // the block being read
  std::uint64_t expected_chunks_ = 0;
};

// The index in text, checked whole as index_parser checks it.
std::variant<chunk_index, index_error> parse_index(std::string_view text);

}  // namespace taviksum

#endif
