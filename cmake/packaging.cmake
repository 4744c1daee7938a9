# Packages of what linux/ and windows/ install: on Linux a .deb of VarnelHash
# with its manual page; on Windows a zip of VarnelSha512.exe with its DLL.

set(CPACK_PACKAGE_VENDOR "Varnel")
set(CPACK_PACKAGE_CONTACT "Varnel developers <varnel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_PACKAGE_NAME VarnelSha512)
  set(CPACK_SYSTEM_NAME win64)
  # Unzipped into an empty folder, the program and its DLL sit side by side.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_PACKAGE_NAME varnelhash)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PACKAGE_DESCRIPTION
      "VarnelHash reads a whole file and prints its SHA-512 digest in standard Base64, the form integrity strings use.")
  # Debian keeps manual pages compressed; this runs on the staged files.
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/compress-manual.cmake)
endif()

include(CPack)
