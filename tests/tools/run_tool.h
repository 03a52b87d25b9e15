// Runs the taviksum binary as a user's shell would: a child process with its
// own standard input, output and error, and the child's resource usage.
#ifndef TAVIK_TESTS_TOOLS_RUN_TOOL_H
#define TAVIK_TESTS_TOOLS_RUN_TOOL_H

#include <string>
#include <vector>

namespace tooltest {

struct spawn_options {
  std::string input;             // written to a pipe on stdin...
  int stdin_fd = -1;             // ...unless this descriptor is given instead
  int stdout_fd = -1;            // stdout to this descriptor instead of a pipe
  int stderr_fd = -1;            // stderr likewise
  std::vector<std::string> env;  // NAME=value added to the environment
  std::string cwd;               // working directory, if not empty
};

struct run_result {
  int code = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
  long max_rss_kib = 0;  // peak resident set of the child
};

// Runs `program args...` to completion.
run_result run(const std::string& program, const std::vector<std::string>& args,
               const spawn_options& options = {});

}  // namespace tooltest

#endif
