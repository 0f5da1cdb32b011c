// Failing opens and reads of the input: each system error that the reader can meet, produced for
// real, and the code that it reports.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "coordinates/input.h"
#include "coordinates/path.h"
#include "failures/failures.h"

namespace {

// The error that flock gives; 0 lets the system lock. File systems that refuse a lock on a file
// opened for reading (NFS says EBADF) are stood in for by this program's own flock.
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

// What reading came to: the system's error number kept with the input, and the code raised.
struct Outcome {
  int error = 0;
  std::int32_t code = 0; // of the EInOutError; -1: another failure, whose message is kept
  char message[64] = {};
};

// Hands the reader what `open` gives: kVstup for "vstup.txt" through OpenInput, a descriptor for
// OpenInputDescriptor, or kSkip when this system cannot make the case.
constexpr int kVstup = -1;
constexpr int kSkip = -2;

struct Case {
  const char* name;
  int (*open)();
  int error;
  std::int32_t code;
  std::size_t blockSize = 256;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

// Each case runs in a child process of its own, so that a lowered limit or a dropped privilege
// stays there, in a fresh working directory.
class OpenFailures : public ::testing::TestWithParam<Case> {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/pathplot-open-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Searchable by the unprivileged user whom root becomes to be refused a file.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path dir_;
  fs::path previous_;
};

Outcome Read(const Case& c) {
  Outcome o;
  TInputFile sub(c.blockSize);
  try {
    const int fd = c.open();
    if (fd == kSkip)
      std::_Exit(77);
    if (fd == kVstup)
      OpenInput(sub);
    else
      OpenInputDescriptor(sub, fd);
    ReadPath(sub);
  } catch (const EInOutError& e) {
    o.code = e.ErrorCode;
  } catch (const Exception& e) {
    o.code = -1;
    std::snprintf(o.message, sizeof o.message, "%s", e.Message.c_str());
  }
  o.error = sub.error;
  if (InOutRes != 0)
    std::snprintf(o.message, sizeof o.message, "left pending: %d", InOutRes);
  return o;
}

TEST_P(OpenFailures, GiveTheCodeOfTheirSystemError) {
  const Case& c = GetParam();
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(ends[0]);
    const Outcome o = Read(c);
    const bool whole = ::write(ends[1], &o, sizeof o) == static_cast<ssize_t>(sizeof o);
    std::_Exit(whole ? 0 : 1);
  }
  ::close(ends[1]);
  Outcome o;
  const ssize_t got = ::read(ends[0], &o, sizeof o);
  ::close(ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "this system cannot make the case";
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof o));

  EXPECT_EQ(o.error, c.error) << "got " << std::strerror(o.error) << ", wanted "
                              << std::strerror(c.error);
  if (o.code >= 0) {
    EXPECT_EQ(o.code, c.code);
    EXPECT_STREQ(o.message, "");
  } else {
    // Codes outside the table of I/O failures are reported by number.
    char expected[64];
    std::snprintf(expected, sizeof expected, "Unknown Run-Time error : %3.3d", c.code);
    EXPECT_STREQ(o.message, expected);
  }
}

void Write(const char* name, const char* content) {
  std::ofstream(name, std::ios::binary) << content;
}

int Missing() {
  return kVstup;
}
int OnlyInAnotherFolder() {
  fs::create_directory("sub");
  Write("sub/vstup.txt", "1 2\n");
  return kVstup;
}
int DanglingLink() {
  fs::create_symlink("nowhere", "vstup.txt");
  return kVstup;
}
int LinkThroughAFile() {
  Write("plain", "1 2\n");
  fs::create_symlink("plain/vstup.txt", "vstup.txt");
  return kVstup;
}
int LinkToItself() {
  fs::create_symlink("vstup.txt", "vstup.txt");
  return kVstup;
}
int LinkToANameTooLong() {
  fs::create_symlink(std::string(NAME_MAX + 1, 'n'), "vstup.txt");
  return kVstup;
}
int Directory() {
  fs::create_directory("vstup.txt");
  return kVstup;
}
int Unreadable() {
  Write("vstup.txt", "1 2\n");
  fs::permissions("vstup.txt", fs::perms::none);
  // Root reads everything: it is refused as an ordinary user.
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
    return kSkip;
  return kVstup;
}
int HeldByAnotherOpener() {
  Write("vstup.txt", "1 2\n");
  const int other = ::open("vstup.txt", O_RDONLY | O_CLOEXEC);
  return other >= 0 && ::flock(other, LOCK_EX | LOCK_NB) == 0 ? kVstup : kSkip;
}
int NoDescriptorsLeft() {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime needs descriptors of its own to check a failure.
  return kSkip;
#endif
  Write("vstup.txt", "1 2\n");
  const rlimit limit{32, 32};
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
    return kSkip;
  while (::dup(0) >= 0) {
  }
  return kVstup;
}
int Socket() {
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "vstup.txt");
  return s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? kVstup
                                                                                         : kSkip;
}
int ReadOfADirectory() {
  return ::open(".", O_RDONLY | O_CLOEXEC);
}
int ReadOfAWriteOnlyDescriptor() {
  return ::open("written", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
}
// /proc/self/mem at the start of a page that is not mapped: its read fails with EIO.
int ReadOfMemoryThatIsNotThere() {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  void* map = ::mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  const int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (map == MAP_FAILED || fd < 0 || ::munmap(map, page) != 0)
    return kSkip;
  const auto at = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(map));
  return ::lseek(fd, at, SEEK_SET) == at ? fd : kSkip;
}
// An event counter is read 8 bytes at a time; a smaller block is refused with EINVAL.
int ReadTooSmallForAnEventCounter() {
  return ::eventfd(1, EFD_CLOEXEC);
}

// ENFILE (the whole system out of descriptors), ENOMEM, ENODEV and ENOMEDIUM (devices), and the
// errors of opens for writing (EPERM, EBUSY, ETXTBSY, ENOSPC, EDQUOT) are not made here: the
// first ones need the whole machine or special devices, and the reader never writes.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenFailures,
    ::testing::Values(
        Case{"Missing", Missing, ENOENT, ioFileNotFound},
        Case{"OnlyInAnotherFolder", OnlyInAnotherFolder, ENOENT, ioFileNotFound},
        Case{"DanglingLink", DanglingLink, ENOENT, ioFileNotFound},
        Case{"LinkThroughAFile", LinkThroughAFile, ENOTDIR, ioPathNotFound},
        Case{"LinkToItself", LinkToItself, ELOOP, ioPathNotFound},
        Case{"LinkToANameTooLong", LinkToANameTooLong, ENAMETOOLONG, ioPathNotFound},
        Case{"Directory", Directory, EISDIR, ioAccessDenied},
        Case{"Unreadable", Unreadable, EACCES, ioAccessDenied},
        Case{"HeldByAnotherOpener", HeldByAnotherOpener, EWOULDBLOCK, ioAccessDenied},
        Case{"NoDescriptorsLeft", NoDescriptorsLeft, EMFILE, ioTooManyOpenFiles},
        Case{"Socket", Socket, ENXIO, ioDeviceNotReady},
        Case{"ReadOfADirectory", ReadOfADirectory, EISDIR, ioAccessDenied},
        Case{"ReadOfAWriteOnlyDescriptor", ReadOfAWriteOnlyDescriptor, EBADF, ioInvalidHandle},
        Case{"ReadOfMemoryThatIsNotThere", ReadOfMemoryThatIsNotThere, EIO, ioReadFault},
        Case{"ReadTooSmallForAnEventCounter", ReadTooSmallForAnEventCounter, EINVAL,
             ioGeneralFailure, 4}),
    [](const ::testing::TestParamInfo<Case>& c) { return std::string(c.param.name); });

// A file system that refuses the lock itself is read unshared; a file that another opener holds
// is refused whatever the lock asked for.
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
