# SPDX-License-Identifier: MIT
# Debian's hardening flags, as dpkg-buildflags gives them, for the optimised builds. Debug builds
# go without: _FORTIFY_SOURCE needs optimisation, and the sanitizer and fuzzing builds have
# their own checks.
# None of these touch floating-point code generation.
if(PATHPLOT_SANITIZE OR PATHPLOT_FUZZ)
  return()
endif()
set(optimised "$<NOT:$<CONFIG:Debug>>")
add_compile_options("$<${optimised}:-fstack-protector-strong;-Wformat;-Werror=format-security>")
add_compile_definitions("$<${optimised}:_FORTIFY_SOURCE=2>")
add_link_options("$<${optimised}:-Wl,-z,relro;-Wl,-z,now>")
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
