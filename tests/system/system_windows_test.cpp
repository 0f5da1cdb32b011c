// The system layer on Windows: a console as input.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "system/system.h"

namespace pathplot::test {
namespace {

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
    TSystemError error;
    const std::ptrdiff_t n =
        ReadSome(fd, reinterpret_cast<unsigned char*>(got.data()), got.size(), -1, error);
    EXPECT_GE(n, 0) << SystemErrorText(error);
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
