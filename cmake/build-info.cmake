# build-info.json in the build folder: the facts of this build, written once
# at configure time, so a script or test reads them (scripts/build-info.py)
# instead of working them out again from CMakeCache.txt or other tools'
# files. An unknown value is null, never left out. Rewritten only when a fact
# changes, so its time tells when the facts last did.

# A CMake string as a JSON string (empty: null, when `null_if_empty`).
function(varnel_json_string out value)
  if(ARGN STREQUAL "null_if_empty" AND value STREQUAL "")
    set(${out} null PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

# Sets a member (the keys, then the CMake string) of the JSON in `variable`.
# (by ARGV index: a list of the arguments would lose an empty value)
function(varnel_json_set variable)
  math(EXPR last "${ARGC} - 1")
  math(EXPR last_key "${ARGC} - 2")
  set(keys "")
  foreach(index RANGE 1 ${last_key})
    list(APPEND keys "${ARGV${index}}")
  endforeach()
  varnel_json_string(value "${ARGV${last}}" null_if_empty)
  string(JSON json SET "${${variable}}" ${keys} "${value}")
  set(${variable} "${json}" PARENT_SCOPE)
endfunction()

set(varnel_build_info "{}")
varnel_json_set(varnel_build_info version "${PROJECT_VERSION}")
# As cmake/reproducible.cmake found them: none outside a checkout or tarball.
if(VARNEL_SOURCE_COMMIT STREQUAL "unknown")
  varnel_json_set(varnel_build_info commit "")
else()
  varnel_json_set(varnel_build_info commit "${VARNEL_SOURCE_COMMIT}")
endif()
if(VARNEL_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  string(JSON varnel_build_info SET "${varnel_build_info}" source_date_epoch "${VARNEL_SOURCE_DATE_EPOCH}")
else()
  string(JSON varnel_build_info SET "${varnel_build_info}" source_date_epoch null)
endif()
# (which of the two it is: the commit's time, or the one the environment set)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  varnel_json_set(varnel_build_info source_date_epoch_from environment)
elseif(VARNEL_SOURCE_DATE_EPOCH STREQUAL "")
  varnel_json_set(varnel_build_info source_date_epoch_from "")
else()
  varnel_json_set(varnel_build_info source_date_epoch_from commit)
endif()

# The Debian architecture of what is built; Windows has none, and its
# packages say x64, so "windows-x64".
set(varnel_arch "")
if(WIN32 AND CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(varnel_arch windows-x64)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  foreach(pair IN ITEMS x86_64=amd64 aarch64=arm64 arm64=arm64 i686=i386 armv7l=armhf riscv64=riscv64 ppc64le=ppc64el
                        s390x=s390x)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 processor)
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL processor)
      list(GET pair 1 varnel_arch)
    endif()
  endforeach()
endif()
varnel_json_set(varnel_build_info architecture "${varnel_arch}")

# The compiler by name (found on PATH), not by this machine's path to it.
get_filename_component(varnel_cxx_name "${CMAKE_CXX_COMPILER}" NAME)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine OUTPUT_VARIABLE varnel_cxx_target
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
string(JSON varnel_build_info SET "${varnel_build_info}" compiler "{}")
varnel_json_set(varnel_build_info compiler id "${CMAKE_CXX_COMPILER_ID}")
varnel_json_set(varnel_build_info compiler version "${CMAKE_CXX_COMPILER_VERSION}")
varnel_json_set(varnel_build_info compiler command "${varnel_cxx_name}")
varnel_json_set(varnel_build_info compiler target "${varnel_cxx_target}")
# The Debian package that holds it, and that package's version as dpkg gives
# it (MinGW-w64's GCC names itself 12.0.0 whatever its release).
find_program(VARNEL_DPKG_QUERY dpkg-query)
mark_as_advanced(VARNEL_DPKG_QUERY)
set(varnel_cxx_package "")
set(varnel_cxx_package_version "")
if(VARNEL_DPKG_QUERY)
  file(REAL_PATH "${CMAKE_CXX_COMPILER}" varnel_cxx_path)
  execute_process(COMMAND ${VARNEL_DPKG_QUERY} -S "${varnel_cxx_path}" OUTPUT_VARIABLE owner
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(status EQUAL 0 AND owner MATCHES "^([a-z0-9][a-z0-9+.-]*(:[a-z0-9-]+)?)[,:]")
    set(varnel_cxx_package "${CMAKE_MATCH_1}")
    execute_process(COMMAND ${VARNEL_DPKG_QUERY} -W -f=\${Version} "${varnel_cxx_package}"
                    OUTPUT_VARIABLE varnel_cxx_package_version OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REGEX REPLACE ":.*" "" varnel_cxx_package "${varnel_cxx_package}")
  endif()
endif()
varnel_json_set(varnel_build_info compiler package "${varnel_cxx_package}")
varnel_json_set(varnel_build_info compiler package_version "${varnel_cxx_package_version}")

# The runtime parts the compiler links into the programs, each with the
# Debian package that holds it (its version is the consumer's to ask dpkg,
# at the time it needs it). The same files the link takes: what the compiler
# names for the static libraries, or the shared ones when they are not
# linked in.
if(VARNEL_STATIC_CXX_RUNTIME)
  set(varnel_linked static)
  set(varnel_parts libstdc++=libstdc++.a libgcc=libgcc.a)
else()
  set(varnel_linked shared)
  set(varnel_parts libstdc++=libstdc++.so libgcc=libgcc_s.so)
endif()
if(WIN32)
  list(APPEND varnel_parts mingw-w64-crt=crt2.o)
endif()
string(JSON varnel_build_info SET "${varnel_build_info}" runtime "{}")
varnel_json_set(varnel_build_info runtime linked "${varnel_linked}")
string(JSON varnel_build_info SET "${varnel_build_info}" runtime parts "{}")
foreach(part IN LISTS varnel_parts)
  string(REGEX MATCH "^[^=]+" part_name "${part}")
  string(REGEX REPLACE "^[^=]+=" "" part_file "${part}")
  set(part_path "")
  set(package "")
  set(package_arch "")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${part_file} OUTPUT_VARIABLE part_path
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # (a name alone back: the compiler has no such file)
  if(IS_ABSOLUTE "${part_path}" AND EXISTS "${part_path}")
    file(REAL_PATH "${part_path}" part_path)
    if(VARNEL_DPKG_QUERY)
      # "PACKAGE[:ARCH][, OTHER...]: FILE"
      execute_process(COMMAND ${VARNEL_DPKG_QUERY} -S "${part_path}" OUTPUT_VARIABLE owner
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
      if(status EQUAL 0 AND owner MATCHES "^([a-z0-9][a-z0-9+.-]*)(:([a-z0-9-]+))?[,:]")
        set(package "${CMAKE_MATCH_1}")
        set(package_arch "${CMAKE_MATCH_3}")
        # (dpkg -S names no architecture for an Architecture: all package: its own field does)
        if(package_arch STREQUAL "")
          execute_process(COMMAND ${VARNEL_DPKG_QUERY} -W -f=\${Architecture} "${package}"
                          OUTPUT_VARIABLE package_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        endif()
      endif()
    endif()
  else()
    set(part_path "")
  endif()
  string(JSON varnel_build_info SET "${varnel_build_info}" runtime parts ${part_name} "{}")
  varnel_json_set(varnel_build_info runtime parts ${part_name} file "${part_path}")
  varnel_json_set(varnel_build_info runtime parts ${part_name} package "${package}")
  # (the package's own architecture: all for Architecture: all)
  varnel_json_set(varnel_build_info runtime parts ${part_name} package_architecture "${package_arch}")
endforeach()

# Who and what the project is, as the packages name it.
string(JSON varnel_build_info SET "${varnel_build_info}" project "{}")
varnel_json_set(varnel_build_info project name "${PROJECT_NAME}")
varnel_json_set(varnel_build_info project package "${CPACK_PACKAGE_NAME}")
varnel_json_set(varnel_build_info project description "${PROJECT_DESCRIPTION}")
# Each program's long description, as its packages give it (cmake/packaging.cmake).
string(JSON varnel_build_info SET "${varnel_build_info}" project long_descriptions "{}")
foreach(program IN ITEMS VarnelHash VarnelSha512)
  varnel_description(text ${program})
  varnel_json_set(varnel_build_info project long_descriptions ${program} "${text}")
endforeach()
varnel_json_set(varnel_build_info project maintainer "${VARNEL_MAINTAINER}")
varnel_json_set(varnel_build_info project url "${VARNEL_PROJECT_URL}")
varnel_json_set(varnel_build_info project license "${VARNEL_LICENSE}")
varnel_json_set(varnel_build_info project copyright "${VARNEL_COPYRIGHT}")

varnel_json_set(varnel_build_info preset "${VARNEL_PRESET}")
varnel_json_set(varnel_build_info build_type "${CMAKE_BUILD_TYPE}")
# The tools that read the built programs (the checks' symbol reads).
string(JSON varnel_build_info SET "${varnel_build_info}" tools "{}")
varnel_json_set(varnel_build_info tools nm "${CMAKE_NM}")

# The Windows libcrypto: its cache's build.json as windows/ read it, and the
# folder it was read from.
if(DEFINED VARNEL_LIBCRYPTO_BUILD)
  string(JSON varnel_build_info SET "${varnel_build_info}" libcrypto "${VARNEL_LIBCRYPTO_BUILD}")
  varnel_json_set(varnel_build_info libcrypto folder "${VARNEL_LIBCRYPTO_FOLDER}")
else()
  string(JSON varnel_build_info SET "${varnel_build_info}" libcrypto null)
endif()

# The files the Windows packages ship, by name, as windows/ staged them.
if(DEFINED VARNEL_WINDOWS_FILES)
  string(JSON varnel_build_info SET "${varnel_build_info}" windows_files "${VARNEL_WINDOWS_FILES}")
else()
  string(JSON varnel_build_info SET "${varnel_build_info}" windows_files null)
endif()

set(varnel_build_info_file ${PROJECT_BINARY_DIR}/build-info.json)
set(varnel_build_info_old "")
if(EXISTS ${varnel_build_info_file})
  file(READ ${varnel_build_info_file} varnel_build_info_old)
endif()
if(NOT varnel_build_info_old STREQUAL "${varnel_build_info}\n")
  file(WRITE ${varnel_build_info_file} "${varnel_build_info}\n")
endif()
