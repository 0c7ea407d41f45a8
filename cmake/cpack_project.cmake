# Read by cpack once for each package it makes, after the configuration of
# that package (CPackConfig.cmake or CPackSourceConfig.cmake).

# Only the source release carries the source package's file name. Its
# archive is made by git archive of the commit (source_release.cmake), run
# once cpack has packed its stage, which holds nothing: the source directory
# also holds build trees and packages, and may hold edits not yet committed.
if(CPACK_PACKAGE_FILE_NAME STREQUAL CPACK_SOURCE_PACKAGE_FILE_NAME)
  set(CPACK_POST_BUILD_SCRIPTS "${CPACK_RIX_SOURCE_DIR}/cmake/source_release.cmake")
endif()

if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_MAINTAINER MATCHES "\\.invalid>$")
  message(WARNING "The package names no maintainer (${CPACK_DEBIAN_PACKAGE_MAINTAINER}): "
                  "configure with -DRIX_MAINTAINER=\"Name <address>\" to name the one "
                  "who answers for it.")
endif()
