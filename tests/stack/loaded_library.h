// One of the two shared libraries, loaded with dlopen for the length of a
// test and closed again, so that every test starts with a library whose byte
// table is not yet filled.
#ifndef TAVIK_TESTS_STACK_LOADED_LIBRARY_H
#define TAVIK_TESTS_STACK_LOADED_LIBRARY_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>

#include "tavik.h"

struct library_case {
  const char* name;
  const char* path;
  int bits;
  std::size_t out_bytes;  // digest and state size
};

inline const library_case LIBRARIES[] = {
    {"tavik256", TAVIK256_LIBRARY_PATH, 256, TAVIK256_DIGEST_BYTES},
    {"tavik128", TAVIK128_LIBRARY_PATH, 128, TAVIK128_DIGEST_BYTES},
};

// Test names and failure messages show the library, not the bytes of the case.
inline void PrintTo(const library_case& c, std::ostream* os) {
  *os << c.name;
}

inline std::string library_case_name(const testing::TestParamInfo<library_case>& info) {
  return info.param.name;
}

class loaded_library {
 public:
  explicit loaded_library(const library_case& c) {
    handle_ = dlopen(c.path, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) return;
    crypt_hash = reinterpret_cast<tavik_crypt_hash_fn>(dlsym(handle_, "CryptHash"));
    absorb_state = reinterpret_cast<tavik_absorb_state_fn>(dlsym(handle_, "tavik_absorb_state"));
  }
  ~loaded_library() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  loaded_library(const loaded_library&) = delete;
  loaded_library& operator=(const loaded_library&) = delete;

  bool ok() const { return crypt_hash != nullptr && absorb_state != nullptr; }

  tavik_crypt_hash_fn crypt_hash = nullptr;
  tavik_absorb_state_fn absorb_state = nullptr;

 private:
  void* handle_ = nullptr;
};

#endif
