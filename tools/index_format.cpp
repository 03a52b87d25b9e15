#include "index_format.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "check_line.hpp"
#include "format.hpp"

namespace taviksum {
namespace {

constexpr std::string_view magic = "taviksum-index";

// Files up to 2^61 - 1 bytes, so that their length in bits fits in 64 bits.
constexpr std::uint64_t max_file_bytes = (std::uint64_t{1} << 61) - 1;

template <class T>
bool parse_number(std::string_view s, T& value) {
  if (s.empty() || s.front() < '0' || s.front() > '9') return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size();
}

// Splits off the text before the first ' '; false when there is none.
bool next_field(std::string_view& rest, std::string_view& field) {
  const std::size_t sp = rest.find(' ');
  if (sp == std::string_view::npos) return false;
  field = rest.substr(0, sp);
  rest.remove_prefix(sp + 1);
  return true;
}

std::string mtime_text(std::int64_t sec, long nsec) {
  std::string frac = std::to_string(nsec);
  return std::to_string(sec) + "." + std::string(9 - frac.size(), '0') + frac;
}

bool parse_mtime(std::string_view s, std::int64_t& sec, long& nsec) {
  const std::size_t dot = s.find('.');
  if (dot == std::string_view::npos || s.size() - dot - 1 != 9) return false;
  std::string_view whole = s.substr(0, dot);
  bool negative = whole.starts_with('-');
  if (negative) whole.remove_prefix(1);
  std::uint64_t w = 0;
  if (!parse_number(whole, w) || w > static_cast<std::uint64_t>(INT64_MAX)) return false;
  sec = negative ? -static_cast<std::int64_t>(w) : static_cast<std::int64_t>(w);
  return parse_number(s.substr(dot + 1), nsec);
}

}  // namespace

std::vector<std::byte> digest_of_chunks(int algorithm, const std::vector<any_state>& chunks) {
  any_state joined = any_state::identity(algorithm);
  for (const auto& c : chunks) joined += c;
  return joined.digest();
}

std::uint64_t chunk_count(std::uint64_t size, std::uint64_t chunk_bytes) {
  return size / chunk_bytes + (size % chunk_bytes != 0);
}

std::string format_index_header(const chunk_index& index) {
  return std::string(magic) + " " + std::to_string(index_version) + " " +
         std::string(algorithm_name(index.algorithm)) + " " + std::to_string(index.chunk_bytes) +
         "\n";
}

std::string format_index_file(int algorithm, const indexed_file& f) {
  std::string text = "file " + std::to_string(f.size) + " " +
                     mtime_text(f.mtime_sec, f.mtime_nsec) + " " + escape_name(f.name) + "\n";
  for (const auto& c : f.chunks) text += "chunk " + to_hex(c.bytes()) + "\n";
  return text +
         format_line(line_style{algorithm, true, true, false, false}, to_hex(f.digest), f.name);
}

std::string format_index_end(std::uint64_t files) {
  return "end " + std::to_string(files) + "\n";
}

std::string format_index(const chunk_index& index) {
  std::string text = format_index_header(index);
  for (const auto& f : index.files) text += format_index_file(index.algorithm, f);
  return text + format_index_end(index.files.size());
}

index_error index_parser::error(std::string message) {
  stage_ = stage::failed;
  return index_error{number_, std::move(message)};
}

index_error index_parser::too_long() const {
  return index_error{number_ + 1, number_ == 0 ? "not an index" : "line too long"};
}

std::optional<index_error> index_parser::add_line(std::string_view line, bool terminated) {
  if (stage_ == stage::failed) return index_error{number_, "already refused"};
  ++number_;
  if (!terminated)
    return error(stage_ == stage::header && !line.starts_with(magic) ? "not an index"
                                                                     : "truncated");
  switch (stage_) {
    case stage::header:
      return header(line);
    case stage::file:
      return line.starts_with("end ") ? end_line(line) : file_line(line);
    case stage::chunks:
      return chunk_or_digest(line);
    case stage::ended:
      return error("text after the end line");
    case stage::failed:
      break;
  }
  return std::nullopt;
}

std::optional<index_error> index_parser::header(std::string_view line) {
  std::string_view rest = line, field;
  if (!next_field(rest, field) || field != magic) return error("not an index");
  int version = 0;
  if (!next_field(rest, field) || !parse_number(field, version)) return error("not an index");
  if (version != 1 && version != 2)
    return error("index version " + std::to_string(version) + " is not known");
  index_.version = version;
  if (!next_field(rest, field)) return error("malformed header");
  if (field == "TAVIK256")
    index_.algorithm = 256;
  else if (field == "TAVIK128")
    index_.algorithm = 128;
  else
    return error("unknown variant");
  if (!parse_number(rest, index_.chunk_bytes) || index_.chunk_bytes == 0 ||
      index_.chunk_bytes % 8 != 0)
    return error("invalid chunk size");
  stage_ = stage::file;
  return std::nullopt;
}

std::optional<index_error> index_parser::file_line(std::string_view line) {
  file_ = indexed_file{};
  std::string_view rest = line, field;
  if (!next_field(rest, field) || field != "file") return error("expected a file line");
  // A length in bits must fit in 64 bits.
  if (!next_field(rest, field) || !parse_number(field, file_.size) || file_.size > max_file_bytes)
    return error("invalid size");
  if (!next_field(rest, field) || !parse_mtime(field, file_.mtime_sec, file_.mtime_nsec) ||
      file_.mtime_nsec > 999999999)
    return error("invalid modification time");
  auto name = unescape_name(rest);
  if (!name || name->find('\0') != std::string::npos) return error("invalid name");
  file_.name = std::move(*name);
  expected_chunks_ = chunk_count(file_.size, index_.chunk_bytes);
  stage_ = stage::chunks;
  return std::nullopt;
}

std::optional<index_error> index_parser::chunk_or_digest(std::string_view line) {
  const std::uint64_t c = index_.chunk_bytes;
  if (line.starts_with("chunk ")) {
    const std::uint64_t k = file_.chunks.size();
    if (k == expected_chunks_)
      return error("more chunks than " + std::to_string(file_.size) + " bytes hold");
    const auto value = from_hex(line.substr(6));
    if (!value || value->size() != any_state::identity(index_.algorithm).size())
      return error("malformed chunk line");
    auto state = any_state::parse(index_.algorithm, *value);
    if (!state) return error("chunk state is not canonical");
    // Below 2^61 bytes (max_file_bytes), so the bit count fits.
    const std::uint64_t length = std::min(c, file_.size - k * c);
    if (!state->has_length_bits(8 * length))
      return error("chunk state is not the state of " + std::to_string(length) +
                   (length == 1 ? " byte" : " bytes"));
    file_.chunks.push_back(std::move(*state));
    return std::nullopt;
  }
  if (file_.chunks.size() != expected_chunks_)
    return error(std::to_string(file_.chunks.size()) + " chunks where " +
                 std::to_string(file_.size) + " bytes hold " + std::to_string(expected_chunks_));
  const auto entry = parse_check_line(line);
  if (!entry || !entry->tagged || entry->state_tag || entry->algorithm != index_.algorithm ||
      entry->name != file_.name)
    return error("expected the digest line of " + quote_name(file_.name));
  file_.digest = entry->value;
  if (file_.digest != digest_of_chunks(index_.algorithm, file_.chunks))
    return error("digest does not match the chunks");
  index_.files.push_back(std::move(file_));
  stage_ = stage::file;
  return std::nullopt;
}

std::optional<index_error> index_parser::end_line(std::string_view line) {
  if (index_.version == 1) return error("expected a file line");
  std::uint64_t files = 0;
  if (!parse_number(line.substr(4), files)) return error("malformed end line");
  if (files != index_.files.size())
    return error("the end line counts " + std::to_string(files) + " files where the index holds " +
                 std::to_string(index_.files.size()));
  stage_ = stage::ended;
  return std::nullopt;
}

std::variant<chunk_index, index_error> index_parser::finish() {
  switch (stage_) {
    case stage::header:
      return index_error{0, "empty: not an index"};
    case stage::file:
      if (index_.version == 1) break;
      return index_error{0, "truncated: no end line"};
    case stage::chunks:
      return index_error{0, "truncated"};
    case stage::ended:
      break;
    case stage::failed:
      return index_error{number_, "already refused"};
  }
  stage_ = stage::failed;
  return std::move(index_);
}

std::variant<chunk_index, index_error> parse_index(std::string_view text) {
  index_parser parser;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const bool terminated = nl != std::string_view::npos;
    if (auto err = parser.add_line(text.substr(0, nl), terminated)) return std::move(*err);
    text.remove_prefix(terminated ? nl + 1 : text.size());
  }
  return parser.finish();
}

}  // namespace taviksum
