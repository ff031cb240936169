# port-bench(1), port-host(1), port-tap(1), port-trace(1), port-link(1), port-bench-plot(1),
# port-bench-compare(1) and port-bench-report(1): help2man makes each from the program's
# --help and --version, with the sections that read better by hand (man/<program>.h2m)
# beside them.
# A cross build cannot run its programs, a sanitizer build is not for installing, and a
# machine without help2man makes none: configure says so.
find_program(HELP2MAN help2man)
if(CMAKE_CROSSCOMPILING)
  message(STATUS "Man pages: none in a cross build, which cannot run its programs")
elseif(CMAKE_CXX_FLAGS MATCHES "sanitize")
  message(STATUS "Man pages: none in a sanitizer build")
elseif(NOT HELP2MAN)
  message(WARNING "help2man was not found: the build makes no man pages and the install has "
    "none. Install help2man (scripts/ensure-packages packaging) and configure again.")
else()
  set(man_pages)
  set(man_programs port-bench port-host port-tap port-trace)
  if(TARGET port-link)
    list(APPEND man_programs port-link)
  endif()
  # The pages name the docs and the header where the configured prefix puts them; the
  # install writes them under the prefix it installs into (cmake/InstallManPages.cmake).
  set(PORTLINK_DOC_DIR ${CMAKE_INSTALL_FULL_DOCDIR})
  set(PORTLINK_INCLUDE_DIR ${CMAKE_INSTALL_FULL_INCLUDEDIR})
  foreach(program IN ITEMS ${man_programs})
    set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1)
    set(include ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.h2m)
    configure_file(${PROJECT_SOURCE_DIR}/man/${program}.h2m ${include} @ONLY)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
      COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section 1
        --include ${include} --output ${page}
        $<TARGET_FILE:${program}>
      DEPENDS ${program} ${include}
      VERBATIM)
    list(APPEND man_pages ${page})
  endforeach()
  # The scripts, as installed: a copy under the installed name, so that the page and the
  # usage it shows name the command a user types. They have no --version of their own.
  foreach(script IN ITEMS plot-latency:port-bench-plot compare-results:port-bench-compare
      port-bench-report:port-bench-report)
    string(REPLACE ":" ";" names ${script})
    list(GET names 0 source)
    list(GET names 1 program)
    set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1)
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/man/bin/${program})
    set(include ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.h2m)
    configure_file(${PROJECT_SOURCE_DIR}/man/${program}.h2m ${include} @ONLY)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/scripts/${source} ${copy}
      COMMAND ${HELP2MAN} --no-info --section 1 --version-string ${PROJECT_VERSION}
        --include ${include} --output ${page} ${copy}
      DEPENDS ${PROJECT_SOURCE_DIR}/scripts/${source} ${include}
      VERBATIM)
    list(APPEND man_pages ${page})
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${man_pages})
  install(CODE "
    set(PORTLINK_MAN_PAGES \"${man_pages}\")
    set(PORTLINK_MAN_STAGING \"${CMAKE_CURRENT_BINARY_DIR}/man/installed\")
    set(PORTLINK_MAN_DIR \"${CMAKE_INSTALL_MANDIR}/man1\")
    set(PORTLINK_BUILT_DIRS \"${PORTLINK_DOC_DIR};${PORTLINK_INCLUDE_DIR}\")
    set(PORTLINK_INSTALL_DIRS \"${CMAKE_INSTALL_DOCDIR};${CMAKE_INSTALL_INCLUDEDIR}\")"
    COMPONENT port-bench)
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallManPages.cmake COMPONENT port-bench)
endif()
