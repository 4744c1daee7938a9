# The same bytes from every build of one commit, wherever and whenever it is
# built: no source or build folder in the objects, no link time in the PE
# header, and one fixed time for the packages, taken from the last commit.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(varnel_epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE varnel_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_status)
    if(NOT git_status EQUAL 0)
      set(varnel_epoch "")
    endif()
  endif()
endif()
# Every time stamp in the packages (empty: none known, so none fixed).
set(VARNEL_SOURCE_DATE_EPOCH "${varnel_epoch}")
