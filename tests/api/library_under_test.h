// The two built shared libraries as a test sees them: loaded by path with
// dlopen(), the exports resolved by name in the handle, and the results the
// reference model expects of them.
#ifndef TAVIK_TESTS_API_LIBRARY_UNDER_TEST_H
#define TAVIK_TESTS_API_LIBRARY_UNDER_TEST_H

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "reference_model.h"
#include "tavik.h"

namespace api_test {

using bytes = std::vector<std::uint8_t>;

struct variant {
  const char* name;  // "tavik256"
  const char* path;  // the built shared library
  const ref::field& (*field)();
};

inline const variant VARIANT_256{"tavik256", TAVIK256_LIBRARY_PATH, ref::field256};
inline const variant VARIANT_128{"tavik128", TAVIK128_LIBRARY_PATH, ref::field128};

struct loaded_library {
  void* handle = nullptr;
  tavik_crypt_hash_fn crypt_hash = nullptr;
  tavik_absorb_state_fn absorb_state = nullptr;
  std::string error;  // why loading failed, empty on success
};

// dlopen(RTLD_NOW | RTLD_LOCAL) and dlsym of both exports; never unloads.
inline loaded_library load_library(const char* path) {
  loaded_library lib;
  lib.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (lib.handle == nullptr) {
    lib.error = dlerror();
    return lib;
  }
  lib.crypt_hash = reinterpret_cast<tavik_crypt_hash_fn>(dlsym(lib.handle, "CryptHash"));
  lib.absorb_state =
      reinterpret_cast<tavik_absorb_state_fn>(dlsym(lib.handle, "tavik_absorb_state"));
  if (lib.crypt_hash == nullptr || lib.absorb_state == nullptr)
    lib.error = std::string("missing export in ") + path;
  return lib;
}

// Whether the library is already mapped into this process.
inline bool library_is_loaded(const char* path) {
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (h == nullptr) return false;
  dlclose(h);  // drops only the reference RTLD_NOLOAD just took
  return true;
}

inline std::string hex(const bytes& b) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t x : b) {
    s += DIGITS[x >> 4];
    s += DIGITS[x & 15];
  }
  return s;
}

inline bytes expected_state(const ref::field& f, const std::uint8_t* data, std::uint64_t bits) {
  return ref::encode(f, ref::state(f, data, bits));
}

inline bytes expected_digest(const ref::field& f, const std::uint8_t* data, std::uint64_t bits) {
  return ref::encode(f, ref::invert(f, ref::state(f, data, bits)));
}

// The seed of every random choice; TAVIK_TEST_SEED overrides it.
inline std::uint64_t test_seed() {
  if (const char* s = std::getenv("TAVIK_TEST_SEED")) return std::strtoull(s, nullptr, 0);
  return 0x5eed7a11c0deULL;
}

inline std::string seed_note(std::uint64_t seed) {
  return "seed " + std::to_string(seed) + " (set TAVIK_TEST_SEED to repeat)";
}

// ceil(bits / 8) bytes: uniform, or all zero or all ones (whose byte matrices
// have the largest and smallest entries), or uniform with long runs of both.
inline bytes random_message(std::mt19937_64& rng, std::uint64_t bits) {
  bytes m((bits + 7) / 8);
  switch (rng() % 8) {
    case 0:
      break;
    case 1:
      for (auto& b : m) b = 0xff;
      break;
    case 2: {
      std::uint8_t run = 0;
      for (auto& b : m) {
        if (rng() % 16 == 0) run = static_cast<std::uint8_t>(~run);
        b = rng() % 32 == 0 ? static_cast<std::uint8_t>(rng()) : run;
      }
      break;
    }
    default:
      for (auto& b : m) b = static_cast<std::uint8_t>(rng());
  }
  return m;
}

}  // namespace api_test

#endif
