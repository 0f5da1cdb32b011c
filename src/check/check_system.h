// pathplot-check's calls to the operating system, one implementation per platform
// (check_posix.cpp, check_windows.cpp). Error numbers are the system's own: errno on POSIX,
// GetLastError() on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pathplot {

// Whether `png` names the very file that `file` does (standard input's file for "-"). Only a
// regular file can be replaced; devices and streams are written, and reading one does not read
// what is written to another.
bool SameFile(const std::string& file, const std::string& png);

// The system's words for its error number.
std::string SystemErrorText(int error);

// Whether the error of an open says that another program holds the file.
bool HeldByAnotherProgram(int error);

// The folder of the listing's temporary file.
std::string SpoolFolder();
// A temporary file in `folder` for reading and writing that nothing outlives the process: its
// descriptor, or -1 with the system's error number in `error`.
int OpenSpool(const std::string& folder, int& error);
// Reads up to `size` bytes at `offset` of the temporary file: the count, 0 at its end, -1 when it
// fails.
std::ptrdiff_t ReadSpool(int fd, char* buffer, std::size_t size, std::int64_t offset);
void CloseSpool(int fd);

} // namespace pathplot
