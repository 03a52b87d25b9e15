/*
 * Prints the digest of a file, or of standard input, in hexadecimal.
 *
 *   hash_file256 [FILE]    links libtavik256
 *   hash_file128 [FILE]    links libtavik128 (built with HASH_FILE_BITS=128)
 *
 * The whole input is read into memory and hashed with one CryptHash call.
 * The library linked decides the variant; HASH_FILE_BITS only sizes the
 * digest buffer, and CryptHash's first argument is not read.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tavik.h>

#ifndef HASH_FILE_BITS
#define HASH_FILE_BITS 256
#endif

#if HASH_FILE_BITS == 256
#define DIGEST_BYTES TAVIK256_DIGEST_BYTES
#elif HASH_FILE_BITS == 128
#define DIGEST_BYTES TAVIK128_DIGEST_BYTES
#else
#error "HASH_FILE_BITS must be 256 or 128"
#endif

/* Reads f to its end into a growing buffer; NULL on a read or memory error. */
static unsigned char* read_all(FILE* f, size_t* len) {
  size_t cap = 1 << 16, n = 0;
  unsigned char* buf = malloc(cap);
  if (buf == NULL) return NULL;
  for (;;) {
    n += fread(buf + n, 1, cap - n, f);
    if (n < cap) break;
    unsigned char* bigger = realloc(buf, 2 * cap);
    if (bigger == NULL) {
      free(buf);
      return NULL;
    }
    buf = bigger;
    cap *= 2;
  }
  if (ferror(f)) {
    free(buf);
    return NULL;
  }
  *len = n;
  return buf;
}

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "-";
  FILE* f = strcmp(name, "-") == 0 ? stdin : fopen(name, "rb");
  if (f == NULL) {
    perror(name);
    return 1;
  }
  size_t len = 0;
  unsigned char* data = read_all(f, &len);
  if (f != stdin) fclose(f);
  if (data == NULL) {
    fprintf(stderr, "%s: cannot read\n", name);
    return 1;
  }

  unsigned char digest[DIGEST_BYTES];
  CryptHash(0, data, 8 * (uint64_t)len, digest);
  free(data);

  for (int i = 0; i < DIGEST_BYTES; ++i) printf("%02x", digest[i]);
  printf("\n");
  return 0;
}
