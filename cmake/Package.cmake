# `cpack -G DEB`: Debian's three packages of what `cmake --install` puts in the prefix,
# one per install component (cmake/Install.cmake); in the Windows build, `cpack -G ZIP`.
set(PORTLINK_MAINTAINER "port-bench developers <port-bench@example.org>" CACHE STRING
  "The packages' Maintainer field: name <address>")
set(CPACK_PACKAGE_NAME port-bench)
set(CPACK_PACKAGE_VENDOR "port-bench developers")
set(CPACK_PACKAGE_CONTACT "${PORTLINK_MAINTAINER}")
if(WIN32)
  # `cpack -G ZIP`: the whole install in one folder that a Windows user unpacks anywhere.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME port-bench-${PROJECT_VERSION}-windows-x86_64)
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_COMPONENTS_ALL libportlink1 libportlink-dev port-bench)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies from what the binaries link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(deb_version "${PROJECT_VERSION}")

set(CPACK_DEBIAN_LIBPORTLINK1_PACKAGE_NAME libportlink1)
set(CPACK_DEBIAN_LIBPORTLINK1_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBPORTLINK1_DESCRIPTION
  "port link library for port hosts and programs
libportlink gives both sides of the shared-memory port link, over which a
program reads and writes the three 8-bit registers of a port host, to code in
any language that can call C: a host waits for each access and answers it, a
program makes accesses one turn at a time.
.
This package holds the shared library.")
# Its shlibs file, and the trigger that runs ldconfig, which stands in for the ldconfig
# calls CPack would write into the maintainer scripts (Debian asks for the trigger).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBPORTLINK1_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/triggers ${PROJECT_SOURCE_DIR}/packaging/postinst
  ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_LIBPORTLINK1_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_LIBPORTLINK-DEV_PACKAGE_NAME libportlink-dev)
set(CPACK_DEBIAN_LIBPORTLINK-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBPORTLINK-DEV_PACKAGE_DEPENDS "libportlink1 (= ${deb_version})")
set(CPACK_DEBIAN_LIBPORTLINK-DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_LIBPORTLINK-DEV_DESCRIPTION
  "port link library for port hosts and programs - development files
libportlink gives both sides of the shared-memory port link, over which a
program reads and writes the three 8-bit registers of a port host, to code in
any language that can call C.
.
This package holds the header, the static library, a CMake package and a
pkg-config file.")

set(CPACK_DEBIAN_PORT-BENCH_PACKAGE_NAME port-bench)
set(CPACK_DEBIAN_PORT-BENCH_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PORT-BENCH_PACKAGE_DEPENDS "libportlink1 (= ${deb_version})")
set(CPACK_DEBIAN_PORT-BENCH_PACKAGE_SUGGESTS "python3, gnuplot, tshark | wireshark")
set(CPACK_DEBIAN_PORT-BENCH_DESCRIPTION
  "benchmark and reference host for the port link
port-bench measures how fast a port host answers reads and writes of its three
8-bit registers over the shared-memory port link, and checks that a host keeps
the link's protocol; port-host is the reference host. port-host, port-tap and
port-bench record the accesses they make or serve as pcapng traces, which
port-bench replays against any host, port-trace turns into text and back, and
Wireshark reads with the dissector this package holds.
.
This package also holds the Python module portlink, on libportlink, and the
documentation and example hosts in C and Python.")
include(CPack)
