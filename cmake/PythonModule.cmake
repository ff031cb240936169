# The Python module `portlink` (python/portlink), installed where the prefix's Python
# looks: Debian's dist-packages for /usr (every Python 3) and /usr/local (this Python
# version), site-packages elsewhere. The module finds the installed library from where it
# is itself, so a moved prefix still works. The place is known only at install time: a
# package is made with a prefix of its own.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  set(python_version python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})
else()
  set(python_version python3)
endif()
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  if(prefix MATCHES \"(^|/)usr/?$\")
    set(python_dir lib/python3/dist-packages)
  elseif(prefix MATCHES \"(^|/)usr/local/?$\")
    set(python_dir lib/${python_version}/dist-packages)
  else()
    set(python_dir lib/${python_version}/site-packages)
  endif()
  set(module_dir \"\${prefix}/\${python_dir}/portlink\")
  file(INSTALL \"${PROJECT_SOURCE_DIR}/python/portlink/__init__.py\"
    DESTINATION \"\${module_dir}\" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(RELATIVE_PATH to_library_dir \"\${module_dir}\" \"\${prefix}/${CMAKE_INSTALL_LIBDIR}\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${module_dir}/_installed.py\")
  file(WRITE \"\$ENV{DESTDIR}\${module_dir}/_installed.py\"
    \"# Written at install: where the library is, from this folder.\\nLIBRARY_DIR = '\${to_library_dir}'\\n\")
" COMPONENT port-bench)
