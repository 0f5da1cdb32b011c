// What the Win32 implementation keeps behind the toolkit's objects.
#pragma once

#include "system/system.h"
#include "toolkit/application.h"
#include "toolkit/controls.h"
#include "toolkit/forms.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace pathplot {

// With the argument --documents (before any "--"), makes the user's Documents folder, as the
// shell knows it at this moment, the current directory.
void StartInDocuments(int argc, char** argv);

// The object behind a window of ours: given as CreateWindowExW's last argument, and kept in the
// window's user data from WM_NCCREATE on; null before then. The Windows API hands pointers over as
// integers (LPARAM, LONG_PTR), and these casts are its own.
template <typename T> T* WindowObject(HWND window, UINT message, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_NCCREATE's LPARAM is a CREATESTRUCTW
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the user data holds the pointer set above
  return reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The application's own window: hidden from sight but not from the taskbar, whose entry it is,
// labelled with the application title; it owns the forms, which therefore have no entry of their
// own.
class TApplication::Native {
public:
  HINSTANCE Instance = nullptr;
  HWND Window = nullptr;
  // The main form's window, once Run shows it.
  HWND Main = nullptr;
  // Commands that hold the wait cursor now.
  int Waiting = 0;
};

class TForm::Native {
public:
  explicit Native(TForm& owner);
  ~Native();
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;

  // Places the window so that its outer corner is at (Left, Top) around a client area of
  // ClientWidth × ClientHeight.
  void Place();

  TForm& Owner;
  HWND Window = nullptr;
  HFONT Font = nullptr;
  int Left = 0;
  int Top = 0;
  int ClientWidth = 0;
  int ClientHeight = 0;
};

class TButton::Native {
public:
  Native(TButton& owner, TForm& parent);
  ~Native();
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;

  TButton& Owner;
  TForm& Parent;
  HWND Window = nullptr;
};

class TImage::Native {
public:
  Native(TImage& owner, TForm& parent);
  ~Native();
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;

  TImage& Owner;
  HWND Window = nullptr;
};

} // namespace pathplot
