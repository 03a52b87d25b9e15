#include "format.hpp"

#include <algorithm>

namespace taviksum {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool shell_safe(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("%+,-./:=@_^").find(c) != std::string_view::npos;
}

}  // namespace

std::string_view algorithm_name(int algorithm) {
  return algorithm == 128 ? "TAVIK128" : "TAVIK256";
}

std::string to_hex(std::span<const std::byte> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (std::byte b : bytes) {
    const auto v = std::to_integer<unsigned>(b);
    out += digits[v >> 4];
    out += digits[v & 15];
  }
  return out;
}

std::optional<std::vector<std::byte>> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::byte> out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = hex_value(hex[2 * i]);
    const int lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::byte>(hi << 4 | lo);
  }
  return out;
}

bool needs_escape(std::string_view name) {
  return name.find_first_of("\n\r\\") != std::string_view::npos;
}

std::string escape_name(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 8);
  for (char c : name) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::optional<std::string> unescape_name(std::string_view escaped) {
  std::string out;
  out.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '\\') {
      out += escaped[i];
      continue;
    }
    if (++i == escaped.size()) return std::nullopt;
    switch (escaped[i]) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

namespace {

// A line with the tag given; `tag` empty for the untagged form.
std::string line_with_tag(const line_style& style, const std::string& tag, std::string_view hex,
                          std::string_view name) {
  const bool escaped = !style.zero && needs_escape(name);
  const std::string shown = escaped ? escape_name(name) : std::string(name);
  std::string line;
  line.reserve(hex.size() + shown.size() + 16);
  if (escaped) line += '\\';
  if (!tag.empty()) {
    line += tag;
    line += " (";
    line += shown;
    line += ") = ";
    line += hex;
  } else {
    line += hex;
    line += style.binary ? " *" : "  ";
    line += shown;
  }
  line += style.zero ? '\0' : '\n';
  return line;
}

std::string tag_of(const line_style& style) {
  return std::string(algorithm_name(style.algorithm)) + (style.state ? "-STATE" : "");
}

}  // namespace

std::string format_line(const line_style& style, std::string_view hex, std::string_view name) {
  return line_with_tag(style, style.tag ? tag_of(style) : std::string(), hex, name);
}

std::string format_range_line(const line_style& style, std::uint64_t begin, std::uint64_t end,
                              std::string_view hex, std::string_view name) {
  const std::string tag = tag_of(style) + ':' + std::to_string(begin) + '-' + std::to_string(end);
  return line_with_tag(style, tag, hex, name);
}

std::string format_check_result(std::string_view name, check_status status) {
  std::string line;
  if (needs_escape(name)) {
    line += '\\';
    line += escape_name(name);
  } else {
    line += name;
  }
  switch (status) {
    case check_status::ok:
      line += ": OK\n";
      break;
    case check_status::failed:
      line += ": FAILED\n";
      break;
    case check_status::unreadable:
      line += ": FAILED open or read\n";
      break;
  }
  return line;
}

std::string quote_name(std::string_view name) {
  if (!name.empty() && std::all_of(name.begin(), name.end(), shell_safe)) return std::string(name);
  std::string out = "'";
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\'') {
      out += "'\\''";
    } else if (u < 0x20 || u == 0x7f) {
      // Close the quote, write the character as $'...', reopen.
      out += "'$'\\";
      switch (c) {
        case '\n':
          out += 'n';
          break;
        case '\t':
          out += 't';
          break;
        case '\r':
          out += 'r';
          break;
        default:
          out += static_cast<char>('0' + (u >> 6));
          out += static_cast<char>('0' + ((u >> 3) & 7));
          out += static_cast<char>('0' + (u & 7));
      }
      out += "''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

}  // namespace taviksum
