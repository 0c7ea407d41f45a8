# The Debian package and the source release, included at the end of the
# top-level CMakeLists.txt once the target rix and the install rules exist.
#
#   cd build && cpack -G DEB                  rix_<version>_<arch>.deb
#   cmake --build build --target package     the same
#   cd build-windows && cpack -G ZIP          rix-<version>-windows-x86_64.zip
#                                             (the cross build, tests/windows.sh)
#   cmake --build build --target package_source
#                                             rix-<version>.tar.gz of the
#                                             commit HEAD
#
# The version is the project's, the one the manual page shows too.

# The Debian package's Maintainer field and the signature of its changelog.
# The default keeps the name the sources use and adds an address under
# .invalid, a domain reserved never to exist: a package made without setting
# this is well formed but names no one, so no mail reaches a stranger. A
# packager sets the name and address that answer for the package.
set(RIX_MAINTAINER "The rix authors <authors@rix.invalid>" CACHE STRING
    "Maintainer of the Debian package, as Name <address>")

# The Debian package holds the files of a prefix install made the way
# Debian's rules want them, in build/deb by every build: the binary stripped
# of the sections a user never needs, the manual page and the changelog
# (written from NEWS.md) compressed with gzip -9n, which records neither
# name nor time, the licence and the examples. They are the install
# component "deb", which a prefix install leaves out.
if(UNIX AND NOT APPLE)
  find_program(RIX_GZIP gzip REQUIRED)
  set(RIX_DEB ${CMAKE_BINARY_DIR}/deb)
  # A file, rewritten only when the value changes, so that a new maintainer
  # remakes the changelog whatever the generator.
  file(CONFIGURE OUTPUT ${RIX_DEB}/maintainer CONTENT "\${RIX_MAINTAINER}\n")
  add_custom_command(OUTPUT ${RIX_DEB}/rix
    COMMAND ${CMAKE_STRIP} --remove-section=.comment -o ${RIX_DEB}/rix $<TARGET_FILE:rix>
    DEPENDS rix VERBATIM)
  add_custom_command(OUTPUT ${RIX_DEB}/rix.1.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/doc/rix.1 ${RIX_DEB}/rix.1
    COMMAND ${RIX_GZIP} -9nf ${RIX_DEB}/rix.1
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/rix.1 VERBATIM)
  add_custom_command(OUTPUT ${RIX_DEB}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -DNEWS=${PROJECT_SOURCE_DIR}/NEWS.md -DVERSION=${PROJECT_VERSION}
            -DMAINTAINER_FILE=${RIX_DEB}/maintainer -DOUTPUT=${RIX_DEB}/changelog
            -P ${PROJECT_SOURCE_DIR}/cmake/news_to_changelog.cmake
    COMMAND ${RIX_GZIP} -9nf ${RIX_DEB}/changelog
    DEPENDS ${PROJECT_SOURCE_DIR}/NEWS.md ${PROJECT_SOURCE_DIR}/cmake/news_to_changelog.cmake
            ${RIX_DEB}/maintainer
    VERBATIM)
  add_custom_target(rix_deb ALL DEPENDS ${RIX_DEB}/rix ${RIX_DEB}/rix.1.gz ${RIX_DEB}/changelog.gz)
  install(PROGRAMS ${RIX_DEB}/rix DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${RIX_DEB}/rix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${RIX_DEB}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
          RENAME copyright COMPONENT deb EXCLUDE_FROM_ALL)
  # The example scripts with their inputs and outputs, and the program built
  # on the library, to which the manual and the changelog point. Only the
  # kinds of file the examples are made of: a build tree made inside the
  # folder stays out.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
          COMPONENT deb EXCLUDE_FROM_ALL
          FILES_MATCHING PATTERN "*.rix" PATTERN "*.in" PATTERN "*.out" PATTERN "*.cpp" PATTERN "*.c"
                         PATTERN "CMakeLists.txt")
endif()

# The Windows zip (cd build-windows && cpack -G ZIP): rix.exe, the manual
# as text and the licence, side by side at the top of the zip, as a Windows
# user unpacks and runs them. They are the install component "zip".
if(WIN32)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/zip/rix.txt
    COMMAND ${CMAKE_COMMAND} -DMANUAL=${PROJECT_SOURCE_DIR}/doc/rix.1 -DOUTPUT=${CMAKE_BINARY_DIR}/zip/rix.txt
            -P ${PROJECT_SOURCE_DIR}/cmake/render_manual.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/rix.1 ${PROJECT_SOURCE_DIR}/cmake/render_manual.cmake VERBATIM)
  add_custom_target(rix_zip ALL DEPENDS ${CMAKE_BINARY_DIR}/zip/rix.txt)
  install(TARGETS rix RUNTIME DESTINATION . COMPONENT zip EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_BINARY_DIR}/zip/rix.txt DESTINATION . COMPONENT zip EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT zip EXCLUDE_FROM_ALL)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};zip;/")
  set(CPACK_PACKAGE_FILE_NAME rix-${PROJECT_VERSION}-windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};deb;/")
endif()
set(CPACK_PACKAGE_NAME rix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The rix authors")
set(CPACK_PACKAGE_CONTACT "${RIX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "non-interactive command-line text editor")
set(CPACK_PACKAGE_DESCRIPTION "\
rix edits text in pipelines. It compiles a script of editing commands once,
then runs it over every input line: it selects lines by number, by the last
line or by a regular expression, and substitutes, deletes, inserts, joins
and transliterates text, writing the result to standard output and to the
files that the script names.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RIX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies come from the libraries the binary links (dpkg-shlibdeps,
# from dpkg-dev), never from a hand-kept list.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The source release is made by cmake/source_release.cmake, which
# cmake/cpack_project.cmake hands to the source run alone: git archive of
# the commit, compressed with gzip -n, the same bytes each time it is made,
# put in the place of the archive of cpack's own stage, which is empty.
# Nothing is staged or copied from the source directory, which also holds
# build trees, packages and edits not yet committed.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME rix-${PROJECT_VERSION})
set(CPACK_SOURCE_INSTALLED_DIRECTORIES "")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_project.cmake)
set(CPACK_RIX_SOURCE_DIR ${PROJECT_SOURCE_DIR})
find_package(Git QUIET)
set(CPACK_RIX_GIT "${GIT_EXECUTABLE}")
include(CPack)
