# Where `cmake --install` and the Debian package put things, and how the installed
# programs and libraries find each other. Included by the top-level CMakeLists.txt
# before the folders, so that every folder installs its own targets with these.

# The library folder is the multiarch one (lib/x86_64-linux-gnu on amd64) whatever the
# prefix, so that the package's layout does not depend on how a build was configured.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)

# The platform stand-ins (libwin32.so, libmfc.so, libvcl.so, libindy.so) are private
# to the package: a folder of their own, never the system's library folder.
set(REFLASHER_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/reflasher)
# The C headers that nald.h includes (<windows.h> and what it includes).
set(REFLASHER_WIN32_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/reflasher/win32)

# Installed files find their libraries relative to their own place ($ORIGIN), so
# the tree works wherever it is unpacked; no build-folder path is left in them.
#
# A program in bin/: the private folder, and the library folder for libnald.so.1
# (the system's loader looks there anyway when the prefix is /usr; the entry keeps
# a tree installed elsewhere, or unpacked, working on its own).
function(reflasher_install_program target)
  file(RELATIVE_PATH to_private /${CMAKE_INSTALL_BINDIR} /${REFLASHER_PRIVATE_LIBDIR})
  file(RELATIVE_PATH to_libdir /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_private};$ORIGIN/${to_libdir}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# A platform stand-in: beside the others it needs.
function(reflasher_install_private_library target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} LIBRARY DESTINATION ${REFLASHER_PRIVATE_LIBDIR})
endfunction()
