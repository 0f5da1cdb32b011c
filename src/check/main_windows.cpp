// pathplot-check on Windows: the arguments come from the wide command line, so that any file name
// reaches the program (as UTF-8), and the standard streams carry bytes as they are.
#include "check/check.h"
#include "check/output.h"
#include "system/system.h"

#include <algorithm>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// The names that a FILE argument stands for: those that its wildcards (* and ? in its last part)
// match, in order, with its folder part, as a Windows program's run-time library expands them;
// the argument itself when it has none or nothing matches. No file name holds either character.
std::vector<std::wstring> Expand(const std::wstring& argument) {
  const std::size_t last = argument.find_last_of(L"\\/:") + 1;
  if (argument.find_first_of(L"*?", last) == std::wstring::npos)
    return {argument};
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(argument.c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring_view name = found.cFileName;
      if (name != L"." && name != L"..")
        names.push_back(argument.substr(0, last) + found.cFileName);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  if (names.empty())
    return {argument};
  std::sort(names.begin(), names.end());
  return names;
}

// The arguments as the command reads them: `/?` asks for the help, as it does of every Windows
// command, and the FILE arguments' wildcards are expanded. An option's value is left as it is.
std::vector<std::string> Arguments(const wchar_t* const* wide, int argc) {
  std::vector<std::string> args;
  bool options = true, value = false;
  for (int i = 0; i < argc; ++i) {
    const std::wstring argument = wide[i];
    const bool file = i > 0 && !value && (!options || !argument.starts_with(L'-'));
    value = false;
    if (i > 0 && options && argument == L"/?") {
      args.emplace_back("--help");
    } else if (file) {
      for (const std::wstring& name : Expand(argument))
        args.push_back(pathplot::NarrowName(name));
    } else {
      args.push_back(pathplot::NarrowName(argument));
      options = options && !(i > 0 && argument == L"--");
      value = i > 0 && options && pathplot::ValueFollows(args.back());
    }
  }
  return args;
}

} // namespace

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
  pathplot::EndOnInterruption();
  // No line end becomes CR LF, and no Ctrl-Z ends standard input early.
  for (int fd = 0; fd <= 2; ++fd)
    ::_setmode(fd, _O_BINARY);

  int argc = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (wide == nullptr) {
    std::cerr << "pathplot-check: cannot read the command line\n";
    return 1;
  }
  const std::vector<std::string> args = Arguments(wide, argc);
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
  return pathplot::RunCheck(static_cast<int>(args.size()), argv.data(), out, err);
}
