// Choice of the code that runs the block loop: portable 64-bit limbs, or
// 52-bit digits in AVX-512 IFMA lanes. Both give identical states after
// every block; the choice changes the speed only.
//
// The processor is asked once (cpuid, and xgetbv for the operating system's
// saving of the vector registers) and the answer is cached. Concurrent first
// callers compute the same answer, so a relaxed store of it is race-free.
#ifndef TAVIK_ABSORB_BLOCK_BACKEND_H
#define TAVIK_ABSORB_BLOCK_BACKEND_H

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace tavik {

enum class block_backend : int { scalar = 1, ifma = 2 };

// 0 until the first block loop asks; then a block_backend value.
inline int block_backend_choice = 0;

// True when this processor and operating system can run the IFMA block loop:
// AVX-512 F and IFMA, and the opmask and ZMM state enabled in XCR0.
inline bool block_backend_ifma_supported() {
#if defined(__x86_64__)
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE)) return false;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  if (!(ebx & bit_AVX512F) || !(ebx & bit_AVX512IFMA)) return false;
  unsigned xcr0_lo, xcr0_hi;
  __asm__ volatile("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  // SSE, AVX, opmask, upper halves of ZMM0-15, ZMM16-31.
  constexpr unsigned needed = 0x2 | 0x4 | 0x20 | 0x40 | 0x80;
  return (xcr0_lo & needed) == needed;
#else
  return false;
#endif
}

// The backend the block loop uses: the fastest supported one, unless a test
// forced another.
inline block_backend block_backend_active() {
  int choice = __atomic_load_n(&block_backend_choice, __ATOMIC_RELAXED);
  if (choice == 0) {
    choice = (int)(block_backend_ifma_supported() ? block_backend::ifma : block_backend::scalar);
    __atomic_store_n(&block_backend_choice, choice, __ATOMIC_RELAXED);
  }
  return (block_backend)choice;
}

// For tests: makes the block loop use b from now on. Returns false, and
// changes nothing, when b cannot run here.
inline bool block_backend_force(block_backend b) {
  if (b == block_backend::ifma && !block_backend_ifma_supported()) return false;
  __atomic_store_n(&block_backend_choice, (int)b, __ATOMIC_RELAXED);
  return true;
}

}  // namespace tavik

#endif
