#include "toolkit/win32/native.h"

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <string_view>

namespace pathplot {

// The Start-menu entry passes --documents and names no folder to start in: a folder fixed in the
// entry would be the installing user's Documents as they were at install time. Here, at the
// start, the shell says where this user's Documents are now (moved, redirected or not). Where it
// cannot, the program stays where it was started.
void StartInDocuments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--")
      return;
    if (argument == "--documents") {
      PWSTR folder = nullptr;
      if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &folder)))
        (void)SetCurrentDirectoryW(folder);
      CoTaskMemFree(folder);
      return;
    }
  }
}

} // namespace pathplot
