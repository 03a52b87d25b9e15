// taviksum: print or check TAVIK256 / TAVIK128 checksums.
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "args.hpp"
#include "commands.hpp"
#include "index_commands.hpp"
#include "output.hpp"

int main(int argc, char** argv) {
  try {
    const std::vector<std::string_view> args(argv + (argc > 0), argv + argc);
    const auto parsed = taviksum::parse_args(args);
    if (const auto* err = std::get_if<taviksum::usage_error>(&parsed)) {
      taviksum::complain(err->message + "\nTry 'taviksum --help' for more information.");
      return 1;
    }
    const auto& opts = std::get<taviksum::options>(parsed);
    int status = 0;
    switch (opts.action) {
      case taviksum::command::help:
        taviksum::out(taviksum::usage_text());
        break;
      case taviksum::command::version:
        taviksum::out(taviksum::version_text());
        break;
      case taviksum::command::hash:
        status = taviksum::hash_files(opts);
        break;
      case taviksum::command::check:
        status = taviksum::check_files(opts);
        break;
      case taviksum::command::join:
      case taviksum::command::index:
      case taviksum::command::check_index:
      case taviksum::command::update_index:
        status = taviksum::run_local(opts);
        break;
    }
    if (const int e = taviksum::output_error()) {
      taviksum::complain(std::string("write error: ") + std::strerror(e));
      return 1;
    }
    return status;
  } catch (const std::exception& e) {
    taviksum::complain(e.what());
    return 1;
  }
}
