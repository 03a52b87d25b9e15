#include "index_format.hpp"

#include <charconv>
#include <cstring>

#include "check_line.hpp"
#include "format.hpp"
#include "state_ops.hpp"

namespace taviksum {
namespace {

constexpr std::string_view magic = "taviksum-index";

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

std::vector<std::byte> digest_of_chunks(int algorithm,
                                        const std::vector<std::vector<std::byte>>& chunks) {
  std::vector<std::byte> joined = identity_state(algorithm);
  for (const auto& c : chunks) {
    std::vector<std::byte> next = c;
    join_into(algorithm, joined.data(), next.data());
    joined = std::move(next);
  }
  return digest_of_state(algorithm, joined);
}

std::uint64_t chunk_count(std::uint64_t size, std::uint64_t chunk_bytes) {
  return size / chunk_bytes + (size % chunk_bytes != 0);
}

std::string format_index(const chunk_index& index) {
  std::string text = std::string(magic) + " " + std::to_string(index_version) + " " +
                     std::string(algorithm_name(index.algorithm)) + " " +
                     std::to_string(index.chunk_bytes) + "\n";
  const line_style tagged{index.algorithm, true, true, false, false};
  for (const auto& f : index.files) {
    text += "file " + std::to_string(f.size) + " " + mtime_text(f.mtime_sec, f.mtime_nsec) + " " +
            escape_name(f.name) + "\n";
    for (const auto& c : f.chunks) text += "chunk " + to_hex(c) + "\n";
    text += format_line(tagged, to_hex(f.digest), f.name);
  }
  return text;
}

std::variant<chunk_index, index_error> parse_index(std::string_view text) {
  std::uint64_t number = 0;
  // The next line without its '\n'; false at the end of the text. A last
  // line without '\n' is a truncated one.
  std::string_view line;
  bool unterminated = false;
  const auto next_line = [&] {
    if (text.empty()) return false;
    const std::size_t nl = text.find('\n');
    unterminated = nl == std::string_view::npos;
    line = text.substr(0, nl);
    text.remove_prefix(unterminated ? text.size() : nl + 1);
    ++number;
    return true;
  };
  const auto error = [&](std::string message) { return index_error{number, std::move(message)}; };

  chunk_index index;
  if (!next_line()) return index_error{0, "empty: not an index"};
  {
    std::string_view rest = line, field;
    if (!next_field(rest, field) || field != magic) return error("not an index");
    int version = 0;
    if (!next_field(rest, field) || !parse_number(field, version)) return error("not an index");
    if (version != index_version)
      return error("index version " + std::to_string(version) + " is not known");
    if (!next_field(rest, field)) return error("malformed header");
    if (field == "TAVIK256")
      index.algorithm = 256;
    else if (field == "TAVIK128")
      index.algorithm = 128;
    else
      return error("unknown variant");
    if (!parse_number(rest, index.chunk_bytes) || index.chunk_bytes == 0 ||
        index.chunk_bytes % 8 != 0)
      return error("invalid chunk size");
  }
  const std::size_t state_bytes = state_size(index.algorithm);

  while (next_line()) {
    if (unterminated) return error("truncated");
    indexed_file f;
    {
      std::string_view rest = line, field;
      if (!next_field(rest, field) || field != "file") return error("expected a file line");
      if (!next_field(rest, field) || !parse_number(field, f.size)) return error("invalid size");
      if (!next_field(rest, field) || !parse_mtime(field, f.mtime_sec, f.mtime_nsec) ||
          f.mtime_nsec > 999999999)
        return error("invalid modification time");
      auto name = unescape_name(rest);
      if (!name || name->find('\0') != std::string::npos) return error("invalid name");
      f.name = std::move(*name);
    }
    const std::uint64_t expected = chunk_count(f.size, index.chunk_bytes);
    for (;;) {
      if (!next_line() || unterminated) return index_error{0, "truncated"};
      if (!line.starts_with("chunk ")) break;
      if (f.chunks.size() == expected)
        return error("more chunks than " + std::to_string(f.size) + " bytes hold");
      const auto value = from_hex(line.substr(6));
      if (!value || value->size() != state_bytes) return error("malformed chunk line");
      std::vector<std::byte> raw(value->size());
      std::memcpy(raw.data(), value->data(), raw.size());
      auto state = parse_state(index.algorithm, raw);
      if (!state) return error("chunk state is not canonical");
      f.chunks.push_back(std::move(*state));
    }
    if (f.chunks.size() != expected)
      return error(std::to_string(f.chunks.size()) + " chunks where " + std::to_string(f.size) +
                   " bytes hold " + std::to_string(expected));
    const auto entry = parse_check_line(line);
    if (!entry || !entry->tagged || entry->state_tag || entry->algorithm != index.algorithm ||
        entry->name != f.name)
      return error("expected the digest line of " + quote_name(f.name));
    f.digest.resize(entry->value.size());
    std::memcpy(f.digest.data(), entry->value.data(), f.digest.size());
    if (f.digest != digest_of_chunks(index.algorithm, f.chunks))
      return error("digest does not match the chunks");
    index.files.push_back(std::move(f));
  }
  return index;
}

}  // namespace taviksum
