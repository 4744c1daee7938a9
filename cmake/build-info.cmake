# build-info.json in the build folder: the facts of this build, written once
# at configure time, so a script or test reads them (scripts/build_record.py)
# instead of working them out again from CMakeCache.txt or other tools'
# files. An unknown value is null, never left out. Rewritten only when a fact
# changes, so its time tells when the facts last did.

# Sets a member of the JSON in varnel_build_info: the keys (the objects on
# the way are made as needed), then the CMake string (empty: null).
# (by ARGV index: a list of the arguments would lose an empty value)
function(varnel_record)
  math(EXPR last "${ARGC} - 1")
  set(keys "")
  foreach(index RANGE ${last})
    if(index GREATER 0 AND index LESS last)
      string(JSON type ERROR_VARIABLE missing TYPE "${varnel_build_info}" ${keys})
      if(missing)
        string(JSON varnel_build_info SET "${varnel_build_info}" ${keys} "{}")
      endif()
    endif()
    if(index LESS last)
      list(APPEND keys "${ARGV${index}}")
    endif()
  endforeach()
  set(value "${ARGV${last}}")
  if(value STREQUAL "")
    set(value null)
  else()
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "\n" "\\n" value "${value}")
    string(REPLACE "\r" "\\r" value "${value}")
    string(REPLACE "\t" "\\t" value "${value}")
    set(value "\"${value}\"")
  endif()
  string(JSON varnel_build_info SET "${varnel_build_info}" ${keys} "${value}")
  set(varnel_build_info "${varnel_build_info}" PARENT_SCOPE)
endfunction()

set(varnel_build_info "{}")
varnel_record(version "${PROJECT_VERSION}")
# As cmake/reproducible.cmake found them: none outside a checkout or tarball.
if(VARNEL_SOURCE_COMMIT STREQUAL "unknown")
  varnel_record(commit "")
else()
  varnel_record(commit "${VARNEL_SOURCE_COMMIT}")
endif()
if(VARNEL_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  string(JSON varnel_build_info SET "${varnel_build_info}" source_date_epoch "${VARNEL_SOURCE_DATE_EPOCH}")
else()
  string(JSON varnel_build_info SET "${varnel_build_info}" source_date_epoch null)
endif()

# The Debian architecture of what is built; Windows has none, and its
# packages say x64, so "windows-x64".
set(varnel_arch "")
if(WIN32 AND CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(varnel_arch windows-x64)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(varnel_arch amd64)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(varnel_arch arm64)
endif()
varnel_record(architecture "${varnel_arch}")

# The compiler by name (found on PATH), not by this machine's path to it.
get_filename_component(varnel_cxx_name "${CMAKE_CXX_COMPILER}" NAME)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine OUTPUT_VARIABLE varnel_cxx_target
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
varnel_record(compiler id "${CMAKE_CXX_COMPILER_ID}")
varnel_record(compiler version "${CMAKE_CXX_COMPILER_VERSION}")
varnel_record(compiler command "${varnel_cxx_name}")
varnel_record(compiler target "${varnel_cxx_target}")
# The Debian package that holds it, and that package's version as dpkg gives
# it (MinGW-w64's GCC names itself 12.0.0 whatever its release); none
# where dpkg-query cannot say.
set(varnel_cxx_package "")
set(varnel_cxx_package_version "")
file(REAL_PATH "${CMAKE_CXX_COMPILER}" varnel_cxx_path)
execute_process(COMMAND dpkg-query -S "${varnel_cxx_path}" OUTPUT_VARIABLE owner
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
if(status EQUAL 0 AND owner MATCHES "^([a-z0-9][a-z0-9+.-]*(:[a-z0-9-]+)?)[,:]")
  set(varnel_cxx_package "${CMAKE_MATCH_1}")
  execute_process(COMMAND dpkg-query -W -f=\${Version} "${varnel_cxx_package}"
                  OUTPUT_VARIABLE varnel_cxx_package_version OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REGEX REPLACE ":.*" "" varnel_cxx_package "${varnel_cxx_package}")
endif()
varnel_record(compiler package "${varnel_cxx_package}")
varnel_record(compiler package_version "${varnel_cxx_package_version}")

# The runtime parts the compiler links into the programs, each with the
# Debian package that holds it (its version is the consumer's to ask dpkg,
# at the time it needs it). The same files the link takes: what the compiler
# names for the static libraries, or the shared ones when they are not
# linked in.
if(VARNEL_STATIC_CXX_RUNTIME)
  varnel_record(runtime linked static)
  set(varnel_parts libstdc++=libstdc++.a libgcc=libgcc.a)
else()
  varnel_record(runtime linked shared)
  set(varnel_parts libstdc++=libstdc++.so libgcc=libgcc_s.so)
endif()
if(WIN32)
  list(APPEND varnel_parts mingw-w64-crt=crt2.o)
endif()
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
    # "PACKAGE[:ARCH][, OTHER...]: FILE"
    execute_process(COMMAND dpkg-query -S "${part_path}" OUTPUT_VARIABLE owner
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
    if(status EQUAL 0 AND owner MATCHES "^([a-z0-9][a-z0-9+.-]*)(:([a-z0-9-]+))?[,:]")
      set(package "${CMAKE_MATCH_1}")
      set(package_arch "${CMAKE_MATCH_3}")
      # (dpkg -S names no architecture for an Architecture: all package: its own field does)
      if(package_arch STREQUAL "")
        execute_process(COMMAND dpkg-query -W -f=\${Architecture} "${package}"
                        OUTPUT_VARIABLE package_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      endif()
    endif()
  else()
    set(part_path "")
  endif()
  varnel_record(runtime parts ${part_name} file "${part_path}")
  varnel_record(runtime parts ${part_name} package "${package}")
  # (the package's own architecture: all for Architecture: all)
  varnel_record(runtime parts ${part_name} package_architecture "${package_arch}")
endforeach()

# Who and what the project is, as the packages name it; each program's long
# description as its packages give it (cmake/packaging.cmake).
varnel_record(project name "${PROJECT_NAME}")
varnel_record(project package "${CPACK_PACKAGE_NAME}")
varnel_record(project description "${PROJECT_DESCRIPTION}")
foreach(program IN ITEMS VarnelHash VarnelSha512)
  varnel_description(text ${program})
  varnel_record(project long_descriptions ${program} "${text}")
endforeach()
varnel_record(project maintainer "${VARNEL_MAINTAINER}")
varnel_record(project url "${VARNEL_PROJECT_URL}")
varnel_record(project license "${VARNEL_LICENSE}")
varnel_record(project copyright "${VARNEL_COPYRIGHT}")
# The tool that reads the built programs' symbols (the package check's).
varnel_record(tools nm "${CMAKE_NM}")

# The Windows libcrypto: its cache's build.json as windows/ read it, and the
# folder it was read from; the files the Windows packages ship, by name, as
# windows/ staged them.
if(DEFINED VARNEL_LIBCRYPTO_BUILD)
  string(JSON varnel_build_info SET "${varnel_build_info}" libcrypto "${VARNEL_LIBCRYPTO_BUILD}")
  varnel_record(libcrypto folder "${VARNEL_LIBCRYPTO_FOLDER}")
else()
  string(JSON varnel_build_info SET "${varnel_build_info}" libcrypto null)
endif()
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
