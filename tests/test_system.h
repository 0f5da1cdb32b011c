// What the tests ask of the operating system beyond the standard library, one implementation per
// platform (test_system_posix.cpp, test_system_windows.cpp).
#pragma once

#include <cstdint>

namespace pathplot::test {

// A pipe whose bytes pass unchanged: ends[0] reads, ends[1] writes. False when none can be made.
bool MakePipe(int ends[2]);

// A file for reading and writing with no name anyone can open, gone when it is closed: its
// descriptor, or -1.
int ScratchFile();

// Opens `path` for reading only, as a shell's < does: its descriptor, or -1.
int OpenForReading(const char* path);

// Moves the descriptor's own offset to `offset`, or leaves it when `offset` is negative: the
// offset it then stands at, or -1.
std::int64_t SeekDescriptor(int fd, std::int64_t offset);

} // namespace pathplot::test
