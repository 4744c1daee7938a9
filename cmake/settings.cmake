# The project's settings that reach what ships, and the form each must have:
# the build (included by CMakeLists.txt) and release/release.bash (cmake -P, with
# the values as -D, before anything is built) refuse the same malformed ones.
# In script mode each problem is one line on standard output ("-- ...").
#
#   VARNEL_MAINTAINER    Name <address> (unset in script mode: not checked): the .deb's Maintainer, copyright's
#                        Upstream-Contact, the SPDX creator and supplier, the manifests
#   VARNEL_PROJECT_URL   empty, or an http:// or https:// address
#   VARNEL_DOWNLOAD_URL  empty, or an http:// or https:// address ending in /
#   VARNEL_MAINTAINER_KIND  empty, person or organization: the SPDX creator and supplier as a Person or an
#                        Organization (empty: a person for VARNEL_MAINTAINER, an organisation for the default)
#
# None may hold a quote, a backslash or a line break: the values are written
# into shell commands (VERIFY.txt), YAML, JSON and Debian's fields as they are.
# The addresses hold only what no shell reads as its own (no ; & | $ ( ) * ?
# [ ] { } # ! < > ` ~ or blank): a letter, a digit, and . - _ % / : + = , @.

function(varnel_setting_problems out)
  set(problems)
  set(bad "'\"\\\\\n\r\t")
  if(DEFINED VARNEL_MAINTAINER AND NOT "${VARNEL_MAINTAINER}" MATCHES "^[^<>${bad} ][^<>${bad}]* <[^<>@ ${bad}]+@[^<>@ ${bad}]+>$")
    list(APPEND problems "VARNEL_MAINTAINER='${VARNEL_MAINTAINER}' is not of the form 'Name <address>' (a name, a blank, an e-mail address in <>, with no quote or backslash)")
  endif()
  set(url_char "-A-Za-z0-9._%/:+=,@")
  # (a ; in a value shown would split the list of problems)
  string(REPLACE ";" "\\;" project_url "${VARNEL_PROJECT_URL}")
  string(REPLACE ";" "\\;" download_url "${VARNEL_DOWNLOAD_URL}")
  if(NOT "${VARNEL_PROJECT_URL}" STREQUAL "" AND NOT "${VARNEL_PROJECT_URL}" MATCHES "^https?://[${url_char}]+$")
    list(APPEND problems "VARNEL_PROJECT_URL='${project_url}' is no http:// or https:// address (of letters, digits and . - _ % / : + = , @ only)")
  endif()
  if(NOT "${VARNEL_DOWNLOAD_URL}" STREQUAL "" AND NOT "${VARNEL_DOWNLOAD_URL}" MATCHES "^https?://[${url_char}]+/$")
    list(APPEND problems "VARNEL_DOWNLOAD_URL='${download_url}' is no http:// or https:// address ending in / (of letters, digits and . - _ % / : + = , @ only)")
  endif()
  if(NOT "${VARNEL_MAINTAINER_KIND}" MATCHES "^(|person|organization)$")
    list(APPEND problems "VARNEL_MAINTAINER_KIND='${VARNEL_MAINTAINER_KIND}' is neither person nor organization")
  endif()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  varnel_setting_problems(problems)
  foreach(problem IN LISTS problems)
    message(STATUS "${problem}")
  endforeach()
endif()
