/*
 * Prints the tavik256 digest of a file, or of standard input, in
 * hexadecimal, reading it in pieces through the streaming C interface.
 *
 *   stream_file [FILE]    links libtavik (tavik/stream.h)
 *
 * Memory use is one read buffer and one hasher, whatever the file's size.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <tavik/stream.h>

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "-";
  FILE* f = strcmp(name, "-") == 0 ? stdin : fopen(name, "rb");
  if (f == NULL) {
    perror(name);
    return 1;
  }

  tavik256_hasher hasher;
  tavik256_hasher_init(&hasher);
  static unsigned char buf[1 << 16];
  size_t n;
  int rc = TAVIK_OK;
  while (rc == TAVIK_OK && (n = fread(buf, 1, sizeof buf, f)) > 0) {
    rc = tavik256_hasher_update(&hasher, buf, n);
  }
  const int failed = ferror(f) || rc != TAVIK_OK;
  if (f != stdin) fclose(f);
  if (failed) {
    fprintf(stderr, "%s: cannot read\n", name);
    return 1;
  }

  uint8_t digest[TAVIK256_DIGEST_BYTES];
  if (tavik256_hasher_finalize(&hasher, digest) != TAVIK_OK) return 1;
  for (int i = 0; i < TAVIK256_DIGEST_BYTES; ++i) printf("%02x", digest[i]);
  printf("\n");
  return 0;
}
