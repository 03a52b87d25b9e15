#include "args.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>

namespace taviksum {
namespace {

enum class opt {
  algorithm,
  binary,
  bits,
  changed,
  check,
  check_index,
  chunk_size,
  help,
  ignore_missing,
  index,
  join,
  no_progress,
  no_wait,
  progress,
  quiet,
  range,
  state,
  status,
  strict,
  tag,
  text,
  threads,
  update_index,
  use_index,
  version,
  warn,
  zero,
};

enum class value_kind { none, required, optional };  // optional: only as --name=value

struct long_option {
  std::string_view name;
  value_kind value;
  opt id;
  bool hidden = false;  // matched only when spelt out in full
};

// --chunk-size is left out of the help and of abbreviation: it exists so
// that tests can put the boundaries between the threads' pieces anywhere in
// a small file. --check-index and --changed are left out of abbreviation
// only, so that "--ch" and "--che" still mean --check.
constexpr std::array long_options{
    long_option{"algorithm", value_kind::required, opt::algorithm},
    long_option{"binary", value_kind::none, opt::binary},
    long_option{"bits", value_kind::required, opt::bits},
    long_option{"changed", value_kind::required, opt::changed, true},
    long_option{"check", value_kind::none, opt::check},
    long_option{"check-index", value_kind::none, opt::check_index, true},
    long_option{"chunk-size", value_kind::required, opt::chunk_size, true},
    long_option{"help", value_kind::none, opt::help},
    long_option{"ignore-missing", value_kind::none, opt::ignore_missing},
    long_option{"index", value_kind::optional, opt::index},
    long_option{"join", value_kind::none, opt::join},
    long_option{"no-progress", value_kind::none, opt::no_progress},
    long_option{"no-wait", value_kind::none, opt::no_wait},
    long_option{"progress", value_kind::none, opt::progress},
    long_option{"quiet", value_kind::none, opt::quiet},
    long_option{"range", value_kind::required, opt::range},
    long_option{"state", value_kind::none, opt::state},
    long_option{"status", value_kind::none, opt::status},
    long_option{"strict", value_kind::none, opt::strict},
    long_option{"tag", value_kind::none, opt::tag},
    long_option{"text", value_kind::none, opt::text},
    long_option{"threads", value_kind::required, opt::threads},
    long_option{"update-index", value_kind::none, opt::update_index},
    long_option{"use-index", value_kind::required, opt::use_index},
    long_option{"version", value_kind::none, opt::version},
    long_option{"warn", value_kind::none, opt::warn},
    long_option{"zero", value_kind::none, opt::zero},
};

struct short_option {
  char letter;
  bool takes_value;
  opt id;
};

constexpr std::array short_options{
    short_option{'a', true, opt::algorithm}, short_option{'b', false, opt::binary},
    short_option{'c', false, opt::check},    short_option{'j', true, opt::threads},
    short_option{'t', false, opt::text},     short_option{'w', false, opt::warn},
    short_option{'z', false, opt::zero},
};

std::string quoted(std::string_view s) {
  return "'" + std::string(s) + "'";
}

// Decimal digits only: no sign, no blanks, no overflow.
std::optional<std::uint64_t> parse_count(std::string_view s) {
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::uint64_t> parse_size(std::string_view s) {
  std::uint64_t unit = 1;
  if (!s.empty()) {
    switch (s.back()) {
      case 'K':
      case 'k':
        unit = std::uint64_t{1} << 10;
        break;
      case 'M':
      case 'm':
        unit = std::uint64_t{1} << 20;
        break;
      case 'G':
      case 'g':
        unit = std::uint64_t{1} << 30;
        break;
      default:
        break;
    }
    if (unit != 1) s.remove_suffix(1);
  }
  const auto n = parse_count(s);
  if (!n || *n == 0 || *n > (std::uint64_t{1} << 63) / unit) return std::nullopt;
  return *n * unit;
}

std::optional<byte_range> parse_range(std::string_view s) {
  const std::size_t dash = s.find('-');
  if (dash == std::string_view::npos || s.size() == 1) return std::nullopt;
  const auto offset = [](std::string_view t) -> std::optional<std::uint64_t> {
    if (t == "0") return 0;
    return parse_size(t);
  };
  byte_range r;
  if (dash != 0) {
    const auto a = offset(s.substr(0, dash));
    if (!a) return std::nullopt;
    r.begin = *a;
  }
  if (dash + 1 != s.size()) {
    const auto b = offset(s.substr(dash + 1));
    if (!b || *b < r.begin) return std::nullopt;
    r.end = *b;
  }
  return r;
}

std::optional<std::vector<byte_range>> parse_ranges(std::string_view s) {
  std::vector<byte_range> out;
  for (;;) {
    const std::size_t comma = s.find(',');
    const auto r = parse_range(s.substr(0, comma));
    if (!r) return std::nullopt;
    out.push_back(*r);
    if (comma == std::string_view::npos) return out;
    s.remove_prefix(comma + 1);
  }
}

namespace {

// A chunk size of an index: a size that is a multiple of 8.
std::optional<std::uint64_t> parse_index_chunk(std::string_view s) {
  const auto n = parse_size(s);
  if (!n || *n % chunk_granule != 0) return std::nullopt;
  return n;
}

// The options that choose what taviksum does, of which one at most is given.
std::string_view mode_option(command c) {
  switch (c) {
    case command::check:
      return "--check";
    case command::join:
      return "--join";
    case command::index:
      return "--index";
    case command::check_index:
      return "--check-index";
    case command::update_index:
      return "--update-index";
    case command::hash:
    case command::help:
    case command::version:
      break;
  }
  return "";
}

// Chooses the mode; a second, different one is kept to be refused.
void set_mode(options& o, command c) {
  if (o.action == command::hash || o.action == c)
    o.action = c;
  else if (!o.second_mode)
    o.second_mode = c;
}

std::optional<int> parse_algorithm(std::string_view s) {
  std::string lower(s);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "256" || lower == "tavik256") return 256;
  if (lower == "128" || lower == "tavik128") return 128;
  return std::nullopt;
}

// Applies one option; an empty optional means success.
std::optional<usage_error> apply(options& o, opt id, std::string_view value) {
  switch (id) {
    case opt::algorithm:
      if (auto a = parse_algorithm(value)) {
        o.algorithm = *a;
        o.algorithm_given = true;
        return std::nullopt;
      }
      return usage_error{"invalid algorithm " + quoted(value) + " (choose 256 or 128)"};
    case opt::binary:
    case opt::text:
      o.binary = id == opt::binary;
      o.binary_given = true;
      return std::nullopt;
    case opt::bits:
      if (auto n = parse_count(value)) {
        o.bits = *n;
        return std::nullopt;
      }
      return usage_error{"invalid number of bits " + quoted(value)};
    case opt::check:
      set_mode(o, command::check);
      return std::nullopt;
    case opt::check_index:
      set_mode(o, command::check_index);
      return std::nullopt;
    case opt::index:
      set_mode(o, command::index);
      if (value.empty()) return std::nullopt;
      if (auto n = parse_index_chunk(value)) {
        o.index_chunk_bytes = *n;
        return std::nullopt;
      }
      return usage_error{"invalid index chunk size " + quoted(value) +
                         " (a positive multiple of 8, with K, M or G)"};
    case opt::join:
      set_mode(o, command::join);
      return std::nullopt;
    case opt::update_index:
      set_mode(o, command::update_index);
      return std::nullopt;
    case opt::chunk_size:
      if (auto n = parse_count(value); n && *n > 0 && *n % chunk_granule == 0) {
        o.chunk_bytes = *n;
        return std::nullopt;
      }
      return usage_error{"invalid chunk size " + quoted(value) + " (a positive multiple of 8)"};
    case opt::help:
      o.action = command::help;
      return std::nullopt;
    case opt::ignore_missing:
      o.ignore_missing = true;
      return std::nullopt;
    case opt::no_progress:
      o.progress = progress_choice::never;
      return std::nullopt;
    case opt::no_wait:
      o.no_wait = true;
      return std::nullopt;
    case opt::progress:
      o.progress = progress_choice::always;
      return std::nullopt;
    case opt::quiet:
      o.report = check_report::quiet;
      o.report_given = true;
      return std::nullopt;
    case opt::changed:
      if (auto r = parse_ranges(value)) {
        o.changed.insert(o.changed.end(), r->begin(), r->end());
        return std::nullopt;
      }
      return usage_error{"invalid byte ranges " + quoted(value) + " (A-B[,C-D...])"};
    case opt::use_index:
      o.use_index = std::string(value);
      return std::nullopt;
    case opt::range:
      if (auto r = parse_range(value)) {
        o.range = *r;
        return std::nullopt;
      }
      return usage_error{"invalid byte range " + quoted(value) + " (A-B, A- or -B)"};
    case opt::state:
      o.state = true;
      return std::nullopt;
    case opt::status:
      o.report = check_report::status;
      o.report_given = true;
      return std::nullopt;
    case opt::strict:
      o.strict = true;
      return std::nullopt;
    case opt::tag:
      // A tagged line has no mode mark; it counts as binary, so that a later
      // --text is a conflict and an earlier one is overridden.
      o.tag = true;
      o.binary = true;
      o.binary_given = true;
      return std::nullopt;
    case opt::threads:
      if (auto n = parse_count(value); n && *n >= 1 && *n <= max_threads) {
        o.threads = static_cast<unsigned>(*n);
        return std::nullopt;
      }
      return usage_error{"invalid number of threads " + quoted(value) + " (1 to " +
                         std::to_string(max_threads) + ")"};
    case opt::version:
      o.action = command::version;
      return std::nullopt;
    case opt::warn:
      o.report = check_report::warn;
      o.report_given = true;
      return std::nullopt;
    case opt::zero:
      o.zero = true;
      return std::nullopt;
  }
  return std::nullopt;
}

std::string_view report_option(check_report r) {
  switch (r) {
    case check_report::quiet:
      return "--quiet";
    case check_report::status:
      return "--status";
    case check_report::warn:
      return "--warn";
    case check_report::normal:
      break;
  }
  return "";
}

// Options that conflict or only make sense in one mode, in the order the
// GNU commands test them, so that the same conflict is the one reported.
std::optional<usage_error> check_combination(const options& o) {
  if (o.second_mode)
    return usage_error{"options '" + std::string(mode_option(o.action)) + "' and '" +
                       std::string(mode_option(*o.second_mode)) + "' are incompatible"};
  // The commands on lists and indexes: --join and --update-index print
  // checksum lines, so they take the line options; --state only --join.
  if (o.action == command::join || o.action == command::index || o.action == command::check_index ||
      o.action == command::update_index) {
    const bool join = o.action == command::join;
    const bool lines = join || o.action == command::update_index;  // prints checksum lines
    const std::string_view what = join                         ? "joining checksum lines"
                                  : o.action == command::index ? "writing an index"
                                                               : "reading an index";
    const std::pair<bool, std::string_view> meaningless[] = {
        {o.bits.has_value(), "--bits"},
        {o.range.has_value(), "--range"},
        {o.ignore_missing, "--ignore-missing"},
        {o.report_given, report_option(o.report)},
        {o.strict, "--strict"},
        {!join && o.state, "--state"},
        {!lines && o.binary_given, o.tag ? "--tag" : "--binary and --text"},
        {!lines && o.zero, "--zero"},
    };
    for (const auto& [set, name] : meaningless)
      if (set)
        return usage_error{"the " + std::string(name) + " option is meaningless when " +
                           std::string(what)};
    if (o.tag && !o.binary) return usage_error{"--tag does not support --text mode"};
    if (o.action == command::update_index && o.files.size() != 1)
      return usage_error{"--update-index takes one INDEX"};
    if (o.action == command::index && o.files.empty())
      return usage_error{"--index needs at least one FILE"};
    return std::nullopt;
  }
  const bool checking = o.action == command::check;
  if (o.tag && !o.binary) return usage_error{"--tag does not support --text mode"};
  if (o.range && o.bits) return usage_error{"options '--range' and '--bits' are incompatible"};
  if (checking) {
    if (o.range) return usage_error{"the --range option is meaningless when verifying checksums"};
    if (o.zero) return usage_error{"the --zero option is not supported when verifying checksums"};
    if (o.tag) return usage_error{"the --tag option is meaningless when verifying checksums"};
    if (o.binary_given)
      return usage_error{
          "the --binary and --text options are meaningless when verifying checksums"};
    return std::nullopt;
  }
  const std::pair<bool, std::string_view> check_only[] = {
      {o.ignore_missing, "--ignore-missing"},
      {o.report_given, report_option(o.report)},
      {o.strict, "--strict"},
  };
  for (const auto& [set, name] : check_only)
    if (set)
      return usage_error{"the " + std::string(name) +
                         " option is meaningful only when verifying checksums"};
  return std::nullopt;
}

}  // namespace

parse_result parse_args(std::span<const std::string_view> args) {
  options o;
  bool only_files = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (only_files || arg.size() < 2 || arg[0] != '-') {
      o.files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      only_files = true;
      continue;
    }

    if (arg.starts_with("--")) {
      const std::string_view body = arg.substr(2);
      const std::size_t eq = body.find('=');
      const std::string_view name = body.substr(0, eq);
      const long_option* match = nullptr;
      std::vector<const long_option*> candidates;
      for (const auto& lo : long_options) {
        if (lo.name == name) {
          match = &lo;
          break;
        }
        if (!lo.hidden && lo.name.starts_with(name)) candidates.push_back(&lo);
      }
      if (!match) {
        const std::string_view flag = arg.substr(0, 2 + name.size());
        if (candidates.empty()) return usage_error{"unrecognized option " + quoted(flag)};
        if (candidates.size() > 1) {
          std::string msg = "option " + quoted(flag) + " is ambiguous; possibilities:";
          for (const auto* c : candidates) msg += " '--" + std::string(c->name) + "'";
          return usage_error{msg};
        }
        match = candidates.front();
      }
      std::string_view value;
      if (eq != std::string_view::npos) {
        if (match->value == value_kind::none)
          return usage_error{"option '--" + std::string(match->name) +
                             "' doesn't allow an argument"};
        value = body.substr(eq + 1);
        if (match->value == value_kind::optional && value.empty())
          return usage_error{"invalid empty value for '--" + std::string(match->name) + "'"};
      } else if (match->value == value_kind::required) {
        if (i + 1 == args.size())
          return usage_error{"option '--" + std::string(match->name) + "' requires an argument"};
        value = args[++i];
      }
      if (auto err = apply(o, match->id, value)) return *err;
      if (o.action == command::help || o.action == command::version) return o;
      continue;
    }

    // A group of short options; one that takes a value takes the rest of the
    // group, or the next argument when it is the last of the group.
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const char letter = arg[k];
      const auto it = std::find_if(short_options.begin(), short_options.end(),
                                   [&](const short_option& s) { return s.letter == letter; });
      if (it == short_options.end())
        return usage_error{"invalid option -- " + quoted(std::string(1, letter))};
      std::string_view value;
      if (it->takes_value) {
        if (k + 1 < arg.size()) {
          value = arg.substr(k + 1);
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          return usage_error{"option requires an argument -- " + quoted(std::string(1, letter))};
        }
        k = arg.size();
      }
      if (auto err = apply(o, it->id, value)) return *err;
    }
  }
  // --no-wait and --changed are about --update-index alone, --use-index
  // about --range.
  if (o.no_wait && o.action != command::update_index)
    return usage_error{"the --no-wait option is meaningful only with --update-index"};
  if (!o.changed.empty() && o.action != command::update_index)
    return usage_error{"the --changed option is meaningful only with --update-index"};
  if (o.use_index && (!o.range || o.action != command::hash))
    return usage_error{"the --use-index option is meaningful only with --range"};
  if (auto err = check_combination(o)) return *err;
  return o;
}

std::optional<std::string> index_size_hint(std::string_view name) {
  if (!parse_index_chunk(name)) return std::nullopt;
  return "did you mean --index=" + std::string(name) + "?";
}

std::string_view check_options_help() {
  return R"(      --ignore-missing  don't fail or report status for missing files
      --quiet          don't print OK for each successfully verified file
      --status         don't output anything, status code shows success
      --strict         exit non-zero for improperly formatted checksum lines
  -w, --warn           warn about improperly formatted checksum lines

      --help           display this help and exit
      --version        output version information and exit
)";
}

std::string usage_text() {
  return R"(Usage: taviksum [OPTION]... [FILE]...
  or:  taviksum --join [OPTION]... [LIST]...
  or:  taviksum --index[=SIZE] [OPTION]... FILE...
  or:  taviksum --check-index [OPTION]... [INDEX]...
  or:  taviksum --update-index [OPTION]... INDEX
Print or check TAVIK256 (or TAVIK128) checksums.

With no FILE, or when FILE is -, read standard input.
  -a, --algorithm=256|128  hash variant (default 256)
  -b, --binary         mark names with '*' in the output ('binary' mode)
  -c, --check          read checksums from the FILEs and check them
      --tag            create a tagged checksum line: TAVIK256 (FILE) = HEX
  -t, --text           mark names with ' ' in the output (the default)
  -z, --zero           end each output line with NUL, not newline,
                         and do not escape file names
      --bits=N         hash only the first N bits of each input; an input
                         shorter than N bits is an error
      --range=A-B      hash only the bytes [A, B) of each file (also A-, to
                         the end, and -B; K, M, G of either case); reads
                         only them; the line is TAVIK256:A-B (FILE) = HEX
      --use-index=INDEX  with --range: read only the partial chunks at the
                         range's two edges and take the whole chunks between
                         from INDEX, for a file of the size and modification
                         time INDEX records
      --state          print the raw state matrix instead of the digest;
                         with --tag its line is tagged TAVIK256-STATE
  -j, --threads=N      hash a regular file on N threads (default: one per
                         core for files of 64 MiB or more, else 1); the
                         result does not depend on N
      --progress       show a progress bar on standard error
      --no-progress    never show one (the default shows it for inputs of
                         64 MiB or more when standard error is a terminal)

      --join           read each LIST as checksum lines of parts, in order,
                         and print the line of their concatenation, named
                         after the LIST (with --state: raw states)
      --index[=SIZE]   write an index of each FILE to standard output: the
                         state of every chunk of SIZE bytes (K, M, G, of
                         either case; default 16M) and the file's digest
                         line; SIZE only after '=': --index=64K
      --check-index    re-hash the files of each INDEX and print the byte
                         range of each chunk that differs, or FILE: OK
      --update-index   extend INDEX over what was appended to its files;
                         rewrites it in place and prints their new lines
      --no-wait        with --update-index: fail at once when another
                         update of INDEX holds its lock, instead of waiting
      --changed=A-B[,C-D...]  with --update-index: the byte ranges written
                         in place since; their chunks are hashed again (the
                         rest is not: --check-index is the full check)

The following five options are useful only when verifying checksums:
)" + std::string(check_options_help()) +
         R"(
Both line formats are accepted when checking, each line on its own:
'HEX  NAME' (or 'HEX *NAME') and 'TAVIK256 (NAME) = HEX', and the lines of
--range, 'TAVIK256:A-B (NAME) = HEX', check bytes [A, B). Without -a the
variant of a line follows from its tag or from the length of its digest.
Names holding a newline, a carriage return or a backslash are written with
\n, \r and \\ on a line that begins with a backslash.

One of -c, --join, --index, --check-index and --update-index at most.
--join checks a line against the file it names where that is a regular
file: the line's state must be of the file's length, so that states joined
without --state (or digests with it) are refused. Where NAME is absent or
not a regular file, as for published digests, nothing can be checked: write
lists of states with --tag, and their lines are never taken for digests.

--update-index reads each file only from its last whole chunk on: the bytes
before it are trusted unchanged, not read (a file modified at the same size,
or whose last partial chunk changed, is read whole unless --changed says
where). --check-index is what verifies
them. Holes of sparse files are not read, and runs of zero pages are not
hashed byte by byte; the digest is the same.

A regular file is hashed to the size it had when it was opened; one that
ends before that fails ("file shrank while it was read"). Files whose size
says nothing of what they hold (/proc, /sys) are read to their end.

Exit status is 0 if every file was hashed or verified, 1 otherwise.
)";
}

std::string version_text() {
#ifdef TAVIKSUM_VERSION
  return "taviksum (tavik) " TAVIKSUM_VERSION "\n";
#else
  return "taviksum (tavik)\n";
#endif
}

}  // namespace taviksum
