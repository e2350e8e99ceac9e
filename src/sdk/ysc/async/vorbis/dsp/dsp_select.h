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
#define ORV_AVX_TARGET __attribute__((target("avx")))
// Processor and system both keep the 256-bit registers.
inline bool avx_usable() { return __builtin_cpu_supports("avx"); }
// The 256-bit integer and cross-lane permute instructions on top.
#define ORV_AVX2_TARGET __attribute__((target("avx2")))
inline bool avx2_usable() { return __builtin_cpu_supports("avx2"); }
#else
#define ORV_DSP_AVX 0
#endif

// 32-bit Windows callers may arrive with a 4-byte aligned stack; entry points
// that reach SSE code realign it.
#if defined(__i386__) && defined(_WIN32) && defined(__GNUC__)
#define ORV_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define ORV_ALIGN_STACK
#endif

#endif
