# SPDX-License-Identifier: MIT
# Writes the Debian changelog of a native package from NEWS.md.
# cmake [-DNEWS=NEWS.md] [-DOUTPUT=debian/changelog] [-DVERSION=x.y.z] -P packaging/changelog.cmake
# Without arguments it rewrites debian/changelog from NEWS.md, for the source package.
cmake_minimum_required(VERSION 3.25)
get_filename_component(source ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
if(NOT DEFINED NEWS)
  set(NEWS ${source}/NEWS.md)
endif()
if(NOT DEFINED OUTPUT)
  set(OUTPUT ${source}/debian/changelog)
endif()
# The project's own contact; a project address, no person.
set(maintainer "pathplot authors <pathplot@example.org>")
file(STRINGS ${NEWS} lines)

# The release's day at midnight UTC as RFC 5322 writes it, in English whatever the locale.
function(rfc_date iso out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
                          date -u -d "${iso} 00:00:00 UTC" "+%a, %d %b %Y %H:%M:%S +0000"
                  OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  set(${out} "${stamp}" PARENT_SCOPE)
endfunction()

set(text "")
set(date "")
set(first TRUE)
macro(close_entry)
  if(NOT date STREQUAL "")
    rfc_date(${date} stamp)
    string(APPEND text "\n -- ${maintainer}  ${stamp}\n")
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([^ ]+) \\(([0-9]+-[0-9]+-[0-9]+)\\)$")
    close_entry()
    if(first AND DEFINED VERSION AND NOT CMAKE_MATCH_1 STREQUAL VERSION)
      message(FATAL_ERROR "${NEWS}: the newest release is ${CMAKE_MATCH_1}, the project is ${VERSION}")
    endif()
    if(NOT first)
      string(APPEND text "\n")
    endif()
    set(first FALSE)
    set(date ${CMAKE_MATCH_2})
    string(APPEND text "pathplot (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
  elseif(date STREQUAL "")
    # The introduction before the first release.
  elseif(line MATCHES "^- (.*)$")
    string(APPEND text "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  (.*)$")
    string(APPEND text "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
close_entry()
if(first)
  message(FATAL_ERROR "${NEWS}: no release")
endif()
file(WRITE ${OUTPUT} "${text}")
