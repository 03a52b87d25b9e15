#include "commands.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "check_list.hpp"
#include "format.hpp"
#include "index_commands.hpp"
#include "input.hpp"
#include "output.hpp"
#include "range_input.hpp"

namespace taviksum {
namespace {

// Verifies the lines of one checksum list; true when all is well.
bool check_one(const std::string& list_name, const options& opts, untagged_form& form) {
  const std::string shown = shown_list_name(list_name);
  unique_fd fd = open_input(list_name);
  if (!fd) {
    complain(shown, std::strerror(errno));
    return false;
  }
  const std::optional<int> algorithm =
      opts.algorithm_given ? std::optional<int>(opts.algorithm) : std::nullopt;
  check_list_reader reader(fd.get(), list_name == "-", algorithm, form);
  check_tally tally(opts, shown);
  check_entry entry;
  for (;;) {
    switch (reader.next(entry)) {
      case check_list_reader::result::end:
        return tally.finish();
      case check_list_reader::result::read_error:
        complain(shown, "read error");
        return false;
      case check_list_reader::result::improper:
        tally.improper(reader.line_number());
        break;
      case check_list_reader::result::entry:
        if (entry.range) {
          const byte_range r{entry.range->first, entry.range->second};
          auto got = hash_range(entry.name, r, settings_of(opts, entry.algorithm));
          if (auto* err = std::get_if<input_error>(&got))
            tally.verified(entry, std::move(*err));
          else
            tally.verified(entry, std::move(std::get<range_hash>(got).value));
        } else {
          tally.verified(entry, hash_input(entry.name, settings_of(opts, entry.algorithm)));
        }
        break;
    }
  }
}

}  // namespace

hash_settings settings_of(const options& opts, int algorithm) {
  hash_settings s;
  s.algorithm = algorithm;
  s.bits = opts.bits;
  s.state = opts.state;
  s.threads = opts.threads;
  s.chunk_bytes = opts.chunk_bytes;
  s.progress = opts.progress;
  return s;
}

std::vector<std::string> inputs_of(const options& opts) {
  return opts.files.empty() ? std::vector<std::string>{"-"} : opts.files;
}

bool report_hash(const options& opts, const std::string& name, const hash_outcome& outcome) {
  if (const auto* err = std::get_if<input_error>(&outcome)) {
    complain(quote_name(name), err->message);
    return false;
  }
  const line_style style{opts.algorithm, opts.tag, opts.binary, opts.zero, opts.state};
  out(format_line(style, to_hex(std::get<std::vector<std::byte>>(outcome)), name));
  return true;
}

namespace {

// The entry of `name` in an index: the one of that name, or the one whose
// path resolves to the same file.
const indexed_file* entry_of(const chunk_index& index, const std::string& name) {
  for (const auto& f : index.files)
    if (f.name == name) return &f;
  std::error_code ec;
  const auto wanted = std::filesystem::canonical(name, ec);
  if (ec) return nullptr;
  for (const auto& f : index.files) {
    const auto p = std::filesystem::canonical(f.name, ec);
    if (!ec && p == wanted) return &f;
  }
  return nullptr;
}

// --range, with --use-index or without.
int hash_ranges(const options& opts, const hash_settings& settings) {
  std::optional<chunk_index> index;
  if (opts.use_index) {
    const std::string shown = shown_list_name(*opts.use_index);
    unique_fd fd = open_input(*opts.use_index);
    if (!fd) {
      complain(shown, std::strerror(errno));
      return 1;
    }
    index = load_index(fd.get(), shown, opts);
    if (!index) return 1;
  }
  const line_style style{index ? index->algorithm : opts.algorithm, opts.tag, opts.binary,
                         opts.zero, opts.state};
  bool ok = true;
  for (const auto& name : inputs_of(opts)) {
    range_outcome got;
    if (index) {
      // '-' is standard input here as everywhere on the command line; an
      // index names files, so an entry named '-' is a file of that name,
      // never what standard input holds.
      if (name == "-") {
        complain(name, "standard input cannot be read through an index; name its file");
        ok = false;
        continue;
      }
      const indexed_file* f = entry_of(*index, name);
      if (!f) {
        complain(quote_name(name), "not in the index " + shown_list_name(*opts.use_index));
        ok = false;
        continue;
      }
      got = hash_range_indexed(name, *opts.range, *index, *f, settings);
    } else {
      got = hash_range(name, *opts.range, settings);
    }
    if (auto* err = std::get_if<input_error>(&got)) {
      complain(quote_name(name), err->message);
      ok = false;
      continue;
    }
    const auto& r = std::get<range_hash>(got);
    out(format_range_line(style, r.begin, r.end, to_hex(r.value), name));
  }
  return ok ? 0 : 1;
}

}  // namespace

int hash_files(const options& opts) {
  const hash_settings settings = settings_of(opts, opts.algorithm);
  if (opts.range) return hash_ranges(opts, settings);
  bool ok = true;
  for (const auto& name : inputs_of(opts))
    ok = report_hash(opts, name, hash_input(name, settings)) && ok;
  return ok ? 0 : 1;
}

int check_files(const options& opts) {
  bool ok = true;
  untagged_form form = untagged_form::undecided;
  for (const auto& name : inputs_of(opts)) ok = check_one(name, opts, form) && ok;
  return ok ? 0 : 1;
}

}  // namespace taviksum
