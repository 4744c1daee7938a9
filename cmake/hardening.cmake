# Debian's hardening set for what the Linux packages ship, plus stack clash
# protection and, where the target has it, control-flow protection. For the
# MinGW-w64 build of the Windows program: the stack protector and the
# fortified functions. The sanitizer and fuzz builds leave it off.
option(VARNEL_HARDENING "Build with Debian's hardening flags" OFF)
if(VARNEL_HARDENING AND MINGW)
  # The stack protector's runtime comes from libssp's static archive, so no
  # libssp DLL ships (its guard's random value comes from ADVAPI32, a part of
  # Windows). At the end of every link line, before the compiler's own
  # -lssp, which would take the DLL. MinGW-w64's headers fortify from
  # version 8 on (Debian 12 has 10, Debian 13 12).
  add_compile_options(-Wformat -Werror=format-security -fstack-protector-strong)
  add_link_options(-fstack-protector-strong)
  string(APPEND CMAKE_C_STANDARD_LIBRARIES " -l:libssp.a")
  string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " -l:libssp.a")
  add_compile_definitions(_FORTIFY_SOURCE=2)
elseif(VARNEL_HARDENING AND NOT WIN32)
  include(CheckCXXCompilerFlag)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security -fstack-clash-protection)
  add_compile_definitions(_FORTIFY_SOURCE=2)
  # x86's CET; arm64 has no such flag.
  check_cxx_compiler_flag(-fcf-protection varnel_has_cf_protection)
  if(varnel_has_cf_protection)
    add_compile_options(-fcf-protection)
  endif()
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
