// The chunk tests that need Linux itself: the kernel's count of bytes read, a sparse file, a
// descriptor opened for writing only, and a child process whose thread creation the kernel
// refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "coordinates/in_child.h"
#include "coordinates/part_files.h"

namespace pathplot::test {
namespace {

// The bytes that this process has read from files so far.
std::int64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::int64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:")
      return value;
  return -1;
}

// A file large enough to be split is read by several threads, with the one-thread result. Whatever
// the line ends and the tail, a part that finds no line start near its share is left to the part
// before, so that no byte is read twice for want of a start: the file is read about once over. (A
// part whose start turns out to be inside a line is read again; the odd counts here, which merge
// half the file's lines into long ones, are such a case.)
TEST_F(Chunks, LargeFilesAreSplitAndReadOnce) {
  std::string odd; // common lines, and some odd counts
  for (int i = 0; odd.size() < (5u << 20); ++i)
    odd += std::to_string(i % 801 - 400) + "." + std::to_string(i % 7) + ' ' +
           std::to_string(i % 13 - 6) + (i % 1000 == 0 ? " 3\n" : "\n");
  std::string crOnly = CommonLines(600000);
  std::replace(crOnly.begin(), crOnly.end(), '\n', '\r');
  const std::string longLast = "1 2\n" + std::string(5u << 20, '7') + " 1\n";
  struct Case {
    const char* name;
    std::string content;
    off_t sparse; // the size that a hole of NULs extends the file to, 0 for none
    bool split;
    bool once;
  };
  const Case cases[] = {
      {"odd counts", odd, 0, true, false},
      {"CR only", crOnly, 0, true, true},
      {"one long last line", longLast, 0, false, true},
      {"good line, sparse tail", "1 2\n", 64 << 20, false, true},
      {"bad line, sparse tail", "x y\n", 64 << 20, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.content);
    if (c.sparse != 0) {
      ASSERT_EQ(::truncate("vstup.txt", c.sparse), 0);
    }
    const auto size = static_cast<std::int64_t>(fs::file_size("vstup.txt"));
    const Outcome expected = ReadVstup(kDefaultBlockSize);
    std::size_t parts = 0;
    const std::int64_t before = BytesRead();
    EXPECT_EQ(ReadInParts({}, 4, &parts), expected);
    const std::int64_t read = BytesRead() - before;
    EXPECT_EQ(parts > 1, c.split);
    // The file; per part a look of a block for its start, and the block that holds its end.
    if (c.once) {
      EXPECT_LE(read, size + 4 * 2 * (std::int64_t{64} << 10));
    }
    parts = 0;
    EXPECT_EQ(ReadInParts({}, 1, &parts), expected);
    EXPECT_LE(parts, 1u); // none when it failed
  }
}

// When no more threads can be made, the parts are read on the calling thread, with the one-thread
// result. In a child process whose thread creation the kernel refuses.
TEST_F(Chunks, WithoutMoreThreadsThePartsAreReadOnTheCallingThread) {
  Write(CommonLines(1u << 19) + "x\n");
  const Outcome expected = ReadVstup(kDefaultBlockSize);
  ASSERT_EQ(expected.kind, Kind::Io);
  const int status = pathplot::test::InChild([&] {
    // clone and clone3 fail with EAGAIN, as when the system runs out of threads.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      return 2;
    try {
      std::thread([] {}).join();
      return 3; // threads can still be made: the case is not set up
    } catch (const std::system_error&) {
    }
    std::size_t parts = 0;
    const Outcome got = ReadInParts({}, 4, &parts);
    return got == expected ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

// The file is read by as many threads as the processors that the process may run on, as its
// affinity says: pinned to one, it reads on the calling thread alone. In a child process, whose
// affinity the test process keeps.
TEST_F(Chunks, ReadersAreThePinnedProcessors) {
  Write(CommonLines(1u << 20));
  const std::size_t free = ReaderThreads();
  const int status = pathplot::test::InChild([&] {
    const auto pin = [](std::size_t cpus) {
      cpu_set_t had;
      CPU_ZERO(&had);
      if (::sched_getaffinity(0, sizeof had, &had) != 0)
        return false;
      cpu_set_t set;
      CPU_ZERO(&set);
      for (std::size_t cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu)
        if (CPU_ISSET(cpu, &had)) {
          CPU_SET(cpu, &set);
          ++taken;
        }
      return ::sched_setaffinity(0, sizeof set, &set) == 0;
    };
    if (free >= 2 && (!pin(2) || ReaderThreads() != 2))
      return 2;
    if (!pin(1) || ReaderThreads() != 1)
      return 3;
    std::size_t parts = 0;
    const Outcome got = ReadInParts({}, ReaderThreads(), &parts);
    return got.kind == Kind::Points && parts == 1 ? 0 : 4;
  });
  EXPECT_EQ(status, 0);
}

// The look for a part's start meets a read that fails: the parts found so far (here none) take the
// rest, and meet the failure themselves, as one thread does.
TEST_F(Chunks, AStartWhoseReadFailsLeavesTheRestToThePartsBefore) {
  Write(CommonLines(1u << 19));
  const int fd = ::open("vstup.txt", O_WRONLY | O_CLOEXEC); // every read fails
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadDescriptor(fd, 4), ReadDescriptor(fd, 1));
  EXPECT_EQ(ReadDescriptor(fd, 4).kind, Kind::Io);
  ::close(fd);
}

} // namespace
} // namespace pathplot::test
