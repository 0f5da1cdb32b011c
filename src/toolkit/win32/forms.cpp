#include "toolkit/forms.h"

#include "toolkit/win32/native.h"

namespace pathplot {

namespace {

constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr wchar_t kClassName[] = L"pathplot.TForm";

LRESULT Dispatch(TForm::Native& form, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
  case WM_COMMAND:
    // A button's press comes to its parent; the button forwards it to its own handling.
    if (HIWORD(wparam) == BN_CLICKED && lparam != 0)
      // NOLINTNEXTLINE(performance-no-int-to-ptr): BN_CLICKED's LPARAM is the button's window
      return SendMessageW(reinterpret_cast<HWND>(lparam), WM_APP, 0, 0);
    break;
  case WM_ACTIVATE:
    // The focus leaves and comes back with the activation, never to the form itself.
    if (LOWORD(wparam) == WA_INACTIVE)
      break;
    if (HIWORD(wparam) != 0) // activated while minimised: no focus until restored
      break;
    form.Owner.Navigation().Activated();
    return 0;
  case WM_SETCURSOR:
    if (Application.Handle() != nullptr && Application.Handle()->Waiting > 0) {
      SetCursor(LoadCursorW(nullptr, IDC_WAIT));
      return TRUE;
    }
    break;
  case WM_SYSCOMMAND:
    // The taskbar entry is the application's window, which owns this one: minimising minimises
    // that, which hides this window with it until the entry is restored.
    if ((wparam & 0xFFF0) == SC_MINIMIZE && GetWindow(form.Window, GW_OWNER) != nullptr) {
      ShowWindow(GetWindow(form.Window, GW_OWNER), SW_MINIMIZE);
      return 0;
    }
    break;
  case WM_CLOSE:
    // Closing the main form asks nothing and ends the event loop; the forms go after it.
    PostQuitMessage(0);
    return 0;
  default:
    break;
  }
  return DefWindowProcW(form.Window, message, wparam, lparam);
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* form = WindowObject<TForm::Native>(window, message, lparam);
  if (form == nullptr || form->Window == nullptr)
    return DefWindowProcW(window, message, wparam, lparam);
  // Every message the form handles passes here: no failure may unwind through the system.
  try {
    return Dispatch(*form, message, wparam, lparam);
  } catch (...) {
    Application.HandleException(&form->Owner);
    return 0;
  }
}

void RegisterFormClass(HINSTANCE instance) {
  WNDCLASSEXW windowClass{};
  if (GetClassInfoExW(instance, kClassName, &windowClass))
    return;
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = FormProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, L"MAINICON");
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a system colour's index + 1 stands for its brush
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kClassName;
  RegisterClassExW(&windowClass);
}

} // namespace

TForm::Native::Native(TForm& owner) : Owner(owner) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  RegisterFormClass(instance);
  // Owned by the application's window, which holds the taskbar entry.
  const HWND application = Application.Handle() != nullptr ? Application.Handle()->Window : nullptr;
  HWND window =
      CreateWindowExW(0, kClassName, L"", kStyle, 0, 0, 0, 0, application, nullptr, instance, this);
  if (window == nullptr)
    RaiseOutOfMemory();
  Window = window;
}

TForm::Native::~Native() {
  DestroyWindow(Window);
  if (Font != nullptr)
    DeleteObject(Font);
}

void TForm::Native::Place() {
  RECT outer{0, 0, ClientWidth, ClientHeight};
  AdjustWindowRectEx(&outer, kStyle, FALSE, 0);
  SetWindowPos(Window, nullptr, Left, Top, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

TForm::TForm() : native_(std::make_unique<Native>(*this)) {}
TForm::~TForm() = default;

int TForm::Left() const {
  RECT r;
  GetWindowRect(native_->Window, &r);
  return r.left;
}
int TForm::Top() const {
  RECT r;
  GetWindowRect(native_->Window, &r);
  return r.top;
}
void TForm::SetLeft(int left) {
  native_->Left = left;
  native_->Place();
}
void TForm::SetTop(int top) {
  native_->Top = top;
  native_->Place();
}
void TForm::SetClientWidth(int width) {
  native_->ClientWidth = width;
  native_->Place();
}
void TForm::SetClientHeight(int height) {
  native_->ClientHeight = height;
  native_->Place();
}

std::string TForm::Caption() const {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(native_->Window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(native_->Window, text.data(), static_cast<int>(text.size()))));
  return NarrowName(text);
}

void TForm::SetCaption(const std::string& caption) {
  SetWindowTextW(native_->Window, WideName(caption).c_str());
}

// The desktop's message font, at the stored size.
void TForm::SetFontHeight(int pixels) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  LOGFONTW font{};
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
    font = metrics.lfMessageFont;
  font.lfHeight = -pixels;
  font.lfWidth = 0;
  if (native_->Font != nullptr)
    DeleteObject(native_->Font);
  native_->Font = CreateFontIndirectW(&font);
  for (HWND child = GetWindow(native_->Window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT))
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(native_->Font), FALSE);
}

TRect TForm::ClientRect() const {
  RECT r;
  GetClientRect(native_->Window, &r);
  return {0, 0, r.right, r.bottom};
}

void TForm::SetNativeTabOrder(const std::vector<TButton*>& order) {
  HWND previous = HWND_TOP;
  for (TButton* button : order) {
    HWND window = button->Handle().Window;
    SetWindowPos(window, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    previous = window;
  }
}

} // namespace pathplot
