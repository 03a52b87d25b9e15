// Command line of taviksum: the options, their defaults and the parser.
#ifndef TAVIKSUM_ARGS_HPP
#define TAVIKSUM_ARGS_HPP

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace taviksum {

// Inputs at least this large are split over all cores and get a progress bar
// on a terminal unless the command line says otherwise.
inline constexpr std::uint64_t large_input_bytes = std::uint64_t{64} << 20;

// Default size of the pieces a regular file is split into for the threads.
inline constexpr std::uint64_t default_chunk_bytes = std::uint64_t{16} << 20;

// Pieces are whole blocks of both variants: a multiple of 8 bytes.
inline constexpr std::uint64_t chunk_granule = 8;

inline constexpr unsigned max_threads = 256;

// Chunk size of an index (--index) when none is given.
inline constexpr std::uint64_t default_index_chunk_bytes = std::uint64_t{16} << 20;

// A size with an optional suffix K, M or G, of either case (powers of 1024):
// "16M", "64k". Nothing for anything else, zero, or more than 2^63.
std::optional<std::uint64_t> parse_size(std::string_view s);

enum class command { hash, check, help, version, join, index, check_index, update_index };
enum class progress_choice { automatic, always, never };

// What checking reports; --quiet, --status and --warn each choose one, and
// the last of them given wins.
enum class check_report {
  normal,  // every result, and the summary
  quiet,   // no line for a file that is OK
  status,  // nothing on standard output and no summary: the exit status tells
  warn,    // as normal, and a warning for each improperly formatted line
};

// Bytes [begin, end) of a file; end open: to the end of the file.
struct byte_range {
  std::uint64_t begin = 0;
  std::optional<std::uint64_t> end;
  friend bool operator==(const byte_range&, const byte_range&) = default;
};

// A range as --range takes it: "A-B", "A-" or "-B", A and B sizes with an
// optional suffix K, M or G (either case), 0 allowed, A <= B. Nothing for
// anything else.
std::optional<byte_range> parse_range(std::string_view s);
// Ranges as --changed takes them: "A-B[,C-D...]", each as parse_range.
std::optional<std::vector<byte_range>> parse_ranges(std::string_view s);

struct options {
  command action = command::hash;
  int algorithm = 256;  // 256 or 128
  bool algorithm_given = false;
  bool tag = false;
  bool binary = false;        // '*' instead of ' ' before the name; --tag sets it
  bool binary_given = false;  // -b, -t or --tag was given
  bool zero = false;          // lines end with NUL, names are not escaped
  check_report report = check_report::normal;
  bool report_given = false;
  bool strict = false;
  bool ignore_missing = false;
  std::optional<std::uint64_t> bits;  // hash only this many leading bits
  std::optional<byte_range> range;    // hash only these bytes of each file
  bool state = false;                 // raw state instead of the digest
  unsigned threads = 0;               // 0: one per core for large regular files
  progress_choice progress = progress_choice::automatic;
  std::uint64_t chunk_bytes = default_chunk_bytes;
  std::uint64_t index_chunk_bytes = default_index_chunk_bytes;  // --index=SIZE
  std::optional<command> second_mode;    // a mode other than `action` also given: refused
  bool no_wait = false;                  // --update-index fails at once if another holds the lock
  std::vector<byte_range> changed;       // --update-index --changed: ranges written in place
  std::optional<std::string> use_index;  // --range --use-index=INDEX
  std::vector<std::string> files;        // empty: standard input
};

struct usage_error {
  std::string message;  // one line, without the program name
};

using parse_result = std::variant<options, usage_error>;

// Parses the arguments after the program name the way GNU getopt_long does:
// options and files may be mixed, "--" ends the options, short options may be
// grouped ("-cw") and take their value attached or as the next argument, long
// options may be abbreviated to any unambiguous prefix and take "=value" or
// the next argument. --help and --version end the parse at once.
parse_result parse_args(std::span<const std::string_view> args);

// "did you mean --index=NAME?" when NAME, a file that does not exist, reads
// as an index chunk size: "--index 64K" takes 64K as a file, as getopt does.
std::optional<std::string> index_size_hint(std::string_view name);

std::string usage_text();
std::string version_text();
// The lines of --help on the check-mode options and on --help/--version,
// shared by every taviksum program.
std::string_view check_options_help();

}  // namespace taviksum

#endif
