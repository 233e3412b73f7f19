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
install(FILES samplestream/samplestream.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES man/hsum.1 man/rtab.1 man/streaminfo.1 man/sethead.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES man/samplestream.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
install(FILES man/samplestream.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)

# "man emitsample" opens samplestream(3): one link page per name the
# header exports, read from the header so the two cannot drift apart.
file(STRINGS samplestream/samplestream.h exported REGEX "^SAMPLESTREAM_API ")
foreach(declaration IN LISTS exported)
  string(REGEX MATCH "([a-z]+)\\(" name "${declaration}")
  set(page ${CMAKE_CURRENT_BINARY_DIR}/man3/${CMAKE_MATCH_1}.3)
  file(WRITE ${page} ".so man3/samplestream.3\n")
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
endforeach()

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
# the archive.
foreach(kind samplestream samplestream-static)
  configure_file(cmake/${kind}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${kind}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${kind}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
