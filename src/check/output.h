// pathplot-check's output file, written so that a file is replaced whole or not at all. POSIX only.
#pragma once

#include <string_view>

namespace pathplot {

// What became of a write: written, or the system's error number, or the signal (SIGINT, SIGTERM)
// that stopped it.
struct TWriteOutcome {
  int Error = 0;
  int Signal = 0;

  bool Written() const { return Error == 0 && Signal == 0; }
};

// Writes `bytes` as the file `path`, a name used byte for byte as given.
//
// A regular file, or a new one, is written as a hidden temporary beside it (".NAME.XXXXXX"),
// synced and renamed over it; on any failure, SIGINT and SIGTERM included, the temporary is
// removed and an old file stays as it was. The new file keeps the old one's permission bits, or
// takes the umask's. A symbolic link to a file stays in place: the file it leads to is replaced.
// Anything else that exists (a device, a FIFO) is written directly.
TWriteOutcome WriteFileWhole(const char* path, std::string_view bytes);

// Writes all of `bytes` to `fd`: 0, or the system's error number of the write that failed.
int WriteAll(int fd, std::string_view bytes);

} // namespace pathplot
