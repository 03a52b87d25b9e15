// Replacing a file's whole content so that every reader sees either the
// old content or the new, and a run that dies halfway leaves nothing else
// behind.
#ifndef TAVIKSUM_REPLACE_FILE_HPP
#define TAVIKSUM_REPLACE_FILE_HPP

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace taviksum {

// Writes `text` to a new file in the folder of `path` and renames it over
// path. `path` names a regular file, without a symlink in its last part;
// `old` is its stat, whose mode (and owner and group, where the process may
// set them) the new file gets. The new file is written and flushed to disk
// before the rename, so that a crash leaves the old file whole.
//
// The new file has no name until it is complete where the file system has
// O_TMPFILE: a run killed before that, even by SIGKILL, leaves nothing.
// Elsewhere it is a named ".NAME.XXXXXX". Either way SIGINT, SIGTERM and
// SIGHUP (unless ignored) remove a named temporary file before the signal
// takes effect. Returns why it failed, with path unchanged, or nothing.
std::optional<std::string> replace_file(const std::string& path, std::string_view text,
                                        const struct stat& old);

}  // namespace taviksum

#endif
