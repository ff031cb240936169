# What `cmake --install` puts in the prefix: the two programs, libportlink with its
# header, a CMake package (find_package(PortLink CONFIG) gives PortLink::portlink and
# PortLink::portlink_static) and portlink.pc for pkg-config. `cpack -G DEB` packs the same.
include(CMakePackageConfigHelpers)

set(PORTLINK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/PortLink)

install(TARGETS port-bench port-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS portlink portlink_static EXPORT PortLinkTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/portlink/portlink.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/portlink)
install(EXPORT PortLinkTargets NAMESPACE PortLink:: DESTINATION ${PORTLINK_CMAKE_DIR})

configure_package_config_file(cmake/PortLinkConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/PortLinkConfig.cmake INSTALL_DESTINATION ${PORTLINK_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/PortLinkConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/PortLinkConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/PortLinkConfigVersion.cmake DESTINATION ${PORTLINK_CMAKE_DIR})

# Relative to the file itself, so that the prefix can move (a package, a copied tree).
file(RELATIVE_PATH PORTLINK_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" PORTLINK_PC_TO_PREFIX "${PORTLINK_PC_TO_PREFIX}")
configure_file(cmake/portlink.pc.in ${CMAKE_CURRENT_BINARY_DIR}/portlink.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/portlink.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES README.md docs/linux-objects.md docs/windows-objects.md docs/results-json.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
