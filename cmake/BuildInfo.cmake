# The build's identity, fixed at configure time so that one commit built twice,
# anywhere, gives the same bytes:
#   VARNEL_BUILD_COMMIT_SHA_DEFAULT  the checkout's commit, empty outside a checkout;
#   VARNEL_COMPILE_DATE_DEFAULT      RFC 1123 text of SOURCE_DATE_EPOCH when set,
#                                    else of the last commit's time, else of now.
# The cache variables of common/app override both when set.
#
# A commit or checkout changes .git/HEAD or the branch's ref, and both are
# configure dependencies, so the next build picks up the new identity.

set(_varnel_commit "")
set(_varnel_epoch "")
find_package(Git QUIET)
if(GIT_FOUND)
  # Only a checkout of this tree counts, not an enclosing repository that
  # happens to hold an unpacked source tarball.
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE _varnel_top OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _varnel_git_rc ERROR_QUIET)
  if(_varnel_git_rc EQUAL 0)
    file(REAL_PATH "${_varnel_top}" _varnel_top)
    file(REAL_PATH "${PROJECT_SOURCE_DIR}" _varnel_src)
  endif()
  if(_varnel_git_rc EQUAL 0 AND _varnel_top STREQUAL _varnel_src)
    execute_process(COMMAND ${GIT_EXECUTABLE} -c log.showSignature=false log -1 --format=%H%n%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE _varnel_log OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE _varnel_git_rc ERROR_QUIET)
    if(_varnel_git_rc EQUAL 0 AND _varnel_log MATCHES "^([0-9a-f]+)\n([0-9]+)$")
      set(_varnel_commit "${CMAKE_MATCH_1}")
      set(_varnel_epoch "${CMAKE_MATCH_2}")
    endif()
    foreach(_ref HEAD packed-refs)
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-path ${_ref}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE _varnel_path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      cmake_path(ABSOLUTE_PATH _varnel_path BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
      if(EXISTS "${_varnel_path}" AND NOT IS_DIRECTORY "${_varnel_path}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_varnel_path}")
      endif()
    endforeach()
    # The branch's own ref file, when HEAD names one.
    execute_process(COMMAND ${GIT_EXECUTABLE} symbolic-ref -q HEAD
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE _varnel_branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(_varnel_branch)
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-path ${_varnel_branch}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE _varnel_path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      cmake_path(ABSOLUTE_PATH _varnel_path BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
      if(EXISTS "${_varnel_path}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_varnel_path}")
      endif()
    endif()
  endif()
endif()

# string(TIMESTAMP) formats SOURCE_DATE_EPOCH when it is set, and the clock
# otherwise; the commit time is handed to it the same way. The RFC 3339 form
# is the same instant as the Version command prints it, for tests.
set(_varnel_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(_varnel_saved_epoch STREQUAL "" AND NOT _varnel_epoch STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${_varnel_epoch}")
endif()
string(TIMESTAMP _varnel_now "%a, %d %b %Y %H:%M:%S +0000|%Y-%m-%dT%H:%M:%SZ" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${_varnel_saved_epoch}")
string(REPLACE "|" ";" _varnel_now "${_varnel_now}")
list(GET _varnel_now 0 VARNEL_COMPILE_DATE_DEFAULT)
list(GET _varnel_now 1 VARNEL_COMPILE_TIME_RFC3339_DEFAULT)
set(VARNEL_BUILD_COMMIT_SHA_DEFAULT "${_varnel_commit}")
