// What the operating system saves of the processor's register state, for
// the probes of the x86-64 block loops.
#ifndef TAVIK_ABSORB_CPU_STATE_H
#define TAVIK_ABSORB_CPU_STATE_H

#include <cpuid.h>

namespace tavik {

// XCR0 bits of the register state a loop uses -> true when the operating
// system has XSAVE enabled (CPUID leaf 1, ECX bit 27) and saves all of it.
inline bool os_saves_state(unsigned xcr0_bits) {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE)) return false;
  unsigned xcr0_lo, xcr0_hi;
  __asm__ volatile("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  return (xcr0_lo & xcr0_bits) == xcr0_bits;
}

}  // namespace tavik

#endif
