# SPDX-License-Identifier: MIT
# Windows x64 with Debian's mingw-w64 cross compiler, its posix thread model (std::thread). MSVC
# is no choice: it has no 80-bit long double, which the reader computes in.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PATHPLOT_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PATHPLOT_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PATHPLOT_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PATHPLOT_TRIPLE}-windres)

# Libraries and headers of the target only: the cross root, and the prefix of the libraries built
# for it (scripts/windows-deps.sh), given as CMAKE_FIND_ROOT_PATH.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${PATHPLOT_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program stands alone: the C++ runtime, libgcc and winpthread are linked in, so that an
# .exe imports only the system's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# zlib static, not through its import library: no zlib1.dll beside the programs.
set(ZLIB_USE_STATIC_LIBS ON)
