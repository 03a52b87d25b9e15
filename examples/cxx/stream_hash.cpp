// Prints the 256-bit digest of a file, or of standard input, in hexadecimal,
// reading it in pieces through the streaming interface: memory use does not
// grow with the input.
//
//   stream_hash [FILE]
#include <cstdio>
#include <cstring>
#include <span>
#include <tavik/hasher.hpp>

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "-";
  std::FILE* f = std::strcmp(name, "-") == 0 ? stdin : std::fopen(name, "rb");
  if (f == nullptr) {
    std::perror(name);
    return 1;
  }

  tavik::hasher256 h;
  static std::byte buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) != 0) h.update(std::span(buffer, n));
  const bool failed = std::ferror(f) != 0;
  if (f != stdin) std::fclose(f);
  if (failed) {
    std::fprintf(stderr, "%s: cannot read\n", name);
    return 1;
  }

  for (std::byte b : h.digest()) std::printf("%02x", static_cast<unsigned>(b));
  std::printf("\n");
  return 0;
}
