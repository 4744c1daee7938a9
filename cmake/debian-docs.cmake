# What Debian's policy asks of every package's doc folder, made from the
# project's own files: copyright in the machine-readable format, from
# LICENSE, and the changelog, gzip -9n so it is the same from build to build.
set(varnel_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/varnelhash)

file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(FIND "${license}" "Permission is hereby granted" terms_start)
string(SUBSTRING "${license}" ${terms_start} -1 terms)
string(STRIP "${terms}" terms)
# A field's continuation lines start with a space; an empty one is " ."
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
string(REGEX REPLACE "^Copyright \\(c\\) " "" copyright_holders "${VARNEL_COPYRIGHT}")
# (Source only where the project's address is known)
set(source_field "")
if(NOT VARNEL_PROJECT_URL STREQUAL "")
  set(source_field "Source: ${VARNEL_PROJECT_URL}\n")
endif()
# The C++ runtime linked in (libstdc++ and libgcc) is GCC's, under GPL 3 or
# later with the GCC Runtime Library Exception: the program's paragraph names
# both licences, and the exception's text is the one the runtime's Debian
# package gives (the GPL's is on every Debian system).
set(runtime_paragraphs "")
if(VARNEL_STATIC_CXX_RUNTIME)
  # (as cmake/build-info.cmake found it for the record)
  set(runtime_package "${varnel_runtime_package_libstdc++}")
  if(runtime_package STREQUAL "")
    message(FATAL_ERROR "dpkg knows no package of libstdc++.a, the C++ runtime linked in")
  endif()
  set(runtime_copyright /usr/share/doc/${runtime_package}/copyright)
  file(READ ${runtime_copyright} runtime_text)
  set(exception_end "requirements of the license of GCC.")
  string(FIND "${runtime_text}" "GCC RUNTIME LIBRARY EXCEPTION" exception_start)
  string(FIND "${runtime_text}" "${exception_end}" exception_stop)
  if(exception_start LESS 0 OR exception_stop LESS exception_start)
    message(FATAL_ERROR "${runtime_copyright} no longer holds the GCC Runtime Library Exception")
  endif()
  string(LENGTH "${exception_end}" end_length)
  math(EXPR exception_length "${exception_stop} + ${end_length} - ${exception_start}")
  string(SUBSTRING "${runtime_text}" ${exception_start} ${exception_length} exception)
  string(REPLACE "\n\n" "\n.\n" exception "${exception}")
  string(REPLACE "\n" "\n " exception "${exception}")
  set(runtime_paragraphs "
Files: usr/bin/VarnelHash
Copyright: ${copyright_holders}
 Free Software Foundation, Inc. (libstdc++, libgcc)
License: Expat and GPL-3+ with GCC-exception-3.1
Comment: GCC's C++ runtime (libstdc++) and libgcc are linked into the program,
 from Debian's ${runtime_package}.
")
  set(exception_paragraph "
License: GPL-3+ with GCC-exception-3.1
 This program is free software: you can redistribute it and/or modify it under
 the terms of the GNU General Public License as published by the Free Software
 Foundation, either version 3 of the License, or (at your option) any later
 version, with the GCC Runtime Library Exception, version 3.1.
 .
 On Debian systems, the complete text of the GNU General Public License
 version 3 is in /usr/share/common-licenses/GPL-3. The exception, as
 ${runtime_copyright} gives it:
 .
 ${exception}
")
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: varnelhash
Upstream-Contact: ${VARNEL_MAINTAINER}
${source_field}
Files: *
Copyright: ${copyright_holders}
License: Expat
${runtime_paragraphs}
License: Expat
 ${terms}
${exception_paragraph}")

set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz} DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/CHANGELOG > ${changelog_gz} VERBATIM)
add_custom_target(changelog_gz ALL DEPENDS ${changelog_gz})

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${changelog_gz} DESTINATION ${varnel_doc_dir})
