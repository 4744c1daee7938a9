# Run by cpack once it has staged (and stripped) the Windows files and before
# it packs them: signs the programs and DLLs when the settings name a key
# (see windows-build/authenticode-sign.bash), so the zip carries signed files.
file(GLOB_RECURSE programs LIST_DIRECTORIES false
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.exe" "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.dll")
if(programs)
  execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../windows-build/authenticode-sign.bash ${programs}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "signing the Windows files failed")
  endif()
endif()
