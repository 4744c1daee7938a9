# The same bytes from every build of one commit, wherever and whenever it is
# built: no source or build folder in the objects, no link time in the PE
# header, and one fixed time for the packages, taken from the last commit.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()

# The last commit's time and name, or empty outside a repository.
find_package(Git QUIET)
function(varnel_last_commit format variable)
  set(value "")
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=${format} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_status)
    if(NOT git_status EQUAL 0)
      set(value "")
    endif()
  endif()
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(varnel_epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  varnel_last_commit(%ct varnel_epoch)
endif()
# Every time stamp in the packages (empty: none known, so none fixed).
set(VARNEL_SOURCE_DATE_EPOCH "${varnel_epoch}")
# What the Windows installer's package code is made from (unknown outside a
# repository, as in two copies of one tree).
varnel_last_commit(%H VARNEL_SOURCE_COMMIT)
if(VARNEL_SOURCE_COMMIT STREQUAL "")
  set(VARNEL_SOURCE_COMMIT unknown)
endif()
