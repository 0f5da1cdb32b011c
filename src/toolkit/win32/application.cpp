#include "toolkit/application.h"

#include "toolkit/win32/native.h"

#include <utility>

namespace pathplot {

namespace {

constexpr wchar_t kApplicationClass[] = L"pathplot.TApplication";
// Posted to the application's window: hand its activation on to the main window.
constexpr UINT kActivateMain = WM_APP;

// The taskbar entry acts for the main window: activating it activates the main window,
// minimising it hides the main window and restoring it shows it again (as Windows does for owned
// windows, and Wine does not), closing it closes the main window.
LRESULT CALLBACK ApplicationProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const TApplication::Native* native = Application.Handle();
  const HWND main = native != nullptr ? native->Main : nullptr;
  switch (message) {
  case WM_ACTIVATE:
    // Not while minimised: the main window is hidden then.
    if (LOWORD(wparam) != WA_INACTIVE && HIWORD(wparam) == 0 && main != nullptr)
      PostMessageW(window, kActivateMain, 0, 0);
    break;
  case WM_SIZE:
    if (main != nullptr && wparam == SIZE_MINIMIZED) {
      ShowWindow(main, SW_HIDE);
    } else if (main != nullptr && wparam == SIZE_RESTORED && !IsWindowVisible(main)) {
      ShowWindow(main, SW_SHOW);
      SetActiveWindow(main);
    }
    break;
  case kActivateMain:
    if (main != nullptr && GetActiveWindow() == window && !IsIconic(window) &&
        IsWindowVisible(main))
      SetActiveWindow(main);
    return 0;
  case WM_CLOSE:
    if (main != nullptr)
      PostMessageW(main, WM_CLOSE, 0, 0);
    return 0;
  default:
    break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

TApplication::TApplication() = default;
// Reached with forms still alive only when a program left main without Run or Halt: the system
// takes the windows back.
TApplication::~TApplication() {
  for (auto& form : forms_)
    (void)form.release();
}

void TApplication::Initialize(int argc, char** argv, TProgramText text) {
  text_ = std::move(text);
  if (text_.Name.empty())
    text_.Name = ExecutableName();
  if (argc > 0) {
    (void)ReadArguments(argc, argv);
    StartInDocuments(argc, argv);
  }
  // A console that the system made for this process alone (started from Explorer where the
  // manifest's console policy is not known) goes at once: the window is all that shows. One shared
  // with a command line stays.
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) == 1)
    FreeConsole();
  native_ = std::make_unique<Native>();
  native_->Instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = ApplicationProc;
  windowClass.hInstance = native_->Instance;
  windowClass.hIcon = LoadIconW(native_->Instance, L"MAINICON");
  windowClass.lpszClassName = kApplicationClass;
  RegisterClassExW(&windowClass);
  // No size: nothing of it shows but its taskbar entry, with the window menu of that entry.
  native_->Window = CreateWindowExW(0, kApplicationClass, WideName(ApplicationTitle()).c_str(),
                                    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0, 0,
                                    nullptr, nullptr, native_->Instance, nullptr);
}

std::optional<std::string> TApplication::FindFormResource(std::string_view className) {
  const std::wstring name = WideName(className);
  HRSRC found = FindResourceW(nullptr, name.c_str(), MAKEINTRESOURCEW(10)); // RT_RCDATA
  if (found == nullptr)
    return std::nullopt;
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr)
    return std::nullopt;
  return std::string(static_cast<const char*>(bytes), SizeofResource(nullptr, found));
}

void TApplication::Run() {
  if (mainForm_ != nullptr) {
    TForm::Native& window = mainForm_->Handle();
    native_->Main = window.Window;
    // The taskbar entry, present while the window is.
    SetWindowTextW(native_->Window, WideName(ApplicationTitle()).c_str());
    ShowWindow(native_->Window, SW_SHOWNOACTIVATE);
    ShowWindow(window.Window, SW_SHOWNORMAL);
    SetForegroundWindow(window.Window);
    // The first control in tab order takes the focus, also where nothing activated the window.
    if (GetFocus() == nullptr || !IsChild(window.Window, GetFocus()))
      mainForm_->Navigation().Activated();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  FreeComponents();
}

void TApplication::StopWindowing() {
  if (native_ && native_->Window != nullptr) {
    native_->Main = nullptr;
    DestroyWindow(std::exchange(native_->Window, nullptr));
  }
}

std::string TApplication::ArgumentsHelp() {
  return "Other arguments are ignored.\n";
}

std::string TApplication::ExecutableName() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  // The folder part ends with the last path separator or the drive's colon.
  return NarrowName(path.substr(path.find_last_of(L"\\/:") + 1));
}

} // namespace pathplot
