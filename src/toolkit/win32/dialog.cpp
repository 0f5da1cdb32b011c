#include "toolkit/dialog.h"

#include "toolkit/win32/native.h"

namespace pathplot {

bool AskErrorDialog(const std::string& title, const std::string& text) {
  // The text is 8-bit bytes, each its own character; a carriage return starts a new line.
  std::wstring wideText;
  wideText.reserve(text.size());
  for (const char c : text)
    wideText += static_cast<wchar_t>(static_cast<unsigned char>(c));
  // Owned by the window the failure interrupted: that window takes no input meanwhile, still
  // repaints, and has the keyboard back after the answer.
  const int answer = MessageBoxW(GetActiveWindow(), wideText.c_str(), WideName(title).c_str(),
                                 MB_OKCANCEL | MB_ICONERROR | MB_DEFBUTTON1);
  return answer == IDOK;
}

} // namespace pathplot
