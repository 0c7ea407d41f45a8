# Makes the source release: cpack runs this script for the source package
# alone (see cpack_project.cmake), with the CPACK_* variables of
# CPackSourceConfig.cmake, once it has packed its own stage, which is empty;
# the archive made here takes that one's place before cpack moves it out.
#
# The release is the commit, not the work tree: git archive of HEAD, under
# rix-<version>/, so an edit not yet committed, a file git does not track
# and the build trees around it never go in. git archive gives every entry
# the commit's time, owner root and a fixed order, and gzip -n records no
# name and no time, so two releases of one commit are the same bytes.
#
# A tree that is not the top of a git checkout (one unpacked from a release,
# say) makes no release: it has no commit to make it from, and a release
# made of whatever lies in it would take in its build trees. Inside another
# project's checkout git archive would pack that project's files: the top
# of the checkout must be the source directory itself.

set(source "${CPACK_RIX_SOURCE_DIR}")

# cpack goes on to move its own archive out even when this script fails:
# removed first, so that a release that could not be made leaves no file.
macro(refuse)
  file(REMOVE ${CPACK_PACKAGE_FILES})
  message(FATAL_ERROR ${ARGN})
endmacro()

set(top "")
if(CPACK_RIX_GIT)
  execute_process(COMMAND "${CPACK_RIX_GIT}" rev-parse --show-toplevel
                  WORKING_DIRECTORY "${source}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE top ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    set(top "")
  endif()
endif()
if(NOT top STREQUAL "")
  file(REAL_PATH "${top}" top)
  file(REAL_PATH "${source}" source_real)
  if(NOT top STREQUAL source_real)
    set(top "")
  endif()
endif()
if(top STREQUAL "")
  refuse("${source} is not a git checkout of rix (or git is missing), so "
         "there is no commit to make the release from: make it from one")
endif()

find_program(gzip_program gzip)
if(NOT gzip_program)
  refuse("gzip is missing: the source release is a .tar.gz")
endif()

execute_process(COMMAND "${CPACK_RIX_GIT}" status --porcelain --untracked-files=no
                WORKING_DIRECTORY "${source}" OUTPUT_VARIABLE changed ERROR_QUIET)
if(NOT changed STREQUAL "")
  message(STATUS "The work tree has changes that are not committed: the release holds HEAD without them")
endif()

list(LENGTH CPACK_PACKAGE_FILES count)
if(NOT count EQUAL 1 OR NOT CPACK_PACKAGE_FILES MATCHES "\\.tar\\.gz$")
  refuse("the source release is one .tar.gz, but cpack made ${CPACK_PACKAGE_FILES}")
endif()
set(release "${CPACK_PACKAGE_FILES}")
execute_process(COMMAND "${CPACK_RIX_GIT}" -c tar.umask=022 archive --format=tar
                        "--prefix=${CPACK_PACKAGE_FILE_NAME}/" HEAD
                COMMAND "${gzip_program}" -9n
                WORKING_DIRECTORY "${source}"
                OUTPUT_FILE "${release}"
                RESULTS_VARIABLE statuses ERROR_VARIABLE said)
foreach(status IN LISTS statuses)
  if(NOT status EQUAL 0)
    refuse("git archive of HEAD failed: ${said}")
  endif()
endforeach()
message(STATUS "Made ${CPACK_PACKAGE_FILE_NAME}.tar.gz of commit HEAD")
