# Debian's hardening set for what the Linux packages ship, plus stack clash
# protection and, where the target has it, control-flow protection. For the
# MinGW-w64 build of the Windows program: the stack protector and the
# fortified functions, where the toolchain has them. The sanitizer and fuzz
# builds leave it off.
option(VARNEL_HARDENING "Build with Debian's hardening flags" OFF)
if(VARNEL_HARDENING AND MINGW)
  # The stack protector's runtime comes from libssp's static archive, so no
  # libssp DLL ships (its guard's random value comes from ADVAPI32, a part of
  # Windows). At the end of every link line, before the compiler's own
  # -lssp, which would take the DLL.
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2")
  set(CMAKE_REQUIRED_LINK_OPTIONS -fstack-protector-strong)
  set(CMAKE_REQUIRED_LIBRARIES -l:libssp.a)
  check_cxx_source_compiles([=[
#include <cstring>
int main(int argc, char** argv) { char copy[64]; std::strcpy(copy, argv[argc - 1]); return copy[0]; }
]=] varnel_has_stack_protector)
  # MinGW-w64's headers fortify only from version 8 on, and say so.
  check_cxx_source_compiles([=[
#include <cstring>
#if !defined(__MINGW_FORTIFY_LEVEL) || __MINGW_FORTIFY_LEVEL < 2
#error no fortified functions
#endif
int main() { return 0; }
]=] varnel_has_fortify_source)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  unset(CMAKE_REQUIRED_LIBRARIES)
  add_compile_options(-Wformat -Werror=format-security)
  if(varnel_has_stack_protector)
    add_compile_options(-fstack-protector-strong)
    add_link_options(-fstack-protector-strong)
    string(APPEND CMAKE_C_STANDARD_LIBRARIES " -l:libssp.a")
    string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " -l:libssp.a")
  endif()
  if(varnel_has_fortify_source)
    add_compile_definitions(_FORTIFY_SOURCE=2)
  endif()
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
