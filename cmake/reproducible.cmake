# The same bytes from every build of one commit, wherever and whenever it is
# built: no source or build folder in the objects, no link time in the PE
# header, and one fixed time for the packages, taken from the last commit.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()

# VARNEL_SOURCE_DATE_EPOCH and VARNEL_SOURCE_COMMIT, the release's time (of
# every time stamp in the packages) and commit (which the Windows installer's
# codes are made from, with its files): in a source tarball, as git archive
# wrote them into cmake/source-info.txt; in a checkout of this tree, its
# last commit's; elsewhere (a copy of the tree, or inside some other
# repository) none, so no time is fixed, unless SOURCE_DATE_EPOCH is set.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/source-info.txt varnel_source_info LIMIT_COUNT 1)
set(VARNEL_SOURCE_DATE_EPOCH "")
set(VARNEL_SOURCE_COMMIT "")
if(varnel_source_info MATCHES "^([0-9]+) ([0-9a-f]+)$")
  set(VARNEL_SOURCE_DATE_EPOCH "${CMAKE_MATCH_1}")
  set(VARNEL_SOURCE_COMMIT "${CMAKE_MATCH_2}")
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    # (an empty prefix: the source folder is the top of a work tree, not inside another repository)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-prefix WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE varnel_git_prefix OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                    RESULT_VARIABLE git_status)
    if(git_status EQUAL 0 AND varnel_git_prefix STREQUAL "")
      execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct%n%H WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                      OUTPUT_VARIABLE varnel_git_last OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                      RESULT_VARIABLE git_status)
      if(git_status EQUAL 0 AND varnel_git_last MATCHES "^([0-9]+)\n([0-9a-f]+)$")
        set(VARNEL_SOURCE_DATE_EPOCH "${CMAKE_MATCH_1}")
        set(VARNEL_SOURCE_COMMIT "${CMAKE_MATCH_2}")
      endif()
    endif()
  endif()
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/source-info.txt)

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(VARNEL_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
endif()
