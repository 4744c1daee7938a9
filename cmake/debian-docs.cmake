# What Debian's policy asks of every package's doc folder, made from the
# project's own files: copyright in the machine-readable format, from
# LICENSE, and the changelog, gzip -9n so it is the same from build to build.
set(varnel_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/varnelhash)

file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(FIND "${license}" "Permission is hereby granted" terms_start)
if(terms_start LESS 0)
  message(FATAL_ERROR "LICENSE does not hold the MIT licence's terms")
endif()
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
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: varnelhash
Upstream-Contact: ${VARNEL_MAINTAINER}
${source_field}
Files: *
Copyright: ${copyright_holders}
License: Expat
 ${terms}
")

set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz} DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/CHANGELOG > ${changelog_gz} VERBATIM)
add_custom_target(changelog_gz ALL DEPENDS ${changelog_gz})

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${changelog_gz} DESTINATION ${varnel_doc_dir})
