# The Debian package, reflasher_<version>_<arch>.deb, with CPack's DEB generator
# (scripts/package builds it). One package holds the programs, libnald.so.1 and
# what a program needs to build against it, and the package's private platform
# stand-ins; the debug information goes to reflasher-dbgsym_<version>_<arch>.ddeb.

set(REFLASHER_MAINTAINER "Reflasher maintainers <maintainers@reflasher.example.org>")

# What Debian asks of every package: the copyright file and the changelog (the
# package is native: its version is the project's, without a Debian revision).
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/reflasher)
configure_file(debian/copyright copyright @ONLY)
configure_file(debian/changelog.in changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9nkf ${CMAKE_CURRENT_BINARY_DIR}/changelog
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog
  COMMENT "Compressing the package's changelog"
  VERBATIM)
add_custom_target(reflasher_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/copyright
    ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DESTINATION ${doc_dir})

# Everything the package holds, for a build folder that builds only that
# (scripts/package configures its own with CMAKE_SKIP_INSTALL_ALL_DEPENDENCY).
add_custom_target(package_contents)
add_dependencies(package_contents reflasher reflasher-cli hx300-sim nald reflasher_changelog)
foreach(generated reflasher_icons reflasher_man_pages)
  if(TARGET ${generated})
    add_dependencies(package_contents ${generated})
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME reflasher)
set(CPACK_PACKAGE_VENDOR "The Reflasher developers")
set(CPACK_PACKAGE_CONTACT "${REFLASHER_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware upgrade utility for HX300 wireless bridges")
set(CPACK_PACKAGE_DESCRIPTION [[
Reflasher writes a firmware image to an HX300 wireless bridge on the local
network segment: it finds the bridge with a discovery broadcast (UDP port
4000), has it check its administrator password and uploads the image by TFTP
(UDP port 69) with a progress bar. It reads FTPUPG.ini and two note files
from the folder it starts in.

The package also holds reflasher-cli, the same upgrade from a terminal for
scripts and fleets of bridges; hx300-sim, a simulated bridge for rehearsals;
and libnald.so.1 with its header, pkg-config file and CMake package, for
programs of one's own that find bridges and check passwords.]])
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${REFLASHER_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The programs and libraries are stripped; their debug information goes to the
# -dbgsym package, found by build id (/usr/lib/debug/.build-id/), as Debian does it.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

# Dependencies come from the shared libraries the files actually use; the private
# stand-ins are found in the package's own folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS usr/${REFLASHER_PRIVATE_LIBDIR})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

# libnald.so.1 lands in the loader's folder: the ldconfig trigger updates its cache.
# CPack would also write a postinst and a postrm that run ldconfig themselves; the
# trigger does that job, so those two names are claimed by paths that do not exist
# and the package has no maintainer scripts.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/triggers
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/no-script/postinst
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/no-script/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
