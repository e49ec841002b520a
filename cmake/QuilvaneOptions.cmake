# Warning and sanitizer settings, applied per target through quilvane_options.
add_library(quilvane_options INTERFACE)
target_compile_options(quilvane_options INTERFACE -Wall -Wextra)
# Every product and sum is rounded on its own: the fits, the inverse and the
# coordinate evaluations are defined step by step, and a fused multiply-add
# (arm64, or -march with FMA) would change their results in the last bit.
if(NOT MSVC)
  target_compile_options(quilvane_options INTERFACE -ffp-contract=off)
endif()
# On 32-bit x86 the same holds only with doubles in SSE2 registers: x87
# keeps 80-bit intermediates, and truncated positions at pixel edges then
# differ from the 64-bit build's (and the SSE2 path's from the scalar one's).
if(NOT MSVC AND CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86|i[3-6]86|AMD64|x86_64)$")
  target_compile_options(quilvane_options INTERFACE -msse2 -mfpmath=sse)
endif()

if(QUILVANE_SANITIZE OR QUILVANE_BUILD_FUZZERS)
  # Applied to every target so that libraries, programs and tests agree. Any
  # report stops the process: a sanitizer finding must fail the test, never
  # scroll past in a log. gcc leaves float-to-integer overflow out of
  # "undefined", and the engine turns map metres into pixel numbers.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow
                      -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

if(QUILVANE_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUILVANE_BUILD_FUZZERS needs clang (libFuzzer): "
                        "configure with CC=clang CXX=clang++")
  endif()
  # Coverage feedback for all of our code; only the fuzz programs link the
  # libFuzzer driver itself (-fsanitize=fuzzer, set in fuzz/).
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
