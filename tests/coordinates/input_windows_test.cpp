// The input on Windows: the share modes of the plot's and the readers' opens, the I/O codes of
// the system's errors, which are the failure table's own numbers, and a console as input.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "coordinates/chunks.h"
#include "coordinates/input_system.h"
#include "coordinates/reader_files.h"
#include "coordinates/wide_path.h"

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
  // Names round-trip, lone surrogates included.
  for (const std::wstring& wide : {std::wstring(L"a\xD800z"), std::wstring(L"\xDC00"),
                                   std::wstring(L"\xD83D\xDE00"), std::wstring(L"\x017E")})
    EXPECT_EQ(WideName(NarrowName(wide)), wide);
  // What is not UTF-8 becomes U+FFFD, a byte at a time: overlong forms, values beyond Unicode,
  // a sequence cut short.
  const struct {
    std::string utf8;
    std::wstring wide;
  } malformed[] = {
      {"a\xC0\x80", L"a\xFFFD\xFFFD"},
      {"\xE0\x80\x80", L"\xFFFD\xFFFD\xFFFD"},
      {"\xF0\x80\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"\xE2\x82z", L"\xFFFD\xFFFDz"},
      {"\xF0\x9F\x98", L"\xFFFD\xFFFD\xFFFD"},
  };
  for (const auto& c : malformed)
    EXPECT_EQ(WideName(c.utf8), c.wide) << ::testing::PrintToString(c.utf8);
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

// Types `keys` into the console, as the keyboard would (\r is Enter).
void Type(HANDLE console, std::wstring_view keys) {
  for (const wchar_t c : keys) {
    INPUT_RECORD key[2]{};
    for (INPUT_RECORD& record : key) {
      record.EventType = KEY_EVENT;
      record.Event.KeyEvent.wRepeatCount = 1;
      record.Event.KeyEvent.wVirtualKeyCode = c == L'\r' ? VK_RETURN : LOBYTE(::VkKeyScanW(c));
      record.Event.KeyEvent.uChar.UnicodeChar = c;
    }
    key[0].Event.KeyEvent.bKeyDown = TRUE;
    DWORD wrote = 0;
    ASSERT_TRUE(::WriteConsoleInputW(console, key, 2, &wrote));
  }
}

// A console is read a line at a time, and Ctrl+Z comes as its own byte, which ends the data for
// the reader. ReadFile gives Windows' Ctrl+Z as a read of no bytes instead, as it gives Ctrl+C,
// which Windows' console ends a read with: the data would seem to end while the console handler
// ends the process. A read that Ctrl+C cut short is read again; Wine's console cuts none.
TEST(ConsoleInput, ReadsLinesAndCtrlZComesAsItsByte) {
  // A console without a window, as a program started without one gets: that of a cmd.exe that
  // waits meanwhile on a pipe, not on the console.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE waits = nullptr, holder = nullptr;
  ASSERT_TRUE(::CreatePipe(&waits, &holder, &inherit, 0));
  ::SetHandleInformation(holder, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = waits;
  std::wstring line = L"cmd.exe /d /c set /p x=";
  PROCESS_INFORMATION cmd{};
  ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &start, &cmd));
  ::CloseHandle(waits);
  // Joining a console takes the standard handles; they are given back after.
  constexpr DWORD kStreams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE streams[std::size(kStreams)];
  for (std::size_t i = 0; i < std::size(kStreams); ++i)
    streams[i] = ::GetStdHandle(kStreams[i]);
  ::FreeConsole();
  bool attached = false;
  while (!(attached = ::AttachConsole(cmd.dwProcessId) != 0) &&
         ::WaitForSingleObject(cmd.hProcess, 10) == WAIT_TIMEOUT) {
  }
  ::CloseHandle(holder);
  ::WaitForSingleObject(cmd.hProcess, INFINITE);
  ::CloseHandle(cmd.hThread);
  ::CloseHandle(cmd.hProcess);
  ASSERT_TRUE(attached) << ::GetLastError();
  const HANDLE console =
      ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(console, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(
      ::SetConsoleMode(console, ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(console), _O_RDONLY | _O_BINARY);
  ASSERT_GE(fd, 0);
  const auto read = [fd, console](std::wstring_view keys) {
    Type(console, keys);
    std::string got(64, '\0');
    int error = 0;
    const std::ptrdiff_t n =
        ReadSome(fd, reinterpret_cast<unsigned char*>(got.data()), got.size(), -1, error);
    EXPECT_GE(n, 0) << "error " << error;
    got.resize(static_cast<std::size_t>(std::max<std::ptrdiff_t>(n, 0)));
    return got;
  };
  EXPECT_EQ(read(L"1 2\r3"), "1 2\r\n");
  EXPECT_EQ(read(L" 4\r"), "3 4\r\n");
  EXPECT_EQ(read(L"\x1a\r"), "\x1a\r\n");
  CloseDescriptor(fd);
  ::FreeConsole();
  for (std::size_t i = 0; i < std::size(kStreams); ++i)
    ::SetStdHandle(kStreams[i], streams[i]);
}

} // namespace
} // namespace pathplot::test
