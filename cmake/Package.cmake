# `cpack -G DEB`: a Debian package of what `cmake --install` puts in the prefix.
set(CPACK_PACKAGE_NAME port-bench)
set(CPACK_PACKAGE_VENDOR "The port-bench developers")
set(CPACK_PACKAGE_CONTACT "The port-bench developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Benchmark for port hosts, and the port link's C library for writing them")
set(CPACK_PACKAGE_DESCRIPTION
  "port-bench measures how fast a port host answers accesses to its three registers over
the shared-memory port link; port-host is the reference host. libportlink gives both
sides of the link to hosts and programs in any language that can call C, with its header,
a CMake package and a pkg-config file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The dependencies from what the binaries link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
include(CPack)
