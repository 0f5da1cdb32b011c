// What the Windows end-to-end tests see of the program's windows that X cannot show them: titles,
// outer and client rectangles, the controls with their texts and styles, the focus and the
// cursor. It prints JSON on standard output; the tests run it under Wine beside the program.
//
// usage: win32_probe windows        every visible top-level window of the desktop, with its
// controls
//        win32_probe size HWND W H  gives the window HWND an outer size of W x H, as a user would
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& wide) {
  if (wide.empty())
    return {};
  const int size = static_cast<int>(wide.size());
  std::string utf8(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), size,
                                                                nullptr, 0, nullptr, nullptr)),
                   '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), static_cast<int>(utf8.size()),
                      nullptr, nullptr);
  return utf8;
}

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
  return Quoted(Utf8(text));
}

std::string ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return Quoted(Utf8(name));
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

} // namespace

int main(int argc, char* argv[]) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "windows" && argc == 2)
    return Windows();
  if (command == "size" && argc == 5)
    return Size(argv[2], argv[3], argv[4]);
  std::fputs("usage: win32_probe windows | size HWND WIDTH HEIGHT\n", stderr);
  return 2;
}
