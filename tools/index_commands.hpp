// The index commands: --index writes each file's chunk states, --check-index
// re-hashes the files and names the chunks that differ, --update-index
// extends an index over what was appended to its files. The text format is
// index_format.hpp's.
#ifndef TAVIKSUM_INDEX_COMMANDS_HPP
#define TAVIKSUM_INDEX_COMMANDS_HPP

#include <optional>
#include <string>

#include "args.hpp"
#include "index_format.hpp"

namespace taviksum {

// Exit status: 0 when every file was indexed (or checked out, or updated),
// 1 otherwise.
int index_files(const options& opts);
int check_indexes(const options& opts);
int update_index(const options& opts);

// The index read from fd, or nothing after reporting why it is refused,
// with `shown` naming it. With -a, an index of the other variant is refused.
std::optional<chunk_index> load_index(int fd, const std::string& shown, const options& opts);

// --join and the index commands, the ones that run in one process.
int run_local(const options& opts);

}  // namespace taviksum

#endif
