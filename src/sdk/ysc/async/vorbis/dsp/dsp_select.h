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

// 32-bit Windows callers may arrive with a 4-byte aligned stack; entry points
// that reach SSE code realign it.
#if defined(__i386__) && defined(_WIN32) && defined(__GNUC__)
#define ORV_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define ORV_ALIGN_STACK
#endif

#endif
