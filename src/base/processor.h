// What the processor can do beyond the instructions every build may use.
// The build runs on any x86-64; the wider scans, compiled for AVX2 alone
// (target("avx2")), run where this says the processor and the system have
// it.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>

// Whether AVX2 may be used: the processor has it and the system saves its
// registers. Asked of the processor at the first call, not by a
// constructor at every start (the compiler's own check is one, and its
// dozen questions of the processor cost a start of rix on a short input,
// under virtual machines, more than its edit).
inline bool processor_has_avx2() {
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6u) != 6u) return false;  // the SSE and AVX state of each thread is kept
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    return (b & bit_AVX2) != 0;
  }();
  return has;
}
#endif
