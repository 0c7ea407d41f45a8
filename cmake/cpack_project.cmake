# Read by cpack once for each package it makes, after the configuration of
# that package (CPackConfig.cmake or CPackSourceConfig.cmake).

if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_MAINTAINER MATCHES "\\.invalid>$")
  message(WARNING "The package names no maintainer (${CPACK_DEBIAN_PACKAGE_MAINTAINER}): "
                  "configure with -DRIX_MAINTAINER=\"Name <address>\" to name the one "
                  "who answers for it.")
endif()
