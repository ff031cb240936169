# Run by `cmake --install` (and cpack): installs the man pages, gzipped, with the docs and
# the header they name under the prefix installed into, which may differ from the one the
# build was configured with. Set beforehand: PORTLINK_MAN_PAGES (the pages as built),
# PORTLINK_MAN_STAGING (a folder for the rewritten pages), PORTLINK_MAN_DIR (where they
# go, under the prefix), PORTLINK_BUILT_DIRS (the absolute folders the built pages name)
# and PORTLINK_INSTALL_DIRS (the same folders as the install has them, each absolute or
# under the prefix).
file(MAKE_DIRECTORY ${PORTLINK_MAN_STAGING})
set(installed_pages)
foreach(page IN LISTS PORTLINK_MAN_PAGES)
  file(READ ${page} text)
  foreach(built installed IN ZIP_LISTS PORTLINK_BUILT_DIRS PORTLINK_INSTALL_DIRS)
    if(NOT IS_ABSOLUTE "${installed}")
      set(installed "${CMAKE_INSTALL_PREFIX}/${installed}")
    endif()
    string(REPLACE "${built}" "${installed}" text "${text}")
  endforeach()
  get_filename_component(name ${page} NAME)
  set(staged ${PORTLINK_MAN_STAGING}/${name})
  file(WRITE ${staged} "${text}")
  # -n: no name or time stamp inside, so that a package of the same sources is the same.
  execute_process(COMMAND gzip -9nf ${staged} COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND installed_pages ${staged}.gz)
endforeach()
set(destination ${PORTLINK_MAN_DIR})
if(NOT IS_ABSOLUTE "${destination}")
  set(destination "${CMAKE_INSTALL_PREFIX}/${destination}")
endif()
file(INSTALL DESTINATION ${destination} TYPE FILE FILES ${installed_pages})
