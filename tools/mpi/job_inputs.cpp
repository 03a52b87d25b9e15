#include "job_inputs.hpp"

#include <cerrno>

#include "check_list.hpp"
#include "commands.hpp"
#include "input.hpp"
#include "wire.hpp"

namespace taviksum::mpi {

std::vector<read_list> read_lists(const options& opts, std::vector<job_input>& inputs) {
  std::vector<read_list> lists;
  untagged_form form = untagged_form::undecided;
  const std::optional<int> algorithm =
      opts.algorithm_given ? std::optional<int>(opts.algorithm) : std::nullopt;
  for (const auto& name : inputs_of(opts)) {
    read_list& list = lists.emplace_back();
    list.name = name;
    unique_fd fd = open_input(name);
    if (!fd) {
      list.open_errno = errno;
      continue;
    }
    check_list_reader reader(fd.get(), name == "-", algorithm, form);
    for (bool more = true; more;) {
      list_line line;
      switch (reader.next(line.entry)) {
        case check_list_reader::result::end:
          more = false;
          break;
        case check_list_reader::result::read_error:
          list.read_error = true;
          more = false;
          break;
        case check_list_reader::result::improper:
          line.improper = true;
          line.line_number = reader.line_number();
          list.lines.push_back(std::move(line));
          break;
        case check_list_reader::result::entry:
          line.input = inputs.size();
          inputs.push_back({line.entry.name, line.entry.algorithm, {}, std::nullopt});
          if (const auto& r = line.entry.range)
            inputs.back().range = byte_range{r->first, r->second};
          list.lines.push_back(std::move(line));
          break;
      }
    }
  }
  return lists;
}

std::vector<std::byte> encode_inputs(const std::vector<job_input>& inputs) {
  wire::writer w;
  w.put<std::uint64_t>(inputs.size());
  for (const auto& in : inputs) {
    w.put_string(in.name);
    w.put<std::int32_t>(in.algorithm);
    w.put<std::int32_t>(static_cast<std::int32_t>(in.probe.what));
    w.put<std::uint64_t>(in.probe.length);
    w.put<std::uint32_t>(in.probe.tail_bits);
    w.put<std::int32_t>(in.probe.error.errnum);
    w.put_string(in.probe.error.message);
  }
  return std::move(w.bytes());
}

std::vector<job_input> decode_inputs(std::span<const std::byte> bytes) {
  wire::reader r(bytes);
  std::vector<job_input> inputs(r.get<std::uint64_t>());
  for (auto& in : inputs) {
    in.name = r.get_string();
    in.algorithm = r.get<std::int32_t>();
    in.probe.what = static_cast<input_probe::kind>(r.get<std::int32_t>());
    in.probe.length = r.get<std::uint64_t>();
    in.probe.tail_bits = r.get<std::uint32_t>();
    in.probe.error.errnum = r.get<std::int32_t>();
    in.probe.error.message = r.get_string();
  }
  return inputs;
}

std::vector<std::byte> encode_results(const std::vector<rank_result>& results) {
  wire::writer w;
  for (const auto& res : results) {
    w.put<std::uint64_t>(res.input);
    w.put<std::uint8_t>(res.error ? 1 : 0);
    if (res.error) {
      w.put<std::int32_t>(res.error->errnum);
      w.put_string(res.error->message);
    } else {
      w.put_bytes(res.state);
    }
  }
  return std::move(w.bytes());
}

std::vector<rank_result> decode_results(std::span<const std::byte> bytes) {
  std::vector<rank_result> results;
  wire::reader r(bytes);
  while (!r.done()) {
    rank_result& res = results.emplace_back();
    res.input = static_cast<std::size_t>(r.get<std::uint64_t>());
    if (r.get<std::uint8_t>() != 0) {
      input_error e;
      e.errnum = r.get<std::int32_t>();
      e.message = r.get_string();
      res.error = std::move(e);
    } else {
      res.state = r.get_bytes();
    }
  }
  return results;
}

}  // namespace taviksum::mpi
