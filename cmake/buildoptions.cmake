# Options every target of the project compiles with.  Tables are compared
# bit for bit, so the floating-point flags come last on the command line
# and override whatever a user put into CMAKE_<LANG>_FLAGS.
add_library(buildoptions INTERFACE)
target_compile_options(buildoptions INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow
  -ffp-contract=off -fno-fast-math)

# 32-bit x86 computes on the x87 unit by default, which keeps
# intermediates wider than float and rounds once at the end; SSE rounds
# every operation as the tables need.  (Any other build whose arithmetic
# is wider than its types is refused by cli/floatrules.hpp.)
include(CheckCXXSourceCompiles)
check_cxx_source_compiles([[
#ifndef __i386__
#error not 32-bit x86
#endif
int main() { return 0; }
]] SAMPLESTREAM_X86_32)
if(SAMPLESTREAM_X86_32)
  target_compile_options(buildoptions INTERFACE -msse2 -mfpmath=sse)
endif()
