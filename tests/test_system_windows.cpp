/*
 * Pipes, scratch files and offsets for the tests through the C runtime's descriptors, opened in
 * binary mode so that no line end is translated.
 */
#include "test_system.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace pathplot::test {

bool MakePipe(int ends[2]) {
  return ::_pipe(ends, 1 << 16, _O_BINARY | _O_NOINHERIT) == 0;
}

int ScratchFile() {
  wchar_t folder[MAX_PATH + 1], name[MAX_PATH];
  if (::GetTempPathW(MAX_PATH + 1, folder) == 0 || ::GetTempFileNameW(folder, L"ppt", 0, name) == 0)
    return -1;
  // GetTempFileNameW, given 0, has already made the file, hence CREATE_ALWAYS and not CREATE_NEW.
  const HANDLE file =
      ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return -1;
  // From here the descriptor owns the handle, and closing it deletes the file.
  return ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
}

int OpenForReading(const char* path) {
  return ::_open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

std::int64_t SeekDescriptor(int fd, std::int64_t offset) {
  return ::_lseeki64(fd, offset < 0 ? 0 : offset, offset < 0 ? SEEK_CUR : SEEK_SET);
}

} // namespace pathplot::test
