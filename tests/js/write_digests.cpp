// write_digests OUT.json: the raw states and digests that both shared
// libraries give for a set of generated messages, for the JavaScript tests
// (js/test/, js/test-browser/) to check the WebAssembly modules against.
//
// A message is named by (seed, bits): its ceil(bits / 8) bytes are those of
// message_bytes below, which js/test/messages.js repeats, with the bits of
// a partial last byte past the message cleared.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hex.h"
#include "shared_library.h"

namespace {

// Byte i is the top byte of the (i + 1)-th step of a 32-bit xorshift
// generator started from seed | 1.
std::vector<std::uint8_t> message_bytes(std::uint32_t seed, std::uint64_t bits) {
  std::vector<std::uint8_t> m((bits + 7) / 8);
  std::uint32_t x = seed | 1;
  for (auto& b : m) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  if (bits % 8 != 0) m.back() &= static_cast<std::uint8_t>(0xff00u >> (bits % 8));
  return m;
}

struct message {
  std::uint32_t seed;
  std::uint64_t bits;
};

// Every byte length to 200 (split at every position by the tests), bit
// lengths around the blocks of both variants, and a few long messages.
std::vector<message> messages() {
  std::vector<message> all;
  std::uint32_t seed = 1;
  for (std::uint64_t n = 0; n <= 200; ++n) all.push_back({seed++, 8 * n});
  for (std::uint64_t bits = 1; bits < 300; bits += 3) all.push_back({seed++, bits});
  for (std::uint64_t n : {4095u, 65536u, 65541u, 200003u, 1048579u}) all.push_back({seed++, 8 * n});
  all.push_back({seed++, 8 * 70000 + 5});
  return all;
}

// The files the page test hashes: 0 bytes, 1 byte, 1 MiB + 3, 64 MiB.
std::vector<message> files() {
  return {{101, 0}, {102, 8}, {103, 8 * ((1u << 20) + 3)}, {104, 8ull * (64u << 20)}};
}

std::string record(const test_support::shared_library& lib, std::size_t out_bytes,
                   const message& m) {
  const auto data = message_bytes(m.seed, m.bits);
  std::vector<std::uint8_t> state(out_bytes), digest(out_bytes);
  lib.absorb_state(state.data(), data.data(), m.bits);
  lib.crypt_hash(0, data.data(), m.bits, digest.data());
  return "{\"seed\":" + std::to_string(m.seed) + ",\"bits\":" + std::to_string(m.bits) +
         ",\"state\":\"" + test_support::hex(state) + "\",\"digest\":\"" +
         test_support::hex(digest) + "\"}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_digests OUT.json\n");
    return 2;
  }
  std::string out = "{\n";
  bool first_variant = true;
  for (const auto& info : test_support::LIBRARIES) {
    test_support::shared_library lib(info);
    if (!lib.ok()) {
      std::fprintf(stderr, "%s\n", lib.error().c_str());
      return 1;
    }
    for (const char* set : {"messages", "files"}) {
      out += first_variant ? "" : ",\n";
      first_variant = false;
      out += "\"" + std::string(info.name) + "." + set + "\": [\n";
      const auto list = std::string(set) == "files" ? files() : messages();
      for (std::size_t i = 0; i < list.size(); ++i) {
        out += record(lib, info.out_bytes, list[i]) + (i + 1 < list.size() ? ",\n" : "\n");
      }
      out += "]";
    }
  }
  out += "\n}\n";
  std::FILE* f = std::fopen(argv[1], "w");
  if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() ||
      std::fclose(f) != 0) {
    std::fprintf(stderr, "write_digests: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
