# port-bench(1), port-host(1), port-tap(1), port-trace(1), port-link(1), port-bench-plot(1),
# port-bench-compare(1) and port-bench-report(1): help2man makes each from the program's
# --help and --version, with the sections that read better by hand (man/<program>.h2m)
# beside them.
# A cross build cannot run its programs, a sanitizer build is not for installing, and a
# machine without help2man makes none.
find_program(HELP2MAN help2man)
if(HELP2MAN AND NOT CMAKE_CROSSCOMPILING AND NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
  set(man_pages)
  set(man_programs port-bench port-host port-tap port-trace)
  if(TARGET port-link)
    list(APPEND man_programs port-link)
  endif()
  # The pages name the docs and the header where this prefix puts them.
  set(PORTLINK_DOC_DIR ${CMAKE_INSTALL_FULL_DOCDIR})
  set(PORTLINK_INCLUDE_DIR ${CMAKE_INSTALL_FULL_INCLUDEDIR})
  foreach(program IN ITEMS ${man_programs})
    set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1)
    set(include ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.h2m)
    configure_file(${PROJECT_SOURCE_DIR}/man/${program}.h2m ${include} @ONLY)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
      COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section 1
        --include ${include} --output ${page}
        $<TARGET_FILE:${program}>
      COMMAND gzip -9nf ${page}
      DEPENDS ${program} ${include}
      VERBATIM)
    list(APPEND man_pages ${page}.gz)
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
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/scripts/${source} ${copy}
      COMMAND ${HELP2MAN} --no-info --section 1 --version-string ${PROJECT_VERSION}
        --include ${include} --output ${page} ${copy}
      COMMAND gzip -9nf ${page}
      DEPENDS ${PROJECT_SOURCE_DIR}/scripts/${source} ${include}
      VERBATIM)
    list(APPEND man_pages ${page}.gz)
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT port-bench)
endif()
