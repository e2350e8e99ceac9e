# The float model of every target that computes or checks samples: on 32-bit
# x86, SSE for the synthesis and scalar float maths in SSE registers too, so
# both targets round alike (no x87 extended precision). Carried by an
# interface target, not by CMAKE_CXX_FLAGS, so flags a user passes add to it
# instead of replacing it; vorbis/dsp/float_model.h refuses to build without.
add_library(orv_float_model INTERFACE)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86|X86)$")
  target_compile_options(orv_float_model INTERFACE -msse -msse2 -mfpmath=sse)
endif()
