# Debian's hardening set for what the Linux packages ship, plus stack clash
# protection and, where the target has it, control-flow protection. The
# Windows build and the sanitizer and fuzz builds leave it off.
option(VARNEL_HARDENING "Build with Debian's hardening flags" OFF)
if(VARNEL_HARDENING AND NOT WIN32)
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
