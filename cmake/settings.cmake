# The form of the settings a plain configure takes (included by
# CMakeLists.txt): the forms release/settings.py holds a release's settings
# to, and says why, before anything is built. Malformed, they are refused.
#
#   VARNEL_MAINTAINER    Name <address>
#   VARNEL_PROJECT_URL   empty, or an http:// or https:// address

set(setting_problems)
set(bad "'\"\\\\\n\r\t")
if(NOT "${VARNEL_MAINTAINER}" MATCHES "^[^<>${bad} ][^<>${bad}]* <[^<>@ ${bad}]+@[^<>@ ${bad}]+>$")
  list(APPEND setting_problems "VARNEL_MAINTAINER='${VARNEL_MAINTAINER}' is not of the form 'Name <address>' (a name, a blank, an e-mail address in <>, with no quote or backslash)")
endif()
# (a ; in a value shown would split the list of problems)
string(REPLACE ";" "\\;" project_url "${VARNEL_PROJECT_URL}")
if(NOT "${VARNEL_PROJECT_URL}" STREQUAL "" AND NOT "${VARNEL_PROJECT_URL}" MATCHES "^https?://[-A-Za-z0-9._%/:+=,@]+$")
  list(APPEND setting_problems "VARNEL_PROJECT_URL='${project_url}' is no http:// or https:// address (of letters, digits and . - _ % / : + = , @ only)")
endif()
if(setting_problems)
  list(JOIN setting_problems "\n" setting_problems)
  message(FATAL_ERROR "${setting_problems}")
endif()
