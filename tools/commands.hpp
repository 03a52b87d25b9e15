// The two things taviksum does: print checksums of files and verify the
// lines of checksum files. Both write to standard output and report each
// bad input on standard error, then go on with the next one.
#ifndef TAVIKSUM_COMMANDS_HPP
#define TAVIKSUM_COMMANDS_HPP

#include <cstddef>

#include "args.hpp"

namespace taviksum {

// Longest checksum line read; longer ones are improperly formatted. A
// valid line holds at most a tag, 256 digits and an escaped PATH_MAX name.
inline constexpr std::size_t max_check_line = 64 * 1024;

// Exit status: 0 when every input was hashed (or every listed file
// verified), 1 otherwise.
int hash_files(const options& opts);
int check_files(const options& opts);

}  // namespace taviksum

#endif
