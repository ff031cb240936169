# What `cmake --install` puts in the prefix, in three parts that `cpack -G DEB` packs as
# Debian's three packages of a library:
#   libportlink1     the shared library;
#   libportlink-dev  the header, the .so link, the static library, a CMake package
#                    (find_package(PortLink CONFIG): PortLink::portlink and
#                    PortLink::portlink_static) and portlink.pc for pkg-config;
#   port-bench       the programs (port-link on Linux only), the plot, compare and report scripts,
#                    their man pages, the Wireshark dissector, the Python module, the docs
#                    and the examples' sources.
include(CMakePackageConfigHelpers)

set(PORTLINK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/PortLink)
set(PORTLINK_DOC_ROOT ${CMAKE_INSTALL_DATAROOTDIR}/doc)

install(TARGETS port-bench port-host port-tap port-trace RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT port-bench)
if(TARGET port-link)
  install(TARGETS port-link RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT port-bench)
endif()
install(TARGETS portlink EXPORT PortLinkTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT libportlink1
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libportlink1
    NAMELINK_COMPONENT libportlink-dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libportlink-dev)
install(TARGETS portlink_static EXPORT PortLinkTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libportlink-dev)
install(FILES include/portlink/portlink.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/portlink
  COMPONENT libportlink-dev)
install(EXPORT PortLinkTargets NAMESPACE PortLink:: DESTINATION ${PORTLINK_CMAKE_DIR}
  COMPONENT libportlink-dev)

configure_package_config_file(cmake/PortLinkConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/PortLinkConfig.cmake INSTALL_DESTINATION ${PORTLINK_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/PortLinkConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/PortLinkConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/PortLinkConfigVersion.cmake DESTINATION ${PORTLINK_CMAKE_DIR}
  COMPONENT libportlink-dev)

# Relative to the file itself, so that the prefix can move (a package, a copied tree).
file(RELATIVE_PATH PORTLINK_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" PORTLINK_PC_TO_PREFIX "${PORTLINK_PC_TO_PREFIX}")
# What a C program that links the static library needs beside it: the C++ runtime.
set(PORTLINK_PC_LIBS_PRIVATE "-lstdc++ -lm")
if(CMAKE_DL_LIBS)
  string(APPEND PORTLINK_PC_LIBS_PRIVATE " -l${CMAKE_DL_LIBS}")
endif()
configure_file(cmake/portlink.pc.in ${CMAKE_CURRENT_BINARY_DIR}/portlink.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/portlink.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT libportlink-dev)

# The docs as the README links them (docs/ beside it), the examples' sources only (a
# build of an example inside the source tree stays out).
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT port-bench)
install(FILES docs/check.md docs/comparing-results.md docs/development.md
  docs/linux-objects.md docs/packaging.md docs/performance.md docs/results-json.md
  docs/trace-format.md docs/windows-objects.md docs/latency.svg
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT port-bench)
install(FILES examples/c-host/c-host.c examples/c-host/CMakeLists.txt examples/c-host/Makefile
  examples/c-host/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/c-host
  COMPONENT port-bench)
install(FILES examples/python-host/python_host.py examples/python-host/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/python-host COMPONENT port-bench)
install(FILES examples/rust-host/Cargo.toml examples/rust-host/Cargo.lock
  examples/rust-host/build.rs examples/rust-host/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/rust-host COMPONENT port-bench)
install(FILES examples/rust-host/src/main.rs
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/rust-host/src COMPONENT port-bench)
install(FILES examples/go-host/go.mod examples/go-host/main.go examples/go-host/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/go-host COMPONENT port-bench)
# The plot, compare and report scripts on PATH, under the project's names; the report uses
# the other two's code from beside it. Not in the Windows zip, which holds what runs there
# without Python.
if(NOT WIN32)
  install(PROGRAMS scripts/plot-latency DESTINATION ${CMAKE_INSTALL_BINDIR}
    RENAME port-bench-plot COMPONENT port-bench)
  install(PROGRAMS scripts/compare-results DESTINATION ${CMAKE_INSTALL_BINDIR}
    RENAME port-bench-compare COMPONENT port-bench)
  install(PROGRAMS scripts/port-bench-report DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT port-bench)
endif()
# The traces' dissector, for tshark -X lua_script:... or a copy in Wireshark's plugin folder.
install(FILES tools/wireshark/portlink.lua DESTINATION ${CMAKE_INSTALL_DATADIR}/port-bench
  COMPONENT port-bench)

# Each package's copyright and changelog, in its own doc folder, as Debian has them. The
# changelog's newest entry is this version's.
file(STRINGS packaging/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^port-bench \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with '${changelog_top}', not version ${PROJECT_VERSION}")
endif()
set(PORTLINK_CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${PORTLINK_CHANGELOG_GZ}
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${PORTLINK_CHANGELOG_GZ}
  DEPENDS packaging/changelog VERBATIM)
add_custom_target(changelog_gz ALL DEPENDS ${PORTLINK_CHANGELOG_GZ})
if(WIN32)
  # The zip is one folder with one doc folder: the licence beside the docs.
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT port-bench)
else()
  foreach(component IN ITEMS libportlink1 libportlink-dev port-bench)
    install(FILES packaging/copyright ${PORTLINK_CHANGELOG_GZ}
      DESTINATION ${PORTLINK_DOC_ROOT}/${component} COMPONENT ${component})
  endforeach()
endif()

include(cmake/ManPages.cmake)
if(NOT WIN32)
  install(FILES packaging/libportlink1.lintian-overrides RENAME libportlink1
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT libportlink1)
  include(cmake/PythonModule.cmake)
endif()
