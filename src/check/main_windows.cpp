// pathplot-check on Windows: the arguments come from the wide command line, so that any file name
// reaches the program (as UTF-8), and the standard streams carry bytes as they are.
#include "check/check.h"
#include "check/output.h"
#include "coordinates/wide_path.h"

#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

int main() {
  // A standard stream that the caller did not give stays taken, by the NUL device opened for
  // neither reading nor writing: a file opened later must not become standard output, and
  // writing to it fails.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::_get_osfhandle(fd) >= 0)
      continue;
    const HANDLE none = ::CreateFileW(L"NUL", 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    const int taken = ::_open_osfhandle(reinterpret_cast<intptr_t>(none), _O_BINARY);
    if (taken >= 0 && taken != fd) {
      ::_dup2(taken, fd);
      ::_close(taken);
    }
  }
  // No line end becomes CR LF, and no Ctrl-Z ends standard input early.
  for (int fd = 0; fd <= 2; ++fd)
    ::_setmode(fd, _O_BINARY);

  int argc = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (wide == nullptr) {
    std::cerr << "pathplot-check: cannot read the command line\n";
    return 1;
  }
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i)
    args.push_back(pathplot::NarrowName(wide[i]));
  ::LocalFree(wide);
  std::vector<const char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args)
    argv.push_back(a.c_str());
  argv.push_back(nullptr);
  // The standard streams write through buffers of their own, straight to the handles: bytes as
  // they are, and a write that takes nothing fails instead of being tried forever.
  pathplot::TDescriptorBuffer outBuffer(1), errBuffer(2);
  std::ostream out(&outBuffer), err(&errBuffer);
  err.setf(std::ios::unitbuf);
  return pathplot::RunCheck(argc, argv.data(), out, err);
}
