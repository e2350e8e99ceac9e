// Build-time choice between the SSE kernels and their scalar twins. The scalar
// twins are always compiled so tests can run both on the same data.
#ifndef ORV_DSP_DSP_SELECT_H
#define ORV_DSP_DSP_SELECT_H

#include "float_model.h"

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#define ORV_DSP_SSE 1
#include <xmmintrin.h>
#else
#define ORV_DSP_SSE 0
#endif

// SSE2's integer and double-precision forms (PCM conversion, table
// trigonometry): the baseline of x86-64 and of the win32 build.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define ORV_DSP_SSE2 1
#include <emmintrin.h>
#else
#define ORV_DSP_SSE2 0
#endif

// 8-wide AVX kernels beside the SSE ones, chosen at run time. 32-bit Windows
// cannot keep 32-byte stack alignment for spilled AVX registers, so only
// 64-bit non-Windows builds carry them. They use no fused multiply-add, so
// each lane computes what the SSE kernel computes.
#if ORV_DSP_SSE && defined(__x86_64__) && !defined(_WIN32) && defined(__GNUC__)
#define ORV_DSP_AVX 1
#include <immintrin.h>
#include <cpuid.h>
#define ORV_AVX_TARGET __attribute__((target("avx")))
#define ORV_AVX2_TARGET __attribute__((target("avx2")))
// 0 none, 1 AVX, 2 AVX2 as well: the processor has them and the system keeps
// the 256-bit registers (XCR0 saves SSE and AVX state). Read by cpuid and
// xgetbv directly; the compiler's feature query pulls a few KB of runtime
// support into the plug-in.
inline int avx_level_of_this_machine() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return 0;
    unsigned xcr0_lo, xcr0_hi;
    __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    if ((xcr0_lo & 6u) != 6u) return 0;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2) ? 2 : 1;
}
// Found once when the plug-in is loaded; cpuid may trap to a hypervisor, so
// it is not asked per packet.
inline const int orv_avx_level = avx_level_of_this_machine();
inline bool avx_usable() { return orv_avx_level >= 1; }
inline bool avx2_usable() { return orv_avx_level >= 2; }
#else
#define ORV_DSP_AVX 0
#endif

// Carry-less multiply (with SSSE3's byte shuffle, which every processor that
// has it also has) for the page CRC, on both x86 targets. Its one user keeps
// the answer, found once at load like the AVX level: a variable here would
// add a guarded initialiser to every unit that includes this.
#if ORV_DSP_SSE2 && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define ORV_DSP_CLMUL 1
#include <tmmintrin.h>
#include <wmmintrin.h>
#include <cpuid.h>
#define ORV_CLMUL_TARGET __attribute__((target("pclmul,ssse3")))
inline bool clmul_of_this_machine() {
    unsigned a, b, c, d;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) && (c & bit_SSSE3);
}
#else
#define ORV_DSP_CLMUL 0
#endif

// 32-bit Windows callers may arrive with a 4-byte aligned stack; entry points
// that reach SSE code realign it.
#if defined(__i386__) && defined(_WIN32) && defined(__GNUC__)
#define ORV_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define ORV_ALIGN_STACK
#endif

#endif
