// System calls that fail on request, for the tests of the output unit in this process: the test
// program's own definitions of them take the place of the C library's for every caller in it.
#pragma once

#include <sys/types.h>

namespace pathplot::testing {

struct TSystemFaults {
  bool noTmpfile = false;   // open(O_TMPFILE) fails with EOPNOTSUPP, as on FUSE
  int fallocateError = 0;   // fallocate fails with this error (EOPNOTSUPP as on ext2, ENOSPC)
  bool noMetadata = false;  // fchmod, fchown and fsetxattr fail with ENOSYS, as on FUSE FAT
  bool zeroWrites = false;  // writes to files take nothing and say so with 0
  long long writeRoom = -1; // the bytes that writes to files may still take, then ENOSPC
  int renameError = 0;      // rename fails with this error (EBUSY, as for a mount point)
  bool namesTaken = false;  // a new file's name that begins with a dot is always taken (EEXIST)
};

// The faults in force; all off between the cases.
TSystemFaults& Faults();

} // namespace pathplot::testing
