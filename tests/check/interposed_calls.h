// The system calls that a test takes over to make the file system lack what some file systems
// lack: open and open64 with O_TMPFILE, fallocate, and fchmod, fchown and fsetxattr. Their
// definitions (interposed_calls.cpp) take the place of the C library's for every caller in the
// process; each program built with them says what is lacking by defining the three questions
// here (and NamesTaken): the preloaded lacking_system.cpp from its environment, the output unit's
// test (system_faults.cpp) from its cases.
#pragma once

#include <dlfcn.h>

namespace pathplot::testing {

// open(O_TMPFILE) fails with EOPNOTSUPP, as on FUSE.
bool NoTmpfile();
// fallocate fails with this error (EOPNOTSUPP as on ext2, ENOSPC), or 0 for none.
int FallocateError();
// fchmod, fchown and fsetxattr fail with ENOSYS, as on FUSE FAT.
bool NoMetadata();
// open(O_CREAT | O_EXCL) of a hidden name (a temporary's) fails with EEXIST, as when every name
// tried is taken.
bool NamesTaken();

// The C library's own definition of `symbol`, which one here takes the place of.
template <typename T> T Next(const char* symbol) {
  return reinterpret_cast<T>(::dlsym(RTLD_NEXT, symbol));
}

} // namespace pathplot::testing
