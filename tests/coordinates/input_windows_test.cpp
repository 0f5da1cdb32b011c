// The input on Windows: the share modes of the plot's and the readers' opens, the I/O codes of
// the system's errors, which are the failure table's own numbers, and names beyond ASCII and the
// classic length.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "coordinates/chunks.h"
#include "coordinates/reader_files.h"
#include "system/system.h"

namespace pathplot::test {
namespace {

// "vstup.txt" as another program holds it: opened with `access` and sharing `share`.
class Holder {
public:
  Holder(DWORD access, DWORD share)
      : file_(::CreateFileW(L"vstup.txt", access, share, nullptr, OPEN_EXISTING, 0, nullptr)) {
    EXPECT_NE(file_, INVALID_HANDLE_VALUE);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() { ::CloseHandle(file_); }

private:
  HANDLE file_;
};

// What an open of vstup.txt comes to: 0, or the code it raised; and the system's error number.
std::pair<std::int32_t, int> Open(TInputLock lock) {
  TInputFile sub;
  try {
    OpenInputPath(sub, "vstup.txt", lock);
    return {0, sub.error};
  } catch (const EInOutError& e) {
    return {e.ErrorCode, sub.error};
  }
}

TEST_F(ReaderFiles, ShareModesKeepThePlotAloneAndLetReadersShare) {
  Write("1 2\n");
  const std::pair<std::int32_t, int> free{0, 0};
  const std::pair<std::int32_t, int> held{5, ERROR_SHARING_VIOLATION};
  {
    SCOPED_TRACE("another program reads, sharing reading");
    Holder other(GENERIC_READ, FILE_SHARE_READ);
    EXPECT_EQ(Open(TInputLock::Exclusive), held);
    EXPECT_EQ(Open(TInputLock::Shared), free);
  }
  {
    SCOPED_TRACE("another program writes, sharing everything");
    Holder other(GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    EXPECT_EQ(Open(TInputLock::Exclusive), held);
    EXPECT_EQ(Open(TInputLock::Shared), free); // as on Linux, where only the plot's lock counts
  }
  {
    SCOPED_TRACE("another program writes, sharing only reading");
    Holder other(GENERIC_WRITE, FILE_SHARE_READ);
    EXPECT_EQ(Open(TInputLock::Exclusive), held);
    EXPECT_EQ(Open(TInputLock::Shared), free);
  }
  {
    SCOPED_TRACE("another program reads, sharing nothing");
    Holder other(GENERIC_READ, 0);
    EXPECT_EQ(Open(TInputLock::Shared), held);
  }
  {
    SCOPED_TRACE("the plot holds it");
    TInputFile plot;
    OpenInput(plot);
    EXPECT_EQ(Open(TInputLock::Shared), held);
    EXPECT_EQ(Open(TInputLock::Exclusive), held);
    EXPECT_EQ(::CreateFileW(L"vstup.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    CloseInput(plot);
    EXPECT_EQ(Open(TInputLock::Exclusive), free); // free again once closed
  }
  {
    SCOPED_TRACE("a reader holds it");
    TInputFile reader;
    OpenInputPath(reader, "vstup.txt", TInputLock::Shared);
    EXPECT_EQ(Open(TInputLock::Shared), free);
    EXPECT_EQ(Open(TInputLock::Exclusive), held);
  }
}

TEST_F(ReaderFiles, OpenFailuresGiveTheTablesCodes) {
  fs::create_directory("folder");
  const struct {
    const char* path;
    std::int32_t code;
    int error;
  } cases[] = {
      {"vstup.txt", 2, ERROR_FILE_NOT_FOUND},
      {"missing\\vstup.txt", 3, ERROR_PATH_NOT_FOUND},
      {"folder", 5, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TInputFile sub;
    std::int32_t code = 0;
    try {
      OpenInputPath(sub, c.path);
    } catch (const EInOutError& e) {
      code = e.ErrorCode;
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(sub.error, c.error);
    EXPECT_FALSE(sub.IsOpen());
  }
}

// The translation of the system's error numbers, as the failure table has it.
TEST(IoCodeFromErrno, FollowsTheTable) {
  const struct {
    int error;
    std::uint16_t code;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, 2},
      {ERROR_PATH_NOT_FOUND, 3},
      {ERROR_TOO_MANY_OPEN_FILES, 4},
      {ERROR_ACCESS_DENIED, 5},
      {ERROR_INVALID_HANDLE, 6},
      {ERROR_INVALID_DRIVE, 15},
      {18, 18},
      {ERROR_WRITE_PROTECT, 150},
      {ERROR_NOT_READY, 152},
      {ERROR_GEN_FAILURE, 162},
      {ERROR_SHARING_VIOLATION, 5},
      {ERROR_LOCK_VIOLATION, 33},
      {ERROR_DISK_FULL, 101},
      {ERROR_DIR_NOT_EMPTY, 5},
      {ERROR_ALREADY_EXISTS, 5},
      {ERROR_HANDLE_EOF, 38},
      {1392, 1392},
      {0x10000, 162},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IoCodeFromErrno(c.error), c.code) << c.error;
}

// Names are UTF-8 inside the program: any name opens its file, and one too long for the classic
// limit as well.
TEST_F(ReaderFiles, WideAndLongNamesOpenTheirFiles) {
  const std::string name = "vstup-\xC5\xBE\xE2\x82\xAC\xF0\x9F\x98\x80.txt"; // ž, €, an emoji
  std::ofstream(fs::path(WideName(name)), std::ios::binary) << "1 2\n";
  std::string deep;
  for (int i = 0; i < 6; ++i) {
    deep += std::string(60, static_cast<char>('a' + i)) + "\\";
    fs::create_directory(fs::path(WidePath(deep)));
  }
  const std::string longName = deep + "vstup.txt";
  ASSERT_GT(fs::absolute(longName).wstring().size(), std::size_t{MAX_PATH});
  std::ofstream(fs::path(WidePath(longName)), std::ios::binary) << "3 4\n";
  for (const std::string& path : {name, longName}) {
    TInputFile sub;
    OpenInputPath(sub, path.c_str(), TInputLock::Shared);
    EXPECT_EQ(ReadPath(sub).size(), 1u) << path;
  }
}

// The file is read by as many threads as the processors that the process's affinity allows:
// pinned to one, it reads on the calling thread alone. The affinity is given back afterwards.
TEST(ReaderThreads, AreTheProcessorsOfTheAffinity) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system));
  ASSERT_NE(process, 0U);
  ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), process & (~process + 1)));
  EXPECT_EQ(ReaderThreads(), 1U);
  ::SetProcessAffinityMask(::GetCurrentProcess(), process);
}

} // namespace
} // namespace pathplot::test
