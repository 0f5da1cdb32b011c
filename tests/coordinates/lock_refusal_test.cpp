// File systems that refuse a lock on a file opened for reading (NFS says EBADF): this program
// stands in for the system's flock, so that it can refuse as they do.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "coordinates/input.h"
#include "coordinates/path.h"
#include "failures/failures.h"

namespace {

// The error that flock gives; 0 lets the system lock.
int refusal = 0;

} // namespace

extern "C" int flock(int fd, int operation) noexcept {
  if (refusal != 0) {
    errno = refusal;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

namespace pathplot {
namespace {

namespace fs = std::filesystem;

TEST(LockRefusal, FileSystemsThatRefuseLocksAreReadUnshared) {
  char pattern[] = "/tmp/pathplot-lock-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path file = fs::path(pattern) / "vstup.txt";
  std::ofstream(file) << "1 2\n3 4\n";
  for (const TInputLock lock : {TInputLock::Exclusive, TInputLock::Shared}) {
    for (const int error : {EBADF, ENOLCK, EOPNOTSUPP, EINVAL, EWOULDBLOCK}) {
      SCOPED_TRACE(std::string(std::strerror(error)) +
                   (lock == TInputLock::Shared ? ", shared" : ", exclusive"));
      refusal = error;
      TInputFile sub;
      try {
        OpenInputPath(sub, file.c_str(), lock);
        EXPECT_NE(error, EWOULDBLOCK) << "a file held by another opener was read";
        EXPECT_EQ(ReadPath(sub), (TPath{{401, 298}, {403, 296}}));
      } catch (const EInOutError& e) {
        EXPECT_EQ(error, EWOULDBLOCK) << e.Message;
        EXPECT_EQ(e.ErrorCode, 5);
        EXPECT_EQ(sub.error, EWOULDBLOCK);
      }
      refusal = 0;
    }
  }
  fs::remove_all(pattern);
}

} // namespace
} // namespace pathplot
