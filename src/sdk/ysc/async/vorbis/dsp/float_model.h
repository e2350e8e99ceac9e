// The float model every target must build with: IEEE single and double
// precision evaluated in SSE registers. On 32-bit x86 the compiler's default
// is x87 extended precision, which rounds differently and so breaks the
// bit-identical PCM of the two targets; refuse to build that way.
#ifndef ORV_DSP_FLOAT_MODEL_H
#define ORV_DSP_FLOAT_MODEL_H

#if defined(__i386__) || defined(_M_IX86)
#if defined(__GNUC__)
#if !defined(__SSE_MATH__) || !defined(__SSE2_MATH__)
#error "32-bit x86 builds need SSE2 float arithmetic: compile with -msse -msse2 -mfpmath=sse"
#endif
#elif !defined(_M_IX86_FP) || _M_IX86_FP < 2
#error "32-bit x86 builds need SSE2 float arithmetic: compile with /arch:SSE2"
#endif
#endif

#endif
