/*
 * Puts push buttons and a picture surface on a form as Win32 child windows, and shows the wait
 * cursor while a command runs. A button is a system BUTTON behind a subclass procedure, which
 * offers keys and focus changes to the form's navigation and turns WM_APP into the click event.
 * The image has a window class of its own, which paints the owner's current picture at each
 * WM_PAINT. Both kinds of window start with zero size, so they show nothing until their bounds are
 * set.
 */
#include "toolkit/controls.h"

#include "toolkit/win32/graphics.h"
#include "toolkit/win32/native.h"

#include <commctrl.h>

#include <utility>

namespace pathplot {

namespace {

constexpr wchar_t kImageClass[] = L"pathplot.TImage";

// The high bit of the state marks a held key and makes the value negative; the toggle bit is
// ignored. The state belongs to the message being handled, not to the keyboard at this instant.
bool Pressed(int key) {
  return GetKeyState(key) < 0;
}

constexpr std::pair<WPARAM, TKey> kKeys[] = {{VK_TAB, TKey::Tab},     {VK_LEFT, TKey::Left},
                                             {VK_RIGHT, TKey::Right}, {VK_UP, TKey::Up},
                                             {VK_DOWN, TKey::Down},   {VK_RETURN, TKey::Enter}};

// A key missing from the table leaves the stroke's Key at its default, while the modifiers are
// filled in all the same.
TKeyStroke Stroke(WPARAM key, LPARAM flags, bool down) {
  TKeyStroke stroke;
  for (const auto& [virtualKey, known] : kKeys)
    if (key == virtualKey)
      stroke.Key = known;
  stroke.Shift = Pressed(VK_SHIFT);
  stroke.Control = Pressed(VK_CONTROL);
  stroke.Alt = Pressed(VK_MENU);
  // The key was down before: a repeat. A key's release always has this bit.
  stroke.Repeat = down && (flags & (1 << 30)) != 0;
  return stroke;
}

LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                            DWORD_PTR data) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the subclass's data is the button, given below
  auto& button = *reinterpret_cast<TButton::Native*>(data);
  TNavigation& navigation = button.Parent.Navigation();
  try {
    switch (message) {
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS | DLGC_BUTTON;
    case WM_KEYDOWN:
      // True means the navigation has used the key, and the system's button never sees it;
      // otherwise the button's standard handling follows.
      if (navigation.KeyDown(button.Owner, Stroke(wparam, lparam, true)))
        return 0;
      break;
    case WM_KEYUP:
      if (navigation.KeyUp(button.Owner, Stroke(wparam, lparam, false)))
        return 0;
      break;
    case WM_CHAR:
      // Enter and Tab come as characters too; the button has no use for them.
      if (wparam == L'\r' || wparam == L'\t')
        return 0;
      break;
    case WM_SETFOCUS:
      // The message still goes on to the system's button, which draws its own focus mark.
      navigation.FocusEntered(button.Owner);
      break;
    case WM_KILLFOCUS:
      navigation.FocusLeft(button.Owner);
      break;
    case WM_APP:
      // The one place where a press, of the mouse, Space or Press, becomes the button's event.
      Application.Fire(&button.Owner, button.Owner.OnClick);
      return 0;
    default:
      break;
    }
  } catch (...) {
    // No exception may unwind through the system's code that called this procedure, so it ends
    // here and the message counts as handled.
    Application.HandleException(&button.Owner);
    return 0;
  }
  return DefSubclassProc(window, message, wparam, lparam);
}

LRESULT CALLBACK ImageProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The lookup comes before the test for WM_PAINT because it also stores the pointer when
  // WM_NCCREATE passes.
  auto* image = WindowObject<TImage::Native>(window, message, lparam);
  if (image == nullptr || message != WM_PAINT)
    return DefWindowProcW(window, message, wparam, lparam);
  PAINTSTRUCT paint;
  // BeginPaint marks the region as painted; without it the system would keep sending WM_PAINT.
  HDC dc = BeginPaint(window, &paint);
  if (const TBitmap* bitmap = image->Owner.Picture())
    PaintRaster(dc, *bitmap);
  else
    FillRect(dc, &paint.rcPaint, GetSysColorBrush(COLOR_BTNFACE));
  EndPaint(window, &paint);
  return 0;
}

// The class is registered by the first image and found by later ones. It has no background brush,
// so nothing is erased before ImageProc paints.
void RegisterImageClass(HINSTANCE instance) {
  WNDCLASSEXW windowClass{};
  if (GetClassInfoExW(instance, kImageClass, &windowClass))
    return;
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = ImageProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = nullptr; // the form's cursor shows through
  windowClass.lpszClassName = kImageClass;
  RegisterClassExW(&windowClass);
}

// A form font set earlier is applied here; one set later reaches the child through
// TForm::SetFontHeight.
HWND MakeChild(const wchar_t* windowClass, DWORD style, TForm& parent, void* data) {
  HWND window = CreateWindowExW(0, windowClass, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                                parent.Handle().Window, nullptr, GetModuleHandleW(nullptr), data);
  if (window == nullptr)
    RaiseOutOfMemory();
  if (parent.Handle().Font != nullptr)
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(parent.Handle().Font), FALSE);
  return window;
}

TRect Bounds(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  // The rectangle is converted as two points, from screen to parent coordinates: with the parent's
  // client origin at (100, 50), a left top of (110, 70) becomes (10, 20).
  MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right, r.bottom};
}

void SetBounds(HWND window, const TRect& bounds) {
  MoveWindow(window, bounds.Left, bounds.Top, bounds.Right - bounds.Left,
             bounds.Bottom - bounds.Top, TRUE);
}

} // namespace

TButton::Native::Native(TButton& owner, TForm& parent)
    : Owner(owner), Parent(parent),
      Window(MakeChild(L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, parent, nullptr)) {
  SetWindowSubclass(Window, ButtonProc, 0, reinterpret_cast<DWORD_PTR>(this));
}

TButton::Native::~Native() {
  // Detached first, so that the focus loss caused by destroying the window no longer reaches the
  // navigation.
  RemoveWindowSubclass(Window, ButtonProc, 0);
  DestroyWindow(Window);
}

TButton::TButton(TForm& parent) : native_(std::make_unique<Native>(*this, parent)) {}
TButton::~TButton() = default;

TRect TButton::BoundsRect() const {
  return Bounds(native_->Window);
}

void TButton::SetBoundsRect(const TRect& bounds) {
  SetBounds(native_->Window, bounds);
}

std::string TButton::Caption() const {
  // One more than the length, for the terminating null: a caption of 4 characters gets a buffer of
  // 5, and the count copied, 4, cuts it back.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(native_->Window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(native_->Window, text.data(), static_cast<int>(text.size()))));
  return NarrowName(text);
}

void TButton::SetCaption(const std::string& caption) {
  SetWindowTextW(native_->Window, WideName(caption).c_str());
}

void TButton::TakeFocus() {
  SetFocus(native_->Window);
}

void TButton::ShowDefault(bool on) {
  SendMessageW(native_->Window, BM_SETSTYLE, on ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void TButton::ShowDown(bool down) {
  // Changes the look only; no click comes of it.
  SendMessageW(native_->Window, BM_SETSTATE, down ? TRUE : FALSE, 0);
}

// The press goes the way of a click's, through the button's own message.
void TButton::Press() {
  SendMessageW(native_->Window, WM_APP, 0, 0);
}

TImage::Native::Native(TImage& owner, TForm& parent) : Owner(owner) {
  // The class must exist before the window is created, and `this` travels with the creation for
  // WindowObject to keep.
  RegisterImageClass(GetModuleHandleW(nullptr));
  Window = MakeChild(kImageClass, 0, parent, this);
}

TImage::Native::~Native() {
  DestroyWindow(Window);
}

TImage::TImage(TForm& parent) : native_(std::make_unique<Native>(*this, parent)) {}
TImage::~TImage() = default;

TRect TImage::BoundsRect() const {
  return Bounds(native_->Window);
}

void TImage::SetBoundsRect(const TRect& bounds) {
  SetBounds(native_->Window, bounds);
}

// The system merges the requests into one paint when the event loop next runs.
void TImage::Invalidate() {
  InvalidateRect(native_->Window, nullptr, FALSE);
}

// WM_SETCURSOR keeps it while the command runs; it is set here at once, since no message comes
// while the command holds the event loop.
TWaitCursor::TWaitCursor() {
  if (TApplication::Native* application = Application.Handle())
    ++application->Waiting;
  SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

TWaitCursor::~TWaitCursor() {
  TApplication::Native* application = Application.Handle();
  // Wait cursors nest: with two alive, the inner one's end leaves 1 and keeps the hourglass, and
  // the outer one's reaches 0 and restores the arrow.
  if (application != nullptr && --application->Waiting > 0)
    return;
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

} // namespace pathplot
