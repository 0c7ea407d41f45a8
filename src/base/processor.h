// The wide scans: what the build has of them, and whether this processor
// runs them. Every scan of bytes has a plain form that any build and any
// processor runs, and gives the same results; the wide forms are only
// faster.
//
// RIX_WIDE_SCANS_SSE2 (16 bytes a step) and RIX_WIDE_SCANS_AVX2 (32 bytes a
// step) say which wide forms are compiled in: both on x86-64 with GCC or
// Clang, unless the build option RIX_WIDE_SCANS is off (which defines
// RIX_NO_WIDE_SCANS), and then no SSE or AVX2 intrinsic is compiled at all.
// A file with wide code tests these two macros and nothing else, and asks
// avx2_scans() before it calls its AVX2 form: the AVX2 code is compiled
// for AVX2 alone (target("avx2")), so that the build runs on any x86-64.
#pragma once

#if !defined(RIX_NO_WIDE_SCANS) && defined(__SSE2__)
#define RIX_WIDE_SCANS_SSE2 1
#else
#define RIX_WIDE_SCANS_SSE2 0
#endif

#if !defined(RIX_NO_WIDE_SCANS) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RIX_WIDE_SCANS_AVX2 1
#include <cpuid.h>
#else
#define RIX_WIDE_SCANS_AVX2 0
#endif

#if RIX_WIDE_SCANS_AVX2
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

// Whether the 32-byte scans run here: the build has them and the
// processor has AVX2. The one question every wide scan asks; a test that
// needs a wide scan to run (a counter of one) asks it too, and skips
// where the answer is no.
inline bool avx2_scans() {
#if RIX_WIDE_SCANS_AVX2
  return processor_has_avx2();
#else
  return false;
#endif
}
