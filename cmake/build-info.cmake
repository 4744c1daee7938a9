# build-info.json in the build folder: the facts of this build, written once
# at configure time, so a script or test reads them (scripts/build_record.py)
# instead of working them out again from CMakeCache.txt or other tools'
# files. An unknown value is null, never left out. Rewritten only when a fact
# changes, so its time tells when the facts last did. Included before the
# programs' folders, which read the runtime's packages from here;
# varnel_write_build_info, after them, adds what they found and writes it.

# Sets a member of the JSON in varnel_build_info (whose objects on the way
# are there): the keys, then the CMake string (empty: null).
function(varnel_record)
  # (the value by ARGV index: a list of the arguments would lose an empty one)
  math(EXPR last "${ARGC} - 1")
  list(SUBLIST ARGV 0 ${last} keys)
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

# The Debian package that holds a file, by its real path, and the package's
# own architecture (all for Architecture: all); empty where dpkg cannot say.
function(varnel_package_of file out_package out_arch)
  set(package "")
  set(arch "")
  file(REAL_PATH "${file}" file)
  # "PACKAGE[:ARCH][, OTHER...]: FILE"
  execute_process(COMMAND dpkg-query -S "${file}" OUTPUT_VARIABLE owner
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(status EQUAL 0 AND owner MATCHES "^([a-z0-9][a-z0-9+.-]*)(:([a-z0-9-]+))?[,:]")
    set(package "${CMAKE_MATCH_1}")
    set(arch "${CMAKE_MATCH_3}")
    # (dpkg -S names no architecture for an Architecture: all package: its own field does)
    if(arch STREQUAL "")
      execute_process(COMMAND dpkg-query -W -f=\${Architecture} "${package}"
                      OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()
  set(${out_package} "${package}" PARENT_SCOPE)
  set(${out_arch} "${arch}" PARENT_SCOPE)
endfunction()

set(varnel_build_info [[{"compiler": {}, "runtime": {"parts": {}}, "project": {"long_descriptions": {}}, "tools": {},
                         "libcrypto": null, "windows_files": null}]])
varnel_record(version "${PROJECT_VERSION}")
# As cmake/reproducible.cmake found them: none outside a checkout or tarball.
varnel_record(commit "${VARNEL_SOURCE_COMMIT}")
if(VARNEL_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  string(JSON varnel_build_info SET "${varnel_build_info}" source_date_epoch "${VARNEL_SOURCE_DATE_EPOCH}")
else()
  string(JSON varnel_build_info SET "${varnel_build_info}" source_date_epoch null)
endif()

# The compiler's Debian package and its version as dpkg gives it (MinGW-w64's
# GCC names itself 12.0.0 whatever its release): another release's compiler
# makes other bytes.
varnel_package_of("${CMAKE_CXX_COMPILER}" varnel_cxx_package varnel_cxx_arch)
set(varnel_cxx_package_version "")
if(NOT varnel_cxx_package STREQUAL "")
  execute_process(COMMAND dpkg-query -W -f=\${Version} "${varnel_cxx_package}"
                  OUTPUT_VARIABLE varnel_cxx_package_version OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
varnel_record(compiler package "${varnel_cxx_package}")
varnel_record(compiler package_version "${varnel_cxx_package_version}")

# The runtime parts the compiler links into the programs, each with the
# Debian package that holds it (its version is the consumer's to ask dpkg,
# at the time it needs it): the file the link takes, the static library or
# the shared one when it is not linked in. varnel_runtime_package_PART holds
# each package's name for the programs' folders.
if(VARNEL_STATIC_CXX_RUNTIME)
  set(varnel_parts libstdc++=libstdc++.a)
else()
  set(varnel_parts libstdc++=libstdc++.so)
endif()
if(WIN32)
  list(APPEND varnel_parts mingw-w64-crt=crt2.o)
endif()
foreach(part IN LISTS varnel_parts)
  string(REGEX MATCH "^[^=]+" part_name "${part}")
  string(REGEX REPLACE "^[^=]+=" "" part_file "${part}")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${part_file} OUTPUT_VARIABLE part_path
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(package "")
  set(package_arch "")
  # (a name alone back: the compiler has no such file)
  if(IS_ABSOLUTE "${part_path}" AND EXISTS "${part_path}")
    varnel_package_of("${part_path}" package package_arch)
  endif()
  set(varnel_runtime_package_${part_name} "${package}")
  string(JSON varnel_build_info SET "${varnel_build_info}" runtime parts ${part_name} "{}")
  varnel_record(runtime parts ${part_name} package "${package}")
  varnel_record(runtime parts ${part_name} package_architecture "${package_arch}")
endforeach()

# Who the project is, as the packages name it.
varnel_record(project description "${PROJECT_DESCRIPTION}")
varnel_record(project maintainer "${VARNEL_MAINTAINER}")
varnel_record(project url "${VARNEL_PROJECT_URL}")
varnel_record(project license "${VARNEL_LICENSE}")
# The tool that reads the built programs' symbols (the package check's).
varnel_record(tools nm "${CMAKE_NM}")

# What the programs' folders found: each program's long description as its
# packages give it (cmake/packaging.cmake); on Windows, the libcrypto (its
# cache's build.json as windows/ read it, and the folder it was read from)
# and the files the packages ship, by name, as windows/ staged them.
function(varnel_write_build_info)
  foreach(program IN ITEMS VarnelHash VarnelSha512)
    varnel_description(text ${program})
    varnel_record(project long_descriptions ${program} "${text}")
  endforeach()
  if(DEFINED VARNEL_LIBCRYPTO_BUILD)
    string(JSON varnel_build_info SET "${varnel_build_info}" libcrypto "${VARNEL_LIBCRYPTO_BUILD}")
    varnel_record(libcrypto folder "${VARNEL_LIBCRYPTO_FOLDER}")
    string(JSON varnel_build_info SET "${varnel_build_info}" windows_files "${VARNEL_WINDOWS_FILES}")
  endif()
  set(file ${PROJECT_BINARY_DIR}/build-info.json)
  set(old "")
  if(EXISTS ${file})
    file(READ ${file} old)
  endif()
  if(NOT old STREQUAL "${varnel_build_info}\n")
    file(WRITE ${file} "${varnel_build_info}\n")
  endif()
endfunction()
