# Cross-compiles for Windows x64 with Debian's MinGW-w64, against the
# libcrypto that windows-build/libcrypto.bash builds, and runs the results under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_RC_COMPILER ${triple}-windres)

if(DEFINED ENV{VARNEL_WINDOWS_CACHE})
  set(varnel_windows_cache "$ENV{VARNEL_WINDOWS_CACHE}")
else()
  set(varnel_windows_cache /var/cache/varnel-windows)
  # Where windows-build/libcrypto.bash builds it for a user who cannot write
  # the system's folder.
  if(NOT EXISTS "${varnel_windows_cache}/openssl-mingw64")
    if(DEFINED ENV{XDG_CACHE_HOME})
      set(varnel_windows_cache "$ENV{XDG_CACHE_HOME}/varnel-windows")
    else()
      set(varnel_windows_cache "$ENV{HOME}/.cache/varnel-windows")
    endif()
  endif()
endif()
# Not a cache entry: every configure follows the environment (or the default).
set(VARNEL_WINDOWS_OPENSSL "${varnel_windows_cache}/openssl-mingw64")

set(CMAKE_FIND_ROOT_PATH /usr/${triple} "${VARNEL_WINDOWS_OPENSSL}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.bash")
