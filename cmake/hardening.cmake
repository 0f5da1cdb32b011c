# SPDX-License-Identifier: MIT
# The platform's hardening flags for the optimised builds: on Linux Debian's, as dpkg-buildflags
# gives them; on Windows the PE image's (ASLR with high entropy, no-execute data) and the stack
# protector, whose runtime comes in at link time there. Debug builds go without: _FORTIFY_SOURCE
# needs optimisation, and the sanitizer and fuzzing builds have their own checks.
# None of these touch floating-point code generation.
if(PATHPLOT_SANITIZE OR PATHPLOT_FUZZ)
  return()
endif()
set(optimised "$<NOT:$<CONFIG:Debug>>")
add_compile_options("$<${optimised}:-fstack-protector-strong;-Wformat;-Werror=format-security>")
add_compile_definitions("$<${optimised}:_FORTIFY_SOURCE=2>")
if(WIN32)
  add_link_options("$<${optimised}:-fstack-protector-strong>"
                   -Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va)
  return()
endif()
add_link_options("$<${optimised}:-Wl,-z,relro;-Wl,-z,now>")
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
