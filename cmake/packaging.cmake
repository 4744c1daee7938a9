# Packages of what linux/ and windows/ install: on Linux a .deb of VarnelHash
# with its manual page; on Windows a zip of VarnelSha512.exe with its DLL.

# Each program's long description, one text for both (the program's name
# leads it), in lines of at most 80 characters, as Debian wants them; the
# .deb and the winget manifest give it, build-info.json records both.
function(varnel_description out program)
  set(${out} "${program} reads a whole file and prints its SHA-512 digest as one line of
standard Base64 (88 characters, \"=\" padded), the form that integrity strings
such as sha512-... use. Errors go to standard error as one line with a
non-zero exit status, so scripts can rely on its output." PARENT_SCOPE)
endfunction()

set(CPACK_PACKAGE_VENDOR "Varnel")
set(CPACK_PACKAGE_CONTACT "${VARNEL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
# The values reach CPack's configuration as written: a quote in the
# description would otherwise end its string there.
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
  set(CPACK_PACKAGE_NAME VarnelSha512)
  set(CPACK_SYSTEM_NAME x64)
  # Everything under one folder named like the installer, so unzipping
  # into the Downloads folder spills nothing there; in it, the program and
  # its DLL sit side by side.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGING_INSTALL_PREFIX "/VarnelSha512-${PROJECT_VERSION}-x64")
  # Signed once stripped, before they are packed, when a key is set.
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/authenticode-sign.cmake)
else()
  set(CPACK_PACKAGE_NAME varnelhash)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  if(NOT VARNEL_PROJECT_URL STREQUAL "")
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VARNEL_PROJECT_URL}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  varnel_description(CPACK_PACKAGE_DESCRIPTION VarnelHash)
  # Debian keeps manual pages compressed; this runs on the staged files.
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/compress-manual.cmake)
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack-project.cmake.in ${PROJECT_BINARY_DIR}/cpack-project.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack-project.cmake)

include(CPack)
