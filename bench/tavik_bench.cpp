// Speed of both libraries next to common hashes and a direct GMP version of
// the same hash, and the cost per byte of each absorption phase.
//
// Rows are named ROW/SIZE. ROW is tavik256 or tavik128 (CryptHash of the
// shared library, loaded with dlopen), gmp256 or gmp128 (bench/gmp_tavik),
// sha256, sha512 or blake2b512 (OpenSSL EVP), xxh3 (xxHash's XXH3_64bits,
// where the build found libxxhash; the non-cryptographic bound), memcpy (a
// copy of the message: what merely reading and writing the bytes costs), or
// tavikNNN.bit / .byte / .block (one absorption phase of the internal core
// on 4 KiB), or tavikNNN.block.NAME (the block phase on one row NAME of the block backend
// table, for each row this processor runs), or tavikNNN.invert.NAME (one
// field inversion by candidate NAME: ladder, chain, divsteps, and fe_invert,
// the one the digest uses), or tavikNNN.batch1024/64 (hash_batch over 1,024
// messages of 64 bytes, one call), or tavikNNN.mulmod / .mat2_mul (one
// field product, one matrix product, each of the previous result), or
// tavikNNN.state.NAME (one call of libtavik's C state function NAME:
// concat, inverse, from_digest, repeat/2^40), or tavikNNN.chasher/1M (the
// C hasher of libtavik over 1 MiB: init, update, finalize), or clock (a
// chain of dependent additions that shows the core clock). Every row
// reports bytes per second and the counters msg_bytes (message bytes per
// call, rounded up for a partial last byte) and cycles_per_call (TSC ticks
// around the timed loop divided by the iterations); bench/run turns them into
// a table.
//
// Before any timing the GMP version and the phases are checked against
// the libraries; a mismatch aborts the program.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <x86intrin.h>
#ifdef TAVIK_BENCH_XXHASH
#include <xxhash.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "absorb/absorb.h"
#include "absorb/block_backends.h"
#include "absorb/byte_table.h"
#include "absorb/generators.h"
#include "digest/digest.h"
#include "field/field.h"
#include "field/invert.h"
#include "gmp_tavik.h"
#include "hex.h"
#include "shared_library.h"
#include "tavik.h"
#include "tavik/assembler.hpp"
#include "tavik/batch.hpp"
#include "tavik/stream.h"
#include "variants/variant128.h"
#include "variants/variant256.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "tavik_bench: %s\n", what.c_str());
  std::abort();
}

// One shared library, loaded privately so that the two sets of equal names
// do not meet.
struct library {
  const char* row;
  int bits;
  std::size_t digest_bytes;
  tavik_crypt_hash_fn crypt_hash;
  tavik_absorb_state_fn absorb_state;
};

// The library at $env, or else the built one; it stays loaded for the run.
library load_library(const char* row, int bits, const char* env, const char* built_path) {
  static std::deque<test_support::shared_library> loaded;
  const char* path = std::getenv(env);
  if (path == nullptr || *path == '\0') path = built_path;
  const test_support::shared_library& lib = loaded.emplace_back(path);
  if (!lib.ok()) fail(lib.error());
  return library{row, bits, (std::size_t)bits / 2, lib.crypt_hash, lib.absorb_state};
}

library lib256, lib128;

struct message_size {
  const char* label;
  std::uint64_t bits;
};

// Powers of two from 8 bytes, for throughput against size, and the sizes
// where the libraries change method (two chains from 128 and 512 bytes).
// The last size ends in a partial byte and runs all three phases in both
// variants: 61 = 7 * 8 + 5 = 15 * 4 + 1 whole bytes, then 7 bits.
constexpr message_size SIZES[] = {
    {"0", 0},
    {"8", 8 * 8},
    {"16", 16 * 8},
    {"32", 32 * 8},
    {"64", 64 * 8},
    {"128", 128 * 8},
    {"256", 256 * 8},
    {"512", 512 * 8},
    {"1K", 1024 * 8},
    {"4K", 4096 * 8},
    {"16K", 16384 * 8},
    {"64K", 65536 * 8},
    {"256K", 262144 * 8},
    {"1M", 1048576ull * 8},
    {"61+7b", 61 * 8 + 7},
};
constexpr std::size_t PHASE_BYTES = 4096;

std::vector<unsigned char> message;  // 1 MiB of fixed pseudo-random bytes

void fill_message() {
  message.resize(1048576);
  std::uint64_t x = 0x9e3779b97f4a7c15ull;
  for (unsigned char& b : message) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = (unsigned char)(x >> 32);
  }
}

std::uint64_t bytes_of(std::uint64_t bits) {
  return (bits + 7) / 8;
}

// The timed loop with its counters. body() is one call on the message.
template <class F>
void timed(benchmark::State& state, std::uint64_t msg_bytes, F&& body) {
  const std::uint64_t t0 = __rdtsc();
  for (auto _ : state) {
    body();
    benchmark::ClobberMemory();
  }
  const std::uint64_t t1 = __rdtsc();
  const double calls = (double)state.iterations();
  state.SetBytesProcessed((std::int64_t)(state.iterations() * msg_bytes));
  state.counters["msg_bytes"] = (double)msg_bytes;
  state.counters["cycles_per_call"] = (double)(t1 - t0) / calls;
  if (msg_bytes != 0) state.counters["cycles_per_byte"] = (double)(t1 - t0) / calls / msg_bytes;
}

void bench_library(benchmark::State& state, const library* lib, std::uint64_t bits) {
  unsigned char digest[TAVIK256_DIGEST_BYTES];
  timed(state, bytes_of(bits), [&] {
    lib->crypt_hash(0, message.data(), bits, digest);
    benchmark::DoNotOptimize(digest);
  });
}

void bench_gmp(benchmark::State& state, int field_bits, std::uint64_t bits) {
  unsigned char digest[TAVIK256_DIGEST_BYTES];
  timed(state, bytes_of(bits), [&] {
    gmp_tavik::crypt_hash(field_bits, message.data(), bits, digest);
    benchmark::DoNotOptimize(digest);
  });
}

// A fresh context per call would time the allocator, so one is reused.
void bench_evp(benchmark::State& state, const char* algorithm, std::uint64_t bits) {
  EVP_MD* md = EVP_MD_fetch(nullptr, algorithm, nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (md == nullptr || ctx == nullptr) fail(std::string("OpenSSL lacks ") + algorithm);
  const std::uint64_t n = bytes_of(bits);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int out_len = 0;
  timed(state, n, [&] {
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, message.data(), n);
    EVP_DigestFinal_ex(ctx, out, &out_len);
    benchmark::DoNotOptimize(out);
  });
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
}

#ifdef TAVIK_BENCH_XXHASH
void bench_xxh3(benchmark::State& state, std::uint64_t bits) {
  const std::uint64_t n = bytes_of(bits);
  timed(state, n, [&] {
    XXH64_hash_t h = XXH3_64bits(message.data(), n);
    benchmark::DoNotOptimize(h);
  });
}
#endif

// A copy into a buffer of its own, which ClobberMemory keeps from being
// left out.
void bench_memcpy(benchmark::State& state, std::uint64_t bits) {
  const std::uint64_t n = bytes_of(bits);
  std::vector<unsigned char> copy(message.size());
  timed(state, n, [&] {
    std::memcpy(copy.data(), message.data(), n);
    benchmark::DoNotOptimize(copy.data());
  });
}

// The three phases on their own, each absorbing the whole 4 KiB.
template <class V>
void absorb_bits_only(tavik::mat2<V>& s, const unsigned char* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    for (int k = 7; k >= 0; --k) {
      tavik::absorb_bit<V>(s, ((data[i] >> k) & 1) ? tavik::GEN_B<V> : tavik::GEN_A<V>);
    }
  }
}

template <class V>
void absorb_bytes_only(tavik::mat2<V>& s, const unsigned char* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) tavik::absorb_byte<V>(s, data[i]);
}

template <class V>
void absorb_blocks_only(tavik::mat2<V>& s, const unsigned char* data, std::size_t n) {
  tavik::absorb_blocks<V>(s, data, n / V::BLOCK_BYTES);
}

template <class V>
using phase_fn = void (*)(tavik::mat2<V>&, const unsigned char*, std::size_t);

// The block phase on row `row` of the backend table, whichever row
// absorb_blocks would pick on this processor.
template <class V>
void bench_backend(benchmark::State& state, int row) {
  tavik::small_byte_table_init<V>();
  tavik::mat2<V> s = tavik::MAT_IDENTITY<V>;
  const auto blocks = tavik::BLOCK_BACKENDS<V>[row].absorb_blocks;
  timed(state, PHASE_BYTES, [&] {
    blocks(s, message.data(), PHASE_BYTES / V::BLOCK_BYTES);
    benchmark::DoNotOptimize(s);
  });
}

template <class V>
void bench_phase(benchmark::State& state, phase_fn<V> phase) {
  tavik::small_byte_table_init<V>();
  tavik::mat2<V> s = tavik::MAT_IDENTITY<V>;
  timed(state, PHASE_BYTES, [&] {
    phase(s, message.data(), PHASE_BYTES);
    benchmark::DoNotOptimize(s);
  });
}

// One inversion per call, each of the previous result, so the calls form a
// dependent chain as in the finalisation.
template <class V>
void bench_invert(benchmark::State& state,
                  void (*invert)(tavik::field_elem<V>&, const tavik::field_elem<V>&)) {
  tavik::field_elem<V> x;
  std::memcpy(&x, message.data(), sizeof x);
  tavik::fe_canon<V>(x);
  timed(state, 0, [&] {
    invert(x, x);
    benchmark::DoNotOptimize(x);
  });
}

// One field product per call, of the previous result and a fixed element.
template <class V>
void bench_mulmod(benchmark::State& state) {
  tavik::field_elem<V> x, y;
  std::memcpy(&x, message.data(), sizeof x);
  std::memcpy(&y, message.data() + sizeof x, sizeof y);
  tavik::fe_canon<V>(x);
  tavik::fe_canon<V>(y);
  timed(state, 0, [&] {
    tavik::mulmod<V>(x, x, y);
    benchmark::DoNotOptimize(x);
  });
}

// One matrix product per call, of the previous result and a fixed state.
template <class V>
void bench_mat2_mul(benchmark::State& state) {
  tavik::mat2<V> m, b;
  tavik::tavik_absorb<V>(m, message.data(), 8 * 61);
  tavik::tavik_absorb<V>(b, message.data() + 61, 8 * 67);
  timed(state, 0, [&] {
    tavik::mat2_mul<V>(m, m, b);
    benchmark::DoNotOptimize(m);
  });
}

// libtavik's C state functions of one variant, in the layout of bytes.
struct c_state_api {
  std::size_t bytes;
  int (*of)(std::uint8_t*, const void*, std::uint64_t);
  int (*concat)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*);
  int (*inverse)(std::uint8_t*, const std::uint8_t*);
  int (*repeat)(std::uint8_t*, const std::uint8_t*, std::uint64_t);
  int (*from_digest)(std::uint8_t*, const std::uint8_t*);
};
const c_state_api C_STATE256{TAVIK256_STATE_BYTES,  tavik256_state_of,
                             tavik256_state_concat, tavik256_state_inverse,
                             tavik256_state_repeat, tavik256_state_from_digest};
const c_state_api C_STATE128{TAVIK128_STATE_BYTES,  tavik128_state_of,
                             tavik128_state_concat, tavik128_state_inverse,
                             tavik128_state_repeat, tavik128_state_from_digest};

enum class state_op { concat, inverse, from_digest, repeat_2_40 };

// One call per iteration on states of two message parts; concat, inverse
// and from_digest feed their result back in, so the calls form a chain.
void bench_c_state(benchmark::State& state, const c_state_api* api, state_op op) {
  std::uint8_t a[TAVIK256_STATE_BYTES], b[TAVIK256_STATE_BYTES], r[TAVIK256_STATE_BYTES];
  api->of(a, message.data(), 8 * 61 + 3);
  api->of(b, message.data() + 64, 8 * 67);
  int rc = 0;
  switch (op) {
    case state_op::concat:
      timed(state, 0, [&] { rc |= api->concat(a, a, b); });
      break;
    case state_op::inverse:
      timed(state, 0, [&] { rc |= api->inverse(a, a); });
      break;
    case state_op::from_digest:
      // A state read as a digest is a digest of some state: any canonical
      // matrix is both.
      timed(state, 0, [&] { rc |= api->from_digest(a, a); });
      break;
    case state_op::repeat_2_40:
      timed(state, 0, [&] {
        rc |= api->repeat(r, a, std::uint64_t(1) << 40);
        benchmark::DoNotOptimize(r);
      });
      break;
  }
  if (rc != 0) fail("a C state function refused its input");
  benchmark::DoNotOptimize(a);
}

// libtavik's C hasher over `bits` bits of the message (whole bytes): init,
// one update, finalize.
template <class H>
void bench_c_hasher(benchmark::State& state, void (*init)(H*),
                    int (*update)(H*, const void*, std::size_t),
                    int (*finalize)(const H*, std::uint8_t*), std::uint64_t bits) {
  std::uint8_t digest[TAVIK256_DIGEST_BYTES];
  timed(state, bytes_of(bits), [&] {
    H h;
    init(&h);
    update(&h, message.data(), bits / 8);
    finalize(&h, digest);
    benchmark::DoNotOptimize(digest);
  });
}

constexpr std::size_t BATCH_MESSAGES = 1024;
constexpr std::size_t BATCH_MESSAGE_BYTES = 64;

// hash_batch over BATCH_MESSAGES consecutive 64-byte pieces of the message.
template <class H>
void bench_batch(benchmark::State& state) {
  std::vector<tavik::bit_message> views;
  for (std::size_t i = 0; i < BATCH_MESSAGES; ++i) {
    views.push_back(tavik::bit_message::of_bytes(
        std::as_bytes(std::span(message.data() + i * BATCH_MESSAGE_BYTES, BATCH_MESSAGE_BYTES))));
  }
  std::vector<typename H::digest_type> out(BATCH_MESSAGES);
  timed(state, BATCH_MESSAGES * BATCH_MESSAGE_BYTES, [&] {
    tavik::hash_batch(views, std::span<typename H::digest_type>(out));
    benchmark::DoNotOptimize(out.data());
  });
}

// 1 GiB of pseudo-random bytes (the 1 MiB message repeated, each copy
// with its index in its first bytes), made on first use.
const std::vector<unsigned char>& gib_message() {
  static const std::vector<unsigned char> gib = [] {
    std::vector<unsigned char> m(std::size_t{1} << 30);
    for (std::size_t at = 0, k = 0; at < m.size(); at += message.size(), ++k) {
      std::memcpy(m.data() + at, message.data(), message.size());
      std::memcpy(m.data() + at, &k, sizeof k);
    }
    return m;
  }();
  return gib;
}

constexpr std::size_t ASSEMBLER_PIECE = std::size_t{4} << 20;

// The 1 GiB message received as 4 MiB pieces in a random order (a fresh one
// per call), hashed by an assembler as they arrive. Counters: the most
// disjoint runs held at once.
template <class A>
void bench_assembler(benchmark::State& state) {
  const auto& m = gib_message();
  std::vector<std::size_t> order(m.size() / ASSEMBLER_PIECE);
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::mt19937_64 rng(7);
  std::size_t most_runs = 0;
  timed(state, m.size(), [&] {
    std::shuffle(order.begin(), order.end(), rng);
    A a(m.size());
    for (const std::size_t i : order) {
      a.add(i * ASSEMBLER_PIECE,
            std::as_bytes(std::span(m.data() + i * ASSEMBLER_PIECE, ASSEMBLER_PIECE)));
      most_runs = std::max(most_runs, a.runs());
    }
    auto d = a.digest();
    benchmark::DoNotOptimize(d);
  });
  state.counters["most_runs"] = (double)most_runs;
}

// CryptHash of the same 1 GiB in order: what the assembler is measured
// against.
void bench_gib_in_order(benchmark::State& state, const library* lib) {
  const auto& m = gib_message();
  unsigned char digest[TAVIK256_DIGEST_BYTES];
  timed(state, m.size(), [&] {
    lib->crypt_hash(0, m.data(), 8 * (std::uint64_t)m.size(), digest);
    benchmark::DoNotOptimize(digest);
  });
}

// The assembler's digest is CryptHash's of the whole.
template <class A>
void check_assembler(const library& lib) {
  const std::size_t n = 3 * 1000 + 5;
  A a(n);
  a.add(1000, std::as_bytes(std::span(message.data() + 1000, n - 1000)));
  a.add(0, std::as_bytes(std::span(message.data(), 1000)));
  const auto d = a.digest();
  unsigned char want[TAVIK256_DIGEST_BYTES];
  lib.crypt_hash(0, message.data(), 8 * n, want);
  if (std::memcmp(d.data(), want, d.size()) != 0) {
    std::fprintf(stderr, "%s: the assembler's digest differs from CryptHash\n", lib.row);
    std::exit(1);
  }
}

// A chain of dependent register additions, one core clock cycle each: its
// time per addition is the core's cycle time, and its TSC ticks per addition
// relate the TSC counts of the other rows to core cycles.
void bench_core_clock(benchmark::State& state) {
  constexpr std::uint64_t ADDS = 1 << 20;
  timed(state, ADDS, [] {
    std::uint64_t x = 0;
    for (std::uint64_t i = 0; i < ADDS; i += 8) {
      asm volatile(
          "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
          "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
          : "+r"(x));
    }
    benchmark::DoNotOptimize(x);
  });
}

// The GMP version must give the library's digest, or its timings mean nothing.
void check_gmp(const library& lib) {
  const std::uint64_t lengths[] = {
      0,  1,  3,   7,   8,   9,   31,  32,       33,           63,
      64, 65, 127, 128, 129, 495, 520, 8000 + 5, 4096 * 8 + 1, 65536 * 8 + 3};
  for (std::uint64_t bits : lengths) {
    unsigned char want[TAVIK256_DIGEST_BYTES], got[TAVIK256_DIGEST_BYTES];
    lib.crypt_hash(0, message.data(), bits, want);
    gmp_tavik::crypt_hash(lib.bits, message.data(), bits, got);
    if (std::memcmp(want, got, lib.digest_bytes) != 0) {
      fail(std::string("the GMP version differs from ") + lib.row + " at " + std::to_string(bits) +
           " bits:\n  library " + test_support::hex(want, lib.digest_bytes) + "\n  gmp     " +
           test_support::hex(got, lib.digest_bytes));
    }
  }
}

// Each phase on its own must give the library's state of the same 4 KiB.
template <class V>
void check_phases(const library& lib) {
  unsigned char want[TAVIK256_STATE_BYTES], got[TAVIK256_STATE_BYTES];
  lib.absorb_state(want, message.data(), 8 * PHASE_BYTES);
  tavik::small_byte_table_init<V>();
  const phase_fn<V> phases[] = {absorb_bits_only<V>, absorb_bytes_only<V>, absorb_blocks_only<V>};
  const char* names[] = {"bit", "byte", "block"};
  const auto check = [&](const std::string& name, const tavik::mat2<V>& absorbed) {
    tavik::mat2<V> s = absorbed;
    for (auto& e : s.m) tavik::fe_canon<V>(e);
    tavik::store_mat2<V>(got, s);
    if (std::memcmp(want, got, lib.digest_bytes) != 0) {
      fail("the " + name + " phase of " + lib.row + " differs from tavik_absorb_state");
    }
  };
  for (int i = 0; i < 3; ++i) {
    tavik::mat2<V> s = tavik::MAT_IDENTITY<V>;
    phases[i](s, message.data(), PHASE_BYTES);
    check(names[i], s);
  }
  for (const auto& backend : tavik::BLOCK_BACKENDS<V>) {
    if (!backend.supported()) continue;
    tavik::mat2<V> s = tavik::MAT_IDENTITY<V>;
    backend.absorb_blocks(s, message.data(), PHASE_BYTES / V::BLOCK_BYTES);
    check(std::string("block.") + backend.name, s);
  }
}

// The batch must give the library's digest of every message.
template <class H>
void check_batch(const library& lib) {
  std::vector<tavik::bit_message> views;
  for (std::size_t i = 0; i < BATCH_MESSAGES; ++i) {
    views.push_back({reinterpret_cast<const std::byte*>(message.data() + i * BATCH_MESSAGE_BYTES),
                     8 * BATCH_MESSAGE_BYTES - i % 9});
  }
  std::vector<typename H::digest_type> out(BATCH_MESSAGES);
  tavik::hash_batch(views, std::span<typename H::digest_type>(out));
  for (std::size_t i = 0; i < BATCH_MESSAGES; ++i) {
    unsigned char want[TAVIK256_DIGEST_BYTES];
    lib.crypt_hash(0, reinterpret_cast<const unsigned char*>(views[i].data), views[i].bits, want);
    if (std::memcmp(want, out[i].data(), lib.digest_bytes) != 0) {
      fail(std::string("hash_batch differs from ") + lib.row + " at message " + std::to_string(i));
    }
  }
}

// The C hasher must give the library's digest, or its timing means nothing.
void check_c_hasher() {
  for (std::uint64_t bytes : {0ull, 1ull, 61ull, 4096ull, 1048576ull}) {
    unsigned char want[TAVIK256_DIGEST_BYTES], got[TAVIK256_DIGEST_BYTES];
    tavik256_hasher h256;
    tavik256_hasher_init(&h256);
    if (tavik256_hasher_update(&h256, message.data(), bytes) != TAVIK_OK ||
        tavik256_hasher_finalize(&h256, got) != TAVIK_OK) {
      fail("tavik256_hasher refused its input");
    }
    lib256.crypt_hash(0, message.data(), 8 * bytes, want);
    if (std::memcmp(want, got, TAVIK256_DIGEST_BYTES) != 0) fail("tavik256_hasher differs");
    tavik128_hasher h128;
    tavik128_hasher_init(&h128);
    if (tavik128_hasher_update(&h128, message.data(), bytes) != TAVIK_OK ||
        tavik128_hasher_finalize(&h128, got) != TAVIK_OK) {
      fail("tavik128_hasher refused its input");
    }
    lib128.crypt_hash(0, message.data(), 8 * bytes, want);
    if (std::memcmp(want, got, TAVIK128_DIGEST_BYTES) != 0) fail("tavik128_hasher differs");
  }
}

template <class V>
void register_phases(const char* row) {
  const std::string r = row;
  using invert_fn = void (*)(tavik::field_elem<V>&, const tavik::field_elem<V>&);
  const std::pair<const char*, invert_fn> inverts[] = {
      {"ladder", tavik::fe_invert_ladder<V>},
      {"chain", tavik::fe_invert_chain<V>},
      {"divsteps", tavik::fe_invert_divsteps<V>},
      {"divsteps_portable", tavik::fe_invert_divsteps_portable<V>},
      {"fe_invert", tavik::fe_invert<V>}};
  for (const auto& [name, fn] : inverts) {
    benchmark::RegisterBenchmark((r + ".invert." + name).c_str(), bench_invert<V>, fn);
  }
  benchmark::RegisterBenchmark((r + ".mulmod").c_str(), bench_mulmod<V>);
  benchmark::RegisterBenchmark((r + ".mat2_mul").c_str(), bench_mat2_mul<V>);
  const c_state_api* api = V::LIMBS == 4 ? &C_STATE256 : &C_STATE128;
  const std::pair<const char*, state_op> ops[] = {{"concat", state_op::concat},
                                                  {"inverse", state_op::inverse},
                                                  {"from_digest", state_op::from_digest},
                                                  {"repeat/2^40", state_op::repeat_2_40}};
  for (const auto& [name, op] : ops) {
    benchmark::RegisterBenchmark((r + ".state." + name).c_str(), bench_c_state, api, op);
  }
  benchmark::RegisterBenchmark((r + ".bit/4K").c_str(), bench_phase<V>,
                               phase_fn<V>(absorb_bits_only<V>));
  benchmark::RegisterBenchmark((r + ".byte/4K").c_str(), bench_phase<V>,
                               phase_fn<V>(absorb_bytes_only<V>));
  benchmark::RegisterBenchmark((r + ".block/4K").c_str(), bench_phase<V>,
                               phase_fn<V>(absorb_blocks_only<V>));
  for (int row = 0; row < tavik::block_backend_count<V>; ++row) {
    if (!tavik::BLOCK_BACKENDS<V>[row].supported()) continue;
    benchmark::RegisterBenchmark(
        (r + ".block." + tavik::BLOCK_BACKENDS<V>[row].name + "/4K").c_str(), bench_backend<V>,
        row);
  }
}

void register_all() {
  for (const message_size& m : SIZES) {
    const std::string size = std::string("/") + m.label;
    for (const library* lib : {&lib256, &lib128}) {
      benchmark::RegisterBenchmark((lib->row + size).c_str(), bench_library, lib, m.bits);
    }
    benchmark::RegisterBenchmark(("gmp256" + size).c_str(), bench_gmp, 256, m.bits);
    benchmark::RegisterBenchmark(("gmp128" + size).c_str(), bench_gmp, 128, m.bits);
    benchmark::RegisterBenchmark(("sha256" + size).c_str(), bench_evp, "SHA256", m.bits);
    benchmark::RegisterBenchmark(("sha512" + size).c_str(), bench_evp, "SHA512", m.bits);
    benchmark::RegisterBenchmark(("blake2b512" + size).c_str(), bench_evp, "BLAKE2B-512", m.bits);
#ifdef TAVIK_BENCH_XXHASH
    benchmark::RegisterBenchmark(("xxh3" + size).c_str(), bench_xxh3, m.bits);
#endif
    benchmark::RegisterBenchmark(("memcpy" + size).c_str(), bench_memcpy, m.bits);
  }
  const std::uint64_t mib = 8 * 1048576ull;
  benchmark::RegisterBenchmark("tavik256.chasher/1M", bench_c_hasher<tavik256_hasher>,
                               tavik256_hasher_init, tavik256_hasher_update,
                               tavik256_hasher_finalize, mib);
  benchmark::RegisterBenchmark("tavik128.chasher/1M", bench_c_hasher<tavik128_hasher>,
                               tavik128_hasher_init, tavik128_hasher_update,
                               tavik128_hasher_finalize, mib);
  benchmark::RegisterBenchmark("tavik256.batch1024/64", bench_batch<tavik::hasher256>);
  benchmark::RegisterBenchmark("tavik128.batch1024/64", bench_batch<tavik::hasher128>);
  register_phases<tavik::variant256>("tavik256");
  register_phases<tavik::variant128>("tavik128");
  benchmark::RegisterBenchmark("tavik256.assembler4M/1G", bench_assembler<tavik::assembler256>)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("tavik128.assembler4M/1G", bench_assembler<tavik::assembler128>)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("tavik256.inorder/1G", bench_gib_in_order, &lib256)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("tavik128.inorder/1G", bench_gib_in_order, &lib128)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("clock/adds", bench_core_clock);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  lib256 = load_library("tavik256", 256, "TAVIK256_LIBRARY", TAVIK256_LIBRARY_PATH);
  lib128 = load_library("tavik128", 128, "TAVIK128_LIBRARY", TAVIK128_LIBRARY_PATH);
  fill_message();
  check_gmp(lib256);
  check_gmp(lib128);
  check_c_hasher();
  check_batch<tavik::hasher256>(lib256);
  check_batch<tavik::hasher128>(lib128);
  check_phases<tavik::variant256>(lib256);
  check_phases<tavik::variant128>(lib128);
  check_assembler<tavik::assembler256>(lib256);
  check_assembler<tavik::assembler128>(lib128);
  register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
