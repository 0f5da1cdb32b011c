// pathplot-check's calls to the operating system, one implementation per platform
// (check_posix.cpp, check_windows.cpp); the output unit's are behind output.h and writer.h.
// Error numbers are the system's own: errno on POSIX, GetLastError() on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace pathplot {

// The system's words for its error number.
std::string SystemErrorText(int error);
// The same words, written to `err` without new memory.
void PutSystemErrorText(std::ostream& err, int error);

// Whether the error of an open says that another program holds the file.
bool HeldByAnotherProgram(int error);

// The input file, opened again to show its failing line: a descriptor for reading at offsets
// when `file` ("-": standard input) is a regular file, else -1. Standard input is given as it
// is, and not closed by CloseRereadFile.
int OpenRereadFile(const std::string& file);
// Reads up to `size` bytes at `offset`: the count, 0 at the end of the file, -1 when it fails.
std::ptrdiff_t ReadFileAt(int fd, char* buffer, std::size_t size, std::int64_t offset);
// Whether `fd` is a regular file, the one kind that can be read again at an offset.
bool RegularFile(int fd);
void CloseRereadFile(int fd);

} // namespace pathplot
