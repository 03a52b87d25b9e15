/*
 * Both variants of the C interface in one C program: tavik256_* and
 * tavik128_* linked from the one libtavik, each checked against CryptHash of
 * its freestanding library (loaded with dlopen, since the two export the
 * same names). Messages of every length up to 200 bytes, streamed in three
 * pieces, and a digest composed from the digests of two parts. The exit
 * status is the number of failures.
 */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "tavik.h"
#include "tavik/stream.h"

int header_compiles_as_c99(void);

static int failures = 0;

static void check(int ok, const char* what, size_t len) {
  if (!ok) {
    fprintf(stderr, "FAIL %s at %zu bytes\n", what, len);
    ++failures;
  }
}

static tavik_crypt_hash_fn load(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return NULL;
  }
  tavik_crypt_hash_fn fn;
  void* sym = dlsym(handle, "CryptHash");
  memcpy(&fn, &sym, sizeof fn);
  return fn;
}

int main(void) {
  tavik_crypt_hash_fn crypt256 = load(TAVIK256_LIBRARY_PATH);
  tavik_crypt_hash_fn crypt128 = load(TAVIK128_LIBRARY_PATH);
  if (crypt256 == NULL || crypt128 == NULL) return 100;
  check(header_compiles_as_c99() == 1, "the C99 header check", 0);

  unsigned char msg[200];
  for (size_t i = 0; i < sizeof msg; ++i) msg[i] = (unsigned char)(i * 167 + 13);

  for (size_t len = 0; len <= sizeof msg; ++len) {
    const size_t a = len / 3, b = len - len / 4;
    uint8_t want256[128], got256[128], s1[128], s2[128];
    uint8_t want128[64], got128[64], t1[64], t2[64];
    crypt256(0, msg, 8 * (uint64_t)len, want256);
    crypt128(0, msg, 8 * (uint64_t)len, want128);

    /* Both hashers side by side, fed the same pieces. */
    tavik256_hasher h256;
    tavik128_hasher h128;
    tavik256_hasher_init(&h256);
    tavik128_hasher_init(&h128);
    int rc = 0;
    rc |= tavik256_hasher_update(&h256, msg, a);
    rc |= tavik128_hasher_update(&h128, msg, a);
    rc |= tavik256_hasher_update(&h256, msg + a, b - a);
    rc |= tavik128_hasher_update(&h128, msg + a, b - a);
    rc |= tavik256_hasher_update(&h256, msg + b, len - b);
    rc |= tavik128_hasher_update(&h128, msg + b, len - b);
    rc |= tavik256_hasher_finalize(&h256, got256);
    rc |= tavik128_hasher_finalize(&h128, got128);
    check(rc == TAVIK_OK, "streaming calls", len);
    check(memcmp(got256, want256, 128) == 0, "tavik256 streamed", len);
    check(memcmp(got128, want128, 64) == 0, "tavik128 streamed", len);

    /* The digest of the whole from the digests of its two parts. */
    crypt256(0, msg, 8 * (uint64_t)a, got256);
    rc = tavik256_state_from_digest(s1, got256);
    crypt256(0, msg + a, 8 * (uint64_t)(len - a), got256);
    rc |= tavik256_state_from_digest(s2, got256);
    rc |= tavik256_state_concat(s1, s1, s2);
    rc |= tavik256_state_to_digest(got256, s1);
    crypt128(0, msg, 8 * (uint64_t)a, got128);
    rc |= tavik128_state_from_digest(t1, got128);
    crypt128(0, msg + a, 8 * (uint64_t)(len - a), got128);
    rc |= tavik128_state_from_digest(t2, got128);
    rc |= tavik128_state_concat(t1, t1, t2);
    rc |= tavik128_state_to_digest(got128, t1);
    check(rc == TAVIK_OK, "state calls", len);
    check(memcmp(got256, want256, 128) == 0, "tavik256 joined digests", len);
    check(memcmp(got128, want128, 64) == 0, "tavik128 joined digests", len);
  }

  /* Closed is closed in each variant on its own. */
  tavik256_hasher h256;
  tavik128_hasher h128;
  tavik256_hasher_init(&h256);
  tavik128_hasher_init(&h128);
  check(tavik256_hasher_update_bits(&h256, msg, 5) == TAVIK_OK, "update_bits", 0);
  check(tavik256_hasher_update(&h256, msg, 1) == TAVIK_ECLOSED, "tavik256 closed", 0);
  check(tavik128_hasher_update(&h128, msg, 1) == TAVIK_OK, "tavik128 open", 0);

  printf("%s\n", failures == 0 ? "ok" : "FAILED");
  return failures;
}
