// taviksum: print or check TAVIK256 / TAVIK128 checksums.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "args.hpp"
#include "commands.hpp"

int main(int argc, char** argv) {
  try {
    const std::vector<std::string_view> args(argv + (argc > 0), argv + argc);
    const auto parsed = taviksum::parse_args(args);
    if (const auto* err = std::get_if<taviksum::usage_error>(&parsed)) {
      std::fprintf(stderr, "taviksum: %s\nTry 'taviksum --help' for more information.\n",
                   err->message.c_str());
      return 1;
    }
    const auto& opts = std::get<taviksum::options>(parsed);
    int status = 0;
    switch (opts.action) {
      case taviksum::command::help:
        std::fputs(taviksum::usage_text().c_str(), stdout);
        break;
      case taviksum::command::version:
        std::fputs(taviksum::version_text().c_str(), stdout);
        break;
      case taviksum::command::hash:
        status = taviksum::hash_files(opts);
        break;
      case taviksum::command::check:
        status = taviksum::check_files(opts);
        break;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "taviksum: write error: %s\n", std::strerror(errno));
      return 1;
    }
    return status;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "taviksum: %s\n", e.what());
    return 1;
  }
}
