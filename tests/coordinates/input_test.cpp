// The input: opening, holding and closing the file, and reading its blocks.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "coordinates/in_child.h"
#include "coordinates/reader_files.h"

namespace pathplot::test {
namespace {

using pathplot::test::InChild;

int OpenDescriptors() {
  return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

using namespace std::string_literals;

TEST_F(ReaderFiles, FileHeldByAnotherOpenerIsRefusedAndOursIsHeldUntilClosed) {
  Write("1 2\n");
  const int other = ::open("vstup.txt", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(ReadVstup(256), Io(5));
  ::flock(other, LOCK_UN);
  EXPECT_EQ(ReadVstup(256), Pts({{401, 298}}));
  {
    TInputFile sub;
    OpenInput(sub);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  }
  // Freed after a failing read too.
  Write("1 x\n");
  EXPECT_EQ(ReadVstup(256), Io(106, {1, 3}));
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

// The check only reads: it shares the file with other readers, never with the plot.
TEST_F(ReaderFiles, SharedReadersRunSideBySideButNotBesideThePlot) {
  Write("1 2\n");
  const auto shared = [](TInputFile& sub) { OpenInputPath(sub, "vstup.txt", TInputLock::Shared); };
  TInputFile first, second;
  shared(first);
  shared(second);
  EXPECT_EQ(ReadPath(second), (TPath{{401, 298}}));
  // The plot cannot have it while a reader does, and no reader while the plot does.
  EXPECT_EQ(ReadVstup(256), Io(5));
  CloseInput(first);
  CloseInput(second);
  TInputFile plot;
  OpenInput(plot);
  try {
    shared(first);
    ADD_FAILURE() << "opened a file that the plot holds";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, 5);
    EXPECT_EQ(first.error, EWOULDBLOCK);
  }
  EXPECT_FALSE(first.IsOpen());
}

// The system's reason stays with the input for whoever reports it.
TEST_F(ReaderFiles, FailureKeepsTheSystemsErrorNumber) {
  TInputFile sub;
  const auto error = [&](const char* path) {
    try {
      OpenInputPath(sub, path);
    } catch (const EInOutError&) {
    }
    return sub.error;
  };
  EXPECT_EQ(error("vstup.txt"), ENOENT);
  fs::create_directory("dir");
  EXPECT_EQ(error("dir"), EISDIR);
  Write("1 x\n");
  EXPECT_EQ(error("vstup.txt"), 0);
  EXPECT_THROW(ReadPath(sub), EInOutError);
  EXPECT_EQ(sub.error, 0) << "a token that is not a number has no system error";
}

TEST_F(ReaderFiles, FailuresLeakNoDescriptorAndRepeatTheSame) {
  const int before = OpenDescriptors();
  Write("1 2\n3 4 5 6\n7 $\n");
  const Outcome first = ReadVstup(3);
  EXPECT_EQ(first, Io(106, {3, 3}));
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(ReadVstup(kDefaultBlockSize), first);
    ASSERT_EQ(InOutRes, 0);
  }
  Write("1e99999 0\n");
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(ReadVstup(256), Ovf({1, 1}));
  fs::remove("vstup.txt");
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(ReadVstup(256), Io(2));
  fs::create_directory("vstup.txt");
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(ReadVstup(256), Io(5));
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(ReaderFiles, RefusedReadTakesTheCodeOfItsError) {
  // Reading a directory is refused with EISDIR.
  const int dir = ::open(".", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  TInputFile sub;
  OpenInputDescriptor(sub, dir);
  try {
    ReadPath(sub);
    ADD_FAILURE() << "read a directory";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, 5);
  }
  CloseInput(sub);
  EXPECT_EQ(::close(dir), 0) << "the reader closed a descriptor it does not own";
  try {
    ReadPath(sub);
    ADD_FAILURE() << "read a closed input";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, 103);
  }
  EXPECT_EQ(InOutRes, 0);
}

TEST_F(ReaderFiles, BlockThatCannotBeHadIsOutOfMemoryAndLeavesNoDescriptor) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' allocator ends the process on a request this size";
#endif
  Write("1 2\n");
  const int before = OpenDescriptors();
  TInputFile sub(std::size_t{1} << 62);
  EXPECT_THROW(OpenInput(sub), EOutOfMemory);
  EXPECT_FALSE(sub.IsOpen());
  EXPECT_EQ(OpenDescriptors(), before);
}

void IgnoreSignal(int) {}

// A pipe whose writer comes late: a non-blocking one answers "no data yet", which is waited for,
// and a wait or a read cut short by a signal is taken up again. The data reads whole either way.
TEST(ReaderPipes, ReadsThatWouldBlockOrAreInterruptedGoOn) {
  struct sigaction action {};
  action.sa_handler = IgnoreSignal; // no SA_RESTART: the signal cuts the call short with EINTR
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
  for (const int flags : {O_NONBLOCK, 0}) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | flags), 0);
    std::thread writer([w = ends[1]] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      const char text[] = "1 2\n3 4\n";
      EXPECT_EQ(::write(w, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
      ::close(w);
    });
    itimerval timer{};
    timer.it_value.tv_usec = 30000; // the signal arrives while the reader waits
    ASSERT_EQ(::setitimer(ITIMER_REAL, &timer, nullptr), 0);
    TInputFile sub;
    OpenInputDescriptor(sub, ends[0]);
    EXPECT_EQ(ReadPath(sub), (TPath{{401, 298}, {403, 296}})) << "flags " << flags;
    writer.join();
    CloseInput(sub);
    ::close(ends[0]);
  }
  ::sigaction(SIGALRM, &previous, nullptr);
}

// Data that ends where a read is refused: the bytes of the last page of a mapping, read through
// /proc/self/mem, whose next read fails with EIO. The refused read's code wins over anything the
// cut-off data would give, at every place the reader may meet it.
TEST(ReaderRefusedRead, KeepsItsCodeWhereverTheDataIsCut) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  for (const std::string& data :
       {"1 2\n"s, "1 2\n3"s, "1 2\n3x"s, "1 2\n3 1e99999"s, std::string(255, '1')}) {
    void* map =
        ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* bytes = static_cast<char*>(map);
    ASSERT_EQ(::munmap(bytes + page, page), 0);
    char* start = bytes + page - data.size();
    std::memcpy(start, data.data(), data.size());
    const int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, static_cast<off_t>(reinterpret_cast<std::uintptr_t>(start)), SEEK_SET),
              static_cast<off_t>(reinterpret_cast<std::uintptr_t>(start)));
    TInputFile sub;
    OpenInputDescriptor(sub, fd);
    try {
      ReadPath(sub);
      ADD_FAILURE() << "read past a refused read: " << data;
    } catch (const Exception& e) {
      // EIO is a read fault, 161, a code without a kind of its own.
      EXPECT_EQ(e.Message, "Unknown Run-Time error : 161") << data;
    }
    EXPECT_EQ(InOutRes, 0);
    ::close(fd);
    ::munmap(bytes, page);
  }
}

// A FIFO is read without waiting for it to be opened: with nobody writing it reads as empty at
// once, and a writer that is there is read as its data comes. Each runs in a child with an alarm,
// so that a hang fails the test.
TEST_F(ReaderFiles, FifoWithoutWriterReadsAsEmptyAtOnce) {
  ASSERT_EQ(::mkfifo("vstup.txt", 0600), 0);
  EXPECT_EQ(InChild([] {
              ::alarm(10);
              return ReadVstup(256) == Pts({}) ? 0 : 1;
            }),
            0);
}

TEST_F(ReaderFiles, FifoWithASlowWriterIsReadAsItsDataComes) {
  ASSERT_EQ(::mkfifo("vstup.txt", 0600), 0);
  EXPECT_EQ(InChild([] {
              ::alarm(10);
              // The writer's end is open before the reader comes, as with a writer waiting.
              const int writer = ::open("vstup.txt", O_RDWR | O_CLOEXEC);
              if (writer < 0)
                return 2;
              if (::fork() == 0) {
                const auto put = [&](const char* text) {
                  if (::write(writer, text, std::strlen(text)) < 0)
                    ::_exit(1);
                };
                put("1 2\n3 ");
                ::usleep(200'000);
                put("4\n");
                ::usleep(200'000);
                put("5 6\n");
                ::_exit(0);
              }
              ::close(writer);
              const Outcome got = ReadVstup(256);
              ::wait(nullptr);
              return got == Pts({{401, 298}, {403, 296}, {405, 294}}) ? 0 : 1;
            }),
            0);
}

} // namespace
} // namespace pathplot::test
