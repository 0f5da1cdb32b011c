#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "coordinates/reader.h"
#include "failures/failures.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace pathplot {
namespace {

// A fresh directory that is the working directory while the test runs.
class ReaderFiles : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/pathplot-reader-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::permissions(dir_ / "vstup.txt", fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }
  static void Write(const std::string& content, const char* name = "vstup.txt") {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << content;
  }

  fs::path dir_;
  fs::path previous_;
};

enum class Kind { Points, Io, Overflow, InvalidOp };

struct Outcome {
  Kind kind = Kind::Points;
  std::int32_t code = 0;
  TPath points;
  TFilePosition at;

  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  static const char* names[] = {"points", "EInOutError", "EOverflow", "EInvalidOp"};
  os << names[static_cast<int>(o.kind)];
  if (o.kind == Kind::Io)
    os << ' ' << o.code;
  for (const TPoint& p : o.points)
    os << " (" << p.X << ", " << p.Y << ')';
  if (o.at.Line != 0)
    os << " at " << o.at.Line << ':' << o.at.Column;
  return os;
}

// Reads vstup.txt as the plot command does and records what came of it.
Outcome ReadVstup(std::size_t blockSize) {
  Outcome o;
  TInputFile sub(blockSize);
  try {
    OpenInput(sub);
    o.points = ReadPath(sub);
    return o;
  } catch (const EInOutError& e) {
    o.kind = Kind::Io;
    o.code = e.ErrorCode;
  } catch (const EOverflow&) {
    o.kind = Kind::Overflow;
  } catch (const EInvalidOp&) {
    o.kind = Kind::InvalidOp;
  }
  o.at = sub.failure;
  return o;
}

Outcome Pts(TPath points) {
  return {Kind::Points, 0, std::move(points), {}};
}
Outcome Io(std::int32_t code, TFilePosition at = {}) {
  return {Kind::Io, code, {}, at};
}
Outcome Ovf(TFilePosition at = {}) {
  return {Kind::Overflow, 0, {}, at};
}
Outcome Inv(TFilePosition at = {}) {
  return {Kind::InvalidOp, 0, {}, at};
}

struct Case {
  std::string content;
  Outcome expected;
};

std::vector<Case> Table() {
  std::vector<Case> t = {
      {"10 20\r\n30 40\r\n", Pts({{410, 280}, {430, 260}})},
      {"10 20\n30 40", Pts({{410, 280}, {430, 260}})},
      {"  1\t\t2  \n", Pts({{401, 298}})},
      {"1 2 3 4\n", Pts({{403, 296}})},
      {"1 2\n\n3 4\n", Pts({{401, 298}, {400, 300}, {403, 296}})},
      {"1 2\n\n", Pts({{401, 298}, {400, 300}})},
      {"1 2\n  ", Pts({{401, 298}, {400, 300}})},
      {"1 2\r3 4\r", Pts({{401, 298}, {403, 296}})},
      {"1 2\n\r3 4\n", Pts({{401, 298}, {400, 300}, {403, 296}})},
      {"", Pts({})},
      {"\n", Pts({{400, 300}})},
      {"1\n2\n", Pts({{401, 298}})},
      {"1 2 3\n4 5\n", Pts({{405, 300}})},
      {"1\n2 3\n4 5\n", Pts({{405, 300}})},
      {"5\n", Pts({{405, 300}})},
      {"5 ", Pts({{405, 300}})},
      {"5", Io(106, {1, 2})},
      {"1 2\n3", Io(106, {2, 2})},
      {"1 2\n3\n", Pts({{401, 298}, {403, 300}})},
      {"1 2\n\x1a"s + "3 4\n", Pts({{401, 298}})},
      {"1 2\x1a"s + "3 4\n", Pts({{401, 298}})},
      {"1\x1a", Io(106, {1, 2})},
      {"1 \x1a", Io(106, {1, 3})},
      {"1\n\x1a", Io(106, {2, 1})},
      {"1 2 \x0c\n3 4\n", Pts({{403, 296}})},
      {"7 8\n\0"s, Io(106, {2, 2})},
      {"\xEF\xBB\xBF"s + "1 2\n", Io(106, {1, 1})},
      {"+1 -2\n", Pts({{401, 302}})},
      {".5 5.\n", Pts({{400, 295}})},
      {"1e2 -1E+2\n", Pts({{500, 400}})},
      {"12.5e-1 -2.5e0\n", Pts({{401, 302}})},
      {"0.5 0.5\n1.5 1.5\n2.5 2.5\n-0.5 -0.5\n-1.5 -1.5\n-2.5 -2.5\n",
       Pts({{400, 300}, {402, 298}, {402, 298}, {400, 300}, {398, 302}, {398, 302}})},
      {"400 300\n-400 -300\n", Pts({{800, 0}, {0, 600}})},
      {"1e-400 0\n", Pts({{400, 300}})},
      {"1e-9862 0\n", Pts({{400, 300}})},
      {"1e-9863 0\n", Ovf({1, 1})},
      {"0e99999 1\n", Ovf({1, 1})},
      {"1e2000000000 0\n", Ovf()},
      {"1e309 0\n", Ovf()},
      {"2e308 0\n", Ovf()},
      {"1e4932 0\n", Ovf()}, // fits the extended range, not a double
      {"1e4933 0\n", Ovf()},
      {"1000e4931 0\n", Ovf()}, // leaves the range in the first of the two scalings
      {"1e308 0\n", Inv({1, 1})},
      {"9223372036854775807 0\n", Inv()},
      {"9223372036854774784 0\n", Pts({{-624, 300}})},
      {"-9223372036854775808 0\n", Pts({{400, 300}})},
      {"0 -9223372036854775808\n", Inv({1, 3})},
      {"0 9223372036854775808\n", Pts({{400, 300}})},
      {"2147483247 0\n", Pts({{INT32_MAX, 300}})},
      {"2147483248 0\n", Pts({{INT32_MIN, 300}})},
      {"4294967296 0\n", Pts({{400, 300}})},
      {std::string(254, '0') + "12\n", Pts({{401, 298}})},
      {std::string(300, '1') + "\n", Inv({1, 1})},
      // The cut after 255 bytes falls on the end of a 256-byte block.
      {" " + std::string(300, '1') + "\n", Inv({1, 2})},
      {"1e4294967296 0\n", Pts({{401, 300}})},
      // Scale counts that wrap to a negative value scale by nothing.
      {"1e-2147483648 0\n", Pts({{401, 300}})},
      {"1e-4294967295 0\n", Pts({{401, 300}})},
      {"1.e1 0\n", Pts({{410, 300}})},
      // Digits beyond 64 bits continue in extended arithmetic: 2^64 + 1 rounds to 2^64, and the
      // fraction digits are scaled down afterwards.
      {"18446744073709551617e-19 0\n", Pts({{402, 300}})},
      {"0.00000000000000000000000000000000000000000000000000000000000000000000000000000015e80 0\n",
       Pts({{415, 300}})},
      // Positions: line ends of every kind, also those crossed while looking for a number.
      {"1 2\r\n3 x\n", Io(106, {2, 3})},
      {"1\r\n\r\n\x0c  x", Io(106, {3, 4})},
      {"1 2\r3 4\ra", Io(106, {3, 1})},
      {"1 2\n\r3 4\n5 1e999\n", Ovf({4, 3})},
      {"0 0\n  1e308 0\n", Inv({2, 3})},
      {"0 0\n1 -1e300\n", Inv({2, 3})},
      {"1\n\n\x1a", Io(106, {3, 1})},
  };
  for (const char* bad :
       {"a b\n", "1,5 2\n", "1;2\n", "1.5.3 0\n", "0x10 0\n", "$10 0\n", "inf 0\n", "nan 0\n",
        "1d2 0\n", "1e 2\n", "1e+ 2\n", ". 1\n", "- 1\n", "\xC2\xA0 1\n", "++1 0\n", "1e1e1 0\n"})
    t.push_back({bad, Io(106, {1, 1})});
  return t;
}

// Every rule must hold wherever the blocks of the file end.
class ReaderTable : public ReaderFiles, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ReaderTable, EveryCaseGivesItsResult) {
  for (const Case& c : Table()) {
    Write(c.content);
    Outcome got = ReadVstup(GetParam());
    if (c.expected.at.Line == 0)
      got.at = {};
    EXPECT_EQ(got, c.expected) << "content: " << ::testing::PrintToString(c.content);
    EXPECT_EQ(InOutRes, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, ReaderTable,
                         ::testing::Values(1, 2, 3, 256, kDefaultBlockSize));

TEST_F(ReaderFiles, LongFileReadsTheSameThroughEveryBlockSize) {
  std::string content;
  for (int i = 0; i < 5000; ++i)
    content += std::to_string(i % 817 - 400) + (i % 3 ? ".25" : "") + (i % 5 ? " \t" : " ") +
               std::to_string(i % 13 - 6) + (i % 7 ? "\r\n" : (i % 2 ? "\r" : "\n"));
  Write(content);
  const Outcome reference = ReadVstup(kDefaultBlockSize);
  ASSERT_EQ(reference.points.size(), 5000u);
  for (std::size_t size : {1u, 2u, 3u, 5u, 256u, 4099u})
    EXPECT_EQ(ReadVstup(size), reference) << size;
}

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

// Runs `body` in a child process and gives its exit status.
template <class F> int InChild(F body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int status = 100;
    try {
      status = body();
    } catch (...) {
    }
    ::_exit(status);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int OpenDescriptors() {
  return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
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
  for (const std::string& data : {"1 2\n"s, "1 2\n3"s, "1 2\n3x"s, std::string(255, '1')}) {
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

TEST_F(ReaderFiles, PendingResultStopsEveryStep) {
  Write("  1 2\n");
  TInputFile sub(2);
  OpenInput(sub);
  InOutRes = 106;
  EXPECT_TRUE(AtInputEnd(sub));
  EXPECT_TRUE(AtLineEnd(sub));
  EXPECT_EQ(ReadCoordinate(sub), 0.0L);
  SkipLine(sub);
  InOutRes = 0;
  // Nothing was consumed: the line still reads whole.
  EXPECT_FALSE(AtLineEnd(sub));
  EXPECT_EQ(ReadCoordinate(sub), 1.0L);
  EXPECT_EQ(ReadCoordinate(sub), 2.0L);
  // Only blank and tab are skipped at a line end; other control bytes are not.
  Write("1\x0b");
  OpenInput(sub);
  EXPECT_EQ(ReadCoordinate(sub), 1.0L);
  EXPECT_FALSE(AtLineEnd(sub));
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

// The value as literally defined: every digit through extended arithmetic, powers of ten by
// repeated multiplication. The reader's fast paths must give the very same bits.
std::optional<long double> Literal(long double r, std::int32_t m, bool down) {
  const auto power = [](std::int32_t k) -> std::optional<long double> {
    long double p = 1;
    for (std::int32_t i = 0; i < k; ++i)
      if ((p *= 10) > LDBL_MAX)
        return std::nullopt;
    return p;
  };
  if (m > 4930) {
    r = down ? r / *power(4930) : r * *power(4930);
    m -= 4930;
  }
  const auto p = power(m);
  if (!p)
    return std::nullopt;
  r = down ? r / *p : r * *p;
  if (r > LDBL_MAX || r < -LDBL_MAX)
    return std::nullopt;
  return r;
}

TEST(ParseNumber, MatchesTheLiteralDefinitionBitForBit) {
  std::srand(7);
  for (int i = 0; i < 3000; ++i) {
    std::string digits;
    const int length = 1 + std::rand() % 40;
    long double r = 0;
    for (int k = 0; k < length; ++k) {
      const int d = std::rand() % 10;
      digits += static_cast<char>('0' + d);
      r = r * 10 + d;
    }
    const int fraction = std::rand() % (length + 1);
    const int exponent = std::rand() % 5000 - 2500;
    const auto split = static_cast<std::size_t>(length - fraction);
    std::string token =
        digits.substr(0, split) + "." + digits.substr(split) + "e" + std::to_string(exponent);
    const std::int32_t m = exponent - fraction;
    const auto expected = Literal(r, m < 0 ? -m : m, m < 0);
    long double value = 0;
    try {
      ASSERT_TRUE(
          ParseNumber(reinterpret_cast<const unsigned char*>(token.data()), token.size(), value))
          << token;
      ASSERT_TRUE(expected.has_value()) << token;
      ASSERT_EQ(std::memcmp(&value, &*expected, 10), 0) << token;
    } catch (const EOverflow&) {
      ASSERT_FALSE(expected.has_value()) << token;
    }
  }
}

// The reader's one-pass path for plain decimals must agree with the full parse of the same token.
TEST_F(ReaderFiles, ReadCoordinateAgreesWithParseNumber) {
  std::srand(11);
  std::vector<std::string> tokens;
  std::string content;
  for (int i = 0; i < 4000; ++i) {
    std::string token = (i % 3 == 0) ? "-" : (i % 7 == 0 ? "+" : "");
    const int length = 1 + std::rand() % 24;
    const int point = std::rand() % (length + 2) - 1; // -1: no point
    for (int k = 0; k < length; ++k) {
      if (k == point)
        token += '.';
      token += static_cast<char>('0' + std::rand() % 10);
    }
    if (i % 11 == 0)
      token += "e-" + std::to_string(std::rand() % 30);
    tokens.push_back(token);
    content += token + (i % 2 ? "\n" : " ");
  }
  Write(content);
  TInputFile sub;
  OpenInput(sub);
  for (const std::string& token : tokens) {
    long double expected = 0;
    ASSERT_TRUE(
        ParseNumber(reinterpret_cast<const unsigned char*>(token.data()), token.size(), expected));
    long double got = ReadCoordinate(sub);
    ASSERT_EQ(std::memcmp(&got, &expected, 10), 0) << token;
  }
  EXPECT_EQ(InOutRes, 0);
}

// The pixel of a token by the literal road: ParseNumber, then ToDouble, then RoundToInt64.
std::int64_t LiteralPixel(const std::string& token) {
  long double value = 0;
  EXPECT_TRUE(
      ParseNumber(reinterpret_cast<const unsigned char*>(token.data()), token.size(), value))
      << token;
  std::int64_t pixel = 0;
  EXPECT_TRUE(RoundToInt64(ToDouble(value), pixel)) << token;
  return pixel;
}

// Whether the short road must take a token: at most 7 digits before and after the point, at
// least one digit, no exponent.
bool IsShort(const std::string& token) {
  std::size_t at = token[0] == '-' || token[0] == '+' ? 1 : 0;
  const std::size_t point = token.find('.');
  const std::size_t whole = (point == std::string::npos ? token.size() : point) - at;
  const std::size_t fraction = point == std::string::npos ? 0 : token.size() - point - 1;
  return whole <= 7 && fraction <= 7 && whole + fraction > 0;
}

// A plain token: sign, integer and fraction digits from the given pools, often ties and near ties.
std::string RandomPlainToken(std::mt19937_64& random) {
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  static const char* const signs[] = {"", "", "-", "+"};
  std::string token = signs[pick(4)];
  const std::size_t whole = pick(10);
  for (std::size_t k = 0; k < whole; ++k)
    token += static_cast<char>('0' + pick(10));
  if (whole == 0 || pick(4) != 0) {
    token += '.';
    static const char* const fractions[] = {"5",
                                            "50",
                                            "500",
                                            "5000000",
                                            "50000000",
                                            "5000001",
                                            "4999999",
                                            "49999999999",
                                            "50000000000000000001",
                                            "0",
                                            "",
                                            "9999999"};
    if (pick(2) == 0) {
      token += fractions[pick(std::size(fractions))];
    } else {
      const std::size_t fraction = pick(12);
      for (std::size_t k = 0; k < fraction; ++k)
        token += static_cast<char>('0' + pick(10));
    }
  }
  return token == "." || token == "-." || token == "+." ? token + "5" : token;
}

TEST(ParseShortPixel, TakesExactlyTheShortTokensAndGivesTheLiteralPixel) {
  std::vector<std::string> tokens = {"0.5",       "-0.5",           "1.5",        "2.5",
                                     "-2.5",      "2.50",           "2.500",      "3.5000000",
                                     "1234567.5", "1234566.5",      "-1234567.5", "9999999.4999999",
                                     "9999999.5", "0.4999999",      ".5",         "-.5",
                                     "5.",        "+7.5",           "0",          "-0",
                                     "7",         "-0.0000001",     "12345678",   "1.23456789",
                                     "8388608.5", "4194304.5000001"};
  std::mt19937_64 random(2024);
  for (int i = 0; i < 200000; ++i)
    tokens.push_back(RandomPlainToken(random));
  std::size_t taken = 0;
  for (const std::string& token : tokens) {
    const std::string text = token + " ";
    std::int64_t pixel = -1;
    const std::size_t length =
        ParseShortPixel(reinterpret_cast<const unsigned char*>(text.data()), pixel);
    ASSERT_EQ(length, IsShort(token) ? token.size() : 0) << token;
    if (length != 0) {
      ++taken;
      ASSERT_EQ(pixel, LiteralPixel(token)) << token;
    }
  }
  EXPECT_GT(taken, tokens.size() / 3);
  // Anything but a plain number, or one ended by a token byte, is left to the literal road.
  for (const char* token : {"1e5 ", "1.5. ", "- ", ". ", "1,5 ", "+-1 ", "1x ", "\xC2\xA0 ", " "}) {
    std::int64_t pixel = 0;
    EXPECT_EQ(ParseShortPixel(reinterpret_cast<const unsigned char*>(token), pixel), 0u) << token;
  }
}

// Whole files of common and uncommon lines, through block sizes that cut them anywhere: each
// point is the literal pixels of its line's last pair.
TEST_F(ReaderFiles, EveryLineGivesTheLiteralPixelsOfItsLastPair) {
  std::mt19937_64 random(99);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  static const char* const uncommon[] = {"1000000.50000000001",
                                         "4503599627370495.5",
                                         "-0.50000000000000000001",
                                         "2.5e0",
                                         "-35e-1",
                                         "12345678.5",
                                         "+0.0000000005",
                                         "7E+2"};
  static const char* const blanks[] = {" ", "\t", "  ", " \t "};
  static const char* const ends[] = {"\n", "\r\n", "\r", " \n", "\t\r\n"};
  std::string content;
  TPath expected;
  for (int line = 0; line < 20000; ++line) {
    const std::size_t count = pick(8) == 0 ? 4 : 2;
    std::vector<std::string> tokens;
    for (std::size_t k = 0; k < count; ++k)
      tokens.push_back(pick(6) == 0 ? uncommon[pick(std::size(uncommon))]
                                    : RandomPlainToken(random));
    if (pick(10) == 0)
      content += blanks[pick(std::size(blanks))];
    for (std::size_t k = 0; k < count; ++k)
      content += tokens[k] + (k + 1 < count ? blanks[pick(std::size(blanks))] : "");
    content += ends[pick(std::size(ends))];
    const std::int64_t x = LiteralPixel(tokens[count - 2]);
    const std::int64_t y = LiteralPixel(tokens[count - 1]);
    expected.push_back({ToSurface(x, 400), ToSurface(-y, 300)});
  }
  Write(content);
  for (std::size_t size :
       {std::size_t{1}, std::size_t{7}, std::size_t{256}, std::size_t{4099}, kDefaultBlockSize})
    EXPECT_EQ(ReadVstup(size), Pts(expected)) << size;
}

} // namespace
} // namespace pathplot
