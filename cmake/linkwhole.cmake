# Link-time optimisation for the targets that want it: the library and the
# programs are linked whole in release builds, so the per-sample call into
# the library can be inlined.  Only with GCC: its driver always hands the
# linker the LTO plugin, so the tests, linked without it, still read the
# library's objects.
option(SAMPLESTREAM_LTO "Link-time optimisation of the library and programs in release builds" ON)
set(linkwhole_supported OFF)
if(SAMPLESTREAM_LTO AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  include(CheckIPOSupported)
  check_ipo_supported(RESULT linkwhole_supported LANGUAGES C CXX)
endif()

# linkwhole(target...): optimise these targets across their objects in
# release builds, where the compiler can.
function(linkwhole)
  if(linkwhole_supported)
    set_target_properties(${ARGN} PROPERTIES INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
  endif()
endfunction()
