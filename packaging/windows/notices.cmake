# Included by the installer and its test. What is linked into both programs, each with the
# licence that its Debian package (or, for libpng, its source, which scripts/windows-deps.sh
# builds) gives; they go along as NOTICES.txt.
find_file(PATHPLOT_LIBPNG_LICENSE LICENSE PATHS ${CMAKE_FIND_ROOT_PATH} PATH_SUFFIXES src/libpng
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(PATHPLOT_NOTICES
    "mingw-w64 run-time (start-up code, mingwex, winpthreads)=/usr/share/doc/mingw-w64-x86-64-dev/copyright"
    "GCC run-time libraries (libstdc++, libgcc), under the GCC Runtime Library Exception=/usr/share/doc/g++-mingw-w64-x86-64-posix/copyright"
    "GNU General Public License, version 3 (named by the GCC run-time libraries)=/usr/share/common-licenses/GPL-3"
    "libpng=${PATHPLOT_LIBPNG_LICENSE}"
    "zlib=/usr/share/doc/libz-mingw-w64-dev/copyright")
# As package.py's options, and the files alone.
list(TRANSFORM PATHPLOT_NOTICES PREPEND "--notice=" OUTPUT_VARIABLE PATHPLOT_NOTICE_ARGUMENTS)
list(TRANSFORM PATHPLOT_NOTICES REPLACE "^[^=]*=" "" OUTPUT_VARIABLE PATHPLOT_NOTICE_FILES)

