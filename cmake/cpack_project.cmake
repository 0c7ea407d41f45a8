# Read by cpack once for each package it makes, after the configuration of
# that package (CPackConfig.cmake or CPackSourceConfig.cmake).

# Only the source release carries the source package's file name. It is
# staged from the files git tracks, not copied from the source directory,
# which also holds build trees and packages.
if(CPACK_PACKAGE_FILE_NAME STREQUAL CPACK_SOURCE_PACKAGE_FILE_NAME)
  set(CPACK_INSTALL_SCRIPTS "${CPACK_RIX_SOURCE_DIR}/cmake/stage_sources.cmake")
endif()

if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_MAINTAINER MATCHES "\\.invalid>$")
  message(WARNING "The package names no maintainer (${CPACK_DEBIAN_PACKAGE_MAINTAINER}): "
                  "configure with -DRIX_MAINTAINER=\"Name <address>\" to name the one "
                  "who answers for it.")
endif()
