// Descriptors on Windows: which are the caller's (the standard streams only), and whether two
// names lead to the same file on a disk.
//
// The life of the caller's descriptors: taken once, when the command starts. No file name leads
// to one of them ("-" is standard output), so OUT is never written through one by its name. Two
// names are the same file when the volume and the file index of what they open are.
#include "check/output.h"

#include "system/system.h"

#include <io.h>
#include <windows.h>

namespace pathplot {

namespace {

// The volume and the file index of a file on a disk, which name it whatever its names; false for
// a device, a pipe, a folder or what cannot be looked at.
bool DiskFileId(HANDLE file, BY_HANDLE_FILE_INFORMATION& id) {
  return file != INVALID_HANDLE_VALUE && ::GetFileType(file) == FILE_TYPE_DISK &&
         ::GetFileInformationByHandle(file, &id) &&
         (id.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DiskFileId(const char* name, BY_HANDLE_FILE_INFORMATION& id) {
  // Opened for no access at all: any file can be looked at, whoever holds it.
  const HANDLE file = ::CreateFileW(WidePath(name).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const bool found = DiskFileId(file, id);
  if (file != INVALID_HANDLE_VALUE)
    ::CloseHandle(file);
  return found;
}

} // namespace

TCallerDescriptors TCallerDescriptors::Taken() {
  // Only the standard streams come from the caller here.
  TCallerDescriptors taken;
  for (int fd = 0; fd <= 2; ++fd)
    if (::_get_osfhandle(fd) != -1)
      taken.fds_.push_back(fd);
  return taken;
}

int CallerDescriptor(const char*, const TCallerDescriptors&) {
  // No file name leads to a descriptor of the process here; "-" is standard output.
  return -1;
}

bool SameFileAsInput(const char* out, const std::string& file) {
  BY_HANDLE_FILE_INFORMATION in, to;
  const bool read =
      file == "-" ? DiskFileId(::GetStdHandle(STD_INPUT_HANDLE), in) : DiskFileId(file.c_str(), in);
  return read && DiskFileId(out, to) && in.dwVolumeSerialNumber == to.dwVolumeSerialNumber &&
         in.nFileIndexHigh == to.nFileIndexHigh && in.nFileIndexLow == to.nFileIndexLow;
}

} // namespace pathplot
