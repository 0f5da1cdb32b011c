// What the tests ask of the operating system beyond the standard library, one implementation per
// platform (test_system_posix.cpp, test_system_windows.cpp).
#pragma once

namespace pathplot::test {

// A pipe whose bytes pass unchanged: ends[0] reads, ends[1] writes. False when none can be made.
bool MakePipe(int ends[2]);

// A file for reading and writing with no name anyone can open, gone when it is closed: its
// descriptor, or -1.
int ScratchFile();

} // namespace pathplot::test
