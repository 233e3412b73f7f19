# Install rules: programs, the library static and shared, header, manual
# pages with a link page per function, a CMake package and pkg-config
# files.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS hsum rtab streaminfo sethead RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS samplestream samplestream_shared EXPORT samplestreamTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES samplestream/samplestream.h ${PROJECT_BINARY_DIR}/include/samplestream_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The example programs, relabel.c the filter to copy, with the license.
install(FILES examples/relabel.c examples/gain.c examples/peak.c examples/lowpass.c
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES LICENSE NEWS.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES man/hsum.1 man/rtab.1 man/streaminfo.1 man/sethead.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES man/samplestream.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
install(FILES man/samplestream.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)

# "man emitbyte" opens a page of emitbyte's own, made from the comment
# above its declaration in the header (man/callpages.awk, POSIX awk), so
# the pages and the header cannot drift apart; each page points to
# samplestream(3) for the rules every call keeps.
find_program(AWK awk REQUIRED)
file(STRINGS man/samplestream.3 pagetitle REGEX "^\\.TH ")
string(REGEX MATCH "[0-9]+-[0-9]+-[0-9]+" pagedate "${pagetitle}")
set(callpages ${CMAKE_CURRENT_BINARY_DIR}/man3)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/callpages.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${callpages}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${callpages}
  COMMAND ${AWK} -v outdir=${callpages} -v date=${pagedate} -v version=${PROJECT_VERSION} -f ${PROJECT_SOURCE_DIR}/man/callpages.awk
          ${PROJECT_SOURCE_DIR}/samplestream/samplestream.h
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_CURRENT_BINARY_DIR}/callpages.stamp
  DEPENDS samplestream/samplestream.h man/callpages.awk man/samplestream.3
  COMMENT "Writing a manual page for every call of the library")
add_custom_target(callpages ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/callpages.stamp)
install(DIRECTORY ${callpages}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)

# find_package(samplestream) gives samplestream::static and
# samplestream::shared, and samplestream::samplestream for the kind this
# build preferred (BUILD_SHARED_LIBS), unless samplestream_SHARED says.
set(packagedir ${CMAKE_INSTALL_LIBDIR}/cmake/samplestream)
install(EXPORT samplestreamTargets NAMESPACE samplestream:: DESTINATION ${packagedir})
if(BUILD_SHARED_LIBS)
  set(preferred shared)
else()
  set(preferred static)
endif()
configure_package_config_file(cmake/samplestreamConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/samplestreamConfig.cmake INSTALL_DESTINATION ${packagedir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/samplestreamConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/samplestreamConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/samplestreamConfigVersion.cmake
        DESTINATION ${packagedir})

# pkg-config: samplestream links the shared library, samplestream-static
# the archive.  The prefix is found from the file's own folder, however
# deep the library folder is (lib, or lib/<multiarch triplet>).
file(RELATIVE_PATH pcprefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
foreach(kind samplestream samplestream-static)
  configure_file(cmake/${kind}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${kind}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${kind}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
