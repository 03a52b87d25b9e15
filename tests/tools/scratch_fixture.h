// A scratch directory for end-to-end tests, and taviksum run in it.
#ifndef TAVIK_TESTS_TOOLS_SCRATCH_FIXTURE_H
#define TAVIK_TESTS_TOOLS_SCRATCH_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "run_tool.h"

namespace tooltest {

class scratch_test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "taviksum-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  void write(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary).write(content.data(), content.size());
  }
  void append(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary | std::ios::app)
        .write(content.data(), content.size());
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // taviksum in the scratch directory, with NAME=value settings added.
  run_result tool(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                  const std::string& input = {}) const {
    spawn_options o;
    o.cwd = dir_.string();
    o.env = env;
    o.input = input;
    return run(TAVIKSUM_PATH, args, o);
  }

  static std::string random_text(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
  }

  std::filesystem::path dir_;
};

}  // namespace tooltest

#endif
