# Stages the source release: cpack runs this with CMAKE_INSTALL_PREFIX set to
# its staging directory (see cpack_project.cmake). The release holds the
# files that git tracks in the source directory, as they are in the work
# tree. What git tracks is the one list of the project's files; a tree with
# no such list (one unpacked from a release, say) makes no release rather
# than guess, since a guess would take in whatever build trees and packages
# lie around in it.

set(source "${CPACK_RIX_SOURCE_DIR}")
set(stage "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

set(names "")
if(CPACK_RIX_GIT)
  execute_process(COMMAND "${CPACK_RIX_GIT}" -c core.quotepath=off ls-files
                  WORKING_DIRECTORY "${source}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE names ERROR_QUIET)
  if(NOT status EQUAL 0)
    set(names "")
  endif()
endif()
if(names STREQUAL "")
  message(FATAL_ERROR "${source} is not a git checkout of rix (or git is missing), so "
                      "there is no list of its files: make the source release from one")
endif()

# One name a line, taken apart with string(FIND) and not as a CMake list,
# which would split a name at ';' and join names across a '['.
if(NOT names MATCHES "\n$")
  string(APPEND names "\n")
endif()
set(count 0)
while(NOT names STREQUAL "")
  string(FIND "${names}" "\n" end)
  string(SUBSTRING "${names}" 0 ${end} name)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${names}" ${end} -1 names)
  if(name MATCHES "^\"")
    message(FATAL_ERROR "git quotes the file name ${name}: rename the file to release it")
  endif()
  # A tracked file deleted in the work tree is left out, as the commit that
  # deletes it would.
  if(EXISTS "${source}/${name}" OR IS_SYMLINK "${source}/${name}")
    get_filename_component(directory "${name}" DIRECTORY)
    file(COPY "${source}/${name}" DESTINATION "${stage}/${directory}")
    math(EXPR count "${count} + 1")
  endif()
endwhile()
message(STATUS "Staged ${count} files that git tracks for the source release")
