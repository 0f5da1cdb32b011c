// What the Windows end-to-end tests see of the program's windows that X cannot show them: titles,
// outer and client rectangles, the controls with their texts and styles, the focus and the
// cursor. It prints JSON on standard output; the tests run it under Wine beside the program.
//
// usage: win32_probe windows        every visible top-level window of the desktop, with its
// controls
//        win32_probe size HWND W H  gives the window HWND an outer size of W x H, as a user would
//        win32_probe command HWND N  sends HWND the window menu's command N (WM_SYSCOMMAND), as
//                                    the taskbar entry's menu or the title bar's buttons do
//        win32_probe console CP LINE [KEYS]
//                                    runs the command line LINE in a console of its own whose
//                                    code page is CP, types KEYS into that console as a user
//                                    would (a line end is Enter, \x03 Ctrl+C), and prints the
//                                    lines the console shows, as it shows them, once LINE has
//                                    ended; its exit status is LINE's
#include "system/system.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// WM_GETTEXT reaches a window of another process too: the system carries the text across.
std::string Text(HWND window) {
  const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const auto got =
      SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(got));
  return Quoted(pathplot::NarrowName(text));
}

std::string ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return Quoted(pathplot::NarrowName(name));
}

std::string Rect(const RECT& r) {
  return "[" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
         std::to_string(r.right - r.left) + ", " + std::to_string(r.bottom - r.top) + "]";
}

std::string Handle(HWND window) {
  return std::to_string(reinterpret_cast<std::uintptr_t>(window));
}

// The client area in screen coordinates.
RECT ClientOnScreen(HWND window) {
  RECT r;
  GetClientRect(window, &r);
  MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::string Children(HWND parent, HWND focus) {
  std::vector<HWND> children;
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  std::string out = "[";
  for (HWND child : children) {
    if (out.size() > 1)
      out += ", ";
    RECT bounds;
    GetWindowRect(child, &bounds);
    const auto style = static_cast<unsigned long>(GetWindowLongW(child, GWL_STYLE));
    out += "{\"hwnd\": " + Handle(child) + ", \"class\": " + ClassOf(child) +
           ", \"text\": " + Text(child) + ", \"rect\": " + Rect(bounds) +
           ", \"style\": " + std::to_string(style) +
           ", \"id\": " + std::to_string(GetDlgCtrlID(child)) +
           ", \"visible\": " + (IsWindowVisible(child) ? "true" : "false") +
           ", \"focused\": " + (child == focus ? "true" : "false") + "}";
  }
  return out + "]";
}

BOOL CALLBACK AddTopLevel(HWND window, LPARAM list) {
  if (IsWindowVisible(window))
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

int Windows() {
  std::vector<HWND> windows;
  EnumWindows(AddTopLevel, reinterpret_cast<LPARAM>(&windows));
  std::string out = "[";
  for (HWND window : windows) {
    DWORD process = 0;
    const DWORD thread = GetWindowThreadProcessId(window, &process);
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    GetGUIThreadInfo(thread, &info);
    RECT outer;
    GetWindowRect(window, &outer);
    if (out.size() > 1)
      out += ",\n ";
    out += "{\"hwnd\": " + Handle(window) + ", \"process\": " + std::to_string(process) +
           ", \"class\": " + ClassOf(window) + ", \"title\": " + Text(window) +
           ", \"rect\": " + Rect(outer) + ", \"client\": " + Rect(ClientOnScreen(window)) +
           ", \"style\": " +
           std::to_string(static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE))) +
           ", \"exstyle\": " +
           std::to_string(static_cast<unsigned long>(GetWindowLongW(window, GWL_EXSTYLE))) +
           ", \"iconic\": " + (IsIconic(window) ? "true" : "false") +
           ", \"owner\": " + Handle(GetWindow(window, GW_OWNER)) +
           ", \"active\": " + (info.hwndActive == window ? "true" : "false") +
           ", \"icon\": " + (GetClassLongPtrW(window, GCLP_HICON) != 0 ? "true" : "false") +
           ", \"children\": " + Children(window, info.hwndFocus) + "}";
  }
  std::printf("%s]\n", out.c_str());
  return 0;
}

int Size(const char* hwnd, const char* width, const char* height) {
  HWND window = reinterpret_cast<HWND>(std::strtoull(hwnd, nullptr, 10));
  return SetWindowPos(window, nullptr, 0, 0, std::atoi(width), std::atoi(height),
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)
             ? 0
             : 1;
}

int Command(const char* hwnd, const char* command) {
  HWND window = reinterpret_cast<HWND>(std::strtoull(hwnd, nullptr, 10));
  return PostMessageW(window, WM_SYSCOMMAND, std::strtoul(command, nullptr, 10), 0) ? 0 : 1;
}

// The argument `at` of the command line as it was given, whatever the code pages.
std::wstring WideArgument(int at) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::wstring argument = wide != nullptr && at < count ? wide[at] : L"";
  LocalFree(wide);
  return argument;
}

// A key pressed and let go, as the keyboard gives it to the console.
void Press(HANDLE input, wchar_t c) {
  INPUT_RECORD keys[2]{};
  for (INPUT_RECORD& key : keys) {
    key.EventType = KEY_EVENT;
    key.Event.KeyEvent.wRepeatCount = 1;
    if (c == L'\n' || c == L'\r') {
      key.Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
      key.Event.KeyEvent.uChar.UnicodeChar = L'\r';
    } else if (c == L'\x03') {
      key.Event.KeyEvent.wVirtualKeyCode = 'C';
      key.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
      key.Event.KeyEvent.uChar.UnicodeChar = c;
    } else {
      key.Event.KeyEvent.wVirtualKeyCode = LOBYTE(VkKeyScanW(c));
      key.Event.KeyEvent.uChar.UnicodeChar = c;
    }
    key.Event.KeyEvent.wVirtualScanCode =
        static_cast<WORD>(MapVirtualKeyW(key.Event.KeyEvent.wVirtualKeyCode, MAPVK_VK_TO_VSC));
  }
  keys[0].Event.KeyEvent.bKeyDown = TRUE;
  DWORD wrote = 0;
  WriteConsoleInputW(input, keys, 2, &wrote);
}

// Runs in the console of its own that `Console` gave it, its standard output the caller's.
int InConsole(const char* codePage) {
  const auto page = static_cast<UINT>(std::strtoul(codePage, nullptr, 10));
  if (!SetConsoleOutputCP(page) || !SetConsoleCP(page))
    return 1;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const auto open = [&](const wchar_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, OPEN_EXISTING, 0, nullptr);
  };
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = open(L"CONIN$");
  start.hStdOutput = start.hStdError = open(L"CONOUT$");
  std::wstring command = WideArgument(3);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                      &process))
    return 1;
  // A Ctrl+C typed reaches every process of the console: this one stays to read the screen.
  SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);
  for (const wchar_t c : WideArgument(4)) {
    // A Ctrl+C comes once the keys before it have been taken: after a key that ends no line, while
    // the program is in the middle of its read.
    for (DWORD waiting = 0;
         c == L'\x03' && GetNumberOfConsoleInputEvents(start.hStdInput, &waiting) && waiting > 0;)
      Sleep(10);
    Press(start.hStdInput, c);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(start.hStdOutput, &info))
    return 1;
  std::string shown;
  for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
    std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD got = 0;
    ReadConsoleOutputCharacterW(start.hStdOutput, row.data(), static_cast<DWORD>(row.size()),
                                {0, y}, &got);
    row.resize(got);
    // A row filled to its end goes on in the next: a line the console wrapped.
    const bool wrapped = got == static_cast<DWORD>(info.dwSize.X) && row.back() != L' ';
    row.erase(row.find_last_not_of(L' ') + 1);
    shown += pathplot::NarrowName(row) + (wrapped ? "" : "\n");
  }
  DWORD wrote = 0;
  return WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), shown.data(), static_cast<DWORD>(shown.size()),
                   &wrote, nullptr)
             ? static_cast<int>(status)
             : 1;
}

// Starts this program again in a new console without a window, which runs the line there.
int Console() {
  std::wstring line = GetCommandLineW();
  // After the program's name, which may hold the word itself: quoted up to the next quote, or
  // else up to the first blank.
  const std::size_t name = line.starts_with(L'"') ? line.find(L'"', 1) : line.find(L' ');
  const std::size_t verb = line.find(L"console", name);
  line.insert(verb, L"in-");
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &start, &process))
    return 1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}

} // namespace

int main(int argc, char* argv[]) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "windows" && argc == 2)
    return Windows();
  if (command == "size" && argc == 5)
    return Size(argv[2], argv[3], argv[4]);
  if (command == "command" && argc == 4)
    return Command(argv[2], argv[3]);
  if (command == "console" && (argc == 4 || argc == 5))
    return Console();
  if (command == "in-console" && (argc == 4 || argc == 5))
    return InConsole(argv[2]);
  std::fputs("usage: win32_probe windows | size HWND WIDTH HEIGHT | command HWND N | console CP "
             "LINE [KEYS]\n",
             stderr);
  return 2;
}
